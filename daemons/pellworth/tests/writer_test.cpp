// The D-Bus writer against the real bus: the stand-in serves the system controller and the
// connection manager, the peer fakes the charging-side daemons, and dbus-monitor is the witness
// of what goes out. The operation handler's signals are emitted as its operations would; the
// whole wiring of the HTTP side is in place, so every write crosses into the writer thread.

#include "core/cOpenAPIHandler.h"
#include "core/cRestServerHandler.h"
#include "core/cRestToDBusCallHandler.h"
#include "store/cDatabase.h"
#include "Owners.h"

#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace {

const QString kSystemController = QStringLiteral("de.Velmora.systemController");
const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");
const QString kOcpp16 = QStringLiteral("de.velmora.OCPP");
const QString kOcpp201 = QStringLiteral("de.velmora.OCPP2");
const QString kScc = QStringLiteral("de.tolvik.SCC");

// Secrets the tests hand to the writer; no log line may ever hold one of them.
const QStringList kSecrets{QStringLiteral("Backend-Pw-7731"), QStringLiteral("Apn-Pw-5520"),
                           QStringLiteral("Wlan-Pw-9043"), QStringLiteral("Ap-Key-2210"),
                           QStringLiteral("Hotspot-Pw-6618")};

bool setRegistered(standin::StandinClient& sim, const QString& service, bool on)
{
    if (stationtest::busNameOwned(service) == on)
        return true;
    return sim.setServiceRegistered(service, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(service) == on; }, 5000);
}

// One dbus-monitor serves the whole binary and starts on the first call. What it has printed adds
// up over the tests, so a test has to count before it emits and compare afterwards; an absolute
// count would include the messages of earlier tests.
stationtest::DbusMonitor& monitor()
{
    static std::unique_ptr<stationtest::DbusMonitor> m = [] {
        auto made = std::make_unique<stationtest::DbusMonitor>();
        // An ASSERT would not compile here, as it returns without a value and this lambda returns
        // the monitor. A failed start is therefore recorded as a failure and the monitor handed
        // back all the same.
        EXPECT_TRUE(made->start());
        return made;
    }();
    return *m;
}

// Every line logged by the whole binary, checked for secrets when it ends.
class NoSecretInLog : public ::testing::Environment
{
public:
    // googletest sets environments up before the first test and tears them down after the last
    // one, so this capture spans the tests' own fixtures too, including what the server logs while
    // it starts and stops.
    void SetUp() override { m_log = std::make_unique<stationtest::LogCapture>(); }
    void TearDown() override
    {
        // EXPECT lets the loop go on after a hit, so one run names each secret that leaked instead
        // of the first alone.
        for (const QString& secret : kSecrets)
            EXPECT_FALSE(m_log->contains(secret)) << qPrintable(secret) << " was logged";
        // Ends the capture while the test program is still running, instead of leaving it to the
        // moment when googletest deletes the environment during static destruction.
        m_log.reset();
    }

private:
    std::unique_ptr<stationtest::LogCapture> m_log;
};
// The constant exists for its initializer: that registers the environment before main starts the
// tests. googletest owns the object from then on, so nothing here may delete it.
const auto* const kNoSecretInLog = ::testing::AddGlobalTestEnvironment(new NoSecretInLog);

// The printed arguments of the writes of one member (for "Set" and "Get": of one property),
// whitespace collapsed.
QStringList sent(const QString& member, const QString& property = QString())
{
    // An empty property takes every call of the member. Otherwise the name must appear among the
    // printed arguments as a complete quoted string, so a property whose name is only a part of a
    // longer one is not counted. The collapsed whitespace lets a row state its arguments as one
    // line with single spaces.
    QStringList out;
    for (const QString& args : monitor().arguments(member))
        if (property.isEmpty() || args.contains(QLatin1Char('"') + property + QLatin1Char('"')))
            out.append(args.simplified());
    return out;
}

