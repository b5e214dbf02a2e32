// The LED, energy-manager and Modbus-switch readers against the stand-in's "/LEDController",
// "/CemController" and "/FieldBridgeController" on the private bus.

#include "ReaderHarness.h"

#include "readers/cCemControllerReader.h"
#include "readers/cFieldBridgeControllerReader.h"
#include "readers/cLedStatusReader.h"

#include "stationtest/LogCapture.h"

#include <station/runtime.h>

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

const QString kSysCtrl = QStringLiteral("de.Velmora.systemController");
const QString kLed = QStringLiteral("de.Velmora.sysCtrl.LEDController");

standin::StandinClient& outside()
{
    return sharedPeers();
}

bool setRegistered(bool on)
{
    return setServiceOnBus(outside(), kSysCtrl, on);
}

// Runs an action in the logging thread when a line starting with the text is written, once:
// it changes the peer between two reads of one routine.
class cOnLogLine
{
public:
    cOnLogLine(QString text, std::function<void()> action)
    {
        s_text = std::move(text);
        s_action = std::move(action);
        s_done = false;
        s_previous = qInstallMessageHandler(&cOnLogLine::handle);
    }
    ~cOnLogLine() { qInstallMessageHandler(s_previous); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.startsWith(s_text) && !s_done.exchange(true))
            s_action();
        s_previous(type, context, message);
    }
    static inline QString s_text;
    static inline std::function<void()> s_action;
    static inline std::atomic<bool> s_done{false};
    static inline QtMessageHandler s_previous = nullptr;
};

TEST(LedStatusReader, ReadsFlagThenLevelAndPassesSignalsStraightOn)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    standin::StandinClient& sim = outside();
    ASSERT_TRUE(sim.isRunning());
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(sim.storeProperty(kLed, "isAutomaticBrightnessActive", true));
    ASSERT_TRUE(sim.storeProperty(kLed, "manualBrightnessLevel", 80u));

    cReaderThread<cLedStatusReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 2; }, 5000));
    EXPECT_EQ(store.calls(), (QStringList{"SetSystemLedAutomaticLuminosityEnabled(true)",
                                          "SetSystemLedLuminosityBritnessValue(80)"}));

    store.clear();
    ASSERT_TRUE(sim.setProperty(kLed, "manualBrightnessLevel", 35u));
    ASSERT_TRUE(sim.setProperty(kLed, "isAutomaticBrightnessActive", false));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 2; }, 5000));
    EXPECT_EQ(store.calls(), (QStringList{"SetSystemLedLuminosityBritnessValue(35)",
                                          "SetSystemLedAutomaticLuminosityEnabled(false)"}));
    EXPECT_EQ(store.GetSystemLedAutomaticLuminosityEnabledJson().value("enabled"), QJsonValue(false));

    // Gone: the values stay; back: both read again.
    store.clear();
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cLedStatusReader] Service was stopped during runtime"); },
                                     5000));
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 2; }, 5000));
    EXPECT_EQ(store.calls(), (QStringList{"SetSystemLedAutomaticLuminosityEnabled(false)",
                                          "SetSystemLedLuminosityBritnessValue(35)"}));
}

// A system controller whose "/LEDController" answers its two properties with values of the
// given types, whatever the interface declares.
class cTypedLedPeer : public QDBusVirtualObject
{
public:
    cTypedLedPeer(QVariant flag, QVariant level) : m_flag(std::move(flag)), m_level(std::move(level)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") || message.member() != "Get")
            return false;
        const QString property = message.arguments().value(1).toString();
        const QVariant value = property == QLatin1String("manualBrightnessLevel") ? m_level : m_flag;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }

private:
    QVariant m_flag;
    QVariant m_level;
};

// Values of another type are converted; one that does not convert stores false or 0.
TEST(LedStatusReader, ValuesOfAnotherTypeAreConverted)
{
    const struct {
        QVariant flag;
        QVariant level;
        const char* storedFlag;
        const char* storedLevel;
    } cases[] = {
        {QVariant(int(1)), QVariant(int(42)), "SetSystemLedAutomaticLuminosityEnabled(true)",
         "SetSystemLedLuminosityBritnessValue(42)"},
        {QVariant(uint(0)), QVariant(double(60.0)), "SetSystemLedAutomaticLuminosityEnabled(false)",
         "SetSystemLedLuminosityBritnessValue(60)"},
        {QVariant(true), QVariant(qulonglong(7)), "SetSystemLedAutomaticLuminosityEnabled(true)",
         "SetSystemLedLuminosityBritnessValue(7)"},
        {QVariant(QStringList{QStringLiteral("on")}), QVariant(QStringLiteral("bright")),
         "SetSystemLedAutomaticLuminosityEnabled(false)", "SetSystemLedLuminosityBritnessValue(0)"},
    };
    ASSERT_TRUE(outside().isRunning());
    ASSERT_TRUE(setRegistered(false));
    QDBusConnection peerBus = station::connectPrivateBus(QStringLiteral("typed-led-peer"));
    ASSERT_TRUE(peerBus.isConnected());
    for (const auto& c : cases) {
        const QString type = QString::fromLatin1(c.flag.typeName()) + " " + c.level.typeName();
        cTypedLedPeer peer(c.flag, c.level);
        ASSERT_TRUE(peerBus.registerVirtualObject(QStringLiteral("/LEDController"), &peer));
        ASSERT_TRUE(peerBus.registerService(kSysCtrl));
        cRecordingDatabase store;
        {
            cReaderThread<cLedStatusReader> reader(store);
            ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 2; }, 5000)) << qPrintable(type);
        }
        // The reader watches before it looks, so the registration just made may bring a second
        // read after the first: the first is the one of this peer's values.
        EXPECT_EQ(store.calls().mid(0, 2), (QStringList{c.storedFlag, c.storedLevel})) << qPrintable(type);
        peerBus.unregisterService(kSysCtrl);
        peerBus.unregisterObject(QStringLiteral("/LEDController"));
        ASSERT_TRUE(stationtest::waitFor([&] { return !stationtest::busNameOwned(kSysCtrl); }, 5000));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("typed-led-peer"));
}

