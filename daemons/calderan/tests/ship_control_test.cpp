// The SHIP connection control in "ShipControlThread" with its transport on the real stack and
// "/ShipController" on the private bus: energy managers are further stacks over TLS on
// loopback (the station serves the fixed port 4711, so the binary has its own network
// namespace), the persistency daemon is real and the stand-in records the LED events.
#include "ShipTestSupport.h"

#include "config/cConfigurationHandler.h"
#include "provider/CDatabase.h"
#include "ship/cDBusShipController.h"
#include "ship/cShipControl.h"

#include "AvahiDaemon.h"
#include "standin/StandinClient.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <set>
#include <mutex>

using namespace shiptest;

namespace {

// Filters the recorded LED calls and also names the service that the last test unregisters, so
// both must use the same string.
const QString kLed = QStringLiteral("de.Velmora.sysCtrl.LEDController");

// An energy manager: its own certificate, a SHIP server of its own on loopback and a client.
struct EnergyManager
{
    // The constructor can't use gtest's fatal assertions, so the outcome goes into ok, which a
    // test asserts before it relies on the connection.
    explicit EnergyManager(const QString& name) : name(name), factory(std::make_shared<PeerFactory>())
    {
        zez_ship::ShipConfiguration configuration;
        configuration.shipId = name.toStdString();
        // Must be at least two: the pairing test opens a second connection of the same manager
        // while its first is still live.
        configuration.maxConnections = 4;
        stack = std::make_unique<zez_ship::ShipStack>(
            configuration, std::make_shared<PeerSecurity>(credentials(name)), factory);
        // Port 0 lets the system choose a free port, so several managers can run side by side;
        // service() reads the chosen one back. The chain stops at the first step that fails and
        // leaves ok false.
        ok = stack->initialize() == 0 && stack->initializeServer({"127.0.0.1"}, 0, "/ship/") && stack->startServer();
    }
    ~EnergyManager() { stack->shutdown(); }
    // The identity follows from the name alone: two managers built with the same name present the
    // same certificate and SKI.
    std::string ski() const { return credentials(name).ski; }
    // True says no more than that the attempt was made. The refusal test gets true here as well,
    // and the station turns the peer away afterwards at its trust step.
    bool connectToStation() { return stack->connectTo(zez_ship::Uri("wss://127.0.0.1:4711/ship/"), ""); }
    // As mDNS would report it.
    zez_ship_discovery::ShipService service(bool registerFlag = false) const
    {
        zez_ship_discovery::ShipService out;
        out.instanceName = name.toStdString();
        out.hostName = "localhost";
        out.address = "127.0.0.1";
        out.port = stack->getServerPort();
        out.shipId = name.toStdString();
        out.path = "/ship/";
        out.ski = ski();
        out.registerFlag = registerFlag;
        out.brand = "Brand";
        out.model = "Model";
        out.type = "EnergyManagementSystem";
        return out;
    }

