// What logging costs where it matters: a message DLT refuses against an empty handler, the
// handler's own refusal against libdlt's, and
// an unchanged smart-log status against the locked lookup and comparison it makes, done with
// the same containers alone (in alternated pairs).

#include "LogEnv.h"

#include "logwell/DLT_Logs.h"
#include "logwell/SmartLog.h"

#include <QCoreApplication>
#include <QHash>

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>
#include <dlt.h>

#include <cstdio>
#include <mutex>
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

// The handler's own refusal of a debug message, called as Qt calls it, against libdlt refusing
// the same level on a context of its own: the level decision alone, without Qt's formatting.
const QString kRefused = QStringLiteral("refused message 4711");
const QMessageLogContext kContext("logwell_bench.cpp", 1, "refusal", "default");
DltContext g_bareContext;

bool handlerRefusal()
{
    DLT_Logs::DebugMsgOutput(QtDebugMsg, kContext, kRefused);
    return true;
}

bool bareRefusal()
{
    DltContextData record;
    return dlt_user_log_write_start(&g_bareContext, &record, DLT_LOG_DEBUG) != DLT_RETURN_TRUE;
}

class BenchKeys : public ISmartLoggerKeyBase
{
public:
    int lastKey() const override { return 10; }
    QString keyName(int key) const override { return QStringLiteral("Key%1").arg(key); }
};

const QString kTexts[2] = {QStringLiteral("connector available"), QStringLiteral("connector occupied")};

void smartLogWritten(benchmark::State& state)
{
    BenchKeys keys;
    int i = 0;
    for (auto _ : state)
        SmartLog(kTexts[++i & 1], 1, 1, keys);
}

// An unchanged status: what the smart log does is a locked lookup of the key's last text and a
// comparison, which the baseline does with the same containers alone.
bool smartLogSuppressed()
{
    static BenchKeys keys;
    SmartLog(kTexts[0], 2, 1, keys);
    return true;
}

bool bareLockedLookup()
{
    static std::mutex mutex;
    static QHash<int, QString> last{{2, kTexts[0]}};
    bool same;
    {
        std::lock_guard<std::mutex> lock(mutex);
        same = last[2] == kTexts[0];
    }
    benchmark::DoNotOptimize(same);
    return same;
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

    dlt_register_context(&g_bareContext, "BARE", "bare refusal");

    benchmark::RegisterBenchmark("empty_handler", refusedDebug, emptyHandler);
    benchmark::RegisterBenchmark("dlt_handler_refused", refusedDebug, &DLT_Logs::DebugMsgOutput);
    benchmark::RegisterBenchmark("smartlog_written", [](benchmark::State& s) {
        const QtMessageHandler previous = qInstallMessageHandler(&DLT_Logs::DebugMsgOutput);
        smartLogWritten(s);
        qInstallMessageHandler(previous);
    });
    stationtest::AlternatedPair refusal("dlt_handler_refusal", "bare_dlt_refusal", handlerRefusal, bareRefusal);
    stationtest::AlternatedPair suppressed("smartlog_suppressed", "bare_locked_lookup", smartLogSuppressed,
                                           bareLockedLookup);

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&times);

    const bool handler = stationtest::reportRatio(times, "dlt_handler_refused", "empty_handler", 1.4);
    const bool direct = refusal.report({}, 3.4);
    const bool smart = suppressed.report({}, 1.5);
    return handler && direct && smart ? 0 : 1;
}
