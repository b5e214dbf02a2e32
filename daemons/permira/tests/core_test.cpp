// The authorization core with the free, direct and Modbus modules and scripted stand-ins for
// the others, over an in-memory persistency and a recording bus.

#include "CChargeAuthCore.h"
#include "CDirectAuthChargeModule.h"
#include "CFreeChargeModule.h"
#include "CModbusChargeModule.h"
#include "Fakes.h"

#include "stationtest/LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace chargeAuth;
using namespace chargeAuth::authModule;
using chargeAuth::core::CChargeAuthCore;

namespace {

// A module whose result a test sets directly.
class ScriptedModule : public CChargeAuthModule
{
public:
    explicit ScriptedModule(PermiraModules type)
        : CChargeAuthModule(type)
    {
    }
    PermiraState AuthState() override { return m_authState; }
    int AuthCause() override { return m_cause; }
    QString AuthToken() override { return m_token; }
    void initialize(QDBusConnection*) override { m_initialized = true; }
    bool isInitialized() override { return m_initialized; }
    // Changes the result silently, without a signal. A test has to follow it with onNewAuthState
    // or checkAuthorization for the core to take notice.
    void set(PermiraState state, int cause = 0, const QString& token = QString())
    {
        m_authState = state;
        m_cause = cause;
        m_token = token;
    }
};

struct CoreFixture : ::testing::Test
{
    MemoryVault vault;
    RecordingCoreBus bus;
    CFreeChargeModule freeCharge;
    ScriptedModule ocpp{OCPPChargeModule};
    ScriptedModule nfc{NFCChargeModule};
    ScriptedModule pnc{PnCModule};
    CDirectAuthChargeModule direct;
    CModbusChargeModule modbus;
    // The core is built from the bus, the vault and the modules, so it is declared after them:
    // members are constructed in this order and destroyed in reverse, and the core never outlives
    // what it was given.
    CChargeAuthCore core{bus, vault, &freeCharge, &ocpp, &nfc, &pnc, &direct, &modbus};
    // Every published change, in order: "authorized:1", "info:{...}", "stopped", "unplugged:0".
    QStringList events;

    CoreFixture()
    {
        // Before this call the free-charge module reports cause 0; the records expected below
        // carry its cause 1.
        freeCharge.initialize(nullptr);
        // These recorders are connected before the modules. Direct connections run in the order
        // they were made, so an event is noted before a module's reaction to it can cause further
        // ones.
        QObject::connect(&core, &CChargeAuthCore::isAuthorizedChanged,
                         [this](bool v) { events << QStringLiteral("authorized:%1").arg(int(v)); });
        QObject::connect(&core, &CChargeAuthCore::authInfoChanged, [this](const QString& v) { events << "info:" + v; });
        QObject::connect(&core, &CChargeAuthCore::sigChargingStopped, [this] { events << QStringLiteral("stopped"); });
        QObject::connect(&core, &CChargeAuthCore::sigIsCarUnplugged,
                         [this](bool v) { events << QStringLiteral("unplugged:%1").arg(int(v)); });
        // The free-charge module is left out here, so it hears neither the start nor the stop of
        // charging.
        for (CChargeAuthModule* m : std::initializer_list<CChargeAuthModule*>{&ocpp, &nfc, &pnc, &direct, &modbus}) {
            QObject::connect(&core, &CChargeAuthCore::sigChargingAuthAndStarted, m, &CChargeAuthModule::onChargingAuthAndStarted);
            QObject::connect(&core, &CChargeAuthCore::sigChargingStopped, m, &CChargeAuthModule::onChargingStopped);
        }
        QObject::connect(&core, &CChargeAuthCore::sigIsCarUnplugged, &direct, &CDirectAuthChargeModule::onIsCarUnplugged);
        QObject::connect(&core, &CChargeAuthCore::sigIsCarUnplugged, &modbus, &CModbusChargeModule::onIsCarUnplugged);
        // The direct and Modbus modules report to the core by themselves. The scripted ones have
        // no such connection, and a test passes their reports on by hand.
        QObject::connect(&direct, &CDirectAuthChargeModule::sigAuthStateChanged, &core, &CChargeAuthCore::onNewAuthState);
        QObject::connect(&modbus, &CModbusChargeModule::sigAuthStateChanged, &core, &CChargeAuthCore::onNewAuthState);
    }

