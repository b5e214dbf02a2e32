// The station's SLAC side on a fake clock: frames in through the handler, frames out through
// the application's send callback, time through the entity's MainFunction.
#include "EVSEMMEHandler.h"
#include "HalvardTest.h"

#include <arpa/inet.h>

#include <memory>

using namespace halvardtest;
using P = MMEFrame::Params;

namespace slachandlertest {

const Bytes kOwn = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes kBroadcastMac(6, 0xFF);

Bytes pevMac(int n) { return {0x02, 0xEE, 0x00, 0x00, 0x00, uint8_t(n)}; }
Bytes runIdOf(int n) { return {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, uint8_t(n)}; }

class FrameApp : public RecordingEnvironment
{
public:
    std::vector<Bytes> sent;
    int shortBy = 0;
    int SendEthernetFrame(int length, const uint8_t* frame) override
    {
        sent.emplace_back(frame, frame + length);
        return length - shortBy;
    }
    // Sent messages of one type, parsed.
    std::vector<std::unique_ptr<MMEFrame>> of(MMEFrame::MMType type) const
    {
        std::vector<std::unique_ptr<MMEFrame>> out;
        for (const Bytes& f : sent) {
            MMEFrame* m = nullptr;
            if (MMEFrame::CreateFromBuffer(&m, f.data() + 14, f.size() - 14) && m->GetMMType() == type)
                out.emplace_back(m);
            else
                delete m;
        }
        return out;
    }
    size_t count(const std::string& prefix) const
    {
        return size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    bool logged(const std::string& text) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

} // namespace slachandlertest

using namespace slachandlertest;

class SlacHandler : public ::testing::Test
{
protected:
    FrameApp app;
    VV2GTPEntity entity{&app, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, kOwn};
    std::unique_ptr<EVSEMMEHandler> handler{
        static_cast<EVSEMMEHandler*>(VMMEMessageHandler::Create(entity, app, kOwn))};

    void SetUp() override { handler->Start(); }

