// What logging costs where it matters: a message DLT refuses against an empty handler, and
// an unchanged smart-log status against a written one. Prints the ratios; fails only when a
// bound is missed by a wide margin (the machine may be loaded).

#include "LogEnv.h"

#include "logwell/DLT_Logs.h"
#include "logwell/SmartLog.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

void emptyHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

void refusedDebug(benchmark::State& state, QtMessageHandler handler)
{
    const QtMessageHandler previous = qInstallMessageHandler(handler);
    int i = 0;
    for (auto _ : state)
        qDebug() << "refused message" << ++i;
    qInstallMessageHandler(previous);
}

class BenchKeys : public ISmartLoggerKeyBase
{
public:
    int lastKey() const override { return 10; }
    QString keyName(int key) const override { return QStringLiteral("Key%1").arg(key); }
};

void smartLog(benchmark::State& state, bool changing)
{
    BenchKeys keys;
    const QString texts[2] = {QStringLiteral("connector available"), QStringLiteral("connector occupied")};
    const int key = changing ? 1 : 2;
    int i = 0;
    for (auto _ : state)
        SmartLog(texts[changing ? (++i & 1) : 0], key, 1, keys);
}

class Collector : public benchmark::ConsoleReporter
{
public:
    Collector()
        : ConsoleReporter(OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            nsPerCall[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nsPerCall;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    static logwelltest::DltEnv env(QStringLiteral("ContextLogLevel = 4"));
    if (!env.ok)
        return 1;
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("BNCH"), QStringLiteral("logwell benchmark"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("MAIN"), QStringLiteral("benchmark main"));

    benchmark::RegisterBenchmark("empty_handler", refusedDebug, emptyHandler);
    benchmark::RegisterBenchmark("dlt_handler_refused", refusedDebug, &DLT_Logs::DebugMsgOutput);
    benchmark::RegisterBenchmark("smartlog_written", [](benchmark::State& s) {
        const QtMessageHandler previous = qInstallMessageHandler(&DLT_Logs::DebugMsgOutput);
        smartLog(s, true);
        qInstallMessageHandler(previous);
    });
    benchmark::RegisterBenchmark("smartlog_suppressed", smartLog, false);

    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    const auto& t = collector.nsPerCall;
    const double handlerRatio = t.at("dlt_handler_refused") / t.at("empty_handler");
    const double smartRatio = t.at("smartlog_suppressed") / t.at("smartlog_written");
    std::printf("refused message with the DLT handler / with an empty handler: %.2f (bound 1.5)\n", handlerRatio);
    std::printf("suppressed smart log / written smart log: %.3f (bound 0.1)\n", smartRatio);
    // Failing only far beyond the bounds keeps a loaded CI machine from failing the run.
    return (handlerRatio > 3.0 || smartRatio > 0.3) ? 1 : 0;
}
