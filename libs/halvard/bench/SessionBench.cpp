// Each request of the captured AC session from Receive to SendV2GMessage, against the codec
// beneath it decoding that request and encoding its captured response, in alternated pairs of
// the same run: an overhead ratio (no other library runs this session), each request with its
// own target. The replay of the whole session is printed as well. The protocol object's step
// alone (requests 1-9, from the decoded request to the response records it lays out, nothing
// encoded or sent) takes turns with the codec decoding and encoding the same nine exchanges.

#include "HalvardTest.h"
#include "SilentEnvironment.h"
#include "halvard/SCCExi.h"
#include "halvard/VSCCProtocol.h"
#include "halvard/VV2GTPEntity.h"
#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using halvardtest::Bytes;
using halvardtest::fromHex;
using Clock = std::chrono::steady_clock;

// Per request of the session, in its order.
constexpr double kTargets[10] = {1.8, 2.5, 2.9, 2.1, 2.1, 1.7, 2.2, 2.4, 2.1, 2.3};
constexpr uint64_t kSession = 0x0899A6647929A1B0ull;

struct Exchange
{
    std::string name;
    VV2GRawMessage request;  // framed
    Bytes requestExi;
    Bytes responseExi;
    uint8_t schemaSet;
};

std::vector<Exchange> g_exchanges;

bool load()
{
    const auto& data = halvardtest::vectors();
    if (!data.is_object())
        return false;
    Exchange* open = nullptr;
    for (const auto& v : data["vectors"]) {
        if (v["capture"] != "ISO-2_AC_DS5366")
            continue;
        const std::string message = v["message"];
        const Bytes exi = fromHex(v["exi_hex"]);
        if (v["direction"] == "EV->EVSE") {
            Exchange e;
            e.name = std::to_string(g_exchanges.size()) + "-" + message;
            e.requestExi = exi;
            e.request.count = uint32_t(exi.size() + 8);
            const uint8_t header[8] = {1, 0xFE, 0x80, 0x01, 0, 0, uint8_t(exi.size() >> 8), uint8_t(exi.size())};
            std::copy(header, header + 8, e.request.data);
            std::copy(exi.begin(), exi.end(), e.request.data + 8);
            e.schemaSet = message.rfind("supportedAppProtocol", 0) == 0 ? EXI_SCHEMA_SET_SAP : EXI_SCHEMA_SET_ISO;
            g_exchanges.push_back(e);
            open = &g_exchanges.back();
        } else if (open != nullptr) {
            open->responseExi = exi;
            open = nullptr;
        }
    }
    return g_exchanges.size() == 10;
}