    void deliver(MMEFrame& m, const Bytes& source, const Bytes& destination = kBroadcastMac)
    {
        Bytes wire(m.GetLength(), 0);
        ASSERT_TRUE(m.SerializeToBuffer(wire.data(), wire.size()));
        MMEFrame* parsed = nullptr;
        ASSERT_TRUE(MMEFrame::CreateFromBuffer(&parsed, wire.data(), wire.size()));
        std::unique_ptr<MMEFrame> own(parsed);
        handler->SetSlacProcessingActive(true);
        handler->OnMMEMessage(*parsed, source.data(), destination.data());
        handler->SetSlacProcessingActive(false);
    }
    std::unique_ptr<MMEFrame> make(MMEFrame::MMType type, int run, uint16_t count = 0)
    {
        std::unique_ptr<MMEFrame> m(MMEFrame::CreateEmpty(type, count));
        m->SetParameter(P::RUN_ID, runIdOf(run));
        return m;
    }
    void tick(int ms)
    {
        for (int t = 0; t < ms; t += 10)
            entity.MainFunction(10);
    }
    void parm(int vehicle, int run)
    {
        deliver(*make(MMEFrame::CM_SLAC_PARM_REQ, run), pevMac(vehicle));
    }
    void startAtten(int vehicle, int run, uint8_t timeOut = 6)
    {
        auto m = make(MMEFrame::CM_START_ATTEN_CHAR_IND, run);
        m->SetParameter(P::NUM_SOUNDS, uint8_t(10));
        m->SetParameter(P::TIME_OUT, timeOut);
        deliver(*m, pevMac(vehicle));
    }
    void sound(int vehicle, int run, uint8_t cnt)
    {
        auto m = make(MMEFrame::CM_MNBC_SOUND_IND, run);
        m->SetParameter(P::CNT, cnt);
        deliver(*m, pevMac(vehicle));
    }
    void profile(int vehicle, const Bytes& aag)
    {
        std::unique_ptr<MMEFrame> m(MMEFrame::CreateEmpty(MMEFrame::CM_ATTEN_PROFILE_IND, uint16_t(aag.size())));
        m->SetParameter(P::PEV_MAC, pevMac(vehicle));
        for (size_t i = 0; i < aag.size(); ++i)
            m->SetAAG(i, aag[i]);
        deliver(*m, Bytes{0x00, 0xB0, 0x52, 0x00, 0x00, 0x01});
    }
    void attenRsp(int vehicle, int run, const Bytes& destination = kOwn)
    {
        auto m = make(MMEFrame::CM_ATTEN_CHAR_RSP, run);
        m->SetParameter(P::SOURCE_ADDRESS, pevMac(vehicle));
        deliver(*m, pevMac(vehicle), destination);
    }
    void validate(int vehicle, uint8_t timer, uint8_t result = 0x01)
    {
        std::unique_ptr<MMEFrame> m(MMEFrame::CreateEmpty(MMEFrame::CM_VALIDATE_REQ));
        m->SetParameter(P::TIMER, timer);
        m->SetParameter(P::RESULT_VALIDATE, result);
        deliver(*m, pevMac(vehicle), kOwn);
    }
    void match(int vehicle, int run, const Bytes& destination = kOwn)
    {
        auto m = make(MMEFrame::CM_SLAC_MATCH_REQ, run);
        m->SetParameter(P::PEV_MAC, pevMac(vehicle));
        m->SetParameter(P::EVSE_MAC, kOwn);
        deliver(*m, pevMac(vehicle), destination);
    }
    // Parameter exchange, ten sounds and ten profiles: the indication leaves at once.
    void sounded(int vehicle, int run, const Bytes& aag = Bytes(58, 20))
    {
        parm(vehicle, run);
        startAtten(vehicle, run);
        for (int cnt = 9; cnt >= 0; --cnt)
            sound(vehicle, run, uint8_t(cnt));
        for (int i = 0; i < 10; ++i)
            profile(vehicle, aag);
        tick(20);
    }
};

TEST_F(SlacHandler, FullRunEndsInMatchWithTheKeys)
{
    Bytes nmk = fromHex("b59319d7e8157ba001b018669ccee30d"), nid = fromHex("026bcba5354e08");
    ASSERT_TRUE(handler->SetNmkAndNid(nmk, nid, false, false));
    parm(1, 1);
    auto cnf = app.of(MMEFrame::CM_SLAC_PARM_CNF);
    ASSERT_EQ(cnf.size(), 1u);
    EXPECT_EQ(app.sent[0].size(), 45u);
    EXPECT_EQ(Bytes(app.sent[0].begin(), app.sent[0].begin() + 6), pevMac(1));
    EXPECT_EQ(cnf[0]->GetParameter(P::M_SOUND_TARGET), kBroadcastMac);
    EXPECT_EQ(cnf[0]->GetParameter(P::NUM_SOUNDS), Bytes{10});
    EXPECT_EQ(cnf[0]->GetParameter(P::TIME_OUT), Bytes{6});
    EXPECT_EQ(cnf[0]->GetParameter(P::RESP_TYPE), Bytes{1});
    EXPECT_EQ(cnf[0]->GetParameter(P::FORWARDING_STA), pevMac(1));
    EXPECT_EQ(cnf[0]->GetParameter(P::RUN_ID), runIdOf(1));
    EXPECT_EQ(app.count("IndSlacStarted()"), 1u);

    startAtten(1, 1);
    for (int cnt = 9; cnt >= 0; --cnt)
        sound(1, 1, uint8_t(cnt));
    for (int i = 0; i < 9; ++i)
        profile(1, Bytes(58, 20));
    EXPECT_TRUE(app.of(MMEFrame::CM_ATTEN_CHAR_IND).empty());
    profile(1, Bytes(58, 20));
    // Postponed by 1 ms behind the message in processing, well before the 600 ms sound timer.
    tick(30);
    auto ind = app.of(MMEFrame::CM_ATTEN_CHAR_IND);
    ASSERT_EQ(ind.size(), 1u);
    EXPECT_EQ(ind[0]->GetParameter(P::NUM_SOUNDS), Bytes{10});
    EXPECT_EQ(ind[0]->GetParameter(P::NUM_GROUPS), Bytes{58});
    EXPECT_EQ(ind[0]->GetAAG(57), 20);

    attenRsp(1, 1);
    match(1, 1);
    auto mcnf = app.of(MMEFrame::CM_SLAC_MATCH_CNF);
    ASSERT_EQ(mcnf.size(), 1u);
    EXPECT_EQ(mcnf[0]->GetParameter(P::NMK), nmk);
    EXPECT_EQ(mcnf[0]->GetParameter(P::NID), fromHex("026bcba5354e0800"));
    EXPECT_EQ(mcnf[0]->GetParameter(P::MVF_LENGTH), (Bytes{0x56, 0x00}));
    EXPECT_EQ(mcnf[0]->GetParameter(P::EVSE_MAC), kOwn);
    EXPECT_EQ(app.calls.back(), "IndSlacFinished(1)");
    EXPECT_TRUE(handler->WaitingForLink());
    EXPECT_TRUE(app.logged("SLAC: Match finished, enabled waiting for AmpMap."));
}

TEST_F(SlacHandler, NoStartAttenWithin400msFailsTheRun)
{
    parm(1, 1);
    tick(380);
    EXPECT_EQ(handler->SessionCount(), 1u);
    tick(40);
    EXPECT_EQ(handler->SessionCount(), 0u);
    EXPECT_EQ(app.calls.back(), "IndSlacFinished(0)");
    EXPECT_TRUE(app.logged("TT_match_sequence timeout! Active session left: 0"));
}

TEST_F(SlacHandler, UnansweredIndicationThreeTimes200msApartThenFailure)
{
    parm(1, 1);
    startAtten(1, 1, 3);
    sound(1, 1, 5);  // collection still running: the 300 ms sound timer ends it
    tick(290);
    EXPECT_TRUE(app.of(MMEFrame::CM_ATTEN_CHAR_IND).empty());
    tick(30);
    EXPECT_EQ(app.of(MMEFrame::CM_ATTEN_CHAR_IND).size(), 1u);
    // A supervisor's first tick after its start only arms it: 200 ms are 21 ticks of 10 ms.
    tick(210);
    EXPECT_EQ(app.of(MMEFrame::CM_ATTEN_CHAR_IND).size(), 2u);
    tick(210);
    EXPECT_EQ(app.of(MMEFrame::CM_ATTEN_CHAR_IND).size(), 3u);
    EXPECT_EQ(handler->SessionCount(), 1u);
    tick(220);
    EXPECT_EQ(app.of(MMEFrame::CM_ATTEN_CHAR_IND).size(), 3u);
    EXPECT_EQ(handler->SessionCount(), 0u);
    EXPECT_TRUE(app.logged("SLAC: Vehicle not responding to CM_Atten_Char_Ind!"));
    EXPECT_EQ(app.calls.back(), "IndSlacFinished(0)");
}

TEST_F(SlacHandler, AveragesRoundHalfUpAndOffsetsApplyOnlyWhenComplete)
{
    parm(1, 1);
    startAtten(1, 1);
    sound(1, 1, 1);
    sound(1, 1, 0);
    profile(1, Bytes(58, 30));
    ASSERT_TRUE(handler->SetAttnRxEvse(runIdOf(1).data(), 0, 2));
    EXPECT_FALSE(handler->SetAttnRxEvse(runIdOf(1).data(), 5, 2));
    for (unsigned i = 1; i < 10; ++i)
        ASSERT_TRUE(handler->SetAttnRxEvse(runIdOf(1).data(), i, 2));
    profile(1, Bytes(58, 31));
    tick(20);
    auto ind = app.of(MMEFrame::CM_ATTEN_CHAR_IND);
    ASSERT_EQ(ind.size(), 1u);
    EXPECT_EQ(ind[0]->GetAAG(0), 31);  // 10 offsets for 58 groups: none applied
    EXPECT_EQ(ind[0]->GetAAG(57), 31);

    parm(2, 2);
    startAtten(2, 2);
    sound(2, 2, 0);
    for (unsigned i = 0; i < 58; ++i)
        ASSERT_TRUE(handler->SetAttnRxEvse(runIdOf(2).data(), i, 2));
    profile(2, Bytes(58, 30));
    tick(20);
    ind = app.of(MMEFrame::CM_ATTEN_CHAR_IND);
    ASSERT_EQ(ind.size(), 2u);
    EXPECT_EQ(ind[1]->GetAAG(0), 32);
    EXPECT_EQ(ind[1]->GetAAG(57), 32);
}

TEST_F(SlacHandler, ValidationAnswersByModeAndToggleWindow)
{
    sounded(1, 1);
    attenRsp(1, 1);
    validate(1, 0);
    auto cnf = app.of(MMEFrame::CM_VALIDATE_CNF);
    ASSERT_EQ(cnf.size(), 1u);
    EXPECT_EQ(cnf[0]->GetParameter(P::RESULT_VALIDATE), Bytes{0x01});
    // Repeated twice 400 ms apart, then the run fails (the session stays).
    tick(420);
    EXPECT_EQ(app.of(MMEFrame::CM_VALIDATE_CNF).size(), 2u);
    tick(400);
    EXPECT_EQ(app.of(MMEFrame::CM_VALIDATE_CNF).size(), 3u);
    tick(420);
    EXPECT_EQ(app.calls.back(), "IndSlacFinished(0)");
    EXPECT_EQ(handler->SessionCount(), 1u);

    // Second request with Timer 3: the answer 300 ms later carries the toggle count.
    app.sent.clear();
    handler->SetParameter(102, 3, true);
    validate(1, 3);
    tick(290);
    EXPECT_TRUE(app.of(MMEFrame::CM_VALIDATE_CNF).empty());
    tick(30);
    cnf = app.of(MMEFrame::CM_VALIDATE_CNF);
    ASSERT_EQ(cnf.size(), 1u);
    EXPECT_EQ(cnf[0]->GetParameter(P::TOGGLE_NUM), Bytes{3});
    EXPECT_EQ(cnf[0]->GetParameter(P::RESULT_VALIDATE), Bytes{0x02});
    // The window reset the count: the next window without toggles fails.
    app.sent.clear();
    validate(1, 3);
    tick(320);
    cnf = app.of(MMEFrame::CM_VALIDATE_CNF);
    ASSERT_EQ(cnf.size(), 1u);
    EXPECT_EQ(cnf[0]->GetParameter(P::TOGGLE_NUM), Bytes{0});
    EXPECT_EQ(cnf[0]->GetParameter(P::RESULT_VALIDATE), Bytes{0x03});
}

TEST_F(SlacHandler, FirstValidateAnswerFollowsTheMode)
{
    struct Case
    {
        int mode;
        uint8_t result;
    };
    for (const Case c : {Case{0, 0x03}, Case{1, 0x04}, Case{2, 0x01}}) {
        handler->Reset(true);
        app.sent.clear();
        handler->SetParameter(103, c.mode, true);
        validate(1, 0);  // before the response: refused
        EXPECT_TRUE(app.of(MMEFrame::CM_VALIDATE_CNF).empty());
        sounded(1, 1);
        attenRsp(1, 1);
        validate(1, 0);
        auto cnf = app.of(MMEFrame::CM_VALIDATE_CNF);
        ASSERT_EQ(cnf.size(), 1u);
        EXPECT_EQ(cnf[0]->GetParameter(P::RESULT_VALIDATE), Bytes{c.result}) << "mode " << c.mode;
    }
}

TEST_F(SlacHandler, SessionTableRules)
{
    for (int v = 1; v <= 10; ++v)
        parm(v, v);
    EXPECT_EQ(handler->SessionCount(), 10u);
    app.sent.clear();
    parm(11, 11);
    EXPECT_TRUE(app.sent.empty());
    EXPECT_TRUE(app.logged("Maximum number of SLAC session has been reached"));
    // Same RunID from another MAC: discarded.
    parm(12, 3);
    EXPECT_TRUE(app.sent.empty());
    // Same RunID, same MAC: reused and answered.
    parm(3, 3);
    EXPECT_EQ(app.sent.size(), 1u);
    EXPECT_EQ(handler->SessionCount(), 10u);
    // Vehicle 4 restarts with a new RunID: the old run ends first.
    app.calls.clear();
    parm(4, 40);
    EXPECT_EQ(handler->SessionCount(), 10u);
    ASSERT_GE(app.calls.size(), 2u);
    EXPECT_EQ(app.calls[0], "IndSlacFinished(0)");
    EXPECT_EQ(app.calls[1], "IndSlacStarted()");
    // Security type 1: refused, no session.
    handler->Reset(true);
    auto req = make(MMEFrame::CM_SLAC_PARM_REQ, 1);
    req->SetParameter(P::SECURITY_TYPE, uint8_t(0x01));
    deliver(*req, pevMac(1));
    EXPECT_EQ(handler->SessionCount(), 0u);
    EXPECT_TRUE(app.logged("SLAC: CM_SLAC_Parm_Req received with invalid parameters set."));
}

TEST_F(SlacHandler, AfterAMatchOthersFinishOnceAndFurtherMessagesAreDiscarded)
{
    parm(2, 2);
    sounded(1, 1);
    attenRsp(1, 1, kBroadcastMac);
    EXPECT_TRUE(app.logged("CM_Atten_Char_Rsp as Broadcast received! Message ignored."));
    attenRsp(1, 1);
    match(1, 1, kBroadcastMac);
    EXPECT_TRUE(app.of(MMEFrame::CM_SLAC_MATCH_CNF).empty());
    app.calls.clear();
    match(1, 1);
    EXPECT_EQ(app.count("IndSlacFinished(0)"), 1u);
    EXPECT_EQ(app.count("IndSlacFinished(1)"), 1u);
    EXPECT_EQ(handler->SessionCount(), 1u);
    handler->SetLinkEstablished(true);
    parm(3, 3);
    EXPECT_TRUE(app.logged("SLAC: Message discarded, there is already an active session. MMEType: 24676"));
    // Foreign destination: filtered.
    auto req = make(MMEFrame::CM_SLAC_PARM_REQ, 5);
    deliver(*req, pevMac(5), pevMac(9));
    EXPECT_TRUE(app.logged("SLAC: Received message did not pass the MAC address filter."));
}

TEST_F(SlacHandler, ShortWriteIsLoggedAtLevelOne)
{
    app.shortBy = 1;
    parm(1, 1);
    EXPECT_TRUE(app.logged("1 Error sending MME message!"));
}

// The entity's Ethernet path: the handler made by the constructor, frames parsed behind the
// 14-byte header, the SLAC functions forwarded, the handler reset when a session ends.
class SlacEntity : public ::testing::Test
{
protected:
    FrameApp app;
    VV2GTPEntity entity{&app, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, kOwn};

