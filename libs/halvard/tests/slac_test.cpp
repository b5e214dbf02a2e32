// Powerline management messages: every layout parsed field by field from wire bytes, the
// variable messages' counts against the length, serialisation and the network key's NID.
#include "HalvardTest.h"

#include "halvard/MMEFrame.h"

#include <memory>
#include <numeric>

using namespace halvardtest;
using P = MMEFrame::Params;

namespace slactest {

// Ramp 0, 1, 2, ... so that every field shows where it was read from.
Bytes ramp(size_t n)
{
    Bytes b(n);
    std::iota(b.begin(), b.end(), uint8_t(0));
    return b;
}

Bytes mme(uint16_t type, Bytes body)
{
    Bytes out;
    if ((type & 0xF000) == 0xA000)
        out = {0x00, uint8_t(type), uint8_t(type >> 8)};
    else
        out = {0x01, uint8_t(type), uint8_t(type >> 8), 0x00, 0x00};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::unique_ptr<MMEFrame> parse(const Bytes& bytes)
{
    MMEFrame* frame = reinterpret_cast<MMEFrame*>(1);
    const bool ok = MMEFrame::CreateFromBuffer(&frame, bytes.data(), bytes.size());
    EXPECT_EQ(ok, frame != nullptr);
    return std::unique_ptr<MMEFrame>(frame);
}

struct FieldAt
{
    P id;
    uint8_t offset, width;
};

struct LayoutCase
{
    uint16_t type;
    size_t body;
    std::vector<FieldAt> fields;  // every field in wire order
};

const std::vector<LayoutCase> kLayouts = {
    {0x6008, 41, {{P::KEY_TYPE, 0, 1}, {P::MY_NONCE, 1, 4}, {P::YOUR_NONCE, 5, 4}, {P::PID, 9, 1}, {P::PRN, 10, 2},
                  {P::PMN, 12, 1}, {P::CCO_CAPABILITY, 13, 1}, {P::NID, 14, 7}, {P::NEW_EKS, 21, 1},
                  {P::NEW_KEY, 22, 16}, {P::RESERVED, 38, 3}}},
    {0x6009, 14, {{P::RESULT_SET_KEY, 0, 1}, {P::MY_NONCE, 1, 4}, {P::YOUR_NONCE, 5, 4}, {P::PID, 9, 1},
                  {P::PRN, 10, 2}, {P::PMN, 12, 1}, {P::CCO_CAPABILITY, 13, 1}}},
    {0x601D, 1, {{P::RES_TYPE, 0, 1}}},
    {0x6064, 11, {{P::APPLICATION_TYPE, 0, 1}, {P::SECURITY_TYPE, 1, 1}, {P::RUN_ID, 2, 8}}},
    {0x6065, 26, {{P::M_SOUND_TARGET, 0, 6}, {P::NUM_SOUNDS, 6, 1}, {P::TIME_OUT, 7, 1}, {P::RESP_TYPE, 8, 1},
                  {P::FORWARDING_STA, 9, 6}, {P::APPLICATION_TYPE, 15, 1}, {P::SECURITY_TYPE, 16, 1},
                  {P::RUN_ID, 17, 8}}},
    {0x606A, 19, {{P::APPLICATION_TYPE, 0, 1}, {P::SECURITY_TYPE, 1, 1}, {P::NUM_SOUNDS, 2, 1}, {P::TIME_OUT, 3, 1},
                  {P::RESP_TYPE, 4, 1}, {P::FORWARDING_STA, 5, 6}, {P::RUN_ID, 11, 8}}},
    {0x606F, 51, {{P::APPLICATION_TYPE, 0, 1}, {P::SECURITY_TYPE, 1, 1}, {P::SOURCE_ADDRESS, 2, 6}, {P::RUN_ID, 8, 8},
                  {P::SOURCE_ID, 16, 17}, {P::RESP_ID, 33, 17}, {P::RESULT_ATTEN, 50, 1}}},
    {0x6076, 52, {{P::APPLICATION_TYPE, 0, 1}, {P::SECURITY_TYPE, 1, 1}, {P::SENDER_ID, 2, 17}, {P::CNT, 19, 1},
                  {P::RUN_ID, 20, 8}, {P::RESERVED, 28, 8}, {P::RND, 36, 16}}},
    {0x6078, 3, {{P::SIGNAL_TYPE, 0, 1}, {P::TIMER, 1, 1}, {P::RESULT_VALIDATE, 2, 1}}},
    {0x6079, 3, {{P::SIGNAL_TYPE, 0, 1}, {P::TOGGLE_NUM, 1, 1}, {P::RESULT_VALIDATE, 2, 1}}},
    {0x607C, 66, {{P::APPLICATION_TYPE, 0, 1}, {P::SECURITY_TYPE, 1, 1}, {P::MVF_LENGTH, 2, 2}, {P::PEV_ID, 4, 17},
                  {P::PEV_MAC, 21, 6}, {P::EVSE_ID, 27, 17}, {P::EVSE_MAC, 44, 6}, {P::RUN_ID, 50, 8},
                  {P::RESERVED, 58, 8}}},
    {0x607D, 90, {{P::APPLICATION_TYPE, 0, 1}, {P::SECURITY_TYPE, 1, 1}, {P::MVF_LENGTH, 2, 2}, {P::PEV_ID, 4, 17},
                  {P::PEV_MAC, 21, 6}, {P::EVSE_ID, 27, 17}, {P::EVSE_MAC, 44, 6}, {P::RUN_ID, 50, 8},
                  {P::RESERVED, 58, 8}, {P::NID, 66, 8}, {P::NMK, 74, 16}}},
    {0xA050, 43, {{P::OUI, 0, 3}, {P::EKS, 3, 1}, {P::NMK, 4, 16}, {P::PEKS, 20, 1}, {P::RDA, 21, 6},
                  {P::DAK, 27, 16}}},
    {0xA051, 43, {{P::OUI, 0, 3}, {P::MSTATUS, 3, 1}, {P::RESERVED, 4, 39}}},
    {0xA0B8, 3, {{P::OUI, 0, 3}}},
    {0xA0B9, 5, {{P::OUI, 0, 3}, {P::MSTATUS, 3, 1}, {P::LINK_STATUS, 4, 1}}},
};

} // namespace slactest

using namespace slactest;

class FixedLayout : public ::testing::TestWithParam<LayoutCase>
{};

TEST_P(FixedLayout, EveryFieldReadFromItsOffsetAndWrittenBackInPlace)
{
    const LayoutCase& c = GetParam();
    const Bytes wire = mme(c.type, ramp(c.body));
    auto frame = parse(wire);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetMMType(), c.type);
    EXPECT_EQ(frame->GetLength(), wire.size());
    ASSERT_EQ(frame->GetParameterCount(), c.fields.size());
    for (size_t i = 0; i < c.fields.size(); ++i) {
        P id;
        Bytes bytes;
        ASSERT_TRUE(frame->GetParameterByIndex(i, id, bytes));
        EXPECT_EQ(id, c.fields[i].id) << "field " << i;
        const Bytes expected(wire.begin() + (wire.size() - c.body) + c.fields[i].offset,
                             wire.begin() + (wire.size() - c.body) + c.fields[i].offset + c.fields[i].width);
        EXPECT_EQ(bytes, expected) << "field " << i;
    }
    P id;
    Bytes bytes;
    EXPECT_FALSE(frame->GetParameterByIndex(c.fields.size(), id, bytes));

