// The system-controller readers against the stand-in and the Modbus reader against the peer
// fakes, each reader in a thread of its own on a private bus.

#include "ManualTimers.h"

#include "core/readers/PeerServices.h"
#include "core/readers/SysCtrlReaders.h"
#include "core/store/cDatabase.h"

#include "clients/fieldbridge/ModbusWatchdogRecord.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QJsonArray>
#include <QFile>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QString Power = QStringLiteral("de.Velmora.sysCtrl.PowerController");
const QString TimeSync = QStringLiteral("de.Velmora.sysCtrl.TimeSync");
const QString Language = QStringLiteral("de.Velmora.sysCtrl.LanguageController");
const QString Update = QStringLiteral("de.Velmora.sysCtrl.UpdateController");
const QString Led = QStringLiteral("de.Velmora.sysCtrl.LEDController");
const QString FieldBridge = QStringLiteral("de.Velmora.fieldBridge");

// One reader in its own thread, started on the bus as its owner would.
template <class Reader> struct Running
{
    Running(iDatabase& store, QDBusConnection& bus) : reader(new Reader(store))
    {
        reader->moveToThread(&thread);
        thread.start();
        reader->startProcessing(&bus);
    }
    ~Running()
    {
        thread.quit();
        thread.wait();
        delete reader;
    }
    QThread thread;
    Reader* reader;
};

class Readers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ManualTimerFactory::installed();
        stationtest::station();
        standin = new standin::StandinClient({"--without", brannock::peers::systemControllerService});
        ASSERT_TRUE(standin->start());
        fakes = new standin::StandinClient({"--without", brannock::peers::coprocessorService, "--without",
                                            brannock::peers::fieldBridgeService},
                                           "platform/sim/peerfakes/peerfakes", "station.sim.PeerFakes");
        ASSERT_TRUE(fakes->start());
    }
    static void TearDownTestSuite()
    {
        delete standin;
        delete fakes;
    }
    void SetUp() override
    {
        standin->setServiceRegistered(brannock::peers::systemControllerService, false);
        fakes->setServiceRegistered(brannock::peers::fieldBridgeService, false);
        // No watchdog guards the Modbus server's limit.
        fakes->storeProperty(FieldBridge, "modbusWatchdogTimeout", 0u);
        fakes->storeProperty(FieldBridge, "modbusFailSafeMaxCurrent", 0.0);
        fakes->storeProperty(FieldBridge, "modbusMaxCurrentLimitHeld", false);
        fakes->storeProperty(FieldBridge, "modbusWatchdogLastRequest", QVariant::fromValue(qulonglong(0)));
        // No copy kept by an earlier reader.
        QFile::remove(station::qpath(QString::fromLatin1(cModbusReader::kKeptFile)));
        standin->clearCalls();
        bus = station::connectPrivateBus(QStringLiteral("brannock-sysctrl-test"));
    }
    bool registered(standin::StandinClient& peer, const QString& service, bool on)
    {
        return peer.setServiceRegistered(service, on);
    }
    template <class F> bool waitFor(F condition) { return stationtest::waitFor(condition, 5000); }
    // The Modbus reader's copy as a restarted SECC finds it.
    static bool keep(const QString& text)
    {
        QFile file(station::qpath(QString::fromLatin1(cModbusReader::kKeptFile)));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) == text.toUtf8().size();
    }
    static bool keep(const std::string& text) { return keep(QString::fromStdString(text)); }

    static standin::StandinClient* standin;
    static standin::StandinClient* fakes;
    stationtest::LogCapture log;
    QDBusConnection bus{QString()};
    cDatabase db;
};

standin::StandinClient* Readers::standin = nullptr;
standin::StandinClient* Readers::fakes = nullptr;