class Writer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        ASSERT_TRUE(outside().isRunning());
        ASSERT_TRUE(fakes().isRunning());
        // Both loops put back what an earlier test took away. This is needed: the OCPP test ends
        // with both OCPP names off the bus, and a failed ASSERT leaves a test before its own
        // restoring lines.
        for (const QString& service : {kSystemController, kConnectionManager})
            ASSERT_TRUE(setRegistered(outside(), service, true));
        for (const char* service : {"de.tolvik.SCC", "de.Velmora.permira", "de.Velmora.RPMessage", "de.velmora.OCPP",
                                    "de.velmora.OCPP2", "de.tolvik.HEMS_Mgr", "de.tolvik.Faultwarden"})
            ASSERT_TRUE(setRegistered(fakes(), QString::fromLatin1(service), true));
        // Starts the monitor before the server exists, so that nothing the writer sends can go out
        // unseen.
        monitor();
        // No handler is passed in; the tests use the one that server->handler() gives them. Port 0
        // is the customary request for any free port, which keeps the test from clashing with a
        // running server.
        server = std::make_unique<cRestServerHandler>(store, QSharedPointer<cOpenAPIHandler>(), QHostAddress::LocalHost, 0);
        server->run();
        ASSERT_TRUE(server->writerThread().isRunning());
        // Qt chooses between a direct and a queued call by the receiver's thread. If the writer
        // lived in the test thread, its slots would run inside the emit, and the tests on order
        // and on not blocking the caller would prove nothing.
        ASSERT_EQ(server->writer().thread(), &server->writerThread());
    }
    void TearDown() override { server.reset(); }

    cOpenAPIHandler& handler() { return server->handler(); }

    // The outcome of the writes emitted so far, once each has its reply or has timed out: the
    // writer handles one queued slot at a time, so they have all been sent before the take.
    cRestToDBusCallHandler::sOutcome outcome()
    {
        // A promise can only be moved, while the functors that carry it may be copied, hence the
        // shared pointer. It also keeps the promise alive when the wait below gives up and the
        // writer calls back later, after this function has returned.
        auto taken = std::make_shared<std::promise<cRestToDBusCallHandler::sOutcome>>();
        std::future<cRestToDBusCallHandler::sOutcome> result = taken->get_future();
        cRestToDBusCallHandler* const writer = &server->writer();
        // The call is queued to the writer's thread behind the slots that the test's emits have
        // already queued there, and events of equal priority are delivered in the order they were
        // posted. Calling takeOutcome directly from the test thread would overtake those slots and
        // race with them.
        QMetaObject::invokeMethod(writer, [writer, taken] {
            writer->takeOutcome([taken](const cRestToDBusCallHandler::sOutcome& o) { taken->set_value(o); });
        });
        // Polls the future instead of blocking in get(), so a writer that never reports makes the
        // test fail rather than hang. The 30 seconds have to stay above kWriteTimeoutMs, or an
        // unanswered write could not be told from a stuck writer.
        EXPECT_TRUE(stationtest::waitFor(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
        // After a failed wait get() would block for good, so a default outcome is returned; the
        // EXPECT above has already marked the test as failed.
        return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? result.get()
                                                                                      : cRestToDBusCallHandler::sOutcome();
    }
    // Used as a barrier: when it returns, the slots queued before it have run and their replies
    // are in or timed out. The outcome is dropped, so a test that cares whether a write was
    // refused must call outcome() instead, and must do so first, because taking it clears it.
    void drain() { outcome(); }

    // Declared before server and so built before it and destroyed after it; the server is handed
    // this store and must not outlive it.
    cDatabase store;
    std::unique_ptr<cRestServerHandler> server;
};

// ---- Every wiring row: member, interface and path, signature, argument values ----------

struct Row
{
    // Becomes the last part of the test's name, as in
    // Wiring/Rows.SendWhatTheRowSays/TemperatureUnit. googletest accepts letters, digits and
    // underscores there and wants each name once per suite.
    const char* name;
    // Runs in the test thread when the row's test runs, not when the table is built, so the signal
    // arguments are made afresh then.
    std::function<void(cOpenAPIHandler&)> emitIt;
    const char* member;   // method, or "Set" for a property write
    const char* property; // for "Set"
    // Counted as plain text in all that the monitor has printed, so it must not also fit a longer
    // name. That is why the OCPP rows end in a semicolon: "interface=de.velmora.OCPP" without it
    // would match de.velmora.OCPP2 as well.
    const char* where;    // "path=...; interface=..." of the message
    // A null pointer skips the check, as the property rows do, whose value type already shows in
    // args. An empty string is checked and demands a call without arguments.
    const char* signature;
    const char* args; // nullptr: nothing is sent
};

// googletest finds this overload through the argument's namespace. Without it a row would be shown
// as a dump of the struct's raw bytes, which are mostly pointers and say nothing about which row
// it was.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Rows : public Writer, public ::testing::WithParamInterface<Row>
{
};

// Runs one row: count what has been sent so far, emit the signal, wait for the message, then
// demand exactly one more of that member and exactly one more at that path and interface. Two
// messages for one signal fail the row just as a missing one does.
TEST_P(Rows, SendWhatTheRowSays)
{
    const Row& row = GetParam();
    const QString member = QString::fromLatin1(row.member);
    // A method row has a null property here. fromLatin1 turns that into a null string, which
    // sent() takes as no filter.
    const QString property = QString::fromLatin1(row.property);
    // The base count matters even within this table: LimitCurrent and UserLimitCurrent both write
    // propHMICurrentLimit, so the second of them finds the first one's message already in the
    // monitor's text.
    const int before = sent(member, property).size();
    const int texts = monitor().text().count(QString::fromLatin1(row.where));
    row.emitIt(handler());
    // That nothing is sent cannot be waited for. The drain instead proves that the writer has
    // worked through the slot, after which the count must be unchanged. The where text plays no
    // part in these rows, so it may be empty.
    if (!row.args) {
        drain();
        EXPECT_EQ(sent(member, property).size(), before);
        return;
    }
    // dbus-monitor is a separate process and its output can lag behind the emit, hence the
    // polling. On a time-out the last 3000 characters of its text show what came instead.
    ASSERT_TRUE(stationtest::waitFor([&] { return sent(member, property).size() > before; }, 10000))
        << qPrintable(monitor().text().right(3000));
    drain(); // also proves nothing else of that member followed
    const QStringList after = sent(member, property);
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.last(), QString::fromLatin1(row.args));
    // This count does not depend on the member, so it also catches a stray call of another method
    // at the same path and interface, such as a property Get sent along with the expected Set.
    EXPECT_EQ(monitor().text().count(QString::fromLatin1(row.where)), texts + 1) << row.where;
    if (row.signature)
        EXPECT_EQ(monitor().signatureOf(member), QString::fromLatin1(row.signature));
}

using H = cOpenAPIHandler;
// Makes a lambda without captures out of a signal call. Commas between the signal's arguments are
// fine because the call's own parentheses shield them from the preprocessor. A row that needs a
// local variable, like FactoryReset with its result pointer, has to spell the lambda out.
#define EMIT(call) [](H& h) { emit h.call; }

// The ConnectToOcpp row depends on these values. The port goes in as the number 8443 and leaves as
// the string "8443", which is why the row's signature has the letter s in second place. The
// password must stay one of kSecrets, or the log checks would no longer cover this path.
OpenAPI::OAIOcppConnectionWrite ocppConnection()
{
    OpenAPI::OAIOcppConnectionWrite c;
    c.fromJsonObject(QJsonObject{{"backendUrl", "wss://csms.example/ocpp"},
                                 {"backendPort", 8443},
                                 {"backendOcppVersion", "1.6"},
                                 {"backendTlsEnabled", true},
                                 {"chargePointId", "CP-17"},
                                 {"evseId", "DE*STA*E17"},
                                 {"backendUsername", "operator"},
                                 {"backendPassword", "Backend-Pw-7731"}});
    return c;
}

// Holds no card id: the RfidUpdate row hands "9" to the signal as its first argument, yet the
// message carries it last, after the short name and the uuid.
OpenAPI::OAIRfidCardWrite card()
{
    OpenAPI::OAIRfidCardWrite c;
    c.fromJsonObject(QJsonObject{{"shortName", "Garage"}, {"uuid", "04A1B2C3"}});
    return c;
}

// Joins neighbouring string literals at compile time, so path and iface must be literals and not
// variables. They are given apart because a path and its interface follow no common rule: LANG and
// PWR repeat the name, while other services use paths of their own.
#define SYS(path, iface) "path=" path "; interface=de.Velmora.sysCtrl." iface
#define LANG SYS("/LanguageController", "LanguageController")
#define PWR SYS("/PowerController", "PowerController")
#define CFG SYS("/ConfigController", "ConfigController")
// A property write is a call of Set on this standard interface. The interface that owns the
// property is therefore not in the message head but is the first of the arguments, where the rows'
// args text names it.
#define PROPS "interface=org.freedesktop.DBus.Properties"
// The first argument shared by the Ethernet property rows. The space at its end separates it from
// the property name that each row appends.
#define ETH "\"de.Velmora.ZURovu.EthernetStatus\" "

