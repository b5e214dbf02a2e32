// The CSMS's device-model requests against the bare libraries doing the same work, measured in
// one run:
//   GetBaseReport FullInventory to the framed NotifyReport  vs  building the same report data
//       as nlohmann values and dumping them, taking turns in short batches                 (0.16x)
//   peak heap of that request  vs  the size of the NotifyReport frame                     (1.6x)
//   GetVariables with 100 entries, from its text to the framed answer  vs  nlohmann parsing
//       the same text, finding each value in a hash map by its names and dumping the same
//       answer frame                                                                      (0.78x)
//   the same request  vs  a websocket echo of its text on loopback, peer and client on one
//       core: an overhead row, since the echo does none of the request's work            (11x)

#include "BareReport.h"
#include "BenchChargePoint.h"
#include "EchoPeer.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>
#include <cstdio>

// Heap in use and its peak, kept by glibc's own entry points wrapped here.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);
extern "C" void __libc_free(void* p);

namespace {

std::atomic<long> g_inUse{0};
std::atomic<long> g_peak{0};
std::atomic<long> g_low{0};
// Only while the peak is measured: the timed runs pay nothing for it.
std::atomic<bool> g_tracking{false};

void grow(void* p)
{
    if (!p || !g_tracking.load(std::memory_order_relaxed))
        return;
    const long now = g_inUse.fetch_add(long(malloc_usable_size(p)), std::memory_order_relaxed)
                     + long(malloc_usable_size(p));
    long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void shrink(void* p)
{
    if (!p || !g_tracking.load(std::memory_order_relaxed))
        return;
    const long now = g_inUse.fetch_sub(long(malloc_usable_size(p)), std::memory_order_relaxed)
                     - long(malloc_usable_size(p));
    long low = g_low.load(std::memory_order_relaxed);
    while (now < low && !g_low.compare_exchange_weak(low, now, std::memory_order_relaxed)) {
    }
}

} // namespace

extern "C" void* malloc(size_t size)
{
    void* p = __libc_malloc(size);
    grow(p);
    return p;
}

extern "C" void* calloc(size_t count, size_t size)
{
    void* p = __libc_calloc(count, size);
    grow(p);
    return p;
}

extern "C" void* realloc(void* old, size_t size)
{
    shrink(old);
    void* p = __libc_realloc(old, size);
    grow(p ? p : old); // the old block stays on failure
    return p;
}

extern "C" void free(void* p)
{
    shrink(p);
    __libc_free(p);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    cpbench::BenchChargePoint station;
    if (!station.ready)
        return 1;
    CChargePointImpl& cp = *station.cp;
    ocpp::CWSGateway& gateway = station.gateway;

    // The report's frame once, for its size and the baseline's texts.
    QVector<ocpp2::cmodel::IVariable*> all;
    cp.Model().CollectBaseReport(ocpp2::type::ReportBaseEnum::fromNumber(1), all);
    ocpp2::message::NotifyReportRequest report;
    report.reportData.resize(size_t(all.size()));
    for (int i = 0; i < all.size(); ++i)
        cp.Model().MakeReportData(*all[i], report.reportData[size_t(i)], true);
    const nlohmann::json reportJson = report;
    const std::vector<bare_report::PlainEntry> plain = bare_report::plainEntries(reportJson["reportData"]);
    const std::size_t frameBytes = bare_report::bareReport(plain);

    ocpp2::message::GetBaseReportRequest base;
    base.requestId = 1;
    base.reportBase = ocpp2::type::ReportBaseEnum::fromNumber(1);
    long peakBytes = 0;
    // The peak above what was in use before, over one untimed request: blocks freed during it
    // that were allocated before count against it, so the figure errs low by at most those
    // (their sum is printed as the deepest drop below the start).
    g_inUse.store(0);
    g_peak.store(0);
    g_low.store(0);
    g_tracking.store(true);
    cp.OnGetBaseReportRequest(cp.Proxy(), QStringLiteral("bench"), base);
    g_tracking.store(false);
    peakBytes = g_peak.load();
    gateway.m_sendQueue.Clear();
    // The frame the request queued: the one measured against, as sent (the baseline's own text
    // above prints every flag, so it runs longer).
    const auto& pending = cp.Proxy().pendingRequests();
    const std::size_t sentBytes = pending.empty() ? 0 : std::size_t(pending.back().msg.size());
    // The request (its queued frame dropped again) and the bare report take turns in short batches.
    const stationtest::AlternatedPair fullInventory(
        "GetBaseReportFullInventory", "NlohmannReport",
        [&] {
            cp.OnGetBaseReportRequest(cp.Proxy(), QStringLiteral("bench"), base);
            gateway.m_sendQueue.Clear();
            return true;
        },
        [&] { return bare_report::bareReport(plain) > 0; });

    // GetVariables with 100 entries: from the received text to the framed answer.
    nlohmann::json entries = nlohmann::json::array();
    for (int i = 0; i < 100; ++i) {
        const auto* v = all[i % all.size()];
        entries.push_back({{"component", {{"name", v->GetComponent()->GetName().toStdString()}}},
                           {"variable", {{"name", v->GetName().toStdString()}}}});
    }
    const QByteArray getText = QByteArray::fromStdString(
        nlohmann::json::array({2, "bench", "GetVariables", {{"getVariableData", entries}}}).dump());
    // The bare side's values by component and variable name, as the station answers them; its
    // answer carries the same results (status, component, variable, value) in the same frame.
    std::unordered_map<std::string, std::string> bareValues;
    {
        const nlohmann::json request = nlohmann::json::parse(getText.constData()).at(3);
        const auto typed = request.get<ocpp2::message::GetVariablesRequest>();
        ocpp2::message::GetVariablesResponse answer;
        for (const auto& entry : typed.getVariableData)
            cp.Model().GetVariable(entry, answer.getVariableResult);
        for (const auto& result : answer.getVariableResult)
            bareValues[result.component.name.toStdString() + '\n' + result.variable.name.toStdString()] =
                result.attributeValue.toStdString();
    }
    const auto bareAnswer = [&bareValues](const char* text) {
        const nlohmann::json frame = nlohmann::json::parse(text);
        nlohmann::json results = nlohmann::json::array();
        for (const nlohmann::json& entry : frame.at(3).at("getVariableData")) {
            const std::string& component = entry.at("component").at("name").get_ref<const std::string&>();
            const std::string& variable = entry.at("variable").at("name").get_ref<const std::string&>();
            const auto found = bareValues.find(component + '\n' + variable);
            nlohmann::json result = {{"attributeStatus", found == bareValues.end() ? "UnknownVariable" : "Accepted"},
                                     {"component", {{"name", component}}},
                                     {"variable", {{"name", variable}}}};
            if (found != bareValues.end())
                result["attributeValue"] = found->second;
            results.push_back(std::move(result));
        }
        return nlohmann::json::array({3, frame.at(1), {{"getVariableResult", std::move(results)}}}).dump();
    };
    // The three take turns, one request, one bare answer and one echo at a time, so that a load
    // swing of the machine falls on every side alike. This thread and the echo peer's, which it
    // starts, stay on the core it runs on now: an echo whose peer wakes on another core swings
    // by half with the scheduler, one on the same core costs what the processor makes of it.
    cpu_set_t core;
    CPU_ZERO(&core);
    CPU_SET(sched_getcpu(), &core);
    sched_setaffinity(0, sizeof core, &core);
    sendaltest::EchoPeer peer;
    sendaltest::BareClient client(peer.port());
    double bareSeconds = 0;
    double echoSeconds = 0;
    long rounds = 0;
    std::size_t bareBytes = 0;
    // The rows are the medians of the rounds' ratios: an echo's wake-ups swing with the
    // scheduler far more than the request's work does.
    std::vector<double> bareRatios, echoRatios;
    benchmark::RegisterBenchmark("GetVariables100", [&](benchmark::State& state) {
        for (auto _ : state) {
            const double own = stationtest::secondsOf([&] {
                const nlohmann::json frame = nlohmann::json::parse(getText.constData());
                const auto request = frame.at(3).get<ocpp2::message::GetVariablesRequest>();
                cp.OnGetVariablesRequest(cp.Proxy(), QString::fromStdString(frame.at(1).get<std::string>()), request);
            });
            gateway.m_sendQueue.Clear();
            const double bare = stationtest::secondsOf([&] { bareBytes = bareAnswer(getText.constData()).size(); });
            bool echoed = false;
            const double echo = stationtest::secondsOf([&] { echoed = client.echo(getText); });
            if (!echoed)
                state.SkipWithError("echo failed");
            bareSeconds += bare;
            echoSeconds += echo;
            bareRatios.push_back(own / bare);
            echoRatios.push_back(own / echo);
            ++rounds;
            state.SetIterationTime(own);
        }
    })->UseManualTime()->Iterations(400);
    stationtest::registerMeanBaseline("NlohmannGetVariables100", bareSeconds, rounds);
    stationtest::registerMeanBaseline("WebsocketEcho", echoSeconds, rounds);

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = fullInventory.report("", 0.16);
    std::printf("GetBaseReport peak heap %ld B, NotifyReport frame %zu B (deepest drop below the start %ld B; the "
                "baseline's frame %zu B)\n",
                peakBytes, sentBytes, g_low.load(), frameBytes);
    ok = stationtest::reportRatioOf("GetBaseReport_peak_heap", double(peakBytes), "NotifyReport_frame",
                                    double(sentBytes), 1.6)
         && ok;
    std::printf("GetVariables answer frame of the bare side %zu B\n", bareBytes);
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const std::string note = "(median of " + std::to_string(bareRatios.size()) + " rounds)";
    ok = stationtest::reportRatioOf("GetVariables100", median(bareRatios), "NlohmannGetVariables100", 1.0, 0.78, note)
         && ok;
    ok = stationtest::reportRatioOf("overhead GetVariables100", median(echoRatios), "WebsocketEcho", 1.0, 15.5, note)
         && ok;
    return ok ? 0 : 1;
}