TEST_F(Readers, PowerControllerValuesAreReadAtEveryRegistration)
{
    standin->storeProperty(Power, "isRelaysEnabled", true);
    standin->storeProperty(Power, "relayPhaseSwitchingMode", 2);
    standin->storeProperty(Power, "factoryResetMethodStored", 3u);
    standin->storeProperty(Power, "isOnboarding", true);
    standin->storeProperty(Power, "rebootReason", "Touch Button");
    Running<cSysCtrlPowerReader> power(db, bus);
    ASSERT_TRUE(waitFor([&] { return log.contains("dbus is not registered!!! InterfaceName: de.Velmora.systemController"); }));
    ASSERT_TRUE(registered(*standin, brannock::peers::systemControllerService, true));
    ASSERT_TRUE(waitFor([&] { return db.getRebootReason() == 6; }));
    EXPECT_TRUE(db.getPhaseSwitchEnabled());
    EXPECT_TRUE(db.getAutoPhaseSwitchEnabled());
    EXPECT_EQ(db.getFactoryResetMethodStored(), 3);
    EXPECT_TRUE(db.getOnBoarding());

    // Modes other than manual and automatic are not taken.
    standin->emitSignal(Power, "sigRelayPhaseSwitchingModeChanged", {3});
    ASSERT_TRUE(waitFor([&] { return log.contains("[cSysCtrlPowerReader] New Phase Switch Mode invalid"); }));
    EXPECT_TRUE(db.getAutoPhaseSwitchEnabled());
    standin->emitSignal(Power, "sigRelayPhaseSwitchingModeChanged", {1});
    ASSERT_TRUE(waitFor([&] { return !db.getAutoPhaseSwitchEnabled(); }));

    // Leaving and returning: read again; a reboot reason not in the table stores nothing.
    ASSERT_TRUE(registered(*standin, brannock::peers::systemControllerService, false));
    ASSERT_TRUE(waitFor([&] { return log.contains("SysCtrl Power Controller Service was stopped during runtime"); }));
    standin->storeProperty(Power, "isOnboarding", false);
    standin->storeProperty(Power, "rebootReason", "Cosmic Ray");
    ASSERT_TRUE(registered(*standin, brannock::peers::systemControllerService, true));
    ASSERT_TRUE(waitFor([&] { return !db.getOnBoarding(); }));
    ASSERT_TRUE(waitFor([&] { return log.contains("[cSysCtrlPowerReader] not valid value for RebootReason: Cosmic Ray"); }));
    EXPECT_EQ(db.getRebootReason(), 6);
}

// A start reported while the controller is gone builds a proxy that is not valid: every
// initial value says it cannot be read, and none is stored.
TEST_F(Readers, PowerValuesWithoutAValidInterfaceAreEachReportedAndNotStored)
{
    db.setOnBoarding(true);
    db.setFactoryResetMethodStored(4);
    Running<cSysCtrlPowerReader> power(db, bus);
    ASSERT_TRUE(waitFor([&] { return log.contains("dbus is not registered!!! InterfaceName: de.Velmora.systemController"); }));
    QMetaObject::invokeMethod(power.reader, "onSysCtrlPowerServiceStarted", Qt::QueuedConnection);
    const QString line = QStringLiteral("[cSysCtrlPowerReader] SysCtrl Power Controller interface not yet valid!");
    ASSERT_TRUE(waitFor([&] { return log.count(line) == 6; })) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("[cSysCtrlPowerReader] Got service started from System Controller Power interface but interface is not valid"));
    EXPECT_EQ(log.lines(QtCriticalMsg).filter(line).size(), 6);
    EXPECT_FALSE(log.contains("[cSysCtrlPowerReader] Initially"));
    EXPECT_TRUE(db.getOnBoarding());
    EXPECT_EQ(db.getFactoryResetMethodStored(), 4);
}