// Several rows pin conversions. A -1 for an unsigned argument arrives as 4294967295, which is 2^32
// - 1. "pvOnly" gives 1, "pvPlus" 2, another spelling -1, and an empty mode sends nothing.
// Onboarding goes out as false and the disclaimer as true although the signal says the opposite.
// An invalid gateway, IPv6 address, name server or netmask is written as an empty string, but an
// invalid IPv4 address is not written at all. The closing lambda turns each row's name into its
// test name.
INSTANTIATE_TEST_SUITE_P(
    Wiring, Rows,
    ::testing::Values(
        // System controller
        Row{"TemperatureUnit", EMIT(temperatureUnitChanged("F")), "Set", "selectedTemperatureUnit", "path=/LanguageController; " PROPS, nullptr,
            "\"de.Velmora.sysCtrl.LanguageController\" \"selectedTemperatureUnit\" string \"F\""},
        Row{"Language", EMIT(languageCodeChanged("de")), "Set", "currentLanguage", "path=/LanguageController; " PROPS, nullptr,
            "\"de.Velmora.sysCtrl.LanguageController\" \"currentLanguage\" string \"de\""},
        Row{"Country", EMIT(countrySelectedChanged("AT")), "Set", "currentCountry", "path=/LanguageController; " PROPS, nullptr,
            "\"de.Velmora.sysCtrl.LanguageController\" \"currentCountry\" string \"AT\""},
        Row{"DistanceUnit", EMIT(distanceUnitChanged("mi")), "Set", "selectedDistanceUnit", "path=/LanguageController; " PROPS, nullptr,
            "\"de.Velmora.sysCtrl.LanguageController\" \"selectedDistanceUnit\" string \"mi\""},
        Row{"SocTimeUnit", EMIT(socTimeUnitChanged("h")), "Set", "selectedSocTimeUnit", "path=/LanguageController; " PROPS, nullptr,
            "\"de.Velmora.sysCtrl.LanguageController\" \"selectedSocTimeUnit\" string \"h\""},
        Row{"DateFormat", EMIT(dateFormatChanged("dd.MM.yyyy")), "Set", "DateFormat", "path=/TimeSync; " PROPS, nullptr,
            "\"de.Velmora.sysCtrl.TimeSync\" \"DateFormat\" string \"dd.MM.yyyy\""},
        Row{"DateTimeWithZone",
            EMIT(updateSystemDateTimeSig(QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9), Qt::OffsetFromUTC, 3600), "+01:00")),
            "setManualTime", nullptr, SYS("/TimeSync", "TimeSync"), "ssu", "\"2026-03-01T08:05:09+01:00\" \"+01:00\" 0"},
        Row{"DateTimeWithoutZone", EMIT(updateSystemDateTimeSig(QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9)), "+02:00")),
            "setManualTime", nullptr, SYS("/TimeSync", "TimeSync"), "ssu", "\"2026-03-01T08:05:09\" \"+02:00\" 0"},
        Row{"FileUploaded", EMIT(uploadFinished("/tmp/up-1", "fw.swu")), "swUploadFinished", nullptr,
            SYS("/UpdateController", "UpdateController"), "ss", "\"/tmp/up-1\" \"fw.swu\""},
        Row{"AutoUpdate", EMIT(systemAutoUpdateChanged(true)), "Set", "autoUpdate", "path=/UpdateController; " PROPS, nullptr,
            "\"de.Velmora.sysCtrl.UpdateController\" \"autoUpdate\" boolean true"},
        Row{"AutoDownload", EMIT(systemUpdateAutoDownloadChanged(false)), "Set", "autoDownload", "path=/UpdateController; " PROPS,
            nullptr, "\"de.Velmora.sysCtrl.UpdateController\" \"autoDownload\" boolean false"},
        Row{"TriggerActivity", EMIT(triggerActivity()), "triggerActivity", nullptr, PWR, "", ""},
        Row{"OnboardingAlwaysFalse", EMIT(isOnboardingChanged(true)), "Set", "isOnboarding", "path=/PowerController; " PROPS, nullptr,
            "\"de.Velmora.sysCtrl.PowerController\" \"isOnboarding\" boolean false"},
        Row{"PowerSaving", EMIT(powerSavingChanged(true)), "Set", "powerSaving", "path=/PowerController; " PROPS, nullptr,
            "\"de.Velmora.sysCtrl.PowerController\" \"powerSaving\" boolean true"},
        Row{"FactoryReset", [](H& h) { int8_t result = 0; emit h.SystemFactoryResetSig(&result); }, "onFactoryResetFromUser",
            nullptr, PWR, "u", "1"},
        Row{"PhaseType", EMIT(sigChargeingPhaseTypeSelectedChanged("1P")), "methSetSelectedPhaseType", nullptr, PWR, "s", "\"1P\""},
        Row{"MaxCurrent", EMIT(sigChargingMaxCurrentSelect(16u)), "methSetSelectedMaxCurrent", nullptr, PWR, "u", "16"},
        Row{"DisclaimerAlwaysTrue", EMIT(isDisclaimerConfirmedChanged(false)), "Set", "isDisclaimerConfirmed",
            "path=/PowerController; " PROPS, nullptr, "\"de.Velmora.sysCtrl.PowerController\" \"isDisclaimerConfirmed\" boolean true"},
        Row{"Relays", EMIT(sigRelaisSwitchEnabledChanged(true)), "Set", "isRelaysEnabled", "path=/PowerController; " PROPS, nullptr,
            "\"de.Velmora.sysCtrl.PowerController\" \"isRelaysEnabled\" boolean true"},
        Row{"RelayPhaseSwitchMode", EMIT(sigRelayPhaseSwitchModeChanged(-2)), "Set", "relayPhaseSwitchingMode",
            "path=/PowerController; " PROPS, nullptr, "\"de.Velmora.sysCtrl.PowerController\" \"relayPhaseSwitchingMode\" int32 -2"},
        Row{"RestApiDeactivation", EMIT(sigRestApiDeactivation()), "RestApiDeactivation", nullptr, CFG, "", ""},
        Row{"ConnectToOcpp", [](H& h) { emit h.InitConnectionSig(ocppConnection()); }, "connectToOcpp", nullptr, CFG, "sssbssss",
            "\"wss://csms.example/ocpp\" \"8443\" \"1.6\" true \"CP-17\" \"DE*STA*E17\" \"operator\" \"Backend-Pw-7731\""},
        Row{"DisconnectOcpp", EMIT(DisconnectFromOCPPSig()), "disconnectFromOcpp", nullptr, CFG, "", ""},
        Row{"OcppEnabled", EMIT(sigConnectionOcppEnabledChanged(true)), "Set", "ocppEnabled", "path=/ConfigController; " PROPS,
            nullptr, "\"de.Velmora.sysCtrl.ConfigController\" \"ocppEnabled\" boolean true"},
        Row{"CemEnabled", EMIT(sigSystemEnergyManagamentEnabledChanged(true)), "Set", "cemEnabled", "path=/CemController; " PROPS,
            nullptr, "\"de.Velmora.sysCtrl.CCemController\" \"cemEnabled\" boolean true"},
        Row{"MaxAsymmetry", EMIT(sigMaxAsymmetryLimitChanged(20)), "Set", "maxAsymmetryLimit", "path=/CemController; " PROPS,
            nullptr, "\"de.Velmora.sysCtrl.CCemController\" \"maxAsymmetryLimit\" int32 20"},
        Row{"FieldBridge", EMIT(sigFieldBridgeStatusChanged(false)), "Set", "FieldBridgeStatus",
            "path=/FieldBridgeController; " PROPS, nullptr,
            "\"de.Velmora.sysCtrl.FieldBridgeController\" \"FieldBridgeStatus\" boolean false"},
        Row{"LedAutomatic", EMIT(sigSystemLedAutomaticLuminosityEnabledChanged(true)), "Set", "isAutomaticBrightnessActive",
            "path=/LEDController; " PROPS, nullptr,
            "\"de.Velmora.sysCtrl.LEDController\" \"isAutomaticBrightnessActive\" boolean true"},
        Row{"LedBrightness", EMIT(sigSystemLedLuminosityChanged(60)), "Set", "manualBrightnessLevel", "path=/LEDController; " PROPS,
            nullptr, "\"de.Velmora.sysCtrl.LEDController\" \"manualBrightnessLevel\" uint32 60"},
        Row{"LedBrightnessMinusOne", EMIT(sigSystemLedLuminosityChanged(-1)), "Set", "manualBrightnessLevel",
            "path=/LEDController; " PROPS, nullptr,
            "\"de.Velmora.sysCtrl.LEDController\" \"manualBrightnessLevel\" uint32 4294967295"},
        // SECC daemon
        Row{"LimitCurrent", EMIT(chargingLimitsCurrentChanged(13)), "Set", "propHMICurrentLimit", "path=/; " PROPS, nullptr,
            "\"de.tolvik.SCC\" \"propHMICurrentLimit\" int32 13"},
        Row{"UserLimitCurrent", EMIT(chargingUserLimitCurrentChanged(11)), "Set", "propHMICurrentLimit", "path=/; " PROPS, nullptr,
            "\"de.tolvik.SCC\" \"propHMICurrentLimit\" int32 11"},
        Row{"LimitPowerOnlyLogs", EMIT(chargingLimitsPowerChanged(7.5)), "Set", "propHMICurrentLimit", "", nullptr, nullptr},
        Row{"UserLimitPowerOnlyLogs", EMIT(chargingUserLimitPowerChanged(3.5)), "Set", "propHMICurrentLimit", "", nullptr, nullptr},
        Row{"Plc", EMIT(connectionPlcChanged(true)), "methSetIsV2GPLCEnabled", nullptr, "path=/; interface=de.tolvik.SCC", "b", "true"},
        Row{"GridConfiguration", EMIT(sigV2GGridConfigurationChanged("{\"a\":1}")), "methCustomGridSettings", nullptr,
            "path=/; interface=de.tolvik.SCC", "s", "\"{\"a\":1}\""},
        Row{"V2gEnabled", EMIT(sigV2gEnabledChanged(true)), "Set", "propGridSettingsEnabled", "path=/; " PROPS, nullptr,
            "\"de.tolvik.SCC\" \"propGridSettingsEnabled\" boolean true"},
        Row{"GridRegulations", EMIT(sigV2gGridRegulationsSettingsChanged("{\"r\":2}")), "updateGridRegulation", nullptr,
            "path=/; interface=de.tolvik.SCC", "s", "\"{\"r\":2}\""},
        Row{"PvOnly", EMIT(pvOptimizationModeChanged("pvOnly")), "Set", "propPVExcessMode", "path=/; " PROPS, nullptr,
            "\"de.tolvik.SCC\" \"propPVExcessMode\" int32 1"},
        Row{"PvPlus", EMIT(pvOptimizationModeChanged("pvPlus")), "Set", "propPVExcessMode", "path=/; " PROPS, nullptr,
            "\"de.tolvik.SCC\" \"propPVExcessMode\" int32 2"},
        Row{"PvCapitalsUnknown", EMIT(pvOptimizationModeChanged("PVONLY")), "Set", "propPVExcessMode", "path=/; " PROPS, nullptr,
            "\"de.tolvik.SCC\" \"propPVExcessMode\" int32 -1"},
        Row{"PvEmptyWritesNothing", EMIT(pvOptimizationModeChanged("")), "Set", "propPVExcessMode", "", nullptr, nullptr},
        // Charge authorization, co-processor, HEMS, trouble codes
        Row{"RfidRead", EMIT(InitiateRegisterRFID()), "methInitiateNFCCardRead", nullptr,
            "path=/nfcAuthorizationInterface; interface=de.Velmora.chargeAuth.nfcAuthorization", "", ""},
        Row{"RfidDelete", EMIT(deleteRfidCardsCardSig("7")), "methRemoveNFCCard", nullptr,
            "path=/nfcAuthorizationInterface; interface=de.Velmora.chargeAuth.nfcAuthorization", "s", "\"7\""},
        Row{"RfidUpdate", [](H& h) { emit h.UpdateRfidCardSig(QStringLiteral("9"), card()); }, "methUpdateNFCCard", nullptr,
            "path=/nfcAuthorizationInterface; interface=de.Velmora.chargeAuth.nfcAuthorization", "sss",
            "\"Garage\" \"04A1B2C3\" \"9\""},
        Row{"DirectAllow", EMIT(sigDirectAuthorizationChanged("allow")), "methAllowChargingFromDirectAuth", nullptr,
            "path=/directAuthorizationInterface; interface=de.Velmora.chargeAuth.directAuthorization", "b", "true"},
        Row{"DirectCapitalAllow", EMIT(sigDirectAuthorizationChanged("Allow")), "methAllowChargingFromDirectAuth", nullptr,
            "path=/directAuthorizationInterface; interface=de.Velmora.chargeAuth.directAuthorization", "b", "false"},
        Row{"FreeCharging", EMIT(freeChargingEnabledChanged(true)), "Set", "isFreeChargingEnabled", "path=/; " PROPS, nullptr,
            "\"de.Velmora.permira\" \"isFreeChargingEnabled\" boolean true"},
        Row{"GroundMonitor", EMIT(turnGroundMonitoringOnOff(false)), "methICanActivateGroundMonitor", nullptr,
            "path=/iCanController; interface=de.Velmora.RPMsg.iCan", "b", "false"},
        Row{"SocketOutlet", EMIT(SocketOutletConfigurationChange("type2")), "methICanChangSocketoutletConfigState", nullptr,
            "path=/iCanController; interface=de.Velmora.RPMsg.iCan", "s", "\"type2\""},
        Row{"RemoteStart", EMIT(ocppRemoteStartChargingChanged(true)), "methSetStartRemoteChargingEnabled", nullptr,
            "path=/; interface=de.velmora.OCPP;", "b", "true"},
        Row{"VehicleTimeoutMinusOne", EMIT(vehicleConnectionTimeoutChanged(-1)), "methSetVehicleConnectionTimeout", nullptr,
            "path=/; interface=de.velmora.OCPP;", "u", "4294967295"},
        Row{"EebusDelete", EMIT(deleteConnectionEebusDeviceSig("wb_SKI1234")), "removeDeviceFromTrustStore", nullptr,
            "path=/ShipController; interface=de.tolvik.HEMS_Mgr.ShipController", "s", "\"wb_SKI1234\""},
        Row{"PurgeDtcs", EMIT(deleteSystemErrorsSig()), "PurgeDTCs", nullptr, "path=/; interface=de.tolvik.Faultwarden", "", ""},
        // Connection manager
        Row{"WifiClient", EMIT(turnWifiClientOnOff(true)), "set_wifi_client_enabled", nullptr,
            "path=/Config; interface=de.Velmora.ZURovu.ConfigSettings", "b", "true"},
        Row{"WlanConfig", EMIT(connectionWlanConfigChanged("{\"ssid\":\"home\",\"wifi_password\":\"Wlan-Pw-9043\"}")),
            "setWlan_config", nullptr, "path=/NetworkStatus; interface=de.Velmora.ZURovu.WifiNetStatus", "s",
            "\"{\"ssid\":\"home\",\"wifi_password\":\"Wlan-Pw-9043\"}\""},
        Row{"WlanDisconnect", EMIT(turnWlanApDisconnect()), "disconnect_from_ap", nullptr,
            "path=/ConnectionHandler; interface=de.Velmora.ZURovu.ConnectionHandler", "", ""},
        Row{"Scan", EMIT(sigRequestWlanScan()), "scan_once", nullptr,
            "path=/NetworkController; interface=de.Velmora.ZURovu.NetworkController", "", ""},
        Row{"Hotspot", EMIT(turnHotspotOnOff(true)), "set_wifi_ap_enabled", nullptr,
            "path=/Config; interface=de.Velmora.ZURovu.ConfigSettings", "b", "true"},
        Row{"HotspotInfoForcedWpa2",
            EMIT(connectionHotspotInfoChanged(QJsonObject{{"ssid", "box"}, {"password", "Hotspot-Pw-6618"}, {"encryption", "wep"}})),
            "updateHotspotInfo", nullptr, "path=/Config; interface=de.Velmora.ZURovu.ConfigSettings", "s",
            "\"{\"encryption\":\"wpa2\",\"password\":\"Hotspot-Pw-6618\",\"ssid\":\"box\"}\""},
        Row{"Lte", EMIT(turnLteOnOff(false)), "set_modem_enabled", nullptr, "path=/Config; interface=de.Velmora.ZURovu.ConfigSettings",
            "b", "false"},
        Row{"LteNetworkType", EMIT(sigLteConnectionLteNetworkTypeChanged("4G")), "setModemNetworkType", nullptr,
            "path=/Config; interface=de.Velmora.ZURovu.ConfigSettings", "s", "\"4G\""},
        Row{"LteManual", EMIT(sigLTEManualConnection("internet.apn", "apnuser", "Apn-Pw-5520")), "connect_modem", nullptr,
            "path=/ConnectionHandler; interface=de.Velmora.ZURovu.ConnectionHandler", "sss",
            "\"internet.apn\" \"apnuser\" \"Apn-Pw-5520\""},
        Row{"LteAuto", EMIT(LteAutoConnectionEnabledChanged(true)), "SetConnectionLteAutoNetworkConnectionsEnabled", nullptr,
            "path=/NetworkStatus; interface=de.Velmora.ZURovu.ModemNetStatus", "b", "true"},
        Row{"LteSelect", EMIT(selectLteNetwork("Carrier", "LTE")), "SetSelectedLteNetwork", nullptr,
            "path=/NetworkStatus; interface=de.Velmora.ZURovu.ModemNetStatus", "ss", "\"Carrier\" \"LTE\""},
        Row{"Dhcp", EMIT(connectionEthDHCPChanged(true)), "Set", "eth_dhcp_active", "path=/NetworkStatus; " PROPS, nullptr,
            ETH "\"eth_dhcp_active\" boolean true"},
        Row{"HostName", EMIT(connectionEthHostNameChanged("box-17")), "Set", "hostname", "path=/NetworkStatus; " PROPS, nullptr,
            ETH "\"hostname\" string \"box-17\""},
        Row{"Gateway", EMIT(connectionEthGatewayChanged("192.168.1.1")), "Set", "eth_gateway", "path=/NetworkStatus; " PROPS,
            nullptr, ETH "\"eth_gateway\" string \"192.168.1.1\""},
        Row{"GatewayInvalidWritesEmpty", EMIT(connectionEthGatewayChanged("router.local")), "Set", "eth_gateway",
            "path=/NetworkStatus; " PROPS, nullptr, ETH "\"eth_gateway\" string \"\""},
        Row{"Ipv4", EMIT(connectionEthIpV4AddressChanged("192.168.1.17")), "Set", "eth_ip_address", "path=/NetworkStatus; " PROPS,
            nullptr, ETH "\"eth_ip_address\" string \"192.168.1.17\""},
        Row{"Ipv4TakesIpv6", EMIT(connectionEthIpV4AddressChanged("fd00::17")), "Set", "eth_ip_address",
            "path=/NetworkStatus; " PROPS, nullptr, ETH "\"eth_ip_address\" string \"fd00::17\""},
        Row{"Ipv4InvalidWritesNothing", EMIT(connectionEthIpV4AddressChanged("box.local")), "Set", "eth_ip_address", "", nullptr,
            nullptr},
        Row{"Ipv6", EMIT(connectionEthIpV6AddressChanged("fd00::1")), "Set", "eth_ipv6_address", "path=/NetworkStatus; " PROPS,
            nullptr, ETH "\"eth_ipv6_address\" string \"fd00::1\""},
        Row{"Ipv6InvalidWritesEmpty", EMIT(connectionEthIpV6AddressChanged("fd00::1::2")), "Set", "eth_ipv6_address",
            "path=/NetworkStatus; " PROPS, nullptr, ETH "\"eth_ipv6_address\" string \"\""},
        Row{"Ipv6Gateway", EMIT(connectionEthIpV6GatewayChanged("fe80::1")), "Set", "eth_ipv6_gateway",
            "path=/NetworkStatus; " PROPS, nullptr, ETH "\"eth_ipv6_gateway\" string \"fe80::1\""},
        Row{"PrefixLength", EMIT(connectionEthIpV6PrefixLengthChanged("64")), "Set", "eth_ipv6_prefixlength",
            "path=/NetworkStatus; " PROPS, nullptr, ETH "\"eth_ipv6_prefixlength\" int32 64"},
        Row{"PrefixLengthNoNumber", EMIT(connectionEthIpV6PrefixLengthChanged("sixty")), "Set", "eth_ipv6_prefixlength",
            "path=/NetworkStatus; " PROPS, nullptr, ETH "\"eth_ipv6_prefixlength\" int32 0"},
        Row{"NameServer", EMIT(connectionEthNameServersChanged("9.9.9.9")), "Set", "eth_nameservers", "path=/NetworkStatus; " PROPS,
            nullptr, ETH "\"eth_nameservers\" string \"9.9.9.9\""},
        Row{"TwoNameServersWriteEmpty", EMIT(connectionEthNameServersChanged("9.9.9.9 1.1.1.1")), "Set", "eth_nameservers",
            "path=/NetworkStatus; " PROPS, nullptr, ETH "\"eth_nameservers\" string \"\""},
        Row{"Netmask24", EMIT(connectionEthNetmaskChanged("255.255.255.0")), "Set", "eth_netmask", "path=/NetworkStatus; " PROPS,
            nullptr, ETH "\"eth_netmask\" string \"255.255.255.0\""},
        Row{"NetmaskGapWritesEmpty", EMIT(connectionEthNetmaskChanged("255.0.255.0")), "Set", "eth_netmask",
            "path=/NetworkStatus; " PROPS, nullptr, ETH "\"eth_netmask\" string \"\""},
        Row{"NetmaskZero", EMIT(connectionEthNetmaskChanged("0.0.0.0")), "Set", "eth_netmask", "path=/NetworkStatus; " PROPS,
            nullptr, ETH "\"eth_netmask\" string \"0.0.0.0\""}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---- Logging, threads, order and absent peers ----------------------------------------