    void store(bool freeCharging, bool calibrationLaw = false)
    {
        // Inserted as int because the vault returns a value just in its stored type. Going
        // straight to the map also keeps these entries out of vault.writes, which then lists what
        // the core wrote.
        vault.values.insert(QStringLiteral("freeChargeEnabled"), int(freeCharging));
        vault.values.insert(QStringLiteral("calibrationLawConfigEnabled"), int(calibrationLaw));
    }
    // Registration, then the system controller's first OCPP reading.
    void start(bool ocppEnabled = false)
    {
        // Without a store() beforehand the vault is empty, and the core comes up with free
        // charging enabled.
        core.onReloadParameters();
        core.onInitIsOCPPEnabled(ocppEnabled);
    }
    QStringList loaded() const
    {
        QStringList names;
        for (auto* module : core.loadedModules())
            names << module->moduleName();
        return names;
    }
};

// The entry left by a cancellation: cause 0 and no token. The keys are in alphabetical order, as
// QJsonObject writes them, so comparing the text is reliable.
const QString kNoAuth = QStringLiteral("info:{\"Cause\":0,\"PicUri\":\"\",\"Token\":\"\"}");

} // namespace

TEST(ModuleBase, TextsEqualityAndReset)
{
    // One number is fed to both text functions. Modules cover 0 to 5 and states 0 to 2, so row 3
    // pairs a known module with the fallback state text, while 6 and -1 lie just outside both
    // ranges.
    const struct { int value; const char* module; const char* state; } table[] = {
        {0, "FreeChargeModule", "DontKnow"},      {1, "DirectAuthChargeModule", "Authorized"},
        {2, "NFCChargeModule", "NotAuthorized"},  {3, "PnCModule", "Unknown state - it should never happen!"},
        {4, "OCPPChargeModule", "Unknown state - it should never happen!"},
        {5, "ModbusChargeModule", "Unknown state - it should never happen!"},
        {6, "Unknown module - it should never happen!", "Unknown state - it should never happen!"},
        {-1, "Unknown module - it should never happen!", "Unknown state - it should never happen!"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(moduleText(row.value), QString::fromLatin1(row.module)) << row.value;
        EXPECT_EQ(authStateText(row.value), QString::fromLatin1(row.state)) << row.value;
    }
    // Equality goes by module type and not by object: a and b are separate instances and still
    // equal.
    ScriptedModule a(PnCModule), b(PnCModule), c(NFCChargeModule);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c);

    CDirectAuthChargeModule direct;
    // No core is connected here, so the test supplies what the module needs before it accepts an
    // allow: a plugged car and being active. The announcement further down is likewise made by
    // hand.
    direct.onIsCarUnplugged(false);
    direct.setActive(true);
    direct.methAllowChargingFromDirectAuth(true);
    direct.onChargingAuthAndStarted(QStringLiteral("DirectAuthChargeModule"));
    ASSERT_EQ(direct.AuthState(), Authorized);
    ASSERT_EQ(direct.AuthCause(), 6);
    direct.onChargingStopped();
    EXPECT_EQ(direct.AuthState(), DontKnow);
    EXPECT_EQ(direct.AuthCause(), 0);
    EXPECT_FALSE(direct.chargingStarted());
    EXPECT_TRUE(direct.authorizingModule().isEmpty());
}

TEST(ModuleBase, FreeModuleAuthorizesBeforeInitializeWithCauseZeroAndWarnsPerTokenQuery)
{
    CFreeChargeModule module;
    EXPECT_EQ(module.AuthState(), Authorized);
    EXPECT_EQ(module.AuthCause(), 0);
    module.initialize(nullptr);
    EXPECT_EQ(module.AuthCause(), 1);
    stationtest::LogCapture log;
    EXPECT_TRUE(module.AuthToken().isEmpty());
    // Asked twice to show that the warning comes with each query and not just the first, hence the
    // count of 2.
    EXPECT_TRUE(module.AuthToken().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("[CChargeAuthModule] AuthToken not overriden - returning default value")), 2);
}

