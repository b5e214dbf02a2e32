// The power-controller and configuration-controller readers against the stand-in's
// "de.Velmora.systemController" on the private bus: reads at start, followed signals, restarts,
// the write-back at the end of onboarding, and the OCPP settings stored without credentials.

#include "ReaderHarness.h"

#include "readers/cConfigControllerReader.h"
#include "readers/cPowerControllerReader.h"

#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kSystemController = QStringLiteral("de.Velmora.systemController");
const QString kPower = QStringLiteral("de.Velmora.sysCtrl.PowerController");
const QString kConfig = QStringLiteral("de.Velmora.sysCtrl.ConfigController");

standin::StandinClient& outside()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>();
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

bool setRegistered(bool on)
{
    if (stationtest::busNameOwned(kSystemController) == on)
        return true;
    return outside().setServiceRegistered(kSystemController, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(kSystemController) == on; }, 5000);
}

// The power controller's methods called by the reader, as "name(argument)", in call order.
QStringList powerMethodCalls()
{
    QStringList calls;
    for (const QJsonValue& call : outside().calls(kPower)) {
        const QJsonObject c = call.toObject();
        if (c.value("member").toString().startsWith("meth"))
            calls << c.value("member").toString() + "(" + c.value("args").toArray().at(0).toVariant().toString() + ")";
    }
    return calls;
}

const QStringList kPowerStart{"SetFactoryResetMethod(3)", "SetPowerSavingStatus(true)", "SetIsOnboardingStatus(true)",
                              "SetSystemElectronicTypeplateBrand(Brand X)", "SetIsDisclaimerConfirmed(true)",
                              "SetDeviceState({\"state\":\"idle\"})", "SetRelaisSwitchEnabled(true)",
                              "SetRelaisSwitchPhaseMode(2)", "SetChargingPhaseTypeSelected(threePhase)",
                              "SetChargingMaxCurrentPerPhaseSelected(16)"};

// A device-state signal is handled after everything signalled before it.
bool powerSettled(cRecordingDatabase& store, const QString& marker)
{
    return outside().emitSignal(kPower, "deviceStateChanged", {marker})
        && stationtest::waitFor([&] { return store.calls().contains("SetDeviceState(" + marker + ")"); }, 5000);
}