TEST_F(Writer, PowerLimitsOnlyLogTheirValue)
{
    // The rows LimitPowerOnlyLogs and UserLimitPowerOnlyLogs show that no current limit is written
    // for these signals; this test holds the other half, the log line. The capture must exist
    // before the emit, as it can hold only what is logged during its life.
    stationtest::LogCapture log;
    emit handler().chargingLimitsPowerChanged(7.5);
    emit handler().chargingUserLimitPowerChanged(3.25);
    drain();
    // The two spaces before the number belong to the text being matched, so a change in how the
    // line is put together fails here.
    EXPECT_TRUE(log.contains(QStringLiteral("[cRestToDBusCallHandler] set charging limit power  7.5"))) << qPrintable(log.dump());
    EXPECT_TRUE(log.contains(QStringLiteral("[cRestToDBusCallHandler] set charging user limit power  3.25")));
}

TEST_F(Writer, InformationalAndServiceLinesGoWhereTheRowSays)
{
    // One valid and one invalid value are sent, to tell the two levels apart: a normal write is
    // logged as information, a rejected value as a warning, both in the category svc.
    stationtest::LogCapture log;
    emit handler().temperatureUnitChanged(QStringLiteral("C"));
    emit handler().connectionEthNetmaskChanged(QStringLiteral("255.0.255.0"));
    drain();
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtInfoMsg, QStringLiteral("[cRestToDBusCallHandler] Set Temperature Unit \"C\"")))
        << qPrintable(log.dump());
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtWarningMsg,
                             QStringLiteral("[cRestToDBusCallHandler] Subnetmask  \"255.0.255.0\"  is invalid")))
        << qPrintable(log.dump());
    // The bad mask still leads to a write, of an empty string, as the row NetmaskGapWritesEmpty
    // shows. The log must not report that as a mask having been set.
    EXPECT_FALSE(log.contains(QStringLiteral("Set netmask")));
}

