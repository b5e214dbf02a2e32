// A whole SLAC run handled by the entity (parse, session logic, answers serialised and handed
// to the application) against parsing the same received frames and serialising the same
// answers alone, in alternated pairs of one run: an overhead ratio, as no other library speaks
// SLAC.
#include "stationtest/BenchTimes.h"
#include "SilentEnvironment.h"

#include "halvard/MMEFrame.h"
#include "halvard/VV2GTPEntity.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using P = MMEFrame::Params;
constexpr double kTarget = 2.1;

const Bytes kOwn = {0x02, 0, 0, 0, 0, 1};
const Bytes kPev = {0x02, 0xEE, 0, 0, 0, 1};
const Bytes kModem = {0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};
const Bytes kRun = {1, 2, 3, 4, 5, 6, 7, 8};

class CountingApp : public SilentEnvironment
{
public:
    std::vector<Bytes> sent;
    bool keep = false;
    int SendEthernetFrame(int length, const uint8_t* frame) override
    {
        if (keep)
            sent.emplace_back(frame, frame + length);
        return length;
    }
};

Bytes ethernet(const MMEFrame& m, const Bytes& source, const Bytes& destination)
{
    Bytes f = destination;
    f.insert(f.end(), source.begin(), source.end());
    f.insert(f.end(), {0x88, 0xE1});
    f.resize(14 + m.GetLength(), 0);
    m.SerializeToBuffer(f.data() + 14, f.size() - 14);
    return f;
}

// The frames of one vehicle's run as the station receives them.
std::vector<Bytes> runFrames()
{
    std::vector<Bytes> frames;
    const Bytes broadcast(6, 0xFF);
    std::unique_ptr<MMEFrame> m(MMEFrame::CreateEmpty(MMEFrame::CM_SLAC_PARM_REQ));
    m->SetParameter(P::RUN_ID, kRun);
    frames.push_back(ethernet(*m, kPev, broadcast));
    m.reset(MMEFrame::CreateEmpty(MMEFrame::CM_START_ATTEN_CHAR_IND));
    m->SetParameter(P::RUN_ID, kRun);
    m->SetParameter(P::NUM_SOUNDS, uint8_t(10));
    m->SetParameter(P::TIME_OUT, uint8_t(6));
    frames.push_back(ethernet(*m, kPev, broadcast));
    for (int cnt = 9; cnt >= 0; --cnt) {
        m.reset(MMEFrame::CreateEmpty(MMEFrame::CM_MNBC_SOUND_IND));
        m->SetParameter(P::RUN_ID, kRun);
        m->SetParameter(P::CNT, uint8_t(cnt));
        frames.push_back(ethernet(*m, kPev, broadcast));
        std::unique_ptr<MMEFrame> p(MMEFrame::CreateEmpty(MMEFrame::CM_ATTEN_PROFILE_IND, 58));
        p->SetParameter(P::PEV_MAC, kPev);
        for (size_t g = 0; g < 58; ++g)
            p->SetAAG(g, uint8_t(20 + g % 7));
        frames.push_back(ethernet(*p, kModem, kOwn));
    }
    m.reset(MMEFrame::CreateEmpty(MMEFrame::CM_ATTEN_CHAR_RSP));
    m->SetParameter(P::RUN_ID, kRun);
    m->SetParameter(P::SOURCE_ADDRESS, kPev);
    frames.push_back(ethernet(*m, kPev, kOwn));
    m.reset(MMEFrame::CreateEmpty(MMEFrame::CM_SLAC_MATCH_REQ));
    m->SetParameter(P::RUN_ID, kRun);
    m->SetParameter(P::PEV_MAC, kPev);
    m->SetParameter(P::EVSE_MAC, kOwn);
    frames.push_back(ethernet(*m, kPev, kOwn));
    return frames;
}

const std::vector<Bytes>& frames()
{
    static const std::vector<Bytes> all = runFrames();
    return all;
}

void feed(VV2GTPEntity& entity, const Bytes& f)
{
    entity.ReceiveEthernet(unsigned(f.size()), f.data());
    // The indication leaves 1 ms after the last profile: tick the supervisors after profiles.
    if (f[15] == 0x86) {
        entity.MainFunction(1);
        entity.MainFunction(1);
    }
}

// The entity handling a whole run; the session it leaves is stopped outside the timing.
class EntityRun
{
public:
    double run()
    {
        const double seconds = stationtest::secondsOf([&] {
            for (const Bytes& f : frames())
                feed(m_entity, f);
        });
        m_entity.SCC_StopSession(0, true);
        return seconds;
    }

private:
    CountingApp m_app;
    VV2GTPEntity m_entity{&m_app, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, kOwn};
};

// The answers the run produces, captured once and parsed into message objects.
std::vector<std::unique_ptr<MMEFrame>> answers()
{
    CountingApp app;
    app.keep = true;
    VV2GTPEntity entity(&app, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, kOwn);
    for (const Bytes& f : frames())
        feed(entity, f);
    std::vector<std::unique_ptr<MMEFrame>> out;
    for (const Bytes& f : app.sent) {
        MMEFrame* m = nullptr;
        if (MMEFrame::CreateFromBuffer(&m, f.data() + 14, f.size() - 14))
            out.emplace_back(m);
    }
    return out;
}

// The same received frames parsed and the same answers serialised alone.
class BareFrames
{
public:
    BareFrames() : m_replies(answers()) {}
    bool run()
    {
        for (const Bytes& f : frames()) {
            MMEFrame* m = nullptr;
            MMEFrame::CreateFromBuffer(&m, f.data() + 14, f.size() - 14);
            benchmark::DoNotOptimize(m);
            delete m;
        }
        for (const auto& r : m_replies) {
            r->SerializeToBuffer(m_buffer + 14, 1010);
            benchmark::DoNotOptimize(m_buffer);
        }
        return m_replies.size() >= 3;
    }

private:
    const std::vector<std::unique_ptr<MMEFrame>> m_replies;
    uint8_t m_buffer[1024] = {};
};

} // namespace

int main(int argc, char** argv)
{
    // The two in alternated pairs of the same run.
    EntityRun entityRun;
    BareFrames bare;
    stationtest::AlternatedPair pair("slac/entity_run", "slac/parse_serialise", [&] { return entityRun.run(); },
                                     [&] { return bare.run(); });
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool ok = pair.report("overhead ", kTarget);

    // CM_SLAC_PARM.REQ in to CM_SLAC_PARM.CNF out, best of a few.
    CountingApp app;
    VV2GTPEntity entity(&app, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, kOwn);
    double best = 1e9;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        entity.ReceiveEthernet(unsigned(frames()[0].size()), frames()[0].data());
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        entity.SCC_StopSession(0, true);
    }
    std::printf("CM_SLAC_PARM.REQ in to CM_SLAC_PARM.CNF out: %.1f us (TT_match_response 200 ms)\n", best * 1e6);
    return ok ? 0 : 1;
}