// Replays the session; the time of request `timed` only (or of all when timed is -1).
double replay(VV2GTPEntity& entity, int timed)
{
    double seconds = 0;
    for (int i = 0; i < int(g_exchanges.size()); ++i) {
        const auto start = Clock::now();
        entity.Receive(&g_exchanges[size_t(i)].request, ReceiveSocketV2GTP);
        if (timed < 0 || timed == i)
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return seconds;
}

// The station side of the session, replayed whole on every run; the time of one request.
class EntityRequest
{
public:
    explicit EntityRequest(int index) : m_index(index)
    {
        m_app.entity = &m_entity;
        m_app.presetSessionId = kSession;
        replay(m_entity, -1); // the protocol object and its crypto module are made once, outside the timing
    }
    // Seconds of the request, -1 when the session did not end.
    double run()
    {
        const int stops = m_app.stops.load();
        const double seconds = replay(m_entity, m_index);
        return m_app.stops.load() > stops ? seconds : -1;
    }

private:
    const int m_index;
    StationEnvironment m_app;
    VV2GTPEntity m_entity{&m_app, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, {0, 1, 2, 3, 4, 5}};
};

// The station side with its sending left out.
class StepEntity : public VV2GTPEntity
{
public:
    using VV2GTPEntity::VV2GTPEntity;
    bool SendSCCMessage(SCCExiElement&, VV2GRawMessage**) override { return true; }
};

// The protocol object's step on each request after the handshake, decoded once beforehand.
class SessionSteps
{
public:
    SessionSteps()
    {
        m_app.entity = &m_entity;
        m_app.presetSessionId = kSession;
        m_bytes.reserve(g_exchanges.size()); // the readers keep pointers into the bytes
        for (size_t i = 1; i < g_exchanges.size(); ++i) {
            m_bytes.push_back(g_exchanges[i].requestExi);
            m_readers.push_back(std::make_unique<SCCEXIReader>());
            SCCExiElement element;
            m_decoded = m_readers.back()->Read(element, m_bytes.back().data(), uint16_t(m_bytes.back().size()),
                                               V2GVersion::ISO)
                        && m_decoded;
            m_requests.push_back(element);
        }
        run(); // the protocol object and its crypto module are made once, outside the timing
    }
    // Seconds of the nine steps, -1 when the session did not end.
    double run()
    {
        if (!m_decoded)
            return -1;
        m_entity.Receive(&g_exchanges[0].request, ReceiveSocketV2GTP);
        VSCCProtocol* protocol = m_entity.Protocol();
        if (protocol == nullptr)
            return -1;
        const int stops = m_app.stops.load();
        double seconds = 0;
        int last = -1;
        for (const SCCExiElement& decoded : m_requests) {
            SCCExiElement request = decoded;
            const auto start = Clock::now();
            last = protocol->OnSCCMessage(request);
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        if (last == 1) {
            m_entity.OnProtocolFinished(protocol->SessionId(), true, protocol->AbortFlag());
            protocol->ClearAbortFlag();
        }
        return m_app.stops.load() > stops ? seconds : -1;
    }

private:
    StationEnvironment m_app;
    StepEntity m_entity{&m_app, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, {0, 1, 2, 3, 4, 5}};
    std::vector<Bytes> m_bytes;
    std::vector<std::unique_ptr<SCCEXIReader>> m_readers;
    std::vector<SCCExiElement> m_requests;
    bool m_decoded = true;
};

// The codec beneath it decoding the request and encoding its captured response.
class BareCodec
{
public:
    explicit BareCodec(int index) : m_exchange(g_exchanges[size_t(index)])
    {
        // The response's records, decoded once: the codec encodes them in every run.
        Exi_InitDecodeWorkspace(&m_rws, const_cast<uint8_t*>(m_exchange.responseExi.data()), m_responseStorage,
                                uint16_t(m_exchange.responseExi.size()), sizeof(m_responseStorage), 0);
        m_rws.Storage.SchemaSetId = m_exchange.schemaSet;
        m_decoded = Exi_Decode(&m_rws) == 0;
    }
    bool run()
    {
        Exi_DecodeWorkspaceType dws;
        Exi_InitDecodeWorkspace(&dws, const_cast<uint8_t*>(m_exchange.requestExi.data()), m_requestStorage,
                                uint16_t(m_exchange.requestExi.size()), sizeof(m_requestStorage), 0);
        dws.Storage.SchemaSetId = m_exchange.schemaSet;
        uint8_t status = Exi_Decode(&dws);
        Exi_EncodeWorkspaceType ews;
        Exi_InitEncodeWorkspace(&ews, m_responseStorage, m_out, sizeof(m_out), 0);
        ews.RootElementId = m_rws.Storage.RootElementId;
        status |= Exi_Encode(&ews);
        status |= Exi_FinalizeExiStream(&ews);
        benchmark::DoNotOptimize(ews.BytePos);
        return m_decoded && status == 0;
    }

private:
    const Exchange& m_exchange;
    alignas(16) uint8_t m_requestStorage[15360];
    alignas(16) uint8_t m_responseStorage[15360];
    uint8_t m_out[5120];
    Exi_DecodeWorkspaceType m_rws;
    bool m_decoded = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (!load()) {
        std::fprintf(stderr, "reference vectors missing\n");
        return 1;
    }
    // Each request and its codec work in alternated pairs; the entity's run times its request
    // only, the rest of the session around it is untimed.
    std::vector<std::unique_ptr<EntityRequest>> entities;
    std::vector<std::unique_ptr<BareCodec>> codecs;
    std::vector<std::unique_ptr<stationtest::AlternatedPair>> pairs;
    for (int i = 0; i < int(g_exchanges.size()); ++i) {
        entities.push_back(std::make_unique<EntityRequest>(i));
        codecs.push_back(std::make_unique<BareCodec>(i));
        pairs.push_back(std::make_unique<stationtest::AlternatedPair>(
            "entity/" + g_exchanges[size_t(i)].name, "codec/" + g_exchanges[size_t(i)].name,
            [e = entities.back().get()] { return e->run(); }, [c = codecs.back().get()] { return c->run(); }));
    }
    SessionSteps steps;
    const stationtest::AlternatedPair stepPair(
        "step/1-9", "codec/1-9", [&] { return steps.run(); },
        [&] {
            bool coded = true;
            for (size_t i = 1; i < codecs.size(); ++i)
                coded = codecs[i]->run() && coded;
            return coded;
        });
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    bool ok = true;
    for (size_t i = 0; i < pairs.size(); ++i)
        ok = pairs[i]->report("overhead ", kTargets[i]) && ok;
    // About 1.35 times its median (0.216-0.231 on five pairs of pinned cores of the shared
    // machine; 0.265-0.280 in earlier runs). A step 1.5 times slower shows here as some 1.43
    // times (a clock read per step is timed with it): 0.313-0.319, which 0.36 let through.
    ok = stepPair.report("overhead ", 0.30) && ok;

    // The whole EIM replay, best of a few runs.
    StationEnvironment app;
    VV2GTPEntity entity(&app, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, {0, 1, 2, 3, 4, 5});
    app.entity = &entity;
    app.presetSessionId = kSession;
    double best = 1e9;
    for (int run = 0; run < 50; ++run)
        best = std::min(best, replay(entity, -1));
    std::printf("EIM session replay (10 requests, Receive to SendV2GMessage): %.1f us\n", best * 1e6);
    return ok ? 0 : 1;
}
