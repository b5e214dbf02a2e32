// The charge point as the daemon wires it (gateway in its thread, proxy, configuration, data
// store, its own connector) against the bare libraries doing the same work, measured in one
// run, each time until the frame reaches the CSMS's socket:
//   a V2G state change seen by the SECC reader       vs  a bare queued Qt signal whose slot builds   (2.4x)
//   to the connector's StatusNotification (and          the same StatusNotification texts with
//   connector 0's before it)                             QJsonDocument and hands them by a queued
//                                                        call to a bare websocket in a worker thread,
//                                                        which writes each after the answer to the
//                                                        one before, read with QJsonDocument: one
//                                                        CALL outstanding at a time, as the station
//   a GetConfiguration without names, dispatched     vs  QJsonDocument writing the same key list     (2.2x)
//   and answered                                         and a bare websocket write of it
// The CSMS is a websocket peer on loopback that answers every CALL at once (BootNotification
// Accepted) and notes when a frame arrived; the bare client's frames go to a peer of the same
// kind, which answers its CALLs the same way. Measured and bare runs take turns, one at a time.

#include "CChargePointImpl.h"

#include "EchoPeer.h"

#include "config/CChargePointConfiguration.h"
#include "link/Metatypes.h"
#include "setup/CProductSetup.h"
#include "store/CDatabase.h"

#include "ocpp/CEnergyMeterFacade.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/BenchVault.h"
#include "stationtest/Wait.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

PersClient::VaultClient* g_vault = nullptr;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void wakeMainThread()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

// What a peer saw: frames in and out, and when the awaited frame arrived.
struct PeerLog
{
    std::atomic<int> framesOut{0};
    std::atomic<int> awaited{0};
    std::atomic<qint64> awaitedAtNs{0};
    QMutex mutex;
    QByteArray lastAwaited;
    // The StatusNotification CALLs since the list was last taken.
    QByteArrayList statusCalls;

    void arrived(const QByteArray& text)
    {
        awaitedAtNs = steadyNs();
        {
            QMutexLocker lock(&mutex);
            lastAwaited = text;
        }
        ++awaited;
        // The main thread's wait sees it now, not at its next timer: either side's next turn
        // starts as soon as this one ended, never after an idle pause of the other's alone.
        wakeMainThread();
    }
};

PeerLog g_csms;
PeerLog g_bare;

const QByteArray kStatusNotification = "\"StatusNotification\",";
const QByteArray kStatusOfConnector1 = "\"StatusNotification\",{\"connectorId\":1,";

// The CSMS: answers each CALL of the station at once; the station's own answers come back as
// they were (the station drops them as untracked). Awaited: the connector's StatusNotification
// and every CALLRESULT.
QByteArray callId(const QByteArray& text)
{
    return text.mid(4, text.indexOf('"', 4) - 4);
}

QByteArray answerAsCsms(const QByteArray& text)
{
    ++g_csms.framesOut;
    if (!text.startsWith("[2,\"")) {
        g_csms.arrived(text);
        return text;
    }
    const QByteArray id = callId(text);
    const int idEnd = 4 + id.size();
    if (text.indexOf(kStatusNotification, idEnd) == idEnd + 2) {
        {
            QMutexLocker lock(&g_csms.mutex);
            g_csms.statusCalls << text;
        }
        if (text.indexOf(kStatusOfConnector1, idEnd) == idEnd + 2)
            g_csms.arrived(text);
    }
    if (text.indexOf("\"BootNotification\"", idEnd) == idEnd + 2)
        return "[3,\"" + id + "\",{\"currentTime\":\""
               + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1()
               + "\",\"interval\":3600,\"status\":\"Accepted\"}]";
    return "[3,\"" + id + "\",{}]";
}

// A CALL is answered at once with an empty CALLRESULT, anything else comes back as it was.
QByteArray noteBare(const QByteArray& text)
{
    ++g_bare.framesOut;
    g_bare.arrived(text);
    return text.startsWith("[2,\"") ? "[3,\"" + callId(text) + "\",{}]" : text;
}

// Frames the station received, counted in the gateway's thread.
std::atomic<int> g_framesIn{0};

