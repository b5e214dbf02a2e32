// The store and the statistics against the bare library doing the same work, in-process, each
// row taking turns with its baseline:
// - getter/setter pairs of the store from seven threads at once against the same pairs on two
//   mutex-guarded values of bare Qt from seven threads (target 1.6);
// - one history publication on a file of 10,000 sessions against its two shell commands run
//   bare through QProcess on that file (target 1.4; each publication starts two shells);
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
#include <QMutex>
#include <QProcess>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 7;
constexpr int kPairsPerThread = 2000;
const QJsonObject kEnergy{{QStringLiteral("L1"), QJsonObject{{QStringLiteral("Power"), 3700}}}};

QString g_csv;
QJsonArray g_points;
QJsonObject g_curveRecord; // the stored curve: its fields beside the points

// The same two values on bare Qt: each under one mutex, its update's signal emitted after the
// unlock.
class BareStore : public QObject
{
    Q_OBJECT
public:
    void setEnergy(const QJsonObject& value)
    {
        {
            QMutexLocker lock(&m_mutex);
            m_energy = value;
        }
        Q_EMIT updated(22);
    }
    QJsonObject energy()
    {
        QMutexLocker lock(&m_mutex);
        return m_energy;
    }
    void setState(int value)
    {
        {
            QMutexLocker lock(&m_mutex);
            m_state = value;
        }
        Q_EMIT updated(16);
    }
    int state()
    {
        QMutexLocker lock(&m_mutex);
        return m_state;
    }

Q_SIGNALS:
    void updated(int id);

private:
    QMutex m_mutex;
    QJsonObject m_energy;
    int m_state = 0;
};

template <typename Store, typename SetEnergy, typename Energy, typename SetState, typename State>
void pairs(Store& store, SetEnergy setEnergy, Energy energy, SetState setState, State chargeState)
{
    for (int i = 0; i < kPairsPerThread; ++i) {
        (store.*setEnergy)(kEnergy);
        benchmark::DoNotOptimize((store.*energy)());
        (store.*setState)(i & 7);
        benchmark::DoNotOptimize((store.*chargeState)());
    }
}

// Seven threads at once, each making the pairs.
template <typename Work>
bool sevenThreads(Work work)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work);
    for (std::thread& thread : threads)
        thread.join();
    return true;
}

// The history publication's two shell commands, run bare.
bool bareShellCommands()
{
    const QString dir = QFileInfo(g_csv).absolutePath();
    bool ok = true;
    for (const QString& command : {QStringLiteral("wc -l  <") + g_csv, QStringLiteral("tail -n 3 ") + g_csv + QStringLiteral(" | tac")}) {
        QProcess process;
        process.setWorkingDirectory(dir);
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
        ok = process.waitForFinished(30000) && ok;
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
    return ok;
}

// The power-curve sample's JSON work on bare Qt, on its own copy of the curve.
class BareCurve
{
public:
    BareCurve() : m_model(g_points.last().toObject()), m_all(g_points)
    {
        for (int i = g_points.size() - ChargeStatisticPowerCurve::kRecentPoints; i < g_points.size(); ++i)
            m_recent.append(g_points.at(i));
    }
    bool sample()
    {
        const QString pointsKey = jsonkeys_WebServer::jsonkeys_powercurve::curvePoints;
        const QString stampKey = jsonkeys_WebServer::jsonkeys_powercurve::timestamp;
        QJsonObject point;
        for (auto it = m_model.begin(); it != m_model.end(); ++it)
            point.insert(it.key(), it.key() == stampKey ? QDateTime::currentDateTime().toString(Qt::ISODate) : it.value());
        m_all.append(point);
        if (m_recent.size() >= ChargeStatisticPowerCurve::kRecentPoints)
            m_recent.removeFirst();
        m_recent.append(point);
        QJsonObject whole = g_curveRecord;
        whole.insert(pointsKey, m_all);
        QJsonObject newest = g_curveRecord;
        newest.insert(pointsKey, m_recent);
        m_held = whole;
        benchmark::DoNotOptimize(QString::fromUtf8(QJsonDocument(newest).toJson(QJsonDocument::Compact)));
        return true;
    }

private:
    const QJsonObject m_model;
    QJsonArray m_all;
    QJsonArray m_recent;
    QJsonObject m_held;
};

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

    // Every row takes turns with its baseline, so a busy spell of the machine falls on both.
    // Seven threads sharing the store against seven sharing the bare values: what sharing costs
    // depends on how many cores the threads share it over (against one thread alone: 3 on two or
    // three cores, 5 to 6 on seven, from 2.4 to 5.4 on two cores of a busy virtual machine), and
    // the bare side meets the same. Each side starts on a cache line of its own: where the stack
    // happened to lie changed which values shared a line, and the ratio with it.
    alignas(64) cDatabase shared7;
    alignas(64) BareStore bare;
    const stationtest::AlternatedPair shared(
        "BM_StoreSevenThreads", "BM_BareSevenThreads",
        [&shared7] {
            return sevenThreads([&shared7] {
                pairs(shared7, &cDatabase::setIcanEnergy, &cDatabase::getIcanEnergy, &cDatabase::setChargeState,
                      &cDatabase::getChargeState);
            });
        },
        [&bare] {
            return sevenThreads([&bare] {
                pairs(bare, &BareStore::setEnergy, &BareStore::energy, &BareStore::setState, &BareStore::state);
            });
        });
    const stationtest::AlternatedPair publications(
        "BM_HistoryPublication", "BM_BareShellCommands",
        [&history, &store] {
            history.publishHistory();
            return store.getChargingHistory().size() == 3;
        },
        bareShellCommands);
    // Both sides take as many samples, so their curves grow alike.
    BareCurve bareCurve;
    const stationtest::AlternatedPair samples(
        "BM_CurveSample", "BM_BareCurveSample",
        [&curve] { return QMetaObject::invokeMethod(&curve, "onUpdateTimer"); },
        [&bareCurve] { return bareCurve.sample(); });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    const bool store7 = shared.report("", 1.6);
    const bool publication = publications.report("", 1.4);
    const bool sample = samples.report("", 1.3);
    return store7 && publication && sample ? 0 : 1;
}

#include "statistics_bench.moc"