// A service start reported to a reader that was never given a connection is refused, not
// followed through a connection that is not there.
TEST_F(Readers, ServiceStartBeforeTheReaderStartedIsRefused)
{
    struct Case
    {
        std::function<QObject*(iDatabase&)> make;
        const char* slot;
        const char* line;
    };
    const Case cases[] = {
        {[](iDatabase& d) { return new cSysCtrlPowerReader(d); }, "onSysCtrlPowerServiceStarted",
         "[cSysCtrlPowerReader] DBus was not initialized"},
        {[](iDatabase& d) { return new cSysCtrlTimeSyncReader(d); }, "onSysCtrlTimeSyncServiceStarted",
         "[cSysCtrlTimeSyncReader] DBus was not initialized"},
        {[](iDatabase& d) { return new cSysCtrlLanguageReader(d); }, "onSysCtrlLanguageServiceStarted",
         "[cSysCtrlLanguageReader] DBus was not initialized"},
        {[](iDatabase& d) { return new cUpdateControllerReader(d); }, "onDBUSSig_serviceStarted",
         "[cUpdateControllerReader] cUpdateControllerReader DBus not initialized"},
        {[](iDatabase& d) { return new cSysCtrlLedReader(d); }, "onSysCtrlLedServiceStarted",
         "[cSysCtrlLedReader] DBus was not initialized"},
        {[](iDatabase& d) { return new cModbusReader(d); }, "onModbusServiceStarted",
         "[cModbusReader] DBus was not initialized"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QObject> reader(c.make(db));
        ASSERT_TRUE(QMetaObject::invokeMethod(reader.get(), c.slot, Qt::DirectConnection)) << c.slot;
        EXPECT_EQ(log.lines(QtCriticalMsg).filter(QString::fromLatin1(c.line)).size(), 1) << c.slot;
    }
    EXPECT_FALSE(log.contains("interface not yet valid!"));
}

TEST_F(Readers, StoreOwnUpdateReaderFollowsTheUpdateState)
{
    standin->storeProperty(Update, "updateState", 10);
    ASSERT_TRUE(registered(*standin, brannock::peers::systemControllerService, true));
    cDatabase store;
    store.startReaders(&bus);
    ASSERT_TRUE(waitFor([&] { return store.getUpdateState() == 10; }));
    EXPECT_TRUE(log.contains("[cDatabase] Update monitoring set up"));
    EXPECT_FALSE(log.lines(QtWarningMsg).filter("[cUpdateControllerReader] cUpdateControllerReader Dbus is available - "
                                                "start reading immediately").isEmpty());
    standin->setProperty(Update, "updateState", 12);
    ASSERT_TRUE(waitFor([&] { return store.getUpdateState() == 12; }));
    ASSERT_TRUE(registered(*standin, brannock::peers::systemControllerService, false));
    ASSERT_TRUE(waitFor([&] { return log.contains("[cUpdateControllerReader] Service was stopped during runtime"); }));
    standin->storeProperty(Update, "updateState", 13);
    ASSERT_TRUE(registered(*standin, brannock::peers::systemControllerService, true));
    ASSERT_TRUE(waitFor([&] { return store.getUpdateState() == 13; }));
}

TEST_F(Readers, LanguageAndTimeInformation)
{
    standin->storeProperty(Language, "currentCountry", "AT");
    standin->storeProperty(TimeSync, "timeInformation", R"({"zone":"CET"})");
    ASSERT_TRUE(registered(*standin, brannock::peers::systemControllerService, true));
    Running<cSysCtrlLanguageReader> language(db, bus);
    Running<cSysCtrlTimeSyncReader> time(db, bus);
    ASSERT_TRUE(waitFor([&] { return db.getCurrentCountry() == "AT"; }));
    ASSERT_TRUE(waitFor([&] { return db.getTimeInformation() == R"({"zone":"CET"})"; }));
    EXPECT_TRUE(log.contains("[cSysCtrlLanguageReader] Dbus is available - start reading immediately"));
    standin->emitSignal(Language, "currentCountryChanged", {"DE"});
    ASSERT_TRUE(waitFor([&] { return db.getCurrentCountry() == "DE"; }));
    // The time signal carries nothing: the reader reads the property again.
    standin->storeProperty(TimeSync, "timeInformation", R"({"zone":"UTC"})");
    standin->emitSignal(TimeSync, "sigTimeInformationChanged");
    ASSERT_TRUE(waitFor([&] { return db.getTimeInformation() == R"({"zone":"UTC"})"; }));
}

TEST_F(Readers, LedEventsReachTheControllerAndAreDroppedWhileItIsGone)
{
    db.setChargeState(4);
    ASSERT_TRUE(registered(*standin, brannock::peers::systemControllerService, true));
    Running<cSysCtrlLedReader> led(db, bus);
    ASSERT_TRUE(standin->waitForCalls(Led, "newLEDEvent", 1, 5000));
    // The controller's method takes the event and a setting text; the reader leaves the setting empty.
    EXPECT_EQ(standin->calls(Led, "newLEDEvent").at(0).toObject()["args"].toArray(), (QJsonArray{5, QString()}));
    EXPECT_TRUE(log.contains("Initializing HMI LED"));

    QMetaObject::invokeMethod(led.reader, "SetSysCtrlLEDEvent", Qt::QueuedConnection, Q_ARG(uint, 43u));
    ASSERT_TRUE(standin->waitForCalls(Led, "newLEDEvent", 2, 5000));
    ASSERT_TRUE(waitFor([&] { return log.contains("[cSysCtrlLedReader] Successfully sent LED event to sysCtrl"); }));

    ASSERT_TRUE(registered(*standin, brannock::peers::systemControllerService, false));
    ASSERT_TRUE(waitFor([&] { return log.contains("SysCtrl LED Service was stopped during runtime"); }));
    QMetaObject::invokeMethod(led.reader, "SetSysCtrlLEDEvent", Qt::QueuedConnection, Q_ARG(uint, 6u));
    ASSERT_TRUE(waitFor([&] { return log.contains("DBus SysCtrl Led Interface interface not yet valid!"); }));
}

TEST_F(Readers, ChargeStateToLedEvent)
{
    cSysCtrlLedReader led(db);
    struct Case { int state; bool allowed; int ocppType; int flow; bool bpt; uint event; };
    const Case cases[] = {
        {0, false, 0, 0, false, 0}, {1, true, 0, 0, false, 1}, {1, false, 0, 0, false, 2}, {3, true, 0, 0, false, 1},
        {2, true, 0, 0, false, 6},  {4, true, 0, 0, false, 5}, {5, true, 0, 1, true, 43},  {5, true, 1, 1, true, 44},
        {5, true, 1, 0, true, 3},   {6, true, 0, 0, false, 4}, {6, false, 0, 0, false, 2}, {9, true, 0, 0, false, 6},
    };
    for (const Case& c : cases) {
        db.setChargingAllowed(c.allowed);
        db.setOCPPType(c.ocppType);
        db.setEnergyFlow(c.flow);
        db.setZQBPTSessionActive(c.bpt);
        EXPECT_EQ(led.mapChargeStateToLedEvent(c.state), c.event) << c.state << " " << c.ocppType;
    }
    EXPECT_TRUE(log.contains("[cSysCtrlLedReader] This state should NOT be reached. Invalid ChargeState"));
}

TEST_F(Readers, ModbusLimitStaysInForceWhileTheServerIsAway)
{
    QVector<int> ids;
    QMutex m;
    QObject ctx;
    QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &ctx, [&](int id) { QMutexLocker l(&m); ids << id; },
                     Qt::DirectConnection);
    fakes->storeProperty(FieldBridge, "modbusMaxCurrentLimit", 16.0);
    Running<cModbusReader> modbus(db, bus);
    // The server comes once the reader has looked for it and watches.
    ASSERT_TRUE(waitFor([&] { return log.contains("[cModbusReader] cModbusReader dbus is not registered!!!"); }));
    ASSERT_TRUE(registered(*fakes, brannock::peers::fieldBridgeService, true));
    ASSERT_TRUE(waitFor([&] { return db.getModbusMaxCurrentLimit() == std::optional<double>(16.0); }));
    // As a real server does, the property changes with the signal: a reader that restarts in
    // between reads the new value.
    fakes->storeProperty(FieldBridge, "modbusMaxCurrentLimit", 6.0);
    fakes->emitSignal(FieldBridge, "sigModbusMaxCurrentLimitChanged", {6.0});
    ASSERT_TRUE(waitFor([&] { return db.getModbusMaxCurrentLimit() == std::optional<double>(6.0); }));
    // A crashed server's fail-safe stays in force until it is back and says otherwise.
    ASSERT_TRUE(registered(*fakes, brannock::peers::fieldBridgeService, false));
    ASSERT_TRUE(waitFor([&] { return log.contains("[cModbusReader] Modbus Service was stopped during runtime"); }));
    EXPECT_EQ(db.getModbusMaxCurrentLimit(), std::optional<double>(6.0));
    fakes->storeProperty(FieldBridge, "modbusMaxCurrentLimit", 10.0);
    ASSERT_TRUE(registered(*fakes, brannock::peers::fieldBridgeService, true));
    ASSERT_TRUE(waitFor([&] { return db.getModbusMaxCurrentLimit() == std::optional<double>(10.0); }));
    // The store tells of a change just after it made it, and of none while the server is away.
    const auto updates = [&] {
        QMutexLocker l(&m);
        return ids.count(iDatabase::UPID_ModbusMaxCurrentLimit);
    };
    waitFor([&] { return updates() >= 3; });
    EXPECT_EQ(updates(), 3);
}