TEST_F(CoreFixture, LoadsModulesByTheSettingsInTheirOrder)
{
    // OCPP decides first, whatever the other two settings say. Without it the calibration law
    // leaves nothing loaded, free charging loads its module alone, and with all three off the four
    // remaining modules load in this order.
    const struct { bool ocpp; bool calibrationLaw; bool freeCharging; QStringList expected; } table[] = {
        {true, true, false, {"OCPPChargeModule"}},
        {true, false, true, {"OCPPChargeModule"}},
        {false, true, false, {}},
        {false, false, true, {"FreeChargeModule"}},
        {false, false, false, {"NFCChargeModule", "PnCModule", "DirectAuthChargeModule", "ModbusChargeModule"}},
    };
    // The rows run on the same core, so each one also checks that modules of the row before are
    // unloaded and inactive again.
    for (const auto& row : table) {
        store(row.freeCharging, row.calibrationLaw);
        core.onReloadParameters();
        core.onInitIsOCPPEnabled(row.ocpp);
        EXPECT_EQ(loaded(), row.expected) << row.ocpp << row.calibrationLaw << row.freeCharging;
        for (IChargeAuthModule* m : std::initializer_list<IChargeAuthModule*>{&freeCharge, &ocpp, &nfc, &pnc, &direct, &modbus})
            EXPECT_EQ(m->isActive(), row.expected.contains(m->moduleName())) << qPrintable(m->moduleName());
    }
}

TEST_F(CoreFixture, ReadingTheSettingsKeepsAStoredCalibrationLawConfiguration)
{
    // Free charging written on while the calibration-law configuration was on (the property
    // write allows it): the read applies both as stored, and the calibration law wins.
    store(true, true);
    // Starts from two settings that exclude each other, both stored as 1. The core writes the
    // losing one back, so the vault ends with calibration law 1 and free charging 0.
    start(true);
    EXPECT_TRUE(core.isCalibrationLawConfigEnabled());
    EXPECT_FALSE(core.isFreeChargingEnabled());
    EXPECT_EQ(vault.values.value(QStringLiteral("calibrationLawConfigEnabled")), QVariant(1));
    EXPECT_EQ(vault.values.value(QStringLiteral("freeChargeEnabled")), QVariant(0));
}

TEST_F(CoreFixture, NothingIsReadStoredOrLoadedBeforeTheRegistration)
{
    store(false);
    // The OCPP reading arrives before the registration here, the reverse of start(). The core
    // begins to watch and publishes itself, but touches neither the settings nor the modules.
    core.onInitIsOCPPEnabled(false);
    EXPECT_TRUE(core.isStarted());
    EXPECT_EQ(bus.watchCalls, 1);
    EXPECT_EQ(bus.publishCalls, 1);
    EXPECT_TRUE(loaded().isEmpty());
    EXPECT_TRUE(vault.writes.isEmpty());
    // A car plugged in at this stage gets no authorization, since no module is loaded that could
    // grant it.
    core.onChargingStateChanged(1);
    EXPECT_FALSE(core.isAuthorized());

    // The registration makes up for what was held back: the stored 0 for free charging is read,
    // and the four modules of that setting load.
    core.onReloadParameters();
    EXPECT_EQ(loaded().size(), 4);
    EXPECT_EQ(vault.values.value(QStringLiteral("freeChargeEnabled")).toInt(), 0);
}