// A switch read twice at service start, once for the log and once for the store, and its
// change signal passed straight on.
struct sSwitch
{
    QString interface;
    const char* property;
    QString readLine; // the info line of the first read, up to the value
    QString setter;
    QString stoppedLine;
    QJsonObject (cDatabase::*stored)() const; // the store's answer
};

template <typename Reader>
void checkSwitch(const sSwitch& s)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    standin::StandinClient& sim = outside();
    ASSERT_TRUE(sim.isRunning());
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(sim.storeProperty(s.interface, s.property, true));
    // The peer changes its mind between the two reads: the log shows the first, the store the second.
    cOnLogLine flip(s.readLine, [&] { sim.storeProperty(s.interface, s.property, false); });

    cReaderThread<Reader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 1; }, 5000));
    EXPECT_EQ(store.calls(), QStringList{s.setter + "(false)"});
    EXPECT_TRUE(log.contains(s.readLine + " true")) << qPrintable(log.lines().join('\n'));

    store.clear();
    ASSERT_TRUE(sim.setProperty(s.interface, s.property, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 1; }, 5000));
    EXPECT_EQ(store.calls(), QStringList{s.setter + "(true)"});
    EXPECT_EQ((store.*s.stored)(), (QJsonObject{{"enabled", true}}));

    store.clear();
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(s.stoppedLine); }, 5000));
    ASSERT_TRUE(sim.storeProperty(s.interface, s.property, false));
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 1; }, 5000));
    EXPECT_EQ(store.calls(), QStringList{s.setter + "(false)"});
}

TEST(CemControllerReader, LogsTheFirstReadAndStoresTheSecond)
{
    checkSwitch<cCemControllerReader>({"de.Velmora.sysCtrl.CCemController", "cemEnabled",
                                       "[cCemControllerReader] Read CemEnabled: ", "SetCemEnabledStatus",
                                       "[cCemControllerReader] Service was stopped during runtime",
                                       &cDatabase::GetCemEnabledStatusJson});
}

TEST(FieldBridgeControllerReader, LinesStartWithTheSignatureAndTheSecondReadIsStored)
{
    checkSwitch<cFieldBridgeControllerReader>(
        {"de.Velmora.sysCtrl.FieldBridgeController", "FieldBridgeStatus",
         "void cFieldBridgeControllerReader::readFieldBridgeEnabledState()  Read FieldBridgeEnabled: ",
         "SetFieldBridgeEnabledStatus",
         "void cFieldBridgeControllerReader::onDBUSSig_serviceStopped()  Service was stopped during runtime",
         &cDatabase::GetFieldBridgeEnabledStatusJson});
}

TEST(FieldBridgeControllerReader, WaitsForTheServiceAndTheStoreAnswersTheSwitch)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    standin::StandinClient& sim = outside();
    ASSERT_TRUE(sim.isRunning());
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(sim.storeProperty("de.Velmora.sysCtrl.FieldBridgeController", "FieldBridgeStatus", true));
    cReaderThread<cFieldBridgeControllerReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("bool cFieldBridgeControllerReader::Init()  dbus is not registered!!!"); }, 5000));
    EXPECT_EQ(store.count(), 0);
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 1; }, 5000));
    EXPECT_EQ(store.GetFieldBridgeEnabledStatusJson().value("enabled"), QJsonValue(true))
        << qPrintable(QJsonDocument(store.GetFieldBridgeEnabledStatusJson()).toJson());
}

TEST(SwitchReaders, AnInvalidProxyStoresNothingAndEachReadSaysSo)
{
    cRecordingDatabase store;
    ASSERT_TRUE(outside().isRunning());
    ASSERT_TRUE(setRegistered(false));
    EXPECT_EQ(linesOfInvalidStart<cLedStatusReader>(store, "[cLedStatusReader]"),
              (QStringList{"[cLedStatusReader] Got service started from sysctl but LEDController interface is not valid",
                           "[cLedStatusReader] Could not read LedAutomaticLuminosityState",
                           "[cLedStatusReader] Could not read LedLuminosityBritnessValue"}));
    EXPECT_EQ(linesOfInvalidStart<cCemControllerReader>(store, "[cCemControllerReader]"),
              (QStringList{"[cCemControllerReader] Got service started from SystemController but CemController "
                           "interface is not valid",
                           "[cCemControllerReader] Could not read CemEnabled"}));
    EXPECT_EQ(linesOfInvalidStart<cFieldBridgeControllerReader>(store, "cFieldBridgeControllerReader::"),
              (QStringList{"void cFieldBridgeControllerReader::onDBUSSig_serviceStarted()  Got service started from "
                           "SystemController but FieldBridgeController interface is not valid",
                           "void cFieldBridgeControllerReader::readFieldBridgeEnabledState()  Could not read "
                           "FieldBridgeEnabled"}));
    EXPECT_EQ(store.count(), 0);
}

} // namespace