    void receive(MMEFrame& m, const Bytes& source, const Bytes& destination = kBroadcastMac)
    {
        Bytes frame = destination;
        frame.insert(frame.end(), source.begin(), source.end());
        frame.insert(frame.end(), {0x88, 0xE1});
        frame.resize(14 + m.GetLength(), 0);
        ASSERT_TRUE(m.SerializeToBuffer(frame.data() + 14, frame.size() - 14));
        VV2GTPLock lock(entity);
        entity.ReceiveEthernet(unsigned(frame.size()), frame.data());
    }
};

TEST_F(SlacEntity, FramesReachTheHandlerAndBadOnesAreLogged)
{
    std::unique_ptr<MMEFrame> req(MMEFrame::CreateEmpty(MMEFrame::CM_SLAC_PARM_REQ));
    req->SetParameter(P::RUN_ID, runIdOf(1));
    receive(*req, pevMac(1));
    ASSERT_EQ(app.of(MMEFrame::CM_SLAC_PARM_CNF).size(), 1u);
    EXPECT_EQ(Bytes(app.sent[0].begin() + 6, app.sent[0].begin() + 12), kOwn);
    EXPECT_TRUE(app.logged("3 New SLAC session started"));

    const Bytes truncated = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0xEE, 0, 0, 0, 1, 0x88, 0xE1, 0x01, 0x64, 0x60};
    entity.ReceiveEthernet(unsigned(truncated.size()), truncated.data());
    entity.ReceiveEthernet(5, truncated.data());
    EXPECT_EQ(std::count(app.logs.begin(), app.logs.end(),
                         "2 SLAC: Message was not decoded successfully. Reason could be the message length or the MME Type"),
              2);