TEST_F(CoreFixture, EmptyStoreEnablesFreeChargingAndStoresBothSettingsWithTheirSurviveFlags)
{
    // The spies are attached before start(), because the signals of interest are sent during it.
    QSignalSpy freeChanged(&core, &CChargeAuthCore::isFreeChargingEnabledChanged);
    QSignalSpy calibrationChanged(&core, &CChargeAuthCore::sigCalibrationLawConfigChanged);
    stationtest::LogCapture log;
    start();
    EXPECT_TRUE(core.isFreeChargingEnabled());
    EXPECT_FALSE(core.isCalibrationLawConfigEnabled());
    ASSERT_GE(freeChanged.count(), 1);
    EXPECT_TRUE(freeChanged.first().first().toBool());
    // Read at the registration and again at the start-up: the calibration-law signal each time.
    EXPECT_EQ(calibrationChanged.count(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("default value 'true' will be used and storing to persistency will be skipped")));
    EXPECT_EQ(vault.values.value(QStringLiteral("freeChargeEnabled")), QVariant(1));
    EXPECT_EQ(vault.values.value(QStringLiteral("calibrationLawConfigEnabled")), QVariant(0));
    // The two settings are stored with opposite flags; the vault keeps the flag per key, so
    // swapping them would show here.
    EXPECT_EQ(vault.survive.value(QStringLiteral("freeChargeEnabled")), PersClient::SurviveFlagCleared);
    EXPECT_EQ(vault.survive.value(QStringLiteral("calibrationLawConfigEnabled")), PersClient::SurviveFlagSet);
    EXPECT_EQ(vault.writes.first(), QStringLiteral("freeChargeEnabled"));
}

TEST_F(CoreFixture, FreeChargingAuthorizesAtPlugInAndUnplugCancels)
{
    start();
    core.onChargingStateChanged(1);
    EXPECT_TRUE(core.isAuthorized());
    EXPECT_EQ(core.authInfo(), QStringLiteral("{\"Cause\":1,\"PicUri\":\"\",\"Token\":\"\"}"));
    EXPECT_EQ(core.currentAuthorizationModule(), QStringLiteral("FreeChargeModule"));
    // Dropped so that the next comparison covers the unplugging alone. Its order is fixed: first
    // the unplugged car, then the withdrawn flag, the stop and last the emptied record.
    events.clear();
    core.onChargingStateChanged(0);
    EXPECT_EQ(events, (QStringList{"unplugged:1", "authorized:0", "stopped", kNoAuth}));
    EXPECT_TRUE(bus.leds.empty()) << "free charging sends no LED events";
}

TEST_F(CoreFixture, RepeatedDecisionRepublishesTheRecordButNotTheFlag)
{
    start();
    // State 3 counts as a plugged car just as state 1 does, and free charging authorizes on it.
    core.onChargingStateChanged(3);
    events.clear();
    // Deciding again with the same result sends the record once more but neither the flag nor a
    // stop, so listeners of isAuthorizedChanged hear real changes.
    core.checkAuthorization();
    EXPECT_EQ(events, QStringList{"info:{\"Cause\":1,\"PicUri\":\"\",\"Token\":\"\"}"});
    core.onChargingStateChanged(4);
    core.onChargingStateChanged(2);
    EXPECT_TRUE(core.isAuthorized()) << "other charge states are only logged";
}

TEST_F(CoreFixture, ModuleReportsFollowTheTable)
{
    store(false);
    start();
    // NFC authorized while unplugged: kept for the plug-in.
    nfc.set(Authorized, 2, QStringLiteral("04AABB"));
    // The report arrives with no car plugged in, so it grants nothing yet. The module keeps its
    // state, and the plug-in that follows finds it.
    core.onNewAuthState(NFCChargeModule, Authorized);
    EXPECT_FALSE(core.isAuthorized());
    core.onChargingStateChanged(1);
    EXPECT_TRUE(core.isAuthorized());
    EXPECT_TRUE(core.isAuthorizedManually());
    EXPECT_EQ(core.authInfo(), QStringLiteral("{\"Cause\":2,\"PicUri\":\"\",\"Token\":\"04AABB\"}"));
    // Set through the fixture's connection of sigChargingAuthAndStarted, which tells the modules
    // that charging was granted.
    EXPECT_TRUE(nfc.chargingStarted());

    // Any other module's DontKnow or NotAuthorized ends it, whoever holds it.
    events.clear();
    // The PnC module ends an authorization that NFC holds. The car stays plugged, so the events
    // are those of an unplugging without the leading "unplugged" entry.
    core.onNewAuthState(PnCModule, NotAuthorized);
    EXPECT_EQ(events, (QStringList{"authorized:0", "stopped", kNoAuth}));
    EXPECT_FALSE(core.isAuthorizedManually());
    EXPECT_EQ(nfc.AuthState(), DontKnow) << "the cancellation resets the modules";

    events.clear();
    core.onNewAuthState(FreeChargeModule, NotAuthorized);
    core.onNewAuthState(PnCModule, DontKnow);
    EXPECT_TRUE(events.isEmpty()) << "free-charge reports and cancellations while not authorized change nothing";

    stationtest::LogCapture log;
    // 9 is beyond the known module types 0 to 5; such a report ends in a log line.
    core.onNewAuthState(PermiraModules(9), Authorized);
    EXPECT_TRUE(log.contains(QStringLiteral("[CChargeAuthCore] Unknown module - it should never happen!")));
}