// An invalid Ethernet value while the connection manager is away: the value's warning, and
// the unreachable one only where the empty text would have been written in its place.
TEST_F(Writer, InvalidEthernetValuesWithTheConnectionManagerAway)
{
    struct Case
    {
        std::function<void(cOpenAPIHandler&)> emitIt;
        const char* invalid;
        const char* unreachable;
        // True where an invalid value is replaced by an empty one, since the writer then still
        // needs the service. False where the writer stops at the invalid value and never gets as
        // far as finding the service gone.
        bool unreachableLogged;
    };
    // Four of the six setters go on to write an empty string and so give both warnings. The IPv4
    // address and the IPv6 gateway stop after the first. For "router.local" as the gateway two
    // lines are expected, for "box.local" as the IPv4 address just one.
    const Case cases[] = {
        {EMIT(connectionEthGatewayChanged("router.local")), "\"router.local\"  is an invalid IP",
         "[cRestToDBusCallHandler] Could not set ethernet gateway", true},
        {EMIT(connectionEthIpV4AddressChanged("box.local")), "\"box.local\"  is an invalid IP",
         "[cRestToDBusCallHandler] Could not set ethernet ip4 address", false},
        {EMIT(connectionEthIpV6AddressChanged("fd00::1::2")), "\"fd00::1::2\"  ip6 is an invalid IP",
         "[cRestToDBusCallHandler] Could not set ethernet ip6 address", true},
        {EMIT(connectionEthIpV6GatewayChanged("fe80::1::2")), "\"fe80::1::2\"  ip6 is an invalid IP",
         "[cRestToDBusCallHandler] Could not set ethernet ip6 gateway", false},
        {EMIT(connectionEthNameServersChanged("9.9.9.9 1.1.1.1")), "[cRestToDBusCallHandler] Not a valid IP for nameServer",
         "[cRestToDBusCallHandler] Could not set ethernet nameServers", true},
        {EMIT(connectionEthNetmaskChanged("255.0.255.0")), "[cRestToDBusCallHandler] Subnetmask  \"255.0.255.0\"  is invalid",
         "[cRestToDBusCallHandler] Could not set ethernet netmask", true},
    };
    ASSERT_TRUE(setRegistered(outside(), kConnectionManager, false));
    for (const Case& c : cases) {
        // A new capture for each case, so that a line from one case cannot satisfy the next.
        stationtest::LogCapture log;
        c.emitIt(handler());
        // The check below also asserts that a line is absent, which means something only once the
        // writer has finished with the slot.
        drain();
        EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtWarningMsg, QString::fromUtf8(c.invalid))) << qPrintable(log.dump());
        // Compares both ways: a missing warning fails where one is expected, and so does a warning
        // where the setter should have stopped earlier.
        EXPECT_EQ(log.contains(QString::fromUtf8(c.unreachable)), c.unreachableLogged) << c.unreachable;
    }
    ASSERT_TRUE(setRegistered(outside(), kConnectionManager, true));
}