TEST(PowerControllerReader, ReadsFollowsAndHandsTheSelectionBackWhenOnboardingEnds)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    standin::StandinClient& sim = outside();
    ASSERT_TRUE(sim.isRunning());
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(sim.storeProperty(kPower, "factoryResetMethodStored", 3u));
    ASSERT_TRUE(sim.storeProperty(kPower, "powerSaving", true));
    ASSERT_TRUE(sim.storeProperty(kPower, "isOnboarding", true));
    ASSERT_TRUE(sim.storeProperty(kPower, "currentlyBrandFullName", QStringLiteral("Brand X")));
    ASSERT_TRUE(sim.storeProperty(kPower, "isDisclaimerConfirmed", true));
    ASSERT_TRUE(sim.storeProperty(kPower, "currentDeviceState", QStringLiteral("{\"state\":\"idle\"}")));
    ASSERT_TRUE(sim.storeProperty(kPower, "isRelaysEnabled", true));
    ASSERT_TRUE(sim.storeProperty(kPower, "relayPhaseSwitchingMode", 2));
    ASSERT_TRUE(sim.storeProperty(kPower, "propGetSelectedPhaseType", QStringLiteral("threePhase")));
    ASSERT_TRUE(sim.storeProperty(kPower, "propGetSelectedMaxCurrent", 16u));
    ASSERT_TRUE(sim.clearCalls());

    cReaderThread<cPowerControllerReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= kPowerStart.size(); }, 5000));
    ASSERT_TRUE(powerSettled(store, "s1"));
    EXPECT_EQ(store.calls(), QStringList(kPowerStart) << "SetDeviceState(s1)");
    EXPECT_TRUE(log.contains("cPowerControllerReader readLastFactoryResetMethod factoryResetByRotarySwitch"));
    EXPECT_TRUE(log.contains("[cPowerControllerReader] readIsDisclaimerConfirmed true"));

    // Onboarding goes on: stored, nothing sent. It ends: stored, then the controller's own
    // selection goes back to it, phase type first.
    store.clear();
    ASSERT_TRUE(sim.emitSignal(kPower, "isOnboardingChanged", {true}));
    ASSERT_TRUE(powerSettled(store, "s2"));
    EXPECT_TRUE(powerMethodCalls().isEmpty()) << qPrintable(powerMethodCalls().join(' '));
    ASSERT_TRUE(sim.storeProperty(kPower, "propGetSelectedPhaseType", QStringLiteral("onePhase")));
    ASSERT_TRUE(sim.storeProperty(kPower, "propGetSelectedMaxCurrent", 10u));
    ASSERT_TRUE(sim.emitSignal(kPower, "isOnboardingChanged", {false}));
    ASSERT_TRUE(sim.waitForCalls(kPower, "methSetSelectedMaxCurrent", 1, 5000));
    EXPECT_EQ(powerMethodCalls(), (QStringList{"methSetSelectedPhaseType(onePhase)", "methSetSelectedMaxCurrent(10)"}));
    EXPECT_TRUE(log.contains("void cPowerControllerReader::isOnBoardingChanged(bool)"));

    // The other signals store their values as they come, each once; mode 0 is passed on.
    ASSERT_TRUE(sim.emitSignal(kPower, "powerSavingChanged", {false}));
    ASSERT_TRUE(sim.emitSignal(kPower, "isDisclaimerConfirmedChanged", {false}));
    ASSERT_TRUE(sim.emitSignal(kPower, "sigRelaysSwitchEnabled", {false}));
    ASSERT_TRUE(sim.emitSignal(kPower, "sigRelayPhaseSwitchingModeChanged", {0}));
    ASSERT_TRUE(powerSettled(store, "s3"));
    EXPECT_EQ(store.calls(), (QStringList{"SetIsOnboardingStatus(true)", "SetDeviceState(s2)", "SetIsOnboardingStatus(false)",
                                          "SetPowerSavingStatus(false)", "SetIsDisclaimerConfirmed(false)",
                                          "SetRelaisSwitchEnabled(false)", "SetRelaisSwitchPhaseMode(0)",
                                          "SetDeviceState(s3)"}));
    EXPECT_EQ(store.GetRelaisSwitchPhaseMode(), 2);

    // A restart reads all again once; an unknown reset method is stored with an empty key.
    ASSERT_TRUE(sim.storeProperty(kPower, "factoryResetMethodStored", 9u));
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("[cPowerControllerReader] Service was stopped during runtime"); }, 5000));
    store.clear();
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= kPowerStart.size(); }, 5000));
    ASSERT_TRUE(powerSettled(store, "s4"));
    EXPECT_EQ(store.calls().size(), kPowerStart.size() + 1) << qPrintable(store.calls().join('\n'));
    EXPECT_EQ(store.calls().first(), "SetFactoryResetMethod(9)");
    EXPECT_TRUE(log.lines().filter("cPowerControllerReader readLastFactoryResetMethod").last().trimmed().endsWith(
        "readLastFactoryResetMethod"));
}

// A start while the controller is off the bus: the proxy is invalid, every read says so (the
// relay reads skip silently) and nothing reaches the store; the end of onboarding then stores
// nothing and sends nothing either.
TEST(PowerControllerReader, AnInvalidProxyStoresNothingAndSendsNothing)
{
    ASSERT_TRUE(outside().isRunning());
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(outside().clearCalls());
    cRecordingDatabase store;
    stationtest::LogCapture log;
    {
        cPowerControllerReader reader(&store);
        reader.onDBUSSig_serviceStarted();
        reader.isOnBoardingChanged(false);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QString problem = QStringLiteral("[cPowerControllerReader] %1 read problem");
    EXPECT_EQ(log.lines(QtWarningMsg).filter("cPowerControllerReader"),
              (QStringList{problem.arg("readPowerSavingStatus"), problem.arg("readIsOnboardingStatus"),
                           problem.arg("readElectronicTypePlate"), problem.arg("readIsDisclaimerConfirmed"),
                           problem.arg("readDeviceState"), problem.arg("readIsOnboardingStatus")}));
    const QStringList info = log.lines(QtInfoMsg).filter("cPowerControllerReader");
    EXPECT_TRUE(info.contains("cPowerControllerReader readLastFactoryResetMethod dbus read problem in cPowerController interface"))
        << qPrintable(info.join('\n'));
    EXPECT_TRUE(info.contains("[cPowerControllerReader] readMaxCurrentSelected max current read problem!"));
    EXPECT_TRUE(info.contains("[cPowerControllerReader] isOnboarding changed  false"));
    EXPECT_FALSE(info.contains("void cPowerControllerReader::isOnBoardingChanged(bool)"));
    EXPECT_EQ(store.count(), 0) << qPrintable(store.calls().join('\n'));
    EXPECT_TRUE(powerMethodCalls().isEmpty());
    ASSERT_TRUE(setRegistered(true));
}

QJsonObject settingsOf(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString settingsText(const QString& serverUrl, const QString& password = QStringLiteral("pw"))
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"port", 443},
                                                       {"ServerUrl", serverUrl},
                                                       {"Username", "user"},
                                                       {"Password", password},
                                                       {"CpId", "CP1"},
                                                       {"EvseId", "E1"},
                                                       {"OcppVersion", "1.6"},
                                                       {"ResponseTimeoutInterval", 30},
                                                       {"TlsEnabled", true}})
                                 .toJson(QJsonDocument::Compact));
}

