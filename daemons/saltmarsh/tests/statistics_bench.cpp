// The store and the statistics against the bare library doing the same work, in-process:
// - getter/setter pairs of the store from seven threads at once against the same number of
//   pairs from one thread, the two alternated run by run (target 4, a third above
//   their median of 3.0 on two loaded cores);
// - one history publication on a file of 10,000 sessions against its two shell commands run
//   bare through QProcess on that file (target 1.9; each publication starts two shells);
// - one power-curve sample on a curve of 1,440 points against the same JSON work done with bare
//   Qt: the point built, appended to the whole curve that a second holder shares and to the
//   newest 240, both curve records made and the newest written as compact JSON (target 1.3).
//   Both rows take the same number of samples from the same 1,440 points.

#include "statistics/CDBusApplication.h"
#include "statistics/ChargeStatisticHistory.h"
#include "statistics/ChargeStatisticPowerCurve.h"
#include "store/cDatabase.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "jsonkeys.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QProcess>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 7;
constexpr int kPairsPerThread = 20000;
const QJsonObject kEnergy{{QStringLiteral("L1"), QJsonObject{{QStringLiteral("Power"), 3700}}}};

cDatabase* g_store = nullptr;
ChargeStatisticHistory* g_history = nullptr;
ChargeStatisticPowerCurve* g_curve = nullptr;
QString g_csv;
QJsonArray g_points;
QJsonObject g_curveRecord; // the stored curve: its fields beside the points
constexpr int kSamples = 500;

void pairs(int count)
{
    for (int i = 0; i < count; ++i) {
        g_store->setIcanEnergy(kEnergy);
        benchmark::DoNotOptimize(g_store->getIcanEnergy());
        g_store->setChargeState(i & 7);
        benchmark::DoNotOptimize(g_store->getChargeState());
    }
}

double g_oneThreadSeconds = 0;
long g_oneThreadRuns = 0;

// The same pairs from seven threads and from one, alternated run by run (which first, too):
// a busy spell of the machine falls on both rows instead of on one.
void BM_StoreSevenThreads(benchmark::State& state)
{
    const auto sevenThreads = [] {
        return stationtest::secondsOf([] {
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([] { pairs(kPairsPerThread); });
            for (std::thread& thread : threads)
                thread.join();
        });
    };
    const auto oneThread = [] { return stationtest::secondsOf([] { pairs(kThreads * kPairsPerThread); }); };
    g_oneThreadSeconds = 0;
    g_oneThreadRuns = 0;
    for (auto _ : state) {
        const bool oneFirst = g_oneThreadRuns % 2 == 1;
        if (oneFirst)
            g_oneThreadSeconds += oneThread();
        state.SetIterationTime(sevenThreads());
        if (!oneFirst)
            g_oneThreadSeconds += oneThread();
        ++g_oneThreadRuns;
    }
}

void BM_HistoryPublication(benchmark::State& state)
{
    for (auto _ : state)
        g_history->publishHistory();
    if (g_store->getChargingHistory().size() != 3)
        state.SkipWithError("the history is not the newest three");
}

void BM_BareShellCommands(benchmark::State& state)
{
    const QString dir = QFileInfo(g_csv).absolutePath();
    for (auto _ : state) {
        for (const QString& command : {QStringLiteral("wc -l  <") + g_csv, QStringLiteral("tail -n 3 ") + g_csv + QStringLiteral(" | tac")}) {
            QProcess process;
            process.setWorkingDirectory(dir);
            process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
            process.waitForFinished(30000);
            benchmark::DoNotOptimize(process.readAllStandardOutput());
        }
    }
}

void BM_CurveSample(benchmark::State& state)
{
    for (auto _ : state)
        QMetaObject::invokeMethod(g_curve, "onUpdateTimer");
}