TEST_F(CoreFixture, ChargeLockStopsAndRefuses)
{
    start();
    events.clear();
    // Nothing is authorized yet, so the lock sends just the stop, with no flag change and no
    // emptied record.
    core.onIsChargeLockEnabledChanged(true);
    EXPECT_EQ(events, QStringList{"stopped"});
    events.clear();
    // The plug-in is still noted under the lock, but the decision is a refusal that sends another
    // stop although free charging is loaded.
    core.onChargingStateChanged(1);
    EXPECT_EQ(events, (QStringList{"unplugged:0", "stopped"}));
    EXPECT_FALSE(core.isAuthorized());
    core.onIsChargeLockEnabledChanged(false);
    // With the lock lifted, the car noted during it is enough for a decision; no new plug-in is
    // needed.
    EXPECT_TRUE(core.checkAuthorization());
    events.clear();
    // This time an authorization is running, so the lock brings the full cancellation and not the
    // lone stop seen before.
    core.onIsChargeLockEnabledChanged(true);
    EXPECT_EQ(events, (QStringList{"authorized:0", "stopped", kNoAuth}));
}

TEST_F(CoreFixture, LedEventsAtPlugInUnplugAndForOtherWinners)
{
    store(false);
    start();
    // The scripted NFC module is active but grants nothing, which is the situation that makes the
    // core send event 7 at the plug-in.
    nfc.setActive(true);
    core.onChargingStateChanged(1);
    EXPECT_EQ(bus.leds, std::vector<uint>{7}) << "the NFC module waits for a card";
    direct.methAllowChargingFromDirectAuth(true);
    EXPECT_TRUE(core.isAuthorized());
    EXPECT_EQ(core.authInfo(), QStringLiteral("{\"Cause\":6,\"PicUri\":\"\",\"Token\":\"\"}"));
    // Event 26 follows when direct authorization wins, and once more at the unplugging, so the
    // list grows to 7, 26, 26.
    EXPECT_EQ(bus.leds, (std::vector<uint>{7, 26}));
    core.onChargingStateChanged(0);
    EXPECT_EQ(bus.leds, (std::vector<uint>{7, 26, 26}));

    // Emptied first, so the final check covers just the plug-in and unplugging made with OCPP on.
    bus.leds.clear();
    core.onIsOCPPEnabledChanged(true);
    core.onChargingStateChanged(1);
    core.onChargingStateChanged(0);
    EXPECT_TRUE(bus.leds.empty()) << "with OCPP on the core sends no LED events";
}