    // No V2G protocol yet: stopping the session resets SLAC (the run's timers go with it).
    EXPECT_TRUE(entity.SCC_StopSession(0, true));
    app.calls.clear();
    for (int i = 0; i < 60; ++i)
        entity.MainFunction(10);
    EXPECT_EQ(app.count("IndSlacFinished"), 0u);
}

TEST_F(SlacEntity, SlacFunctionsForwardAndRefuse)
{
    Bytes nmk(16, 1), nid(7, 2), shortNmk(15, 1), shortNid(6, 2);
    EXPECT_TRUE(entity.SCC_SetNmkAndNid(nmk, nid, false, false));
    EXPECT_FALSE(entity.SCC_SetNmkAndNid(shortNmk, nid, false, false));
    EXPECT_FALSE(entity.SCC_SetNmkAndNid(nmk, shortNid, false, false));
    EXPECT_TRUE(entity.SCC_SetNumToggles(4));
    EXPECT_TRUE(entity.SCC_SetValidationRequired(false, true));
    uint8_t run[8] = {};
    EXPECT_FALSE(entity.SCC_SetAttnRxEvse(run, 0, 1));  // no such session
    EXPECT_TRUE(entity.SetParameter<int>(0, 103, 1, true));
    EXPECT_FALSE(entity.SetParameter<double>(0, 103, 1.0, true));
    EXPECT_FALSE(entity.SetParameter<int>(0, 104, 1, true));
}

// The link phase: state polling, keys for the modem and the amplitude-map exchange.
class SlacLink : public SlacHandler
{
protected:
    const Bytes kModem = {0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};

