// The served interface against the bare bus doing the same work: a property read from a
// second connection against a Peer.Ping round trip to the same service, and store updates
// turned into bus signals against the same signals sent bare. The application object runs
// in a thread of its own, as the daemon's main thread would, so the client may block.
// Real time is measured: the client mostly waits.

#include "SccAppFixture.h"

#include "stationtest/BenchTimes.h"

#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<long> received{0};

class Receiver : public QObject
{
    Q_OBJECT
public slots:
    void onEnergy(double) { received.fetch_add(1, std::memory_order_release); }
};

// Everything the application object needs, built in the server thread.
class Server : public QObject
{
    Q_OBJECT
public slots:
    void build()
    {
        bus = std::make_unique<QDBusConnection>(station::connectPrivateBus(QStringLiteral("bench-server")));
        bus->registerService(QStringLiteral("de.tolvik.SCC"));
        db = std::make_unique<cDatabase>();
        limits = std::make_unique<cSystemLimits>(db.get(), &vault);
        grid = std::make_unique<V2G::GridSettings::cGridSettingsManager>(*db, vault, QStringLiteral("/etc/none/cfg"),
                                                                           QStringLiteral("/etc/none/defaults"));
        tableSource = std::make_unique<tariff::cTableSourceHandler>(*db);
        sheriff = std::make_unique<cTariffSheriff>(*db);
        app = std::make_unique<SccDBusApp>(*bus, *db, *limits, *tableSource, vault, *sheriff, *grid, &clock);
        QObject::connect(db.get(), &iDatabase::sigUpdatedDatabaseData, app.get(), &SccDBusApp::onDatabaseUpdate,
                         static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
        app->registerDBusObject();
    }
    void teardown()
    {
        app.reset();
        sheriff.reset();
        tableSource.reset();
        grid.reset();
        limits.reset();
        db.reset();
    }

public:
    std::unique_ptr<QDBusConnection> bus;
    MemoryVault vault;
    ManualClock clock;
    std::unique_ptr<cDatabase> db;
    std::unique_ptr<tariff::cTableSourceHandler> tableSource;
    std::unique_ptr<cTariffSheriff> sheriff;
    std::unique_ptr<cSystemLimits> limits;
    std::unique_ptr<V2G::GridSettings::cGridSettingsManager> grid;
    std::unique_ptr<SccDBusApp> app;
};

Server* server = nullptr;
QThread* serverThread = nullptr;
QThread* receiverThread = nullptr;
Receiver* receiver = nullptr;

// A burst is long against one signal's wake of the receiving thread, short against the
// scheduler's tick.
constexpr int kBurst = 200;

// The bus daemon, the server and the receiving thread work meanwhile: the core is theirs.
void waitForCount(long count)
{
    while (received.load(std::memory_order_acquire) < count)
        std::this_thread::yield();
}

bool bareSignals()
{
    const long count = received.load() + kBurst;
    for (int i = 0; i < kBurst; ++i) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/"), QStringLiteral("de.tolvik.SCC"),
                                                         QStringLiteral("sigSessionEnergyChanged"));
        signal << double(i);
        server->bus->send(signal);
    }
    waitForCount(count);
    return true;
}

double g_energy = 0;

bool storeUpdatesAsSignals()
{
    const long count = received.load() + kBurst;
    for (int i = 0; i < kBurst; ++i)
        server->db->setSessionEnergyG2VSum(g_energy += 0.25);
    waitForCount(count);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    stationtest::station();
    serverThread = new QThread;
    server = new Server;
    server->moveToThread(serverThread);
    serverThread->start();
    QMetaObject::invokeMethod(server, "build", Qt::BlockingQueuedConnection);

    receiverThread = new QThread;
    receiver = new Receiver;
    receiver->moveToThread(receiverThread);
    receiverThread->start();
    QDBusConnection listener = station::connectPrivateBus(QStringLiteral("bench-listener"));
    listener.connect(QString(), QStringLiteral("/"), QStringLiteral("de.tolvik.SCC"),
                     QStringLiteral("sigSessionEnergyChanged"), receiver, SLOT(onEnergy(double)));
    // The match rule is in place once a first signal comes through.
    server->db->setSessionEnergyG2VSum(1.0);
    stationtest::waitFor([] { return received.load() >= 1; }, 5000);

    g_energy = server->db->getSessionEnergyG2VSum();

    // Each row's batches alternate with its baseline's, so a busy spell of the bus or the
    // machine falls on both.
    QDBusConnection client = station::connectPrivateBus(QStringLiteral("bench-client"));
    const QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"),
                                                             QStringLiteral("org.freedesktop.DBus.Peer"),
                                                             QStringLiteral("Ping"));
    SccDbusInterface proxy(QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"), client);
    server->db->setChargeState(4);
    bool ok = false;
    {
        const stationtest::AlternatedPair read(
            "BM_PropertyRead", "BM_BarePing", [&] { return proxy.ChargeState() == 4; },
            [&] { return client.call(ping).type() == QDBusMessage::ReplyMessage; });
        const stationtest::AlternatedPair updates("BM_StoreUpdatesAsSignals", "BM_BareSignals", storeUpdatesAsSignals,
                                                  bareSignals);
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        ok = read.report("", 1.95);
        ok = updates.report("", 1.85) && ok;
    }
    QMetaObject::invokeMethod(server, "teardown", Qt::BlockingQueuedConnection);
    serverThread->quit();
    serverThread->wait();
    receiverThread->quit();
    receiverThread->wait();
    stationtest::shutdownStation();
    return ok ? 0 : 1;
}

#include "dbus_bench.moc"
