// One evaluation of the consolidation with every limit source present, logging to a private
// dlt-daemon, against the same log lines written alone: no library does the consolidation's
// own work, so the row is an overhead row over its logging. Then the resident memory over
// 100,000 evaluations after 10,000 to warm up.

#include "LimitsFixture.h"

#include "core/tests/ManualTimers.h"
#include "limits/core/MaxCurrentSheriff.h"
#include "states/phase/cAutomaticPhaseSwitch.h"

#include "logwell/DLT_Logs.h"
#include "stationtest/BenchTimes.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Line
{
    QtMsgType type;
    QString text;
};
std::vector<Line> g_lines;

QJsonArray hemsLimits()
{
    QJsonArray limits;
    for (const char* phase : {"L1", "L2", "L3"}) {
        limits.append(QJsonObject{{"scopeType", "overloadProtection"}, {"measuredPhase", phase}, {"limitActive", true}, {"limit", 20.0}});
        limits.append(QJsonObject{{"scopeType", "discharge"}, {"measuredPhase", phase}, {"limitActive", true}, {"limit", 10.0}});
        limits.append(QJsonObject{{"scopeType", "selfConsumption"}, {"measuredPhase", phase}, {"limitActive", true}, {"limit", 9.0}});
    }
    return limits;
}

// Every source of the consolidation set, three phases, a high-level session allowed to charge.
struct Rig
{
    Rig()
    {
        db.setForwardTargets(&board, nullptr);
        db.setIcanPhaseDetectedL1(true);
        db.setIcanPhaseDetectedL2(true);
        db.setIcanPhaseDetectedL3(true);
        db.setActualPhaseTerminals(3);
        iCan::data::CICanCurrentLimit ican;
        ican.HWLimit = ican.SystemLimit = 32;
        ican.LimitL1 = ican.LimitL2 = ican.LimitL3 = 30;
        db.setICanCurrentLimit(ican);
        db.setSeccHlcRequest(true);
        db.setHMICurrentLimit(25);
        db.setModbusMaxCurrentLimit(24.0);
        db.setLPCLimit(16000.0);
        db.setOCPPType(2);
        ocpp::data::CChargingCurrentLimit ocpp;
        ocpp.DeserializeFromJsonObject(QJsonObject{{ocpp::data::CChargingCurrentLimit::KeyLimitL1, 22.0}});
        db.setOCPPMaxChargingCurrentLimit(ocpp);
        db.setSmartChargingLimitWatt(14000.0);
        db.setGridRegulationRampCurrentLimit(21.0);
        db.setHEMSLoadControlAvailable(true);
        db.setHEMSLoadLimits(hemsLimits());
        db.setThermoDecreaseValue(10.0);
        db.setPVExcessMode(2);
        sheriff.init();
        db.setSysHwCurrLimit(32);
        sheriff.onSeccAllowSheriff(true);
    }
    void evaluate()
    {
        sheriff.evaluate();
        // The limits queued for the power board are delivered, so nothing piles up.
        QCoreApplication::processEvents();
        board.calls.clear();
    }

    PowerBoardRecorder board;
    cDatabase db;
    RecordingBuffer buffer{db};
    PhaseSwitch::cAutomaticPhaseSwitch autoSwitch{db, nullptr};
    V2G::MaxCurrentSheriff sheriff{db, autoSwitch, &buffer};
};

// The lines of one evaluation written alone, as the consolidation writes them.
bool sameLogLinesAlone()
{
    for (const Line& line : g_lines) {
        if (line.type == QtWarningMsg)
            qWarning().noquote() << line.text;
        else
            qInfo().noquote() << line.text;
    }
    QCoreApplication::processEvents();
    return true;
}

long rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

QtMessageHandler g_dltHandler = nullptr;

void recordLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The service category is off by default in the daemon; only the main context counts.
    if (QLatin1String(context.category) != QLatin1String("svc"))
        g_lines.push_back({type, message});
    g_dltHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ManualTimerFactory::installed();
    stationtest::stationWithoutBus();
    if (!useFeatures({"V2G_VAS", "V2G_ConsiderHMILimitsWithHEMS"}))
        return 1;
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("LIMB"), QStringLiteral("current-limit benchmark"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("LIMB"), QStringLiteral("benchmark context"));

    Rig rig;
    // The lines of one evaluation, as the baseline writes them.
    g_dltHandler = qInstallMessageHandler(recordLine);
    rig.evaluate();
    qInstallMessageHandler(g_dltHandler);
    std::printf("one evaluation writes %zu log lines\n", g_lines.size());

    // Each row's batches alternate with its baseline's, so a busy spell of the machine or of
    // the dlt-daemon falls on both.
    bool met = false;
    {
        const stationtest::AlternatedPair pair(
            "BM_Evaluate", "BM_SameLogLinesAlone",
            [&] {
                rig.evaluate();
                return true;
            },
            sameLogLinesAlone);
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        // The consolidation's own work, its text of the lines included, costs about what DLT's
        // writing of them costs on a quiet machine; a slower dlt-daemon lowers the ratio.
        met = pair.report("overhead ", 3.22);
    }

    // The memory of the consolidation, not of DLT's send buffer, which a flood of 1.4 million
    // lines fills to its own limit: the lines are dropped here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    constexpr int kWarmUp = 10000;
    constexpr int kTotal = 100000;
    long first = 0;
    for (int n = 1; n <= kWarmUp + kTotal; ++n) {
        rig.evaluate();
        if (n == kWarmUp)
            first = rssKiB();
    }
    const long last = rssKiB();
    const long growth = last - first;
    // The least the heap can leave behind per evaluation, 16 bytes, adds 1.6 MB.
    constexpr long kAllowedKiB = 128;
    std::printf("RSS after %d evaluations: %ld KiB; after %d more: %ld KiB; growth %ld KiB (target %ld KiB) %s\n", kWarmUp,
                first, kTotal, last, growth, kAllowedKiB, growth <= kAllowedKiB ? "met" : "missed");
    stationtest::shutdownStation();
    return met && first > 0 && growth <= kAllowedKiB ? 0 : 1;
}