    QString name;
    // Shared with the stack so that tests can look at the peer's side of a connection. Nodes are
    // numbered from 0 in the order of the connections and stay listed after closing: the tenth
    // connection is node(9) even if the nine before it are gone.
    std::shared_ptr<PeerFactory> factory;
    std::unique_ptr<zez_ship::ShipStack> stack;
    bool ok = false;
};

// busctl against the private bus while this thread keeps serving "/ShipController".
QString busctl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("busctl"),
                  QStringList{QStringLiteral("--address=") + QString::fromLocal8Bit(qgetenv("STATION_BUS_ADDRESS"))}
                      + arguments);
    // A blocking waitForFinished() would stop this thread's event loop, and the controller living
    // here could not answer the very call busctl is waiting for. Standard error is not read, so a
    // failed call shows up as an empty string.
    stationtest::waitForEvents([&] { return process.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

// Fixture with two threads: provider, controller and bus object belong to the test thread, the
// control to its own. Requests cross over as queued signals or through inControl(); results come
// back through the provider, which can be polled directly, or as controller signals, which need
// this thread's events to be processed.
class ShipControlTest : public VaultTest
{
protected:
    static void SetUpTestSuite()
    {
        // No mDNS daemon in here: discovery is absent and retried, the rest goes on.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
        VaultTest::SetUpTestSuite();
        standin = new standin::StandinClient();
        ASSERT_TRUE(standin->start());
    }
    static void TearDownTestSuite()
    {
        delete standin;
        standin = nullptr;
        VaultTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        VaultTest::SetUp();
        // Has to precede startControl(), since the control takes its own certificate from the
        // vault; the tests compare the published SKI with this one.
        installOwnCredentials(credentials("hemsmgr"));
        // Calls recorded by earlier tests would otherwise be included in ledCalls().
        standin->clearCalls();
        // Qt keeps connections by name and would return the existing one for a name in use, so
        // TearDown() disconnects under this same name to give the next test a new connection.
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromLocal8Bit(qgetenv("STATION_BUS_ADDRESS")), QStringLiteral("shipcontroltest")));
        ASSERT_TRUE(bus->isConnected());
    }

    // Builds and starts the control as the server core does; the trust store holds the
    // certificates given.
    void startControl(const QStringList& trusted = {})
    {
        for (const QString& name : trusted) {
            // Each pass reads the store before it adds and writes, so with two names the second
            // write still holds the entry of the first.
            TrustStore store(vault->client());
            store.read();
            // An entry is named "<name>.<ski>", the same form removeDeviceFromTrustStore() takes
            // as its argument.
            store.addToTrustStore(name + "." + QString::fromStdString(credentials(name).ski),
                                  QSslCertificate(credentials(name).certificatePem, QSsl::Pem),
                                  TrustLevel{zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED, 0, 8});
            // A fatal assertion leaves startControl() but not the calling test. Control is still
            // null at this point, which TearDown() copes with.
            ASSERT_TRUE(store.write());
        }
        configuration = std::make_unique<cConfigurationHandler>(vault->client(), *bus);
        configuration->m_shipId = QStringLiteral("VelmoraKRO-Wallbox-0001");
        configuration->m_shipIdCopy = configuration->m_shipId;
        // Despite its name this member carries the connection limit: with the default of 1 the
        // start logs "maxConnections:  1". A test that wants another limit sets maxConnections
        // before calling startControl().
        configuration->m_transportFlag = maxConnections;
        provider = std::make_unique<CDatabase>();
        link = std::make_shared<zez_spine::SpineLink>();
        // A raw pointer, because the object must be deleted in the thread it is moved to. It works
        // on the configuration, link and provider passed here, so those have to outlive it.
        control = new cShipControl(*configuration, vault->client(), link, *provider);
        control->initialize();
        controller = std::make_unique<cDBusShipController>(*bus, *provider);
        // With the default connection type a change made in the control's thread is queued to the
        // controller, while one made by the test itself is delivered directly.
        QObject::connect(provider.get(), &CDatabase::sigUpdatedDatabaseData, controller.get(),
                         &cDBusShipController::onDatabaseDataUpdated);
        // Queued means that the bus method has returned before the control acts. Its answer
        // therefore says nothing about the control's result, and a test has to wait for the
        // effect.
        const auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
        QObject::connect(controller.get(), &cDBusShipController::sigConnectTo, control, &cShipControl::connectTo,
                         queuedUnique);
        QObject::connect(controller.get(), &cDBusShipController::sigRemoveDeviceFromTrustStore, control,
                         &cShipControl::removeDeviceFromTrustStore, queuedUnique);
        QObject::connect(controller.get(), &cDBusShipController::sigClearTrustStore, control,
                         &cShipControl::clearTrustStore, queuedUnique);
        thread.setObjectName(QStringLiteral("ShipControlThread"));
        // Done before the thread runs and before start() creates the timers, since a Qt timer has
        // to be started and stopped in the thread it belongs to.
        control->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, control, &cShipControl::start, queuedUnique);
        thread.start();
        // thread.start() returns before the queued start() has been posted, so a blocking call
        // made at once could be served ahead of it. Waiting for both timers rules that out.
        ASSERT_TRUE(stationtest::waitFor([&] { return control->findChildren<QTimer*>().size() >= 2; }, 5000));
        // start() has begun; this runs once it has finished.
        QMetaObject::invokeMethod(control, [] {}, Qt::BlockingQueuedConnection);
    }

    void TearDown() override
    {
        // Control is null when a test never started one, or when the test has already called
        // TearDown() itself to get a second round; both must pass through here without harm.
        if (control) {
            // Stopping and deleting happen in the control's thread, where its timers live.
            // Blocking calls make sure that each step is complete before the next one begins.
            QMetaObject::invokeMethod(control, [c = control] { c->stop(); }, Qt::BlockingQueuedConnection);
            QMetaObject::invokeMethod(control, [c = control] { delete c; }, Qt::BlockingQueuedConnection);
            control = nullptr;
        }
        thread.quit();
        // From here on nothing runs in the other thread, so the objects the control was using can
        // go. The controller goes before the provider it was built on.
        thread.wait();
        controller.reset();
        link.reset();
        provider.reset();
        configuration.reset();
        bus->unregisterObject(QStringLiteral("/ShipController"));
        QDBusConnection::disconnectFromBus(QStringLiteral("shipcontroltest"));
    }

    // Runs f in "ShipControlThread" and waits for it.
    template <typename F>
    auto inControl(F f)
    {
        // The result type must be default constructible and not void. Capturing by reference is
        // sound because the caller blocks until f has run; calling this from the control's own
        // thread would deadlock. The test thread handles no events meanwhile, so f must not depend
        // on an answer from it.
        decltype(f()) result{};
        QMetaObject::invokeMethod(control, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
    QString connectedOnBus()
    {
        return property("json_connectedDevice");
    }
    // busctl's form of a property or a method's answer, e.g. `s ""` or `b true`.
    QString property(const QString& name)
    {
        // Addresses the connection by its unique name, so the test needs no well-known bus name.
        return busctl({"get-property", bus->baseService(), "/ShipController", "de.tolvik.HEMS_Mgr.ShipController", name});
    }
    QString call(const QStringList& arguments)
    {
        return busctl(QStringList{"call", bus->baseService(), "/ShipController", "de.tolvik.HEMS_Mgr.ShipController"}
                      + arguments);
    }
    // Reads the provider and not the bus, so it can be polled without processing events. An empty
    // string parses to an empty object, hence isEmpty() means that no energy manager is connected.
    QJsonObject connectedDevice()
    {
        return QJsonDocument::fromJson(provider->GetCurrentConnectedHEMS().toUtf8()).object();
    }
    // Compares the first argument of each recorded call. The tests see event 14 once an energy
    // manager has been connected and event 15 once it has gone.
    int ledCalls(uint32_t event)
    {
        int count = 0;
        for (const auto& call : standin->calls(kLed, QStringLiteral("newLEDEvent")))
            if (call.toObject().value("args").toArray().at(0).toInt() == int(event))
                ++count;
        return count;
    }
    // The two timers are told apart by their type alone: the very coarse one does the
    // reconnecting, the other is the initial time-out. Giving both the same type would break this
    // lookup. The pointer is good until TearDown() deletes the control.
    QTimer* timer(bool reconnect)
    {
        for (QTimer* timer : control->findChildren<QTimer*>())
            if ((timer->timerType() == Qt::VeryCoarseTimer) == reconnect)
                return timer;
        return nullptr;
    }

    static standin::StandinClient* standin;
    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<cConfigurationHandler> configuration;
    std::unique_ptr<CDatabase> provider;
    std::shared_ptr<zez_spine::SpineLink> link;
    std::unique_ptr<cDBusShipController> controller;
    cShipControl* control = nullptr;
    // Reused when a test calls TearDown() and SetUp() in its middle; a QThread may be started
    // again once it has finished.
    QThread thread;
    int maxConnections = 1;
};

standin::StandinClient* ShipControlTest::standin = nullptr;

// First of the suite: the bus library takes the system bus address once per process, so
// this test's mDNS daemon is the one the process knows; later tests find it gone.
TEST_F(ShipControlTest, AnnouncesItselfOnMdnsAndConnectsToAPublishedTrustedEnergyManager)
{
    // Has to be up before startControl(), as the control is what first looks for mDNS on the
    // system bus.
    eebustest::AvahiDaemon avahi;
    ASSERT_TRUE(avahi.start());
    startControl({"hems-a"});
    EnergyManager known("hems-a");
    ASSERT_TRUE(known.ok);
    const std::string ownSki = credentials("hemsmgr").ski;

    QString browsed;
    ASSERT_TRUE(stationtest::waitForEvents([&] {
        QProcess browse;
        // With -t the tool prints what it knows and exits, so each pass is a snapshot; it is
        // repeated until the station's SKI appears, as announcing takes a while.
        browse.start("avahi-browse", {"-rpt", "_ship._tcp"});
        browse.waitForFinished(10000);
        browsed = QString::fromUtf8(browse.readAllStandardOutput());
        return browsed.contains(QString::fromStdString("ski=" + ownSki));
    }, 20000)) << browsed.toStdString();
    // The parsable output separates fields by semicolons and puts each TXT entry in quotes.
    // Searching with these delimiters keeps 4711 from matching inside a longer number.
    for (const QString& key : {QString(";4711;"), QString("\"path=/ship/\""), QString("\"register=false\""),
                               QString("\"brand=VelmoraKRO\""), QString("\"model=QNTRX\""), QString("\"type=Wallbox\""),
                               QString("\"id=VelmoraKRO-Wallbox-0001\"")})
        EXPECT_TRUE(browsed.contains(key)) << key.toStdString() << " in " << browsed.toStdString();
    // The announcement just checked says register=false and yet this is true, so isRegister() must
    // not be read as that flag.
    EXPECT_TRUE(inControl([&] { return control->transport().isRegister(); }));

    // A trusted energy manager announced by avahi-publish: connected on discovery.
    const std::string publish = "exec avahi-publish -s HEMS-A _ship._tcp " + std::to_string(known.stack->getServerPort())
                                + " txtvers=1 id=hems-a path=/ship/ ski=" + known.ski()
                                + " register=false brand=B model=M type=EnergyManagementSystem >/dev/null 2>&1";
    // The command is built before the fork, as the child of a process with several threads may do
    // little more than exec. The shell's own exec keeps the process id, so the later SIGTERM
    // reaches avahi-publish and not a shell around it; _exit() keeps a failed child from running
    // the test's exit handlers.
    const pid_t publisher = ::fork();
    if (publisher == 0) {
        ::execl("/bin/sh", "sh", "-c", publish.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Kept in a variable and checked later, so that the publisher is stopped and reaped whether or
    // not the connection came about.
    const bool reached = stationtest::waitFor([&] { return !connectedDevice().isEmpty(); }, 20000);
    // Taken while the service is still being published, to show in a failure what the station had
    // discovered.
    const QString found = provider->GetFoundServicesList();
    stationtest::signalChild(publisher, SIGTERM);
    ::waitpid(publisher, nullptr, 0);
    EXPECT_TRUE(reached) << found.toStdString();
    EXPECT_EQ(connectedDevice().value("ski").toString().toStdString(), known.ski());

    // The control goes before its mDNS daemon; the later tests run without one again.
    TearDown();
    avahi.stop();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    // Gives gtest's own TearDown() a complete fixture to take down after the early one.
    SetUp();
}

TEST_F(ShipControlTest, EmptyTrustStoreRunsNoTimerAndReportsNoTimeout)
{
    // Created before the start so that the start messages are captured too.
    stationtest::LogCapture log;
    startControl();
    ASSERT_NE(timer(true), nullptr);
    ASSERT_NE(timer(false), nullptr);
    const int interval = timer(true)->interval();
    EXPECT_GE(interval, 61000);
    EXPECT_LE(interval, 70000);
    // Both timers exist but stand still: with nobody trusted there is no one to wait for or to
    // reconnect to.
    EXPECT_FALSE(inControl([&] { return timer(true)->isActive() || timer(false)->isActive(); }));
    EXPECT_FALSE(provider->GetInitialTimeoutSucceeded());
    // The server runs without mDNS; discovery is retried.
    EXPECT_TRUE(stationtest::waitFor([&] { return log.contains("[cShipControl] Could not start discovery - retrying"); }, 5000));
    EXPECT_TRUE(log.contains("[ShipControl] Started SHIP Server -> Register:  false  -> maxConnections:  1"));
    EXPECT_EQ(provider->GetOwnSKI().toStdString(), credentials("hemsmgr").ski);
    EXPECT_EQ(property("ownSKI"), "s \"" + provider->GetOwnSKI() + "\"");
    // Two views of the same state: the control gives an empty JSON object, while the bus property
    // passes on the provider's string, which is empty as long as nothing has been connected.
    EXPECT_EQ(control->json_connectedDevice(), "{}");
    EXPECT_EQ(property("json_connectedDevice"), "s \"\"");
    EXPECT_EQ(property("eebusServices"), "s \"\"");
}

TEST_F(ShipControlTest, KnownDevicesWaitThirtySecondsThenReportOnceAndKeepReconnecting)
{
    startControl({"hems-a"});
    QSignalSpy exceeded(controller.get(), &cDBusShipController::sigInitialTimeoutExceeded);
    QTimer* initial = timer(false);
    QTimer* reconnect = timer(true);
    ASSERT_TRUE(initial && reconnect);
    EXPECT_TRUE(inControl([&] { return initial->isActive() && reconnect->isActive(); }));
    EXPECT_EQ(initial->interval(), 30000);
    EXPECT_FALSE(reconnect->isSingleShot());
    EXPECT_EQ(reconnect->timerType(), Qt::VeryCoarseTimer);
    const int interval = reconnect->interval();

    // The time-out as the timer would call it: reported once, the reconnecting goes on.
    QMetaObject::invokeMethod(control, "initialTimeoutForHEMSConnection", Qt::BlockingQueuedConnection);
    // The control reports from its own thread, so the signal reaches the controller only while
    // this thread processes events.
    EXPECT_TRUE(stationtest::waitForEvents([&] { return exceeded.size() == 1; }, 5000));
    EXPECT_FALSE(inControl([&] { return initial->isActive(); }));
    EXPECT_TRUE(inControl([&] { return reconnect->isActive(); }));
    EXPECT_EQ(property("propInitialTimeoutExceeded"), "b true");
    // The interval is drawn once for a control and not again at a time-out.
    EXPECT_EQ(reconnect->interval(), interval);
    QMetaObject::invokeMethod(control, "initialTimeoutForHEMSConnection", Qt::BlockingQueuedConnection);
    // The condition can't come true, so this just processes events for 200 ms; a wrongly repeated
    // signal would arrive in that time and raise the count to two.
    stationtest::waitForEvents([] { return false; }, 200);
    EXPECT_EQ(exceeded.size(), 1);
}

TEST_F(ShipControlTest, ReconnectIntervalIsDrawnPerProcessWithinItsRange)
{
    // Several controls, each seeded from the clock: every interval in 61 000 to 70 000 ms.
    std::set<int> seen;
    // Each pass takes the control down and builds a new one, as the interval is fixed for the life
    // of a control.
    for (int i = 0; i < 5; ++i) {
        startControl();
        const int interval = timer(true)->interval();
        EXPECT_GE(interval, 61000);
        EXPECT_LE(interval, 70000);
        seen.insert(interval);
        TearDown();
        SetUp();
    }
    // Two different values among the five are enough; asking for five different ones would fail
    // whenever chance repeats a number.
    EXPECT_GT(seen.size(), 1u);
}

TEST_F(ShipControlTest, UnknownPeerIsRefusedAndCountsOneFailedAttempt)
{
    startControl();
    QSignalSpy failed(controller.get(), &cDBusShipController::sigConnectionAttemptFailed);
    EnergyManager stranger("hems-a");
    ASSERT_TRUE(stranger.ok);
    ASSERT_TRUE(stranger.connectToStation());
    ASSERT_TRUE(stationtest::waitForEvents([&] { return failed.size() == 1; }, 15000));
    EXPECT_EQ(provider->GetConnectionAttemptFailed(), 1);
    // The peer has a node, so a connection did come about, but it was ended before the data phase.
    EXPECT_FALSE(stranger.factory->node(0)->dataExchange);
    // A refused peer leaves no trace beyond the failure count: no link entry, no current device,
    // no place taken and no LED event.
    EXPECT_TRUE(link->getConnectionIds().empty());
    EXPECT_EQ(provider->GetCurrentConnectedHEMS(), "");
    EXPECT_EQ(control->transport().activeConnections(), 0);
    EXPECT_EQ(ledCalls(14), 0);
}

TEST_F(ShipControlTest, UserConnectionPairsKeepsOneEnergyManagerAndEndsOnlyWithItsOwnConnection)
{
    // Room for more than one connection, so the later ones reach the trust step.
    maxConnections = 3;
    startControl();
    EnergyManager first("hems-a");
    EnergyManager second("hems-b");
    ASSERT_TRUE(first.ok && second.ok);
    QSignalSpy changed(controller.get(), &cDBusShipController::connectedDeviceChanged);
    QSignalSpy disconnected(control, &cShipControl::hemsDisconnect);
    // Discovered, neither in register mode nor trusted: not connected on discovery.
    control->transport().onServiceAdded(first.service());
    // Checked straight after the call: discovery lists the service, and the user's request below
    // is what makes the station connect.
    EXPECT_EQ(first.factory->count(), 0u);
    EXPECT_TRUE(stationtest::waitForEvents([&] { return provider->GetFoundServicesList().contains("hems-a"); }, 5000));

    // Sent in upper case on purpose. The device is reported in lower case further down, so a
    // request has to match whatever its case.
    const QString ski = QString::fromStdString(first.ski()).toUpper();
    EXPECT_EQ(call({"connectTo", "ss", ski, ""}), "b true");
    ASSERT_TRUE(stationtest::waitForEvents([&] { return !connectedDevice().isEmpty(); }, 15000));
    const QJsonObject device = connectedDevice();
    EXPECT_EQ(device.value("ski").toString().toStdString(), first.ski());
    EXPECT_TRUE(device.value("id").toString().startsWith("ship_"));
    EXPECT_TRUE(stationtest::waitForEvents([&] { return changed.size() >= 1; }, 5000));
    EXPECT_TRUE(property("json_connectedDevice").contains(QString::fromStdString(first.ski())));
    EXPECT_TRUE(standin->waitForCalls(kLed, "newLEDEvent", 1, 5000));
    EXPECT_EQ(ledCalls(14), 1);
    // Paired: the pending entry consumed, the certificate trusted, both in the persistency service.
    EXPECT_TRUE(stationtest::waitFor([&] { return vault->readFromOutside("trustStore").second.contains("hems-a"); }, 5000));
    const auto pending = vault->readFromOutside("pendingTrustStore").second;
    EXPECT_FALSE(pending.contains(QString::fromStdString(first.ski()))) << pending.toStdString();
    QList<EEBus::Data::EEBusServiceDetails> services;
    provider->GetEEBusServices(services);
    ASSERT_EQ(services.size(), 1);
    // Compatible needs support for at least one of the two use cases, otherwise the state stays at
    // Connected. The expectation is taken from the provider because the test does not fix which of
    // them the peer offers.
    EXPECT_EQ(services.at(0).state, provider->GetLPCSupport() || provider->GetOPEVSupport()
                                        ? EEBus::Data::EEBusState::Compatible
                                        : EEBus::Data::EEBusState::Connected);
    EXPECT_EQ(services.at(0).name, device.value("id").toString());

    // A second energy manager is refused at the trust step.
    const int failedBefore = provider->GetConnectionAttemptFailed();
    // One of three places is taken, so the limit can't be the reason for this refusal; the energy
    // manager already connected is.
    ASSERT_TRUE(second.connectToStation());
    ASSERT_TRUE(stationtest::waitFor([&] { return provider->GetConnectionAttemptFailed() == failedBefore + 1; }, 15000));
    EXPECT_FALSE(second.factory->node(0)->dataExchange);

    // A second connection of the first one closes and leaves the live one connected.
    ASSERT_TRUE(first.connectToStation());
    ASSERT_TRUE(stationtest::waitFor([&] { return provider->GetConnectionAttemptFailed() == failedBefore + 2; }, 15000));
    // Both connections carry the same SKI. Had the close been matched by SKI alone, it would have
    // cleared the live device, so the whole object is compared and no disconnect may have been
    // signalled.
    EXPECT_EQ(connectedDevice(), device);
    EXPECT_EQ(disconnected.size(), 0);
    EXPECT_TRUE(first.factory->node(0)->dataExchange);
    EXPECT_FALSE(first.factory->node(0)->closed);

    // Its own connection's close ends it.
    first.factory->node(0)->close();
    ASSERT_TRUE(stationtest::waitForEvents([&] { return disconnected.size() == 1; }, 15000));
    // The signal carries the id first and the SKI second, both those of the device that was
    // connected.
    EXPECT_EQ(disconnected.at(0).at(0).toString(), device.value("id").toString());
    EXPECT_EQ(disconnected.at(0).at(1).toString().toStdString(), first.ski());
    EXPECT_EQ(provider->GetCurrentConnectedHEMS(), "");
    EXPECT_TRUE(stationtest::waitForEvents([&] { return property("json_connectedDevice") == "s \"\""; }, 5000));
    EXPECT_TRUE(stationtest::waitFor([&] { return ledCalls(15) == 1; }, 5000));
    // The reconnect timer runs again after the loss.
    EXPECT_TRUE(inControl([&] { return timer(true)->isActive(); }));
}

TEST_F(ShipControlTest, TrustedServicesAreConnectedOnDiscoveryAndByReconnectButNeverTheStationItself)
{
    startControl({"hems-a"});
    EnergyManager known("hems-a");
    ASSERT_TRUE(known.ok);
    stationtest::LogCapture log;

    // The station's own announcement is listed but never connected to.
    auto own = known.service();
    // With its own SKI and port the announcement points back at the station, which would otherwise
    // open a connection to itself.
    own.ski = credentials("hemsmgr").ski;
    own.port = 4711;
    control->transport().onServiceAdded(own);
    EXPECT_TRUE(log.contains("[ShipTransport] Service Added:"));
    // Means something only because the line before has shown that the service was already handled
    // when the call returned.
    EXPECT_FALSE(log.contains("[ShipTransport] Connect to trusted service"));

    // A trusted service with its certificate in the store: connected on discovery.
    control->transport().onServiceAdded(known.service());
    ASSERT_TRUE(stationtest::waitFor([&] { return !connectedDevice().isEmpty(); }, 15000));
    EXPECT_TRUE(log.contains("[ShipTransport] Connect to trusted service  \"hems-a\""));
    const QString reconnected = "[ShipTransport] Try Reconnect successful - Connected to trusted service  \"hems-a\"";
    // Connecting on discovery and the reconnect pass end in the same message, so it counts one
    // here and two at the end of the test.
    EXPECT_EQ(log.count(reconnected), 1);
    // A connection makes both timers pointless: the wait for a known device is over and there is
    // nothing to reconnect.
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return inControl([&] { return !timer(true)->isActive() && !timer(false)->isActive(); }); }, 5000));
    EXPECT_FALSE(provider->GetInitialTimeoutSucceeded());

    // A request for the active energy manager by its lower-case SKI: true, nothing stored.
    const QString lowerSki = QString::fromStdString(known.ski());
    EXPECT_TRUE(inControl([&] { return control->connectTo(lowerSki, R"({"mine":"1"})"); }));
    EXPECT_TRUE(log.contains("[ShipControl] Client with ski:  \"" + lowerSki + "\" already connected"));
    QString stored;
    // Settings are kept under "ski_" plus the SKI. The next test shows the opposite case, where
    // they are stored although the request itself fails.
    vault->client().read("ski_" + lowerSki, stored, QString());
    EXPECT_FALSE(stored.contains("mine"));

    // While it is active a rediscovery connects nothing.
    control->transport().onServiceAdded(known.service());
    EXPECT_TRUE(log.contains("[ShipTransport] Already a client connected"));
    // Already connected: connectToHost opens nothing.
    EXPECT_FALSE(control->transport().connectToHost(zez_ship::Uri("wss://127.0.0.1:1/ship/"), "", known.ski()));

    // Gone; the reconnect pass brings it back by its IP URL.
    const size_t nodes = known.factory->count();
    // The newest node is the live one: with a count of n its index is n - 1.
    known.factory->node(nodes - 1)->close();
    ASSERT_TRUE(stationtest::waitFor([&] { return connectedDevice().isEmpty(); }, 15000));
    // Calls the timer's slot by name instead of waiting out an interval of more than a minute.
    QMetaObject::invokeMethod(control, "timeoutForReconnect", Qt::QueuedConnection);
    ASSERT_TRUE(stationtest::waitFor([&] { return !connectedDevice().isEmpty(); }, 15000));
    EXPECT_TRUE(stationtest::waitFor([&] { return log.count(reconnected) == 2; }, 5000)) << qPrintable(log.dump());
}