class Station
{
public:
    explicit Station(unsigned short port)
        : bus(station::connectPrivateBus(QStringLiteral("olvedo-chargepoint-bench")))
        , configuration(g_vault)
        , store(&setup, &configuration, g_vault)
        , watcher(QString(), bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration)
        , gateway(new ocpp16::CWSGateway)
    {
        setup.setCpModel(QStringLiteral("Model-1"));
        setup.setCpVendor(QStringLiteral("Vendor"));
        setup.setFirmwareVersion(QStringLiteral("1.2.3"));
        gateway->SetExclusiveTlsCheck([] { return false; });
        QObject::connect(gateway, &ocpp16::CWSGateway::sigWebsocketReceivedData, gateway,
                         [](const QByteArray&) { ++g_framesIn; }, Qt::DirectConnection);
        chargePoint = std::make_unique<CChargePointImpl>(*gateway, configuration, store, bus, *g_vault,
                                                         cp16::CChargePointParts());
        QDir().mkpath(station::qpath(QStringLiteral("/run")));
        chargePoint->setStatusFilePath(station::qpath(QStringLiteral("/run/bench.status")));
        QObject::connect(&store, &CDatabase::sigUpdate, chargePoint.get(), &CChargePointImpl::onDatabaseDataUpdated,
                         Qt::QueuedConnection);
        gateway->moveToThread(&thread);
        gateway->ConnectTo(QUrl(QStringLiteral("ws://127.0.0.1:%1/CP1").arg(port)), QString(), QString(), QString());
        chargePoint->onPersistancyInitAvailability();
        thread.start();
        chargePoint->onInitialized(watcher);
        // No connection manager here: the route is taken as given.
        QMetaObject::invokeMethod(gateway, "onStartBackendConnection", Qt::QueuedConnection);
        QMetaObject::invokeMethod(gateway, "onTimer", Qt::QueuedConnection);
    }
    ~Station()
    {
        gateway->RequestExit();
        thread.quit();
        thread.wait();
        chargePoint.reset();
        delete gateway;
    }

    // Every frame the CSMS sent back has been received and handled.
    bool settle()
    {
        return stationtest::waitFor([] { return g_framesIn.load() == g_csms.framesOut.load(); }, 5000);
    }

    QDBusConnection bus;
    ocpp::CChargePointConfiguration configuration;
    CFileBasedSetup setup;
    CDatabase store;
    QDBusServiceWatcher watcher;
    QThread thread;
    ocpp16::CWSGateway* gateway;
    std::unique_ptr<CChargePointImpl> chargePoint;
};

Station* g_station = nullptr;

// The bare side of a row: the time from its start until the peer holds its frame.
double s_bareSignalSeconds = 0;
long s_bareSignalRuns = 0;
double s_bareWriteSeconds = 0;
long s_bareWriteRuns = 0;
// Each round's measured time over its bare one: a row is their median, so that a few rounds
// that a busy machine held up do not move it (the ratio of the means went from 1.4 to 2.3
// with the load).
std::vector<double> s_statusRatios;
std::vector<double> s_configurationRatios;

bool reportMedianRatio(const char* measured, const char* baseline, std::vector<double> ratios, double target)
{
    std::sort(ratios.begin(), ratios.end());
    const auto at = [&](double q) { return ratios[size_t(q * double(ratios.size() - 1) + 0.5)]; };
    if (ratios.empty())
        return stationtest::reportRatioOf(measured, 0, baseline, 0, target);
    char note[96];
    std::snprintf(note, sizeof note, "median of %zu rounds, quartiles %.3f-%.3f", ratios.size(), at(0.25), at(0.75));
    return stationtest::reportRatioOf(measured, at(0.5), baseline, 1.0, target, note);
}

// Waits until the peer's awaited count passes `before`; the seconds from `startNs` to the arrival.
double secondsUntilArrival(PeerLog& peer, int before, qint64 startNs)
{
    if (!stationtest::waitForEvents([&] { return peer.awaited.load() > before; }, 5000))
        return -1;
    return double(peer.awaitedAtNs.load() - startNs) / 1e9;
}

// The bare websocket in a thread of its own, as the gateway's session is.
class BareWriter : public QObject
{
public:
    explicit BareWriter(sendaltest::BareClient& client) : m_client(client) {}
    std::atomic<bool> ok{true};
    std::atomic<int> writes{0};