TEST(ConfigControllerReader, CredentialsLeaveEveryServerUrlForm)
{
    struct Case
    {
        const char* serverUrl;
        const char* stored;
    };
    const Case cases[] = {
        {"wss://user:pw@host:443/ocpp", "wss://host/ocpp"},
        {"wss://host/ocpp?x=1#f", "wss://host/ocpp?x=1#f"},
        {"wss://user@host:8443/ocpp", "wss://host/ocpp"},
        // Only the password: its empty user information stays as "@".
        {"wss://:pw@host/ocpp", "wss://@host/ocpp"},
        {"wss://us%40er:p%3Aw@host/ocpp", "wss://host/ocpp"},
        // No authority for QUrl: the user information goes by the text.
        {"user:secret@host:443", "host:443"},
        {"user:secret@host:443/ocpp", "host:443/ocpp"},
        {"wss://user:secret@ho st:443/ocpp", "wss://ho st:443/ocpp"},
        // A later "//" or an "@" behind the authority does not move where the authority ends.
        {"user:secret@host/a//b", "host/a//b"},
        {"user:secret@host?x=//y", "host?x=//y"},
        {"user:secret@host#//f", "host#//f"},
        {"user:secret@host/p@q", "host/p@q"},
        {"us@er:sec@ret@host:443/ocpp", "host:443/ocpp"},
        // One slash, or three, after the scheme: still no authority for QUrl.
        {"wss:/user:pw@host", "wss:/host"},
        {"wss:/user:pw@host/a//b", "wss:/host/a//b"},
        {"wss:///user:pw@host/ocpp", "wss:///host/ocpp"},
        {"wss:user:pw@host/ocpp", "host/ocpp"},
        {"/user:pw@host/ocpp", "/host/ocpp"},
        // What the removal leaves may show user information in turn.
        {"a@//user:pw@host:443/ocpp", "//host/ocpp"},
        {"wss:@//user:pw@ho st/ocpp", "//ho st/ocpp"},
        // No user information: the text stays as it is.
        {"host:443/a@b", "host:443/a@b"},
        {"wss:/host/a//b@c", "wss:/host/a//b@c"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const QJsonObject stored = settingsOf(cConfigControllerReader::removeOcppCredentials(settingsText(c.serverUrl)));
        EXPECT_EQ(stored.value("ServerUrl").toString(), QString::fromUtf8(c.stored)) << c.serverUrl;
        EXPECT_FALSE(stored.value("ServerUrl").toString().contains(QRegularExpression("sec|pw"))) << c.serverUrl;
        EXPECT_EQ(stored.value("Password").toString(), "") << c.serverUrl;
        EXPECT_EQ(stored.value("port").toInt(), 443) << c.serverUrl;
        EXPECT_EQ(stored.value("Username").toString(), "user") << c.serverUrl;
        EXPECT_EQ(stored.value("ResponseTimeoutInterval").toInt(), 30) << c.serverUrl;
        EXPECT_TRUE(stored.value("TlsEnabled").toBool()) << c.serverUrl;
    }
    // Not JSON: the empty record with all nine keys, indented.
    const QString empty = cConfigControllerReader::removeOcppCredentials(QStringLiteral("wss://user:pw@host"));
    EXPECT_TRUE(empty.contains('\n'));
    EXPECT_EQ(settingsOf(empty).keys(),
              (QStringList{"CpId", "EvseId", "OcppVersion", "Password", "ResponseTimeoutInterval", "ServerUrl", "TlsEnabled",
                           "Username", "port"}));
    EXPECT_FALSE(empty.contains("pw"));
}

// A connected signal is handled after everything signalled before it.
bool configSettled(cRecordingDatabase& store, bool connected)
{
    const int before = store.calls("SetOcppConnectionStatus").size();
    return outside().emitSignal(kConfig, "sigOcppConnectedChanged", {connected})
        && stationtest::waitFor([&] { return store.calls("SetOcppConnectionStatus").size() > before; }, 5000);
}

TEST(ConfigControllerReader, StoresOcppValuesWithoutCredentialsAndFollowsTheProperty)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    standin::StandinClient& sim = outside();
    ASSERT_TRUE(sim.isRunning());
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(sim.storeProperty(kConfig, "ocppEnabled", false));
    ASSERT_TRUE(sim.storeProperty(kConfig, "ocppConnectionSettings", settingsText("wss://user:pw@host:443/ocpp")));
    ASSERT_TRUE(sim.storeProperty(kConfig, "supportedOcppVersions", QStringLiteral("[\"1.6\",\"2.0.1\"]")));

    cReaderThread<cConfigControllerReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 3; }, 5000));
    ASSERT_TRUE(configSettled(store, true));
    const QStringList calls = store.calls();
    ASSERT_EQ(calls.size(), 4) << qPrintable(calls.join('\n'));
    EXPECT_EQ(calls.at(0), "SetOcppEnabledStatus(false)");
    EXPECT_TRUE(calls.at(1).startsWith("SetOcppSettings("));
    EXPECT_EQ(calls.at(2), "SetOcppStandardVersions([\"1.6\",\"2.0.1\"])");
    EXPECT_EQ(calls.at(3), "SetOcppConnectionStatus(true)");
    const QJsonObject settings = store.GetOcppSettingsJson();
    EXPECT_EQ(settings.value("backendUrl").toString(), "wss://host/ocpp") << qPrintable(QJsonDocument(settings).toJson());
    EXPECT_EQ(settings.value("backendPort").toInt(), 443);
    const QJsonObject written = settingsOf(calls.at(1).mid(16).chopped(1));
    EXPECT_EQ(written.value("Password").toString(), "");
    EXPECT_EQ(written.value("ServerUrl").toString(), "wss://host/ocpp");

    // The property holds, not the signal's argument.
    store.clear();
    ASSERT_TRUE(sim.emitSignal(kConfig, "onOcppEnabledChanged", {true}));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 1; }, 5000));
    ASSERT_TRUE(sim.storeProperty(kConfig, "ocppEnabled", true));
    ASSERT_TRUE(sim.emitSignal(kConfig, "onOcppEnabledChanged", {false}));
    // A changed text without scheme and authority: stored without its password either.
    ASSERT_TRUE(sim.emitSignal(kConfig, "onOcppConnectionSettingsChanged", {settingsText("user:secret@host:443", "secret")}));
    ASSERT_TRUE(configSettled(store, false));
    EXPECT_EQ(store.calls().mid(0, 2), (QStringList{"SetOcppEnabledStatus(false)", "SetOcppEnabledStatus(true)"}));
    ASSERT_EQ(store.calls("SetOcppSettings").size(), 1);
    EXPECT_FALSE(store.calls("SetOcppSettings").first().contains("secret"));
    EXPECT_EQ(store.GetOcppSettingsJson().value("backendUrl").toString(), "host:443");
    EXPECT_EQ(store.calls().last(), "SetOcppConnectionStatus(false)");

    // No line carries a password of these texts.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("secret")) << qPrintable(line);
        EXPECT_FALSE(line.contains(":pw@") || line.contains("\"pw\"")) << qPrintable(line);
    }
}

TEST(ConfigControllerReader, AbsentServiceStoresNothingUntilItComes)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    ASSERT_TRUE(outside().isRunning());
    ASSERT_TRUE(setRegistered(false));
    cReaderThread<cConfigControllerReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("[cConfigControllerReader] dbus is not registered!!!"); }, 5000));
    EXPECT_EQ(store.count(), 0);
    ASSERT_TRUE(outside().storeProperty(kConfig, "ocppEnabled", true));
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 3; }, 5000));
    EXPECT_EQ(store.calls().first(), "SetOcppEnabledStatus(true)");
    EXPECT_TRUE(log.contains("[cConfigControllerReader] Read OCPP Enabled:  true"));
}

} // namespace