TEST_F(ShipControlTest, UserRequestsWithBadInputGiveTheirResults)
{
    stationtest::LogCapture log;
    startControl();
    // The bus answers true even for empty arguments, because it confirms the request and not what
    // the control makes of it.
    EXPECT_EQ(call({"connectTo", "ss", "", ""}), "b true");
    // Not discovered: settings stored, no pending entry, false.
    const QString unknown = QStringLiteral("00112233445566778899aabbccddeeff00112233");
    EXPECT_FALSE(inControl([&] { return control->connectTo(unknown, R"({"a":"1"})"); }));
    QString stored;
    EXPECT_TRUE(vault->client().read("ski_" + unknown, stored, QString()));
    EXPECT_EQ(stored, R"({"a":"1"})");
    EXPECT_FALSE(inControl([&] { return control->trustStore().hasPendingEntry(unknown); }));
    EXPECT_GE(provider->GetConnectionAttemptFailed(), 0);

    struct Case
    {
        const char* name;
        bool removed;
    };
    // Stored entry "hems-x.<ski>"; the argument splits at its last dot.
    ASSERT_TRUE(inControl([&] {
        // The name holds a dot of its own, so the place of the split matters: "hems.x.<ski>" has
        // to give "hems.x" and the SKI. Splitting at the first dot would give "hems" and
        // "x.<ski>", which matches nothing.
        return control->trustStore().addToTrustStore(
            "hems.x." + QString::fromStdString(credentials("hems-a").ski),
            QSslCertificate(credentials("hems-a").certificatePem, QSsl::Pem),
            TrustLevel{zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED, 0, 8});
    }));
    // In order: no dot at all, an empty name, an empty SKI, a well-formed argument whose SKI is
    // not stored, and nothing. Each gives false and must leave the one stored entry in place.
    const Case cases[] = {{"nodot", false},
                          {".abc", false},
                          {"abc.", false},
                          {"hems.x.unknown", false},
                          {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inControl([&] { return control->removeDeviceFromTrustStore(QString::fromLatin1(c.name)); }), c.removed);
        EXPECT_EQ(inControl([&] { return control->trustStore().getNumberOfEntries(); }), 1);
    }
    EXPECT_TRUE(log.contains("[ShipControl] Could not find  \"hems.x.unknown\"  in the Truststore"));
    // The same argument gave false when passed to the control directly; over the bus the caller
    // sees only that the request was accepted.
    EXPECT_EQ(call({"removeDeviceFromTrustStore", "s", "nodot"}), "b true");
    EXPECT_TRUE(
        inControl([&] { return control->removeDeviceFromTrustStore("hems.x." + QString::fromStdString(credentials("hems-a").ski)); }));
    EXPECT_EQ(inControl([&] { return control->trustStore().getNumberOfEntries(); }), 0);
}