    // Serialised again, the bytes of every field land where they came from.
    Bytes out(frame->GetLength(), 0);
    ASSERT_TRUE(frame->SerializeToBuffer(out.data(), out.size()));
    Bytes covered = wire;
    // Unread body bytes (CM_SLAC_PARM's last byte) go out as the zero the buffer held.
    size_t read = 0;
    for (const auto& f : c.fields)
        read = std::max<size_t>(read, f.offset + f.width);
    std::fill(covered.begin() + (wire.size() - c.body) + read, covered.end(), 0);
    EXPECT_EQ(toHex(out), toHex(covered));

    // One byte short of the layout: no frame.
    Bytes shorter(wire.begin(), wire.end() - 1);
    EXPECT_FALSE(parse(shorter));
}

INSTANTIATE_TEST_SUITE_P(Messages, FixedLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return toHex({uint8_t(info.param.type >> 8), uint8_t(info.param.type)}); });

TEST(MMEFrameParse, TooShortOrUnknownTypeYieldsNoFrame)
{
    EXPECT_FALSE(parse({0x01, 0x64}));
    EXPECT_FALSE(parse(mme(0x6000, ramp(20))));
    EXPECT_FALSE(parse(mme(0x6064, ramp(10))));
    EXPECT_TRUE(parse(mme(0x6064, ramp(11))));
}

