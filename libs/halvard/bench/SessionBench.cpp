// Each request of the captured AC session from Receive to SendV2GMessage, against the codec
// beneath it decoding that request and encoding its captured response, in the same run: an
// overhead ratio (no other library runs this session), target 2.8x. The replay of the whole session is printed as well.

#include "HalvardTest.h"
#include "SilentEnvironment.h"
#include "halvard/VV2GTPEntity.h"
#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using halvardtest::Bytes;
using halvardtest::fromHex;
using Clock = std::chrono::steady_clock;

constexpr double kTarget = 2.8;
constexpr int kRepetitions = 15;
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

void entityRequest(benchmark::State& state, int index)
{
    StationEnvironment app;
    VV2GTPEntity entity(&app, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, {0, 1, 2, 3, 4, 5});
    app.entity = &entity;
    app.presetSessionId = kSession;
    replay(entity, -1); // the protocol object and its crypto module are made once, outside the timing
    for (auto _ : state)
        state.SetIterationTime(replay(entity, index));
    if (app.stops.load() == 0)
        state.SkipWithError("session did not end");
}

void bareCodec(benchmark::State& state, int index)
{
    const Exchange& e = g_exchanges[size_t(index)];
    alignas(16) static uint8_t requestStorage[15360];
    alignas(16) static uint8_t responseStorage[15360];
    // The response's records, decoded once: the codec encodes them in every iteration.
    Exi_DecodeWorkspaceType rws;
    Exi_InitDecodeWorkspace(&rws, const_cast<uint8_t*>(e.responseExi.data()), responseStorage,
                            uint16_t(e.responseExi.size()), sizeof(responseStorage), 0);
    rws.Storage.SchemaSetId = e.schemaSet;
    if (Exi_Decode(&rws) != 0) {
        state.SkipWithError("captured response does not decode");
        return;
    }
    uint8_t out[5120];
    for (auto _ : state) {
        const auto start = Clock::now();
        Exi_DecodeWorkspaceType dws;
        Exi_InitDecodeWorkspace(&dws, const_cast<uint8_t*>(e.requestExi.data()), requestStorage,
                                uint16_t(e.requestExi.size()), sizeof(requestStorage), 0);
        dws.Storage.SchemaSetId = e.schemaSet;
        uint8_t status = Exi_Decode(&dws);
        Exi_EncodeWorkspaceType ews;
        Exi_InitEncodeWorkspace(&ews, responseStorage, out, sizeof(out), 0);
        ews.RootElementId = rws.Storage.RootElementId;
        status |= Exi_Encode(&ews);
        status |= Exi_FinalizeExiStream(&ews);
        benchmark::DoNotOptimize(ews.BytePos);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (status != 0)
            state.SkipWithError("codec failed");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!load()) {
        std::fprintf(stderr, "reference vectors missing\n");
        return 1;
    }
    const auto fastest = [](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->ComputeStatistics(
            "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    };
    for (int i = 0; i < int(g_exchanges.size()); ++i) {
        fastest(benchmark::RegisterBenchmark(("entity/" + g_exchanges[size_t(i)].name).c_str(), entityRequest, i));
        fastest(benchmark::RegisterBenchmark(("codec/" + g_exchanges[size_t(i)].name).c_str(), bareCodec, i));
    }
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const auto fastestOf = [](const std::string& name) {
        return name + "/repeats:" + std::to_string(kRepetitions) + "/manual_time_min";
    };
    bool ok = true;
    for (const Exchange& e : g_exchanges)
        ok = stationtest::reportOverhead(times, fastestOf("entity/" + e.name), fastestOf("codec/" + e.name), kTarget)
             && ok;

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