TEST_F(ShipControlTest, ControllerPublishesTheProviderAndItsChanges)
{
    startControl();
    const QString introspection = busctl({"introspect", bus->baseService(), "/ShipController",
                                          "de.tolvik.HEMS_Mgr.ShipController"});
    for (const char* member : {".connectTo method ss b", ".removeDeviceFromTrustStore method s b",
                               ".clearTrustStore method - -", ".eebusServices property s",
                               ".propInitialTimeoutExceeded property b", ".connectedDeviceChanged signal s",
                               ".sigConnectionAttemptFailed signal - -", ".EEBusServicesChanged signal s"}) {
        // Name, kind, signature and result as busctl lists them, in columns.
        QStringList parts;
        // The leading dot and the dashes have a meaning in a regular expression and are escaped.
        // Joined by white space, ".connectTo method ss b" matches whatever the width of the
        // columns.
        for (const QString& part : QString::fromLatin1(member).split(' '))
            parts << QRegularExpression::escape(part);
        EXPECT_TRUE(introspection.contains(QRegularExpression("(^|\\n)" + parts.join("\\s+") + "\\s")))
            << member;
    }

    QSignalSpy device(controller.get(), &cDBusShipController::connectedDeviceChanged);
    QSignalSpy failed(controller.get(), &cDBusShipController::sigConnectionAttemptFailed);
    QSignalSpy services(controller.get(), &cDBusShipController::EEBusServicesChanged);
    QSignalSpy any(controller.get(), &cDBusShipController::foundServicesListChanged);
    // Setting the same value twice must signal once, while each failed attempt is an event of its
    // own: the counts below are 1 and 2.
    provider->SetCurrentConnectedHEMS(R"({"id":"x"})");
    provider->SetCurrentConnectedHEMS(R"({"id":"x"})");
    provider->IncrementConnectionAttemptFailed();
    provider->IncrementConnectionAttemptFailed();
    provider->SetOwnSKI("abcd");
    provider->SetOwnDeviceName("Station");
    EEBus::Data::EEBusServiceDetails one;
    one.ski = "aa";
    one.state = EEBus::Data::EEBusState::Compatible;
    provider->SetEEBusServices({one});
    ASSERT_TRUE(stationtest::waitForEvents([&] { return services.size() == 1; }, 5000));
    EXPECT_EQ(device.size(), 1);
    EXPECT_EQ(failed.size(), 2);
    EXPECT_EQ(property("ownSKI"), "s \"abcd\"");
    EXPECT_EQ(property("ownDeviceName"), "s \"Station\"");
    const QJsonArray array = QJsonDocument::fromJson(services.at(0).at(0).toString().toUtf8()).array();
    ASSERT_EQ(array.size(), 1);
    // Clients parse this array, so its form is fixed here: nine fields for a service, with the
    // state as a number, 4 for Compatible.
    EXPECT_EQ(array.at(0).toObject().size(), 9);
    EXPECT_EQ(array.at(0).toObject().value("state").toInt(), 4);

    // A request reaches the control queued: the trust store is cleared.
    QSignalSpy cleared(&control->trustStore(), &TrustStore::trustStoreChanged);
    // The method returns nothing, so busctl prints nothing.
    EXPECT_EQ(call({"clearTrustStore"}), "");
    EXPECT_TRUE(stationtest::waitForEvents([&] { return cleared.size() >= 1; }, 5000));
}