// A write waits for no other write's reply: the later one leaves at once, after the slow one,
// and the slow one's refusal is still taken when it comes.
TEST_F(Writer, SlowPeerHoldsNoLaterWriteAndTheyLeaveInOrder)
{
    // The grid configuration is awaited; its answer comes late and says no.
    QFile scenario(QDir::temp().filePath(QStringLiteral("writer-late-grid.json")));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The fake answers the grid call with false after 1500 ms. The time limits below are chosen
    // around this number and have to move with it.
    scenario.write(R"({"replies": {"de.tolvik.SCC": {"methCustomGridSettings": {"values": [false], "afterMs": 1500}}}})");
    scenario.close();
    ASSERT_TRUE(fakes().loadScenario(scenario.fileName())) << qPrintable(fakes().lastError());
    stationtest::LogCapture log;
    const int units = sent(QStringLiteral("Set"), QStringLiteral("selectedSocTimeUnit")).size();

    // Started before the first emit, so each limit below counts from the moment the slow write was
    // asked for.
    QElapsedTimer clock;
    clock.start();
    emit handler().sigV2GGridConfigurationChanged(QStringLiteral("{\"late\":true}"));
    emit handler().socTimeUnitChanged(QStringLiteral("min"));
    // The emits merely queue the slots. Had the caller waited for the grid reply, at least 1500 ms
    // would have passed here.
    EXPECT_LT(clock.elapsed(), 500); // the operation's answer would not wait
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return sent(QStringLiteral("Set"), QStringLiteral("selectedSocTimeUnit")).size() > units; }, 10000));
    // The limit lies well below the 1500 ms of the late reply. A writer that held back the unit
    // until that reply came could not have sent it by now.
    EXPECT_LT(clock.elapsed(), 1000) << "the unit waited for the grid configuration's reply";
    // The refusal is looked for in the log, since nothing goes out on the bus when a reply says
    // no.
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            return log.lines().indexOf(QRegularExpression(QStringLiteral(".*onV2GGridConfigurationChanged.*Not a valid req")))
                >= 0;
        },
        10000))
        << qPrintable(log.dump());
    // The delay of 1500 ms less some slack for timers. A refusal before that would mean that the
    // late reply was not in force and that the test above had proved nothing.
    EXPECT_GE(clock.elapsed(), 1400);
    const QStringList lines = log.lines();
    // QStringList matches a pattern against the whole line, hence the leading .* and, where more
    // text may follow, the trailing one. The word "late" comes from the JSON sent above and
    // singles out the line written at sending.
    const int grid = lines.indexOf(QRegularExpression(QStringLiteral(".*onV2GGridConfigurationChanged.*late.*")));
    const int unit = lines.indexOf(QRegularExpression(QStringLiteral(".*Set SocTime Unit.*min.*")));
    const int refused = lines.indexOf(QRegularExpression(QStringLiteral(".*onV2GGridConfigurationChanged.*Not a valid req")));
    // indexOf gives -1 for a line that is missing. Without this check a lost grid line would let
    // the comparison below pass, as any index is greater than -1.
    ASSERT_GE(grid, 0) << qPrintable(log.dump());
    EXPECT_GT(unit, grid) << "sent in the order they were asked";
    EXPECT_GT(refused, unit);
    // The scenario stays loaded in the shared fakes, so without this later grid calls would also
    // be refused after 1500 ms.
    ASSERT_TRUE(fakes().replyDefault(QStringLiteral("de.tolvik.SCC"), QStringLiteral("methCustomGridSettings")));
}