void BM_BareCurveSample(benchmark::State& state)
{
    const QString pointsKey = jsonkeys_WebServer::jsonkeys_powercurve::curvePoints;
    const QString stampKey = jsonkeys_WebServer::jsonkeys_powercurve::timestamp;
    const QJsonObject model = g_points.last().toObject();
    QJsonArray all = g_points;
    QJsonArray recent;
    for (int i = g_points.size() - ChargeStatisticPowerCurve::kRecentPoints; i < g_points.size(); ++i)
        recent.append(g_points.at(i));
    QJsonObject held;
    for (auto _ : state) {
        QJsonObject point;
        for (auto it = model.begin(); it != model.end(); ++it)
            point.insert(it.key(), it.key() == stampKey ? QDateTime::currentDateTime().toString(Qt::ISODate) : it.value());
        all.append(point);
        if (recent.size() >= ChargeStatisticPowerCurve::kRecentPoints)
            recent.removeFirst();
        recent.append(point);
        QJsonObject whole = g_curveRecord;
        whole.insert(pointsKey, all);
        QJsonObject newest = g_curveRecord;
        newest.insert(pointsKey, recent);
        held = whole;
        benchmark::DoNotOptimize(QString::fromUtf8(QJsonDocument(newest).toJson(QJsonDocument::Compact)));
    }
}

BENCHMARK(BM_StoreSevenThreads)->UseManualTime()->Iterations(12);
BENCHMARK(BM_HistoryPublication)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareShellCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveSample)->Iterations(kSamples)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCurveSample)->Iterations(kSamples)->Unit(benchmark::kMicrosecond);

// A history file of 10,000 sessions.
bool writeHistory(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(CSVDataCollector::headerLine().toUtf8());
    ChargeSessionData session;
    session.startTime = QStringLiteral("2026-03-01T10:00:00+01:00");
    session.authCause = QStringLiteral("RFID");
    session.brand = QStringLiteral("Brand");
    session.cost = 2.5;
    for (int id = 1; id <= 10000; ++id) {
        session.sessionId = id;
        session.energy = id * 1.5;
        file.write(CSVDataCollector::sessionLine(session).toUtf8());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Measured as a station whose log level leaves out info lines.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    stationtest::station();
    g_csv = station::qpath(QStringLiteral("/media/statistic/csv/history_v2.csv"));
    if (!writeHistory(g_csv)) {
        std::printf("the history file could not be written\n");
        return 1;
    }

    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
    PersistencyDbusInterface proxy(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), bus);
    cBusLink link(proxy);
    PersClient::VaultClient persistency(link); // no persistency service: reads fail, as logged
    cDatabase store;
    CDBusApplication application(&store);
    tBusLink<CTimeSyncDBusInterface> timeSync(
        new CTimeSyncDBusInterface(QStringLiteral("de.Velmora.sysCtrl.TimeSync"), QStringLiteral("/"), bus));
    ChargeStatisticHistory history(persistency, application, store, timeSync);
    ChargeStatisticPowerCurve curve(&history, &application, &store);
    g_store = &store;
    g_history = &history;
    g_curve = &curve;

    store.setIcanEnergy(QJsonDocument::fromJson(R"({"L1":{"Power":3700,"Volts":230},"L2":{"Power":3650,"Volts":229},
                                                    "L3":{"Power":3600,"Volts":231}})").object());
    store.setChargeState(5);
    curve.onChargingState();
    for (int i = 1; i < 1440; ++i)
        QMetaObject::invokeMethod(&curve, "onUpdateTimer");
    g_curveRecord = store.getPowerCurve();
    g_points = g_curveRecord.take(jsonkeys_WebServer::jsonkeys_powercurve::curvePoints).toArray();
    if (g_points.size() != 1440) {
        std::printf("the curve holds %d points\n", int(g_points.size()));
        return 1;
    }

    stationtest::registerMeanBaseline("BM_StoreOneThread", g_oneThreadSeconds, g_oneThreadRuns);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // Against the store itself from one thread: what sharing it between threads costs.
    const bool store7 = stationtest::reportOverhead(times, "BM_StoreSevenThreads", "BM_StoreOneThread", 4);
    const bool publication = stationtest::reportRatio(times, "BM_HistoryPublication", "BM_BareShellCommands", 1.9);
    const bool sample = stationtest::reportRatio(times, "BM_CurveSample", "BM_BareCurveSample", 1.3);
    return store7 && publication && sample ? 0 : 1;
}