TEST_F(ShipControlTest, ManyConnectCloseCyclesLeaveNothingBehind)
{
    // At the limit of one: each close reported leaves the place free for the next connection.
    startControl({"hems-a"});
    EnergyManager known("hems-a");
    ASSERT_TRUE(known.ok);
    const int cycles = 100;
    for (int i = 0; i < cycles; ++i) {
        ASSERT_TRUE(known.connectToStation());
        ASSERT_TRUE(stationtest::waitFor([&] { return !connectedDevice().isEmpty(); }, 15000)) << i;
        // Each cycle adds one node to the peer's factory, so cycle i closes node i.
        known.factory->node(size_t(i))->close();
        // Both conditions matter: the device may be cleared before the place is given back, and at
        // a limit of one the next connection would then find no room.
        ASSERT_TRUE(stationtest::waitFor(
            [&] { return connectedDevice().isEmpty() && control->transport().activeConnections() == 0; }, 15000))
            << i;
    }
    EXPECT_TRUE(stationtest::waitFor([&] { return control->transport().activeConnections() == 0; }, 5000));
    EXPECT_TRUE(stationtest::waitFor([&] { return link->getConnectionIds().empty(); }, 5000));
    // A timer created anew for each loss would show up here as more than the two made by start().
    EXPECT_EQ(control->findChildren<QTimer*>().size(), 2);
    EXPECT_TRUE(stationtest::waitFor([&] { return ledCalls(15) == cycles; }, 10000));
}