TEST_F(Writer, AwaitedCallsLogFalseAndErrorsAndStaySilentOnTrue)
{
    const QString settings = QStringLiteral("de.Velmora.ZURovu.ConfigSettings");
    const QString controller = QStringLiteral("de.Velmora.ZURovu.NetworkController");
    stationtest::LogCapture log;
    ASSERT_TRUE(outside().replyWith(controller, QStringLiteral("scan_once"), {true}));
    ASSERT_TRUE(outside().replyWith(settings, QStringLiteral("set_wifi_client_enabled"), {true}));
    emit handler().sigRequestWlanScan();
    emit handler().turnWifiClientOnOff(true);
    // The lines in question would be logged when the replies arrive, so their absence counts only
    // after the wait for those replies.
    drain();
    EXPECT_FALSE(log.contains(QStringLiteral("Could not trigger scan request"))) << qPrintable(log.dump());
    EXPECT_FALSE(log.contains(QStringLiteral("Could not set Client State")));

    // The second round takes the two ways to fail: one call is answered with false, the other with
    // an error reply. Each has to produce its own line.
    ASSERT_TRUE(outside().replyWith(controller, QStringLiteral("scan_once"), {false}));
    ASSERT_TRUE(outside().replyWithError(settings, QStringLiteral("set_wifi_client_enabled"),
                                         QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("busy")));
    emit handler().sigRequestWlanScan();
    emit handler().turnWifiClientOnOff(false);
    drain();
    // The same capture covers both rounds, so a count of exactly one also says that the successful
    // round added nothing.
    EXPECT_EQ(log.count(QStringLiteral("[cRestToDBusCallHandler] Could not trigger scan request")), 1) << qPrintable(log.dump());
    EXPECT_EQ(log.count(QStringLiteral("[cRestToDBusCallHandler] Could not set Client State")), 1);
    // Changed replies outlive the test, as SetUp does not reset them.
    ASSERT_TRUE(outside().replyDefault(controller, QStringLiteral("scan_once")));
    ASSERT_TRUE(outside().replyDefault(settings, QStringLiteral("set_wifi_client_enabled")));
}

// The charge authorization daemon as a peer that refuses every property write, or ignores it.
class cPropertyPeer : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }
    // Returning false leaves the message to Qt, which answers it with an error of its own.
    // Returning true claims it as handled, and Qt then sends no reply by itself; with refuse off
    // the caller therefore hears nothing and runs into its time-out.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Set"))
            return false;
        // Counted before the answer is chosen, so ignored writes are counted too.
        ++sets;
        if (refuse)
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("read-only here")));
        return true;
    }
    // Both are atomic because the test thread sets or reads them while the peer's thread handles
    // messages.
    std::atomic<bool> refuse{true};
    std::atomic<int> sets{0};
};

// A property write counts as taken only by its reply: refused by an error reply, unanswered
// once the writer's time-out has passed, and either reported for the request that asked it.
TEST_F(Writer, PropertyWritesAreTakenOnlyByTheirReply)
{
    const QString permira = QStringLiteral("de.Velmora.permira");
    // A bus name has one owner at a time, so the fakes must have let go of it before the peer can
    // register it further down.
    ASSERT_TRUE(setRegistered(fakes(), permira, false));
    // Qt delivers bus calls in the thread of the object that handles them. With a running event
    // loop of its own the peer can answer while the test thread sits waiting for the outcome.
    QThread peerThread;
    peerThread.start();
    cPropertyPeer peer;
    peer.moveToThread(&peerThread);
    // A private, named connection for the peer. It keeps the peer's name and object apart from the
    // connections the writer uses, and lets the end of the test drop it by that name.
    QDBusConnection peerBus =
        QDBusConnection::connectToBus(qEnvironmentVariable("STATION_BUS_ADDRESS"), QStringLiteral("propertyPeer"));
    ASSERT_TRUE(peerBus.isConnected());
    ASSERT_TRUE(peerBus.registerService(permira));
    ASSERT_TRUE(peerBus.registerVirtualObject(QStringLiteral("/"), &peer));
    emit handler().freeChargingEnabledChanged(true);
    cRestToDBusCallHandler::sOutcome refused = outcome();
    EXPECT_EQ(refused.kind, cRestToDBusCallHandler::sOutcome::REFUSED);
    EXPECT_EQ(refused.service, permira);
    EXPECT_EQ(refused.status(), 502);
    // No write was emitted since the last take. The first take has emptied the record, and a
    // request without any failed write counts as taken.
    EXPECT_EQ(outcome().kind, cRestToDBusCallHandler::sOutcome::TAKEN) << "one request's failure is not the next one's";

    // From here on the peer still receives and counts writes but no longer answers them.
    peer.refuse = false;
    QElapsedTimer clock;
    clock.start();
    emit handler().freeChargingEnabledChanged(false);
    const cRestToDBusCallHandler::sOutcome silent = outcome();
    EXPECT_EQ(silent.kind, cRestToDBusCallHandler::sOutcome::UNANSWERED);
    EXPECT_EQ(silent.status(), 504);
    // It waited the time-out out; the bus library's coarse timer may end it up to 5 % early.
    EXPECT_GE(clock.elapsed(), cRestToDBusCallHandler::kWriteTimeoutMs * 9 / 10);
    // One for each emit: the writer repeats neither the refused write nor the unanswered one.
    EXPECT_EQ(peer.sets.load(), 2);

    // The object and the name go first and the thread last, so no call can reach the peer once its
    // event loop has stopped. The wait is needed because peer and peerThread are locals:
    // destroying a QThread that still runs aborts the program.
    peerBus.unregisterObject(QStringLiteral("/"));
    peerBus.unregisterService(permira);
    QDBusConnection::disconnectFromBus(QStringLiteral("propertyPeer"));
    peerThread.quit();
    peerThread.wait();
    ASSERT_TRUE(setRegistered(fakes(), permira, true));
}

TEST_F(Writer, AbsentSystemControllerGetsWarningAndNothingLater)
{
    stationtest::LogCapture log;
    // Temperature unit writes from other tests may already be in the monitor's text, so the final
    // check compares against this count and not against zero.
    const int before = sent(QStringLiteral("Set"), QStringLiteral("selectedTemperatureUnit")).size();
    ASSERT_TRUE(setRegistered(outside(), kSystemController, false));
    emit handler().temperatureUnitChanged(QStringLiteral("K"));
    // Waits for the warning while the name is still away. If the controller came back before the
    // slot had run, the write would simply succeed and the case would not be tested.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("svc"), QtWarningMsg, QStringLiteral("[cRestToDBusCallHandler] Could not set Temperature Unit")); },
        10000))
        << qPrintable(log.dump());
    // Brings the controller back before the last count, to show that the failed write is dropped
    // and not kept for a service that returns later.
    ASSERT_TRUE(setRegistered(outside(), kSystemController, true));
    drain();
    EXPECT_EQ(sent(QStringLiteral("Set"), QStringLiteral("selectedTemperatureUnit")).size(), before);
}