TEST(MMEFrameParse, AttenuationProfileGroupsAndOutOfRangeGroup)
{
    Bytes body = {1, 2, 3, 4, 5, 6, 58, 0};
    for (int g = 0; g < 58; ++g)
        body.push_back(uint8_t(10 + g));
    auto frame = parse(mme(0x6086, body));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetParameterCount(), 61u);
    EXPECT_EQ(frame->GetParameter(P::PEV_MAC), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(frame->GetAAG(0), 10);
    EXPECT_EQ(frame->GetAAG(57), 67);
    EXPECT_EQ(frame->GetAAG(58), 255);
    EXPECT_EQ(frame->GetLength(), 5u + 8 + 58);
    body.pop_back();
    EXPECT_FALSE(parse(mme(0x6086, body)));
}

TEST(MMEFrameParse, VariableCountsAgainstTheLength)
{
    // CM_ATTEN_CHAR.IND: NumGroups at MME byte 56.
    Bytes atten = ramp(52);
    atten[51] = 3;
    atten.insert(atten.end(), {20, 21, 22});
    auto frame = parse(mme(0x606E, atten));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetAAG(2), 22);
    EXPECT_EQ(frame->GetLength(), 5u + 52 + 3);
    // Count byte itself cut off: invalid.
    EXPECT_FALSE(parse(mme(0x606E, ramp(51))));
    // Count beyond the bytes that follow.
    atten[51] = 4;
    EXPECT_FALSE(parse(mme(0x606E, atten)));

    // VS_ATTEN_CHAR.IND: 16-bit NumGroups at MME bytes 12 and 13.
    Bytes vs = ramp(19);
    vs[9] = 0x02;
    vs[10] = 0x01;  // 258 groups
    Bytes vsFull = vs;
    vsFull.resize(19 + 258, 7);
    auto vsFrame = parse(mme(0xA14E, vsFull));
    ASSERT_TRUE(vsFrame);
    EXPECT_EQ(vsFrame->GetAAG(257), 7);
    EXPECT_EQ(vsFrame->GetParameter(P::NUM_GROUPS), (Bytes{0x02, 0x01}));
    EXPECT_FALSE(parse(mme(0xA14E, Bytes(vsFull.begin(), vsFull.end() - 1))));
    EXPECT_FALSE(parse(mme(0xA14E, Bytes(vs.begin(), vs.begin() + 10))));
}

TEST(MMEFrameParse, AmplitudeMapRequestOf515Entries)
{
    Bytes body = {0x03, 0x02};
    body.resize(2 + 258, 0x0F);
    auto frame = parse(mme(0x601C, body));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetLength(), 5u + 2 + 258);
    EXPECT_EQ(frame->GetAmpMapEntry(0), 50);
    EXPECT_EQ(frame->GetAmpMapEntry(1), 80);
    EXPECT_EQ(frame->GetAmpMapEntry(516), 255);
    body.pop_back();
    EXPECT_FALSE(parse(mme(0x601C, body)));
}

TEST(MMEFrameAmpMap, NibblesEncodeAndDecode)
{
    std::unique_ptr<MMEFrame> frame(MMEFrame::CreateEmpty(MMEFrame::CM_AMP_MAP_REQ, 3));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetParameter(P::AMLEN), (Bytes{3, 0}));
    std::unique_ptr<MMEFrame> profile(MMEFrame::CreateEmpty(MMEFrame::CM_ATTEN_PROFILE_IND, 58));
    EXPECT_EQ(profile->GetParameter(P::NUM_GROUPS), Bytes{58});
    EXPECT_EQ(profile->GetParameter(P::RESERVED), Bytes{0});
    EXPECT_EQ(profile->GetLength(), 5u + 8 + 58);
    frame->SetAmpMapEntry(0, 50);
    frame->SetAmpMapEntry(1, 80);
    EXPECT_EQ(frame->GetParameter(P::AMDATA)[0], 0x0F);
    frame->SetAmpMapEntry(2, 60);
    frame->SetAmpMapEntry(2, 49);  // below the scale: ignored
    EXPECT_EQ(frame->GetAmpMapEntry(2), 60);
    EXPECT_EQ(frame->GetAmpMapEntry(4), 255);
    std::unique_ptr<MMEFrame> noMap(MMEFrame::CreateEmpty(MMEFrame::CM_SLAC_PARM_CNF));
    EXPECT_EQ(noMap->GetAmpMapEntry(0), 255);
}