// A transport that has not been set up must answer each call with a refusal and a log message. No
// control is started, so TearDown() finds a null pointer.
TEST_F(ShipControlTest, TransportWithoutStackListenerOrSecurityRefusesAndSays)
{
    configuration = std::make_unique<cConfigurationHandler>(vault->client(), *bus);
    stationtest::LogCapture log;
    cShipTransport bare(*configuration, nullptr);
    EXPECT_FALSE(bare.initializeShip(QString(), nullptr, std::make_shared<zez_spine::SpineLink>()));
    EXPECT_TRUE(log.contains("[ShipTransport] Invalid security handler. Cannot initialize SHIP."));
    EXPECT_FALSE(bare.startServer());
    EXPECT_FALSE(bare.startDiscovery(false));
    // One message from startServer() and one from startDiscovery().
    EXPECT_EQ(log.count("[ShipTransport] Ship Driver not set"), 2);
    bare.stopServer();
    EXPECT_TRUE(log.contains("[ShipTransport] stopServer - Ship Driver not set"));
    bare.stopDiscovery();
    EXPECT_TRUE(log.contains("[ShipTransport] stopDiscovery - Ship Discovery not set"));
    EXPECT_FALSE(bare.isRegister());
    EXPECT_FALSE(bare.connectToHost(zez_ship::Uri("wss://127.0.0.1:4711/ship/"), "", "aa"));
    EXPECT_TRUE(bare.getOwnSKI().isEmpty());
    EXPECT_TRUE(bare.getJsonDiscoveredServiceList(nullptr).isNull());
    // The temporary manager lives until the end of the statement, long enough since service()
    // returns its data by value.
    EXPECT_FALSE(bare.hasValidCertificate(EnergyManager("hems-a").service()));
    EXPECT_EQ(bare.getUserTrust(EnergyManager("hems-a").service()).user, 0);
    EXPECT_TRUE(log.contains("[ShipTransport] Could not access security handler"));
    bare.tryReconnect();
    EXPECT_TRUE(log.contains("[ShipTransport] Discovery Listener not set"));
    bare.onServiceAdded(EnergyManager("hems-a").service());
    // The first message came from tryReconnect(), the second from this call.
    EXPECT_EQ(log.count("[ShipTransport] Discovery Listener not set"), 2);
    EXPECT_EQ(bare.onValidatePin(nullptr, "1234"), 0);
}