TEST_F(Writer, OcppChoiceFollowsTheServicesOnTheBus)
{
    const QString member = QStringLiteral("methSetVehicleConnectionTimeout");
    // The fakes count calls across tests, and the wiring rows use these same methods. The exact
    // counts at the end need a start from zero.
    ASSERT_TRUE(fakes().clearCalls());
    stationtest::LogCapture log;
    emit handler().vehicleConnectionTimeoutChanged(30); // both: 1.6 only
    // The call must have arrived before the 1.6 service is taken away: which service gets a write
    // is decided by what is on the bus, so going on too early could send this one to 2.0.1.
    ASSERT_TRUE(fakes().waitForCalls(kOcpp16, member, 1, 10000));
    ASSERT_TRUE(setRegistered(fakes(), kOcpp16, false));
    emit handler().ocppRemoteStartChargingChanged(false); // 2.0.1 alone
    // With 1.6 gone the same kind of write goes to the 2.0.1 service, so that service is a
    // fallback and not a second receiver.
    ASSERT_TRUE(fakes().waitForCalls(kOcpp201, QStringLiteral("methSetStartRemoteChargingEnabled"), 1, 10000));
    ASSERT_TRUE(setRegistered(fakes(), kOcpp201, false));
    emit handler().vehicleConnectionTimeoutChanged(45); // neither
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[cRestToDBusCallHandler] Error in set new OCPP vehicle connection timeout")); }, 10000));
    drain();
    // The timeout of 30 is the one call counted here. The 45 was sent with neither service present
    // and must not turn up in either count.
    EXPECT_EQ(fakes().callCount(kOcpp16, member), 1);
    EXPECT_EQ(fakes().callCount(kOcpp201, member), 0);
    EXPECT_EQ(fakes().callCount(kOcpp16, QStringLiteral("methSetStartRemoteChargingEnabled")), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[cRestToDBusCallHandler] New value for PropStartRemoteChargingEnabled in OCPP 2.0.1:  false")))
        << qPrintable(log.dump());
}

TEST_F(Writer, UnwiredSlotsAndSecretsNeverLogged)
{
    stationtest::LogCapture log;
    auto& w = server->writer();
    // These slots are run by hand, not through a handler signal. Passing the writer as context
    // makes them run in its own thread, as an emitted signal would; a plain call from here would
    // run them in the test thread.
    QMetaObject::invokeMethod(&w, [&w] { w.onSetWifiConnectToAp(QStringLiteral("home"), QStringLiteral("Ap-Key-2210")); });
    QMetaObject::invokeMethod(&w, [&w] { w.onReadHotspotInfo(); });
    QMetaObject::invokeMethod(&w, [&w] { w.onSetStartUpdate(); });
    // Checking against an empty list is enough, as no other test sends connect_to_ap. A new test
    // that did would need a count taken beforehand here.
    ASSERT_TRUE(stationtest::waitFor([] { return !sent(QStringLiteral("connect_to_ap")).isEmpty(); }, 10000));
    EXPECT_EQ(sent(QStringLiteral("connect_to_ap")).last(), QStringLiteral("\"home\" \"Ap-Key-2210\""));
    EXPECT_EQ(monitor().signatureOf(QStringLiteral("connect_to_ap")), QStringLiteral("ss"));
    // Reading the hotspot information shows on the bus as a property Get, so the property name is
    // used to pick it out.
    ASSERT_TRUE(stationtest::waitFor([] { return !sent(QStringLiteral("Get"), QStringLiteral("readHotspotInfo")).isEmpty(); }, 10000));

    // The secrets once more with their services reachable and then absent.
    for (bool on : {true, false}) {
        // The second pass takes the connection manager away, so the lines written for a failed
        // write are covered as well as those for a successful one.
        ASSERT_TRUE(setRegistered(outside(), kConnectionManager, on));
        // The OCPP connection data goes to this service, which therefore stays on the bus in both
        // passes.
        ASSERT_TRUE(setRegistered(outside(), kSystemController, true));
        emit handler().connectionWlanConfigChanged(QStringLiteral("{\"ssid\":\"home\",\"wifi_password\":\"Wlan-Pw-9043\"}"));
        // The same password in a text that is not JSON. A key cannot be removed from it by
        // parsing, so this covers what the writer logs when its usual way of leaving the password
        // out does not apply.
        emit handler().connectionWlanConfigChanged(QStringLiteral("ssid=home wifi_password=Wlan-Pw-9043"));
        emit handler().sigLTEManualConnection(QStringLiteral("apn"), QStringLiteral("u"), QStringLiteral("Apn-Pw-5520"));
        emit handler().connectionHotspotInfoChanged(QJsonObject{{"password", "Hotspot-Pw-6618"}});
        emit handler().InitConnectionSig(ocppConnection());
        QMetaObject::invokeMethod(&w, [&w] { w.onSetWifiConnectToAp(QStringLiteral("home"), QStringLiteral("Ap-Key-2210")); });
        // Has to stay inside the loop: it lets the writes of this pass finish before the next pass
        // changes which services are there.
        drain();
    }
    ASSERT_TRUE(setRegistered(outside(), kConnectionManager, true));
    // Shows that the configuration is logged with just the password key taken out. Without this
    // check a writer that logged nothing would also pass the loop below.
    EXPECT_TRUE(log.contains(QStringLiteral("[cRestToDBusCallHandler] Set wlan config  {\"ssid\":\"home\"}"))) << qPrintable(log.dump());
    for (const QString& secret : kSecrets)
        EXPECT_FALSE(log.contains(secret)) << qPrintable(secret);
}

// A plain test without the fixture, since both checks are static functions on text and need
// neither bus nor server.
TEST(WriterChecks, AddressAndNetmaskRules)
{
    for (const char* good : {"10.0.0.1", "fd00::1", "::1", "255.255.255.255"})
        EXPECT_TRUE(cRestToDBusCallHandler::isHostAddress(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "host.example", "10.0.0.1,10.0.0.2", "10.0.0.1 10.0.0.2", "10.0.0.256", "1::2::3"})
        EXPECT_FALSE(cRestToDBusCallHandler::isHostAddress(QString::fromLatin1(bad))) << bad;
    for (const char* good : {"255.255.255.0", "0.0.0.0", "255.255.255.255", "128.0.0.0", "255.255.255.252"})
        EXPECT_TRUE(cRestToDBusCallHandler::isNetmask(QString::fromLatin1(good))) << good;
    for (const char* bad : {"255.0.255.0", "0.255.255.255", "255.255.255.1", "", "mask", "ffff::"})
        EXPECT_FALSE(cRestToDBusCallHandler::isNetmask(QString::fromLatin1(bad))) << bad;
}

} // namespace