TEST(MMEFrameSerialise, OutgoingMessagesHaveTheirFixedLength)
{
    std::unique_ptr<MMEFrame> cnf(MMEFrame::CreateEmpty(MMEFrame::CM_SLAC_PARM_CNF));
    EXPECT_EQ(cnf->GetLength(), 31u);
    cnf->SetParameter(P::NUM_SOUNDS, uint8_t(10));
    cnf->SetParameter(P::RESP_TYPE, MMEFrame::RespTypeHle);
    Bytes out(31, 0);
    ASSERT_TRUE(cnf->SerializeToBuffer(out.data(), out.size()));
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 0x65);
    EXPECT_EQ(out[2], 0x60);
    EXPECT_EQ(out[5 + 6], 10);
    EXPECT_EQ(out[5 + 8], 1);
    EXPECT_EQ(out[30], 0);

    std::unique_ptr<MMEFrame> lnk(MMEFrame::CreateEmpty(MMEFrame::VS_PL_LNK_STATUS_REQ));
    Bytes vs(lnk->GetLength(), 0xEE);
    ASSERT_TRUE(lnk->SerializeToBuffer(vs.data(), vs.size()));
    EXPECT_EQ(toHex(vs), "EEB8A000B052");
}

TEST(MMEFrameSerialise, CapacityIsHonoured)
{
    std::unique_ptr<MMEFrame> map(MMEFrame::CreateEmpty(MMEFrame::CM_AMP_MAP_REQ, 2007));
    Bytes out(1010, 0xAA);
    EXPECT_FALSE(map->SerializeToBuffer(out.data(), out.size()));
    EXPECT_EQ(out, Bytes(1010, 0xAA));
    std::unique_ptr<MMEFrame> fits(MMEFrame::CreateEmpty(MMEFrame::CM_AMP_MAP_REQ, 2006));
    EXPECT_EQ(fits->GetLength(), 1010u);
    EXPECT_TRUE(fits->SerializeToBuffer(out.data(), out.size()));
}

TEST(MMEFrameParams, SetAndSymbolicValues)
{
    std::unique_ptr<MMEFrame> frame(MMEFrame::CreateEmpty(MMEFrame::CM_VALIDATE_CNF));
    frame->SetParameter(P::RESULT_VALIDATE, MMEFrame::Success);
    EXPECT_EQ(frame->GetParameter(P::RESULT_VALIDATE), Bytes{0x02});
    frame->SetParameter(P::NMK, Bytes(16, 1));  // absent: nothing added
    EXPECT_TRUE(frame->GetParameter(P::NMK).empty());
    EXPECT_EQ(frame->GetParameterCount(), 3u);

    struct Case
    {
        P id;
        uint8_t byte;
        MMEFrame::SymbolicValue value;
    };
    for (const Case& c : std::vector<Case>{{P::RESULT_VALIDATE, 0x04, MMEFrame::ValidateNotRequired},
                                           {P::RESULT_ATTEN, 0x00, MMEFrame::Success},
                                           {P::PEKS, 0x0F, MMEFrame::PeksNmk},
                                           {P::MSTATUS, 0x15, MMEFrame::ModemStatus15},
                                           {P::KEY_TYPE, 0x01, MMEFrame::KeyTypeNmk},
                                           {P::LINK_STATUS, 0x01, MMEFrame::LinkUp},
                                           {P::RES_TYPE, 0x01, MMEFrame::AmpMapRefused}}) {
        EXPECT_EQ(MMEFrame::GetSymbolicValue(c.id, c.byte), c.value);
        EXPECT_EQ(MMEFrame::GetByteValue(c.id, c.value), c.byte);
    }
    EXPECT_EQ(MMEFrame::GetSymbolicValue(P::LINK_STATUS, 0x07), MMEFrame::Unknown);
    EXPECT_EQ(MMEFrame::GetByteValue(P::LINK_STATUS, MMEFrame::Success), 0xFF);
    EXPECT_EQ(MMEFrame::GetByteValue(P::PEKS, MMEFrame::LinkUp), 0x00);
    std::unique_ptr<MMEFrame> vs(MMEFrame::CreateEmpty(MMEFrame::VS_SET_KEY_REQ));
    EXPECT_EQ(vs->GetParameter(P::OUI), (Bytes{0x00, 0xB0, 0x52}));
    EXPECT_EQ(vs->GetHeaderLength(), 3u);
    EXPECT_TRUE(MMEFrame::VectorIsZero({}));
    EXPECT_FALSE(MMEFrame::VectorsEqual({1}, {1, 0}));
}