TEST_F(Readers, ModbusWatchdogRunsOnWhileTheServerIsAway)
{
    // 16 A, guarded by a watchdog of 30 s with a fail-safe of 6 A, the last request just now.
    const qulonglong last = qulonglong(modbuswatchdog::bootClockMs());
    fakes->storeProperty(FieldBridge, "modbusMaxCurrentLimit", 16.0);
    fakes->storeProperty(FieldBridge, "modbusWatchdogTimeout", 30000u);
    fakes->storeProperty(FieldBridge, "modbusFailSafeMaxCurrent", 6.0);
    fakes->storeProperty(FieldBridge, "modbusWatchdogLastRequest", QVariant::fromValue(last));
    Running<cModbusReader> modbus(db, bus);
    ManualTimer* watchdog = nullptr;
    for (const QPointer<ManualTimer>& timer : ManualTimerFactory::installed().timers)
        if (timer && timer->objectName() == QLatin1String("ModbusWatchdogTimer"))
            watchdog = timer;
    ASSERT_NE(watchdog, nullptr);
    ASSERT_TRUE(waitFor([&] { return log.contains("[cModbusReader] cModbusReader dbus is not registered!!!"); }));
    ASSERT_TRUE(registered(*fakes, brannock::peers::fieldBridgeService, true));
    ASSERT_TRUE(waitFor([&] { return db.getModbusMaxCurrentLimit() == std::optional<double>(16.0); }));
    const QString away = QStringLiteral("[cModbusReader] Modbus watchdog runs on while the Modbus server is away, time-out: 30000 ms, runs out in");

    // Back within the time-out: the server's own watchdog goes on. Away, the count here goes
    // on from the server's last request, not from the full time-out again.
    ASSERT_TRUE(registered(*fakes, brannock::peers::fieldBridgeService, false));
    ASSERT_TRUE(waitFor([&] { return log.count(away) == 1; }));
    EXPECT_TRUE(watchdog->isActive());
    EXPECT_LE(watchdog->interval(), 30000);
    EXPECT_GT(watchdog->interval(), 0);
    EXPECT_EQ(db.getModbusMaxCurrentLimit(), std::optional<double>(16.0));
    ASSERT_TRUE(registered(*fakes, brannock::peers::fieldBridgeService, true));
    ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("[cModbusReader] Initial Modbus max current limit: 16")) == 2; }));
    EXPECT_FALSE(watchdog->isActive());

    // Away for good: the time-out runs out and the fail-safe is in force.
    ASSERT_TRUE(registered(*fakes, brannock::peers::fieldBridgeService, false));
    ASSERT_TRUE(waitFor([&] { return log.count(away) == 2; }));
    EXPECT_EQ(db.getModbusMaxCurrentLimit(), std::optional<double>(16.0));
    watchdog->fire();
    ASSERT_TRUE(waitFor([&] { return db.getModbusMaxCurrentLimit() == std::optional<double>(6.0); }));

    // Back with the limit held from before its restart: no request since, so the fail-safe
    // holds; the server's lower limits still count.
    fakes->storeProperty(FieldBridge, "modbusMaxCurrentLimitHeld", true);
    ASSERT_TRUE(registered(*fakes, brannock::peers::fieldBridgeService, true));
    ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("[cModbusReader] Initial Modbus max current limit: 16")) == 3; }));
    EXPECT_EQ(db.getModbusMaxCurrentLimit(), std::optional<double>(6.0));
    fakes->emitSignal(FieldBridge, "sigModbusMaxCurrentLimitChanged", {0.0});
    ASSERT_TRUE(waitFor([&] { return db.getModbusMaxCurrentLimit() == std::optional<double>(0.0); }));
    fakes->emitSignal(FieldBridge, "sigModbusMaxCurrentLimitChanged", {16.0});
    ASSERT_TRUE(waitFor([&] { return db.getModbusMaxCurrentLimit() == std::optional<double>(6.0); }));

    // A master heard again through the server: its limit is in force.
    fakes->emitSignal(FieldBridge, "sigModbusWatchdogChanged", {30000u, 6.0, true, QVariant::fromValue(last + 5000)});
    ASSERT_TRUE(waitFor([&] { return db.getModbusMaxCurrentLimit() == std::optional<double>(16.0); }));
    EXPECT_TRUE(log.contains("[cModbusReader] The Modbus server's own limit is in force again"));

    // Its watchdog switched off: a server away keeps its limit.
    fakes->emitSignal(FieldBridge, "sigModbusWatchdogChanged", {0u, 6.0, false, QVariant::fromValue(last + 5000)});
    ASSERT_TRUE(waitFor([&] { return log.contains("[cModbusReader] Modbus watchdog time-out: 0 ms"); }));
    ASSERT_TRUE(registered(*fakes, brannock::peers::fieldBridgeService, false));
    ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("[cModbusReader] Modbus Service was stopped during runtime")) == 3; }));
    EXPECT_FALSE(watchdog->isActive());
    EXPECT_EQ(log.count(away), 2);
    EXPECT_EQ(db.getModbusMaxCurrentLimit(), std::optional<double>(16.0));
}