TEST_F(CoreFixture, CalibrationLawConfigurationNeedsDeviceAndOcpp)
{
    store(true);
    start(true);
    stationtest::LogCapture log;
    // OCPP is on at this point, so the missing device is the one reason for the refusal. The next
    // step turns this round: the device is detected but OCPP is off.
    EXPECT_FALSE(core.methEnableCalibrationLawConfig());
    EXPECT_TRUE(log.contains(QStringLiteral("[CChargeAuthCore] Device is not a L-variant - calibration law config state cannot be changed!")));
    core.onEichrechtDeviceDetected();
    core.onIsOCPPEnabledChanged(false);
    EXPECT_FALSE(core.methEnableCalibrationLawConfig());
    EXPECT_TRUE(log.contains(QStringLiteral("[CChargeAuthCore] OCPP not enabled - calibration law config could not be enabled!")));
    core.onIsOCPPEnabledChanged(true);
    EXPECT_FALSE(core.isFreeChargingEnabled()) << "switching OCPP on clears free charging";
    EXPECT_EQ(vault.values.value(QStringLiteral("freeChargeEnabled")), QVariant(0));
    EXPECT_TRUE(core.methEnableCalibrationLawConfig());
    // Enabling what is already enabled reports false and leaves the setting alone; the second
    // disable at the end of the test behaves the same way.
    EXPECT_FALSE(core.methEnableCalibrationLawConfig());
    EXPECT_TRUE(log.contains(QStringLiteral("[CChargeAuthCore] Calibration law config already enabled!")));
    EXPECT_EQ(vault.values.value(QStringLiteral("calibrationLawConfigEnabled")), QVariant(1));

    // The method refuses free charging now; the property write does not.
    core.methSetIsFreeChargingEnabled(true);
    EXPECT_FALSE(core.isFreeChargingEnabled());
    // Written through Qt's property system by name, which reaches the setter and bypasses the
    // method's refusal. The value is also stored, so the vault holds 1 for both settings
    // afterwards.
    EXPECT_TRUE(core.setProperty("isFreeChargingEnabled", true));
    EXPECT_TRUE(core.isFreeChargingEnabled());
    EXPECT_EQ(vault.values.value(QStringLiteral("freeChargeEnabled")), QVariant(1));

    EXPECT_TRUE(core.methDisableCalibrationLawConfig());
    EXPECT_FALSE(core.methDisableCalibrationLawConfig());
}

TEST_F(CoreFixture, DisablingFreeChargingKeepsTheRunningAuthorization)
{
    start();
    core.onChargingStateChanged(1);
    // Turning free charging off loads the other four modules at once. The car keeps its
    // authorization, but no module is named as its holder any more.
    core.methSetIsFreeChargingEnabled(false);
    EXPECT_TRUE(core.isAuthorized());
    EXPECT_TRUE(core.currentAuthorizationModule().isEmpty());
    EXPECT_EQ(loaded().size(), 4);
}

