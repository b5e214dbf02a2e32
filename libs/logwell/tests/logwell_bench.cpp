// What logging costs where it matters: a message DLT refuses against an empty handler, and
// an unchanged smart-log status against a written one (an overhead of the smart log over itself).

#include "LogEnv.h"

#include "logwell/DLT_Logs.h"
#include "logwell/SmartLog.h"

#include <QCoreApplication>

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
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
    stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&times);

    const bool handler = stationtest::reportRatio(times, "dlt_handler_refused", "empty_handler", 1.5);
    const bool smart = stationtest::reportOverhead(times, "smartlog_suppressed", "smartlog_written", 0.1);
    return handler && smart ? 0 : 1;
}