TEST_F(ShipControlTest, TransportRetriesOnceWithoutHostNameAndNeverCountsBelowZero)
{
    startControl();
    stationtest::LogCapture log;
    // The stack refuses anything but "wss" at once: both tries fail.
    EXPECT_FALSE(control->transport().connectToHost(zez_ship::Uri("https://127.0.0.1:1/ship/"), "host", "aa"));
    EXPECT_EQ(log.count("[ShipTransport] Hostname failed - try IP again"), 1);

    // A close without a matching open: the count stands at 0 and must stay there instead of going
    // to -1. The close is still passed on to the control, which logs the empty connection.
    control->transport().onClose(nullptr, 1000, "", false);
    EXPECT_TRUE(log.contains("[ShipTransport] Too many onClose calls!"));
    EXPECT_TRUE(log.contains("[ShipControl] onClose - Empty connection!!!!"));
    EXPECT_EQ(control->transport().activeConnections(), 0);
    // Without a connection there is nothing to decide on, so the answer is the untrusted level.
    EXPECT_EQ(control->onTrustCertificate(nullptr, "aa", {}).user, zez_ship::TrustLevel::TRUST_VALUE_USER_UNTRUSTED);
    EXPECT_TRUE(log.contains("[ShipControl] onTrustCertificate Empty connection!!!!"));

    // Discovery asked again after a start changes nothing without mDNS and keeps retrying.
    EXPECT_FALSE(inControl([&] { return control->transport().startDiscovery(false); }));
    // The capture began after the start, so this counts just the messages of the second request.
    EXPECT_EQ(log.count("[ShipTransport] Create Discovery instance"), 0);
}