TEST_F(CoreFixture, SccStartDecidesOnlyForAPluggedCar)
{
    start();
    // Called before the log capture begins, so the line checked below can come just from the
    // unreadable state.
    core.onSccStarted(0);
    stationtest::LogCapture log;
    core.onSccStarted(std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[CChargeAuthCore] Initial charging state read from brannock: Unplugged")))
        << "an unreadable state is logged as 0";
    EXPECT_FALSE(core.isAuthorized()) << "free charging publishes no authorization for an empty socket";
    // The same call with a plugged state decides at once, without a separate charge-state change.
    core.onSccStarted(1);
    EXPECT_TRUE(core.isAuthorized());
}

TEST_F(CoreFixture, InitialChargeStateOnlyNotesAPluggedCar)
{
    start();
    events.clear();
    core.onInitialChargeState(0);
    EXPECT_TRUE(events.isEmpty());
    // Unlike onSccStarted, this notes the car without deciding. The closing checkAuthorization
    // succeeds on that note alone.
    core.onInitialChargeState(3);
    EXPECT_EQ(events, QStringList{"unplugged:0"});
    EXPECT_FALSE(core.isAuthorized()) << "the decision follows separately";
    EXPECT_TRUE(core.checkAuthorization());
}

TEST_F(CoreFixture, DirectModuleRefusesUntilItMayAndThenAllowsAndDenies)
{
    store(false);
    stationtest::LogCapture log;
    // The core has not yet told the module whether a car is there, so an allow is refused as too
    // early and not as a missing car.
    direct.methAllowChargingFromDirectAuth(true);
    EXPECT_TRUE(log.contains(QStringLiteral("IsCarUnplugged invalid yet - waiting for info from core. Try again later.")));
    start();
    // Reports the empty socket explicitly, which moves the module from not knowing to knowing that
    // no car is plugged in.
    core.onChargingStateChanged(0);
    direct.methAllowChargingFromDirectAuth(true);
    EXPECT_TRUE(log.contains(QStringLiteral("Direct Authorization not possible since there is no car plugged in.")));
    core.onChargingStateChanged(1);
    // Switched off by hand after the plug-in, so the inactive module is now the reason for the
    // refusal.
    direct.setActive(false);
    direct.methAllowChargingFromDirectAuth(true);
    EXPECT_TRUE(log.contains(QStringLiteral("Direct Authorization module is not active. No need to proceed further!")));
    EXPECT_FALSE(core.isAuthorized());

    direct.setActive(true);
    // A deny needs an authorization to withdraw; with none given it is logged and changes nothing.
    direct.methAllowChargingFromDirectAuth(false);
    EXPECT_TRUE(log.contains(QStringLiteral("or we do not have authorization yet")));
    direct.methAllowChargingFromDirectAuth(true);
    EXPECT_TRUE(core.isAuthorized());
    events.clear();
    // Now the module holds the authorization, so the same call cancels it, and the module falls
    // back to DontKnow.
    direct.methAllowChargingFromDirectAuth(false);
    EXPECT_EQ(events, (QStringList{"authorized:0", "stopped", kNoAuth}));
    EXPECT_EQ(direct.AuthState(), DontKnow);

    // Another module's announced authorization blocks an allow.
    nfc.set(Authorized, 2, QStringLiteral("card"));
    // The scripted NFC state has sent no signal, so this decision is what grants it and announces
    // NFC as the holder. The direct module learns of it from that announcement and refuses the
    // allow that follows.
    core.checkAuthorization();
    direct.methAllowChargingFromDirectAuth(true);
    EXPECT_TRUE(log.contains(QStringLiteral("Charge authorization has already been provided by NFCChargeModule - authorization via Direct Authorization not possible")));
    EXPECT_EQ(direct.AuthState(), DontKnow);
}

TEST_F(CoreFixture, ModbusLimitReachesTheThresholdAndLatchesUntilThePlugIn)
{
    store(false);
    start();
    // Field bridge on and car plugged in come first, so that from here the limit alone decides.
    modbus.onSigFieldBridgeStatus(true);
    core.onChargingStateChanged(1);
    stationtest::LogCapture log;
    modbus.onSigModbusMaxCurrentLimit(5.9);
    EXPECT_TRUE(log.contains(QStringLiteral("[CModbusChargeModule] Max current limit 5.9 A below the 6 A threshold - Modbus authorization not possible")))
        << qPrintable(log.dump());
    EXPECT_FALSE(core.isAuthorized());
    // The threshold itself is enough: 5.9 A was refused, exactly 6.0 A authorizes.
    modbus.onSigModbusMaxCurrentLimit(6.0);
    EXPECT_TRUE(core.isAuthorized());
    EXPECT_EQ(core.authInfo(), QStringLiteral("{\"Cause\":7,\"PicUri\":\"\",\"Token\":\"\"}"));
    // Neither a limit of 0 nor switching the field bridge off takes the authorization back; it
    // stays until the car is unplugged.
    modbus.onSigModbusMaxCurrentLimit(0.0);
    modbus.onSigFieldBridgeStatus(false);
    EXPECT_TRUE(core.isAuthorized()) << "the module never withdraws";
    EXPECT_EQ(modbus.AuthState(), Authorized);

    // 16 A while unplugged counts again at the next plug-in.
    core.onChargingStateChanged(0);
    modbus.onSigFieldBridgeStatus(true);
    // The limit is remembered but grants nothing to an empty socket; the plug-in two steps on
    // makes it count.
    modbus.onSigModbusMaxCurrentLimit(16.0);
    EXPECT_FALSE(core.isAuthorized());
    core.onChargingStateChanged(1);
    EXPECT_TRUE(core.isAuthorized());

    // Switched off while unplugged: the limit is forgotten.
    core.onChargingStateChanged(0);
    // Off and on again, with no new limit sent afterwards. The 16 A from before would have
    // authorized this plug-in had it been kept.
    modbus.onSigFieldBridgeStatus(false);
    modbus.onSigFieldBridgeStatus(true);
    core.onChargingStateChanged(1);
    EXPECT_FALSE(core.isAuthorized());
    // NaN does not reach the threshold in any comparison, so a limit that is no number must not
    // authorize, even with the bridge on and a car plugged in.
    modbus.onSigModbusMaxCurrentLimit(qQNaN());
    EXPECT_FALSE(core.isAuthorized());
}