TEST(SlacNid, RefusesWrongLengths)
{
    Bytes nid(7, 0x55);
    EXPECT_FALSE(SCC_SLAC_CalculateNidFromNmk(Bytes(32, 1), 32, nid, 7));
    EXPECT_EQ(nid, Bytes(7, 0));
    nid.assign(7, 0x55);
    EXPECT_FALSE(SCC_SLAC_CalculateNidFromNmk(Bytes(16, 1), 16, nid, 6));
    EXPECT_EQ(nid, Bytes(7, 0));
}

// Vectors shorter than their stated lengths: a key shorter than 16 bytes is refused rather than
// read past its end, and a short NID vector is grown to seven bytes rather than written past.
TEST(SlacNid, ShortVectorsAreNeitherReadNorWrittenPastTheirEnds)
{
    const Bytes nmk = fromHex("b59319d7e8157ba001b018669ccee30d");
    Bytes full(7);
    ASSERT_TRUE(SCC_SLAC_CalculateNidFromNmk(nmk, 16, full, 7));

    Bytes grown;
    EXPECT_TRUE(SCC_SLAC_CalculateNidFromNmk(nmk, 16, grown, 7));
    EXPECT_EQ(grown, full);

    Bytes shortKeyNid(3, 0x55);
    EXPECT_FALSE(SCC_SLAC_CalculateNidFromNmk(Bytes(nmk.begin(), nmk.begin() + 15), 16, shortKeyNid, 7));
    EXPECT_EQ(shortKeyNid, Bytes(7, 0));
}

TEST(SlacNid, SecurityLevelZeroInTheTopBitsOfTheLastByte)
{
    Bytes nid(7);
    const Bytes nmk = fromHex("b59319d7e8157ba001b018669ccee30d");
    ASSERT_TRUE(SCC_SLAC_CalculateNidFromNmk(nmk, 16, nid, 7));
    EXPECT_EQ(nid[6] & 0xF0, 0);
    // Five SHA-256 rounds: checked against openssl.
    std::string h = toHex(nmk);
    for (int i = 0; i < 5; ++i)
        h = run("printf '" + h + "' | xxd -r -p | openssl dgst -sha256 -r | cut -c1-64 | tr -d '\\n'");
    Bytes expected = fromHex(h.substr(0, 14));
    expected[6] = uint8_t(expected[6] >> 4);
    EXPECT_EQ(toHex(nid), toHex(expected));
}

TEST(SlacNid, MatchesHpavkey)
{
    int status = 0;
    const std::string where = run("command -v hpavkey", &status);
    if (status != 0)
        GTEST_SKIP() << "hpavkey (plc-utils) not installed";
    for (const std::string phrase : {"HomePlugAV0123", "a phrase of the station"}) {
        const std::string nmkHex = run("hpavkey -M '" + phrase + "' | cut -d' ' -f1 | tr -d '\\n'");
        const std::string nidHex = run("hpavkey -N '" + phrase + "' | cut -d' ' -f1 | tr -d '\\n'");
        Bytes nid(7);
        ASSERT_TRUE(SCC_SLAC_CalculateNidFromNmk(fromHex(nmkHex), 16, nid, 7)) << nmkHex;
        EXPECT_EQ(toHex(nid), nidHex) << phrase;
    }
}
