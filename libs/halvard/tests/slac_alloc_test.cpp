// The per-sound path allocates nothing: once a run's lists hold their groups, a sound and an
// attenuation profile pass the entity (parsing, session logic) without a heap allocation.

#include "SilentEnvironment.h"

#include "halvard/MMEFrame.h"
#include "halvard/VV2GTPEntity.h"

#include <stationtest/Allocations.h>

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using P = MMEFrame::Params;
const Bytes kStation = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes kPev = {0x02, 0xEE, 0x00, 0x00, 0x00, 0x01};
const Bytes kModem = {0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};
const Bytes kRun = {1, 2, 3, 4, 5, 6, 7, 8};

// A whole Ethernet frame to the station around the message.
Bytes wire(const MMEFrame& m, const Bytes& source)
{
    Bytes out(kStation);
    out.insert(out.end(), source.begin(), source.end());
    out.push_back(0x88);
    out.push_back(0xE1);
    out.resize(14 + m.GetLength(), 0);
    EXPECT_TRUE(m.SerializeToBuffer(out.data() + 14, m.GetLength()));
    return out;
}

Bytes message(MMEFrame::MMType type, uint8_t cnt = 0, uint16_t groups = 0)
{
    std::unique_ptr<MMEFrame> m(MMEFrame::CreateEmpty(type, groups));
    m->SetParameter(P::RUN_ID, kRun);
    m->SetParameter(P::NUM_SOUNDS, uint8_t(10));
    m->SetParameter(P::TIME_OUT, uint8_t(6));
    m->SetParameter(P::CNT, cnt);
    m->SetParameter(P::PEV_MAC, kPev);
    for (size_t g = 0; g < groups; ++g)
        m->SetAAG(g, 20);
    return wire(*m, type == MMEFrame::CM_ATTEN_PROFILE_IND ? kModem : kPev);
}

// Counts the sounds and profiles the handler took.
class CountingEnvironment : public SilentEnvironment
{
public:
    int sounds = 0, profiles = 0;
    void IndMNBCSoundInd(const uint8_t*, const uint8_t*, int) override { ++sounds; }
    void IndAttenProfileInd(const uint8_t*, int) override { ++profiles; }
};

} // namespace

TEST(SlacAllocations, SoundsAndProfilesAllocateNothing)
{
    CountingEnvironment app;
    VV2GTPEntity entity{&app, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, kStation};
    VV2GTPLock lock(entity);
    auto receive = [&](const Bytes& f) { entity.ReceiveEthernet(unsigned(f.size()), f.data()); };
    receive(message(MMEFrame::CM_SLAC_PARM_REQ));
    receive(message(MMEFrame::CM_START_ATTEN_CHAR_IND));
    std::vector<Bytes> sounds;
    for (int cnt = 9; cnt >= 0; --cnt)
        sounds.push_back(message(MMEFrame::CM_MNBC_SOUND_IND, uint8_t(cnt)));
    const Bytes profile = message(MMEFrame::CM_ATTEN_PROFILE_IND, 0, 58);

    // The first pair sizes the run's lists.
    receive(sounds[0]);
    receive(profile);
    const long before = stationtest::allocationCount();
    for (size_t i = 1; i + 1 < sounds.size(); ++i) {
        receive(sounds[i]);
        receive(profile);
    }
    EXPECT_EQ(stationtest::allocationCount() - before, 0);
    // Every pair was taken, not dropped early.
    EXPECT_EQ(app.sounds, 9);
    EXPECT_EQ(app.profiles, 9);
    // And the counter counts: a parsed copy of a message is an allocation.
    const long counted = stationtest::allocationCount();
    MMEFrame* parsed = nullptr;
    ASSERT_TRUE(MMEFrame::CreateFromBuffer(&parsed, profile.data() + 14, profile.size() - 14));
    delete parsed;
    EXPECT_GT(stationtest::allocationCount(), counted);
}