    void linkStatus(uint8_t state, uint8_t status = 0x00)
    {
        std::unique_ptr<MMEFrame> cnf(MMEFrame::CreateEmpty(MMEFrame::VS_PL_LNK_STATUS_CNF));
        cnf->SetParameter(P::MSTATUS, status);
        cnf->SetParameter(P::LINK_STATUS, state);
        deliver(*cnf, kModem, kOwn);
    }
    void matched()
    {
        sounded(1, 1);
        attenRsp(1, 1);
        match(1, 1);
    }
    void ampMapFrom(const Bytes& source, uint8_t resType)
    {
        std::unique_ptr<MMEFrame> cnf(MMEFrame::CreateEmpty(MMEFrame::CM_AMP_MAP_CNF));
        cnf->SetParameter(P::RES_TYPE, resType);
        deliver(*cnf, source, kOwn);
    }
    void vehicleMap(const Bytes& map)
    {
        std::unique_ptr<MMEFrame> req(MMEFrame::CreateEmpty(MMEFrame::CM_AMP_MAP_REQ, uint16_t(map.size())));
        for (size_t i = 0; i < map.size(); ++i)
            req->SetAmpMapEntry(i, map[i]);
        deliver(*req, pevMac(1), kOwn);
    }
    size_t sentTo(const Bytes& destination, MMEFrame::MMType type) const
    {
        size_t n = 0;
        for (const Bytes& f : app.sent)
            n += Bytes(f.begin(), f.begin() + 6) == destination && f[15] == uint8_t(type) && f[16] == uint8_t(type >> 8);
        return n;
    }
};

TEST_F(SlacLink, PollEveryIntervalAndSilentModemTurnsUnknown)
{
    handler->SetLinkStatePollingInterval(100, true);
    tick(110);
    ASSERT_EQ(app.of(MMEFrame::VS_PL_LNK_STATUS_REQ).size(), 1u);
    EXPECT_EQ(app.sent.back().size(), 20u);
    EXPECT_EQ(toHex(Bytes(app.sent.back().begin(), app.sent.back().end())),
              "00B052000001" + toHex(kOwn) + "88E100B8A000B052");
    linkStatus(0x00);
    EXPECT_EQ(handler->GetLinkState(), 0x00);
    EXPECT_TRUE(app.logged("5 SLAC: New link state: 0"));
    tick(110);
    EXPECT_EQ(app.of(MMEFrame::VS_PL_LNK_STATUS_REQ).size(), 2u);
    EXPECT_EQ(handler->GetLinkState(), 0x00);  // the request is outstanding, not yet unknown
    tick(110);
    EXPECT_EQ(app.of(MMEFrame::VS_PL_LNK_STATUS_REQ).size(), 3u);
    EXPECT_EQ(handler->GetLinkState(), 0xFF);
    // A status other than success is ignored.
    linkStatus(0x01, 0x10);
    EXPECT_EQ(handler->GetLinkState(), 0xFF);
    handler->Start();
    app.sent.clear();
    tick(300);
    EXPECT_TRUE(app.sent.empty());
}

TEST_F(SlacLink, KeysGoToTheModemWithTheirFixedFields)
{
    Bytes nmk = fromHex("b59319d7e8157ba001b018669ccee30d"), nid = fromHex("026bcba5354e08");
    ASSERT_TRUE(handler->SetNmkAndNid(nmk, nid, true, false));
    auto vs = app.of(MMEFrame::VS_SET_KEY_REQ);
    ASSERT_EQ(vs.size(), 1u);
    EXPECT_EQ(vs[0]->GetParameter(P::OUI), (Bytes{0x00, 0xB0, 0x52}));
    EXPECT_EQ(vs[0]->GetParameter(P::EKS), Bytes{0x01});
    EXPECT_EQ(vs[0]->GetParameter(P::NMK), nmk);
    EXPECT_EQ(vs[0]->GetParameter(P::PEKS), Bytes{0x0F});
    EXPECT_EQ(sentTo(kModem, MMEFrame::VS_SET_KEY_REQ), 1u);
    ASSERT_TRUE(handler->SetNmkAndNid(nmk, nid, false, true));
    auto cm = app.of(MMEFrame::CM_SET_KEY_REQ);
    ASSERT_EQ(cm.size(), 1u);
    EXPECT_EQ(cm[0]->GetParameter(P::KEY_TYPE), Bytes{0x01});
    EXPECT_EQ(cm[0]->GetParameter(P::PID), Bytes{0x04});
    EXPECT_EQ(cm[0]->GetParameter(P::NID), nid);
    EXPECT_EQ(cm[0]->GetParameter(P::NEW_EKS), Bytes{0x01});
    EXPECT_EQ(cm[0]->GetParameter(P::NEW_KEY), nmk);
    // Polling runs after a key request.
    tick(420);
    EXPECT_GE(app.of(MMEFrame::VS_PL_LNK_STATUS_REQ).size(), 1u);
    // Confirmations only reach the application, as received.
    std::unique_ptr<MMEFrame> cnf(MMEFrame::CreateEmpty(MMEFrame::CM_SET_KEY_CNF));
    cnf->SetParameter(P::RESULT_SET_KEY, uint8_t(0x01));
    deliver(*cnf, kModem, kOwn);
    EXPECT_EQ(app.calls.back(), "IndCMSetKeyCnf(1)");
    Bytes shortNmk(15, 1);
    EXPECT_FALSE(handler->SetNmkAndNid(shortNmk, nid, true, false));
}

TEST_F(SlacLink, AmplitudeMapsCombinedAsEntryWiseMaximum)
{
    matched();
    for (unsigned i = 0; i < 3; ++i)
        ASSERT_TRUE(handler->SetEvseAmpMap(runIdOf(1).data(), i, Bytes{50, 60, 80}[i]));
    EXPECT_FALSE(handler->SetEvseAmpMap(runIdOf(1).data(), 3, 49));
    EXPECT_FALSE(handler->SetEvseAmpMap(runIdOf(1).data(), 5, 60));
    EXPECT_EQ(handler->GetLinkState(), 0x00);  // waiting for link
    linkStatus(0x01);
    EXPECT_EQ(handler->GetLinkState(), 0x00);  // exchanging maps
    EXPECT_EQ(sentTo(pevMac(1), MMEFrame::CM_AMP_MAP_REQ), 1u);
    ampMapFrom(pevMac(1), 0x00);
    EXPECT_TRUE(app.logged("SLAC: AmpMapCnf received from EV."));
    vehicleMap({52, 52, 52, 52});
    EXPECT_EQ(app.of(MMEFrame::CM_AMP_MAP_CNF).back()->GetParameter(P::RES_TYPE), Bytes{0x00});
    ASSERT_EQ(sentTo(kModem, MMEFrame::CM_AMP_MAP_REQ), 1u);
    auto maps = app.of(MMEFrame::CM_AMP_MAP_REQ);
    auto& toModem = maps.back();
    EXPECT_EQ(toModem->GetParameter(P::AMLEN), (Bytes{4, 0}));
    EXPECT_EQ((Bytes{toModem->GetAmpMapEntry(0), toModem->GetAmpMapEntry(1), toModem->GetAmpMapEntry(2),
                     toModem->GetAmpMapEntry(3)}),
              (Bytes{52, 60, 80, 52}));
    ampMapFrom(kModem, 0x00);
    EXPECT_TRUE(app.logged("SLAC: AmpMapCnf from QCA received."));
    EXPECT_EQ(handler->GetLinkState(), 0x01);
    EXPECT_FALSE(handler->LinkEstablished());
    linkStatus(0x01);
    EXPECT_TRUE(handler->LinkEstablished());
}

TEST_F(SlacLink, WithoutMapsTheExchangeIsSkippedAfter500ms)
{
    matched();
    linkStatus(0x01);
    EXPECT_TRUE(app.logged("application did not set AmpMap"));
    tick(490);
    EXPECT_EQ(handler->GetLinkState(), 0x00);
    tick(30);
    EXPECT_TRUE(app.logged("SLAC: AmpMap exchange skipped, EV did not sent an AmpMap and application has not provided an AmpMap."));
    EXPECT_EQ(handler->GetLinkState(), 0x01);
}

// Car after car: the end of a session (the reset the entity makes when the protocol finishes or
// its session is stopped) lets the next vehicle match while the modem still reports the last
// vehicle's link up, before, during and after the new run's exchange.
TEST_F(SlacLink, NextVehicleMatchesWhileTheModemStillReportsTheLastLinkUp)
{
    struct Case
    {
        const char* what;
        int vehicle;
        bool lastLinkUp;
    };
    const Case cases[] = {
        {"the same vehicle again", 1, true},
        {"another vehicle", 2, true},
        {"the last vehicle's link never came up", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handler.reset(static_cast<EVSEMMEHandler*>(VMMEMessageHandler::Create(entity, app, kOwn)));
        handler->Start();
        matched();
        if (c.lastLinkUp) {
            linkStatus(0x01);
            tick(510);
            linkStatus(0x01);
            ASSERT_TRUE(handler->LinkEstablished());
        }
        handler->Reset(true);
        EXPECT_EQ(handler->GetLinkState(), 0xFF);
        app.sent.clear();
        app.clear();

        linkStatus(0x01);
        EXPECT_EQ(handler->GetLinkState(), 0x01);
        parm(c.vehicle, 2);
        linkStatus(0x01);
        sounded(c.vehicle, 2);
        linkStatus(0x01);
        attenRsp(c.vehicle, 2);
        linkStatus(0x01);
        match(c.vehicle, 2);
        EXPECT_FALSE(app.logged("Message discarded"));
        EXPECT_EQ(app.of(MMEFrame::CM_SLAC_PARM_CNF).size(), 2u);
        EXPECT_EQ(app.of(MMEFrame::CM_ATTEN_CHAR_IND).size(), 1u);
        ASSERT_EQ(app.of(MMEFrame::CM_SLAC_MATCH_CNF).size(), 1u);
        EXPECT_EQ(app.count("IndSlacFinished(1)"), 1u);

        // This vehicle's link closes the matching for its session, as before.
        linkStatus(0x01);
        tick(510);
        linkStatus(0x01);
        EXPECT_TRUE(handler->LinkEstablished());
        parm(3, 3);
        EXPECT_TRUE(app.logged("SLAC: Message discarded, there is already an active session."));
    }
}

TEST_F(SlacLink, VehicleMapTooLongForOneFrameIsRefused)
{
    matched();
    linkStatus(0x01);
    Bytes wire = {0x01, 0x1C, 0x60, 0x00, 0x00, 0xBA, 0x0B};  // 3002 entries
    wire.resize(7 + 1501, 0x11);
    MMEFrame* parsed = nullptr;
    ASSERT_TRUE(MMEFrame::CreateFromBuffer(&parsed, wire.data(), wire.size()));
    std::unique_ptr<MMEFrame> own(parsed);
    app.sent.clear();
    handler->OnMMEMessage(*parsed, pevMac(1).data(), kOwn.data());
    auto cnf = app.of(MMEFrame::CM_AMP_MAP_CNF);
    ASSERT_EQ(cnf.size(), 1u);
    EXPECT_EQ(cnf[0]->GetParameter(P::RES_TYPE), Bytes{0x01});
    EXPECT_EQ(app.count("IndAmpMapReq"), 0u);
}