TEST_F(ShipControlTest, RemovingTheActiveEnergyManagerClosesItAndAMissingLedServiceChangesNothing)
{
    // Unregistered before the control starts, so each LED event of this test goes to a service
    // that is not there; connecting and removing must work all the same.
    ASSERT_TRUE(standin->setServiceRegistered(kLed, false));
    startControl({"hems-a"});
    EnergyManager known("hems-a");
    ASSERT_TRUE(known.ok);
    QSignalSpy disconnected(control, &cShipControl::hemsDisconnect);
    stationtest::LogCapture log;
    ASSERT_TRUE(known.connectToStation());
    ASSERT_TRUE(stationtest::waitFor([&] { return !connectedDevice().isEmpty(); }, 15000));
    // The stack confirms the peer's trust once more after the handshake; removal comes after.
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[ZezSecurityHandler] add Trust"); }, 5000));

    const QString entry = "hems-a." + QString::fromStdString(known.ski());
    EXPECT_EQ(call({"removeDeviceFromTrustStore", "s", entry}), "b true");
    // The bus has merely accepted the request; this signal shows that the control has carried it
    // out.
    ASSERT_TRUE(stationtest::waitForEvents([&] { return disconnected.size() == 1; }, 15000));
    EXPECT_TRUE(connectedDevice().isEmpty());
    EXPECT_EQ(inControl([&] { return control->trustStore().getNumberOfEntries(); }), 0);
    EXPECT_TRUE(stationtest::waitFor([&] { return bool(known.factory->node(0)->closed); }, 5000));
    EXPECT_EQ(control->transport().activeConnections(), 0);
    // No longer trusted: its next connection, at once, is refused at the trust step and counted;
    // the closed one's place at the limit of one is free since its close was reported.
    const int failed = provider->GetConnectionAttemptFailed();
    ASSERT_TRUE(known.connectToStation());
    EXPECT_TRUE(stationtest::waitFor([&] { return provider->GetConnectionAttemptFailed() == failed + 1; }, 15000));
    EXPECT_TRUE(connectedDevice().isEmpty());
    ASSERT_TRUE(standin->setServiceRegistered(kLed, true));
}