// A reader started again (the SECC restarted) while the server is away takes up its own copy
// of what the server told: the fail-safe whose time-out ran out is in the store before the
// reader runs, a limit still guarded holds until its time-out from the server's last request.
TEST_F(Readers, ARestartedReaderTakesUpTheWatchdogWhileTheServerIsAway)
{
    const std::int64_t now = modbuswatchdog::bootClockMs();
    const struct
    {
        std::int64_t lastRequest;
        double before; // in the store from the reader's construction
        bool counting; // its own watchdog runs until the fail-safe
    } cases[] = {{now - 60000, 6.0, false}, {now, 16.0, true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(keep(modbuswatchdog::text({3000, 60, 160, c.lastRequest})));
        cDatabase store;
        auto* reader = new cModbusReader(store);
        EXPECT_EQ(store.getModbusMaxCurrentLimit(), std::optional<double>(c.before));
        ManualTimer* watchdog = nullptr;
        for (const QPointer<ManualTimer>& timer : ManualTimerFactory::installed().timers)
            if (timer && timer->objectName() == QLatin1String("ModbusWatchdogTimer") && timer->parent() == reader)
                watchdog = timer;
        ASSERT_NE(watchdog, nullptr);
        QThread thread;
        reader->moveToThread(&thread);
        thread.start();
        reader->startProcessing(&bus);
        ASSERT_TRUE(waitFor([&] { return log.contains("[cModbusReader] cModbusReader dbus is not registered!!!"); }));
        if (c.counting) {
            ASSERT_TRUE(waitFor([&] { return watchdog->isActive(); }));
            EXPECT_LE(watchdog->interval(), 3000);
            EXPECT_EQ(store.getModbusMaxCurrentLimit(), std::optional<double>(16.0));
            watchdog->fire();
        }
        ASSERT_TRUE(waitFor([&] { return store.getModbusMaxCurrentLimit() == std::optional<double>(6.0); }));
        thread.quit();
        thread.wait();
        delete reader;
        log.clear();
    }
}

// A restarted SECC whose copy is spoiled, the server away: the worst case the copy can hide is
// in the store from the reader's construction, said once with the file and what was wrong. A
// server back without its own file (no watchdog, no request) leaves it; a request of the
// master after it ends it.
TEST_F(Readers, ASpoiledCopyGivesTheFailSafeAtOnce)
{
    const std::int64_t now = modbuswatchdog::bootClockMs();
    const auto moment = [](std::int64_t at) {
        return QString::fromStdString(modbuswatchdog::text({3000, 60, 160, at})).section(QLatin1Char(' '), 3);
    };
    const struct
    {
        const char* name;
        QString text;
        const char* fault;
        double failSafe;
    } cases[] = {
        {"empty", QString(), "it is empty", 0.0},
        {"cut short", QStringLiteral("timeout=3000 failSafe=60 lim"), "it is cut short (28 bytes, no end of line)", 0.0},
        {"garbage", QStringLiteral("{\"limit\": 32}\n"), "it holds no record (14 bytes)", 0.0},
        {"moment an hour ahead", QStringLiteral("timeout=3000 failSafe=60 limit=160 ") + moment(now + 3600000),
         "its last request lies ", 6.0},
        {"moment INT64_MAX", QStringLiteral("timeout=65535 failSafe=60 limit=160 last=9223372036854775807\n"), "its last request lies ",
         6.0},
        {"time-out 0 with a fail-safe", QStringLiteral("timeout=0 failSafe=60 limit=160 ") + moment(now - 500),
         "its limit of 16 A lies above the 6 A it holds without a watchdog", 6.0},
        {"time-out 0 and fail-safe 0 under a limit of 32 A", QStringLiteral("timeout=0 failSafe=0 limit=320 ") + moment(now - 500),
         "its limit of 32 A lies above the 0 A it holds without a watchdog", 0.0},
        {"limit above the maximum", QStringLiteral("timeout=3000 failSafe=60 limit=3200 ") + moment(now - 500),
         "its limit of 320 A lies above the station's maximum of 80 A", 0.0},
    };
    const QString file = station::qpath(QString::fromLatin1(cModbusReader::kKeptFile));
    for (const auto& c : cases) {
        fakes->storeProperty(FieldBridge, "modbusMaxCurrentLimit", 32.0);
        fakes->storeProperty(FieldBridge, "modbusWatchdogTimeout", 0u);
        fakes->storeProperty(FieldBridge, "modbusFailSafeMaxCurrent", 0.0);
        fakes->storeProperty(FieldBridge, "modbusWatchdogLastRequest", QVariant::fromValue(qulonglong(0)));
        ASSERT_TRUE(keep(c.text)) << c.name;
        {
            cDatabase store;
            Running<cModbusReader> modbus(store, bus);
            EXPECT_EQ(store.getModbusMaxCurrentLimit(), std::optional<double>(c.failSafe)) << c.name;
            ASSERT_TRUE(waitFor([&] { return log.contains("[cModbusReader] cModbusReader dbus is not registered!!!"); })) << c.name;
            // Said once, from the reader's thread.
            const QString line = QStringLiteral("[cModbusReader] Kept Modbus limit spoiled, fail-safe current of %1 A in force: %2 %3")
                                     .arg(c.failSafe)
                                     .arg(file, QLatin1String(c.fault));
            EXPECT_TRUE(waitFor([&] { return log.contains(line); })) << c.name << ": " << line.toStdString();
            EXPECT_EQ(log.count(QStringLiteral("Kept Modbus limit spoiled")), 1) << c.name;
            EXPECT_EQ(store.getModbusMaxCurrentLimit(), std::optional<double>(c.failSafe)) << c.name;
            // The server back, started without a file of its own: no watchdog, its system limit.
            ASSERT_TRUE(registered(*fakes, brannock::peers::fieldBridgeService, true));
            ASSERT_TRUE(waitFor([&] { return log.contains("[cModbusReader] Initial Modbus max current limit: 32"); })) << c.name;
            EXPECT_EQ(store.getModbusMaxCurrentLimit(), std::optional<double>(c.failSafe)) << c.name;
            // The master switches the watchdog off: the fail-safe stays.
            fakes->emitSignal(FieldBridge, "sigModbusWatchdogChanged", {0u, 0.0, false, QVariant::fromValue(qulonglong(now + 1))});
            ASSERT_TRUE(waitFor([&] { return log.contains("[cModbusReader] Modbus watchdog switched off: the fail-safe current stays"); }))
                << c.name;
            EXPECT_EQ(store.getModbusMaxCurrentLimit(), std::optional<double>(c.failSafe)) << c.name;
            // The master heard again through the server's watchdog: its limit.
            fakes->emitSignal(FieldBridge, "sigModbusWatchdogChanged", {3000u, 6.0, false, QVariant::fromValue(qulonglong(now + 2))});
            EXPECT_TRUE(waitFor([&] { return store.getModbusMaxCurrentLimit() == std::optional<double>(32.0); })) << c.name;
        }
        ASSERT_TRUE(registered(*fakes, brannock::peers::fieldBridgeService, false));
        // The copy reads back whole: a next start says nothing of it.
        log.clear();
        {
            cDatabase next;
            Running<cModbusReader> again(next, bus);
            ASSERT_TRUE(waitFor([&] { return log.contains("[cModbusReader] Modbus limit kept before the restart: "); })) << c.name;
            EXPECT_FALSE(log.contains("Kept Modbus limit spoiled")) << c.name;
        }
        log.clear();
    }
    // No copy is no record: nothing in the store, nothing to say.
    QFile::remove(file);
    cDatabase store;
    Running<cModbusReader> modbus(store, bus);
    ASSERT_TRUE(waitFor([&] { return log.contains("[cModbusReader] cModbusReader dbus is not registered!!!"); }));
    EXPECT_FALSE(store.getModbusMaxCurrentLimit());
    EXPECT_FALSE(log.contains("Kept Modbus limit"));
    EXPECT_FALSE(log.contains("Modbus limit kept"));
}

TEST_F(Readers, FailedModbusReadLeavesTheLimitAbsent)
{
    fakes->failPropertyRead(FieldBridge, "modbusMaxCurrentLimit", "org.freedesktop.DBus.Error.Failed", "down");
    Running<cModbusReader> modbus(db, bus);
    // The server comes once the reader has looked for it and watches.
    ASSERT_TRUE(waitFor([&] { return log.contains("[cModbusReader] cModbusReader dbus is not registered!!!"); }));
    ASSERT_TRUE(registered(*fakes, brannock::peers::fieldBridgeService, true));
    ASSERT_TRUE(waitFor([&] { return log.contains("[cModbusReader] Could not read the Modbus max current limit"); }));
    EXPECT_FALSE(db.getModbusMaxCurrentLimit().has_value());
    fakes->failPropertyRead(FieldBridge, "modbusMaxCurrentLimit", QString());
    fakes->emitSignal(FieldBridge, "sigModbusMaxCurrentLimitChanged", {10.0});
    ASSERT_TRUE(waitFor([&] { return db.getModbusMaxCurrentLimit() == std::optional<double>(10.0); }));
}

} // namespace