    // Each CALL after the CALLRESULT of the one before, as the station's proxy sends them.
    void write(const QByteArrayList& texts)
    {
        int index = 0;
        const bool answered = m_client.callInTurn(texts, [&](const QByteArray& answer) {
            const QJsonArray result = QJsonDocument::fromJson(answer).array();
            return result.at(0).toInt() == 3 && result.at(1).toString().toLatin1() == callId(texts.at(index++));
        });
        if (!answered)
            ok = false;
        ++writes;
        wakeMainThread();
    }

private:
    sendaltest::BareClient& m_client;
};

// Baseline: a queued signal builds the StatusNotification texts; a queued call has the bare websocket's thread write them.
class BareSender : public QObject
{
    Q_OBJECT
public:
    explicit BareSender(BareWriter& writer) : m_writer(writer)
    {
        connect(this, &BareSender::sigChanged, this, &BareSender::onChanged, Qt::QueuedConnection);
    }
    // The payloads the station sent for the change, in its order; their timestamps are written anew.
    QVector<QJsonObject> payloads;

signals:
    void sigChanged(int state);

private slots:
    void onChanged(int)
    {
        QByteArrayList texts;
        for (QJsonObject payload : payloads) {
            if (payload.contains(QLatin1String("timestamp")))
                payload.insert(QStringLiteral("timestamp"),
                               QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
            texts << "[2,\"" + QByteArray::number(++m_id) + "\",\"StatusNotification\","
                         + QJsonDocument(payload).toJson(QJsonDocument::Compact) + "]";
        }
        BareWriter* writer = &m_writer;
        QMetaObject::invokeMethod(writer, [writer, texts] { writer->write(texts); }, Qt::QueuedConnection);
    }

private:
    BareWriter& m_writer;
    int m_id = 0;
};

void StatusAfterV2GChange(benchmark::State& state)
{
    const sendaltest::EchoPeer barePeer(QString(), QString(), noteBare);
    sendaltest::BareClient bare(barePeer.port());
    if (!bare.ok())
        return state.SkipWithError("no bare peer");
    QThread bareThread;
    BareWriter writer(bare);
    writer.moveToThread(&bareThread);
    bareThread.start();
    const struct Stop
    {
        QThread& thread;
        ~Stop()
        {
            thread.quit();
            thread.wait();
        }
    } stop{bareThread};
    BareSender sender(writer);
    V2GStatus vehicle = g_station->store.GetV2GStatus();
    for (auto _ : state) {
        // Plugged in and out in turns: each a status change of the connector.
        vehicle.ChargeState = vehicle.ChargeState == 0 ? 1 : 0;
        {
            QMutexLocker lock(&g_csms.mutex);
            g_csms.statusCalls.clear();
        }
        const int before = g_csms.awaited;
        qint64 start = steadyNs();
        g_station->store.SetV2GStatus(vehicle);
        const double measured = secondsUntilArrival(g_csms, before, start);
        if (measured < 0 || !g_station->settle())
            return state.SkipWithError("no StatusNotification");
        state.SetIterationTime(measured);

        // The bare side writes what the station just wrote.
        sender.payloads.clear();
        {
            QMutexLocker lock(&g_csms.mutex);
            for (const QByteArray& call : g_csms.statusCalls)
                sender.payloads << QJsonDocument::fromJson(call).array().at(3).toObject();
        }
        if (sender.payloads.isEmpty())
            return state.SkipWithError("no StatusNotification");
        const int bareBefore = g_bare.awaited;
        const int writes = writer.writes;
        start = steadyNs();
        emit sender.sigChanged(vehicle.ChargeState);
        const double bareSeconds =
            secondsUntilArrival(g_bare, bareBefore + int(sender.payloads.size()) - 1, start);
        // Echoes read before the next turn.
        if (bareSeconds < 0 || !stationtest::waitFor([&] { return writer.writes.load() > writes; }, 5000) || !writer.ok)
            return state.SkipWithError("bare write failed");
        s_bareSignalSeconds += bareSeconds;
        ++s_bareSignalRuns;
        s_statusRatios.push_back(measured / bareSeconds);
    }
}

void GetConfigurationAnswer(benchmark::State& state)
{
    const sendaltest::EchoPeer barePeer(QString(), QString(), noteBare);
    sendaltest::BareClient bare(barePeer.port());
    if (!bare.ok())
        return state.SkipWithError("no bare peer");
    // The key list as the station answers it, for the bare write.
    struct Row
    {
        QString key;
        bool readonly;
        QString value;
    };
    QVector<Row> rows;
    {
        ocpp::GetConfiguration_Conf conf;
        g_station->configuration.GetConfiguration({}, conf);
        const QJsonArray keys = conf.toJson().value(QStringLiteral("configurationKey")).toArray();
        for (const QJsonValue& key : keys)
            rows.append({key[QStringLiteral("key")].toString(), key[QStringLiteral("readonly")].toBool(),
                         key[QStringLiteral("value")].toString()});
    }
    int n = 0;
    for (auto _ : state) {
        const QByteArray id = "g" + QByteArray::number(++n);
        const int before = g_csms.awaited;
        qint64 start = steadyNs();
        g_station->chargePoint->proxy().onWebsocketGatewayDataReceived("[2,\"" + id + "\",\"GetConfiguration\",{}]");
        const double measured = secondsUntilArrival(g_csms, before, start);
        if (measured < 0 || !g_station->settle())
            return state.SkipWithError("no answer");
        state.SetIterationTime(measured);

        const int bareBefore = g_bare.awaited;
        start = steadyNs();
        QJsonArray keys;
        for (const Row& row : rows)
            keys.append(QJsonObject{{QStringLiteral("key"), row.key},
                                    {QStringLiteral("readonly"), row.readonly},
                                    {QStringLiteral("value"), row.value}});
        const QByteArray payload =
            QJsonDocument(QJsonObject{{QStringLiteral("configurationKey"), keys}}).toJson(QJsonDocument::Compact);
        // The bare client writes the same bytes every time: one id for all its answers.
        const bool sent = bare.echo("[3,\"bare\"," + payload + "]");
        const double bareSeconds = secondsUntilArrival(g_bare, bareBefore, start);
        if (!sent || bareSeconds < 0)
            return state.SkipWithError("bare write failed");
        s_bareWriteSeconds += bareSeconds;
        ++s_bareWriteRuns;
        s_configurationRatios.push_back(measured / bareSeconds);
    }
}

BENCHMARK(StatusAfterV2GChange)->UseManualTime()->Iterations(400);
BENCHMARK(GetConfigurationAnswer)->UseManualTime()->Iterations(400);

void silent(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The peers live in this process: a write to a client that already left must fail.
    std::signal(SIGPIPE, SIG_IGN);
    ocpp16::RegisterMetatypes();
    CEnergyMeterFacade::RegisterMetatypes();
    qRegisterMetaType<DatabaseId>("DatabaseId");
    stationtest::registerMeanBaseline("BareSignalAndWrite", s_bareSignalSeconds, s_bareSignalRuns);
    stationtest::registerMeanBaseline("BareJsonAndWrite", s_bareWriteSeconds, s_bareWriteRuns);
    stationtest::BenchVault vault(QStringLiteral("olvedo-chargepoint-bench-vault"), QStringLiteral("OCPP"));
    if (!vault.ready())
        return 1;
    g_vault = &vault.client();
    qInstallMessageHandler(silent);

    const sendaltest::EchoPeer csms(QString(), QString(), answerAsCsms);
    Station station(csms.port());
    g_station = &station;
    // Registered, and the first StatusNotification of the connector answered.
    if (!stationtest::waitFor(
            [&] { return station.chargePoint->state() == cp16::NormalOp && g_csms.awaited.load() > 0; }, 20000)
        || !station.settle()) {
        fprintf(stderr, "the charge point did not register\n");
        return 1;
    }

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // A row without its benchmark's runs fails.
    bool ok = times.has("StatusAfterV2GChange") && times.has("GetConfigurationAnswer");
    ok = reportMedianRatio("StatusAfterV2GChange", "BareSignalAndWrite", s_statusRatios, 2.0) && ok;
    ok = reportMedianRatio("GetConfigurationAnswer", "BareJsonAndWrite", s_configurationRatios, 1.7) && ok;
    return ok ? 0 : 1;
}

#include "chargepoint_bench.moc"
