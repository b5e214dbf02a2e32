// The co-processor reader against the peer fake of "de.Velmora.RPMessage" on the private bus:
// the pass at every start and at each iCAN initialisation, the type plate only once iCAN is up,
// FVK/RVK, OTP parameters and their repeats, certificates with failing calls, restarts; and the
// real co-processor daemon Murrik with the co-processor simulator behind it (no power board).

#include "ReaderHarness.h"

#include "readers/cRPMsgReader.h"

#include "link/tests/SimImage.h"
#include "m4sim/M4SimClient.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"

#include <QDBusMessage>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kRPMessage = QStringLiteral("de.Velmora.RPMessage");
const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString kEeprom = QStringLiteral("de.Velmora.RPMsg.EEPController");

const char* const kOtp = R"({"deviceType": 1, "normRegion": 2, "GM": 0, "addExtMetering": false, "dipSwitch": true,
    "externalLock": false, "internalMetering": true, "rotarySwitch": false, "socketOutlet": true, "socketOutletTemp": false})";
const char* const kOtpOther = R"({"deviceType": 1, "normRegion": 5, "GM": 0, "addExtMetering": false, "dipSwitch": false,
    "externalLock": false, "internalMetering": true, "rotarySwitch": true, "socketOutlet": true, "socketOutletTemp": false})";
// A record field missing: the record rejects it.
const char* const kOtpWithoutSocketOutlet = R"({"deviceType": 1, "normRegion": 2, "GM": 0, "addExtMetering": false,
    "dipSwitch": true, "externalLock": false, "internalMetering": true, "rotarySwitch": false, "socketOutletTemp": false})";

standin::StandinClient& fakes()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>(QStringList{QStringLiteral("--without"), kRPMessage},
                                                          QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                                          QStringLiteral("station.sim.PeerFakes"));
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

bool setRegistered(bool on)
{
    if (stationtest::busNameOwned(kRPMessage) == on)
        return true;
    return fakes().setServiceRegistered(kRPMessage, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(kRPMessage) == on; }, 5000);
}

void serveValues(bool icanInitialized, const QString& komIdent)
{
    standin::StandinClient& sim = fakes();
    ASSERT_TRUE(sim.storeProperty(kICan, "propjIcanCable", QStringLiteral("{\"GridCable\": {\"NetSelection\": 2}}")));
    ASSERT_TRUE(sim.storeProperty(kICan, "propIcanIsInitialized", icanInitialized));
    ASSERT_TRUE(sim.storeProperty(kICan, "propIcanStateGroundMoni", true));
    ASSERT_TRUE(sim.storeProperty(kICan, "propIcanSocketoutletLockState", 1u));
    ASSERT_TRUE(sim.storeProperty(kICan, "propIcanSocketoutletConfigState", 2u));
    ASSERT_TRUE(sim.storeProperty(kICan, "propjIcanOtpParameters", QString::fromLatin1(kOtp)));
    ASSERT_TRUE(sim.storeProperty(kICan, "propIcanGroundMonitorAvailability", true));
    ASSERT_TRUE(sim.storeProperty(kICan, "oemSWVersion", QStringLiteral("B-7")));
    ASSERT_TRUE(sim.storeProperty(kICan, "localLatestVersion", QStringLiteral("4.1.0")));
    ASSERT_TRUE(sim.storeProperty(kICan, "propjIcanPwrIdentSW",
                                  QStringLiteral(R"({"SwVerChar1": "1", "SwVerChar2": ".", "SwVerChar3": "2", "SwVerChar5": "b"})")));
    ASSERT_TRUE(sim.storeProperty(kEeprom, "propEepCustomerPartNumber", QStringLiteral("P-100")));
    ASSERT_TRUE(sim.storeProperty(kEeprom, "propEepSysSerialNumber", QStringLiteral("S-200")));
    ASSERT_TRUE(sim.storeProperty(kEeprom, "propEepSysEcuHardwareVersionVal", QStringLiteral("H-3")));
    ASSERT_TRUE(sim.storeProperty(kEeprom, "propjIcanKomIdentHW", komIdent));
    ASSERT_TRUE(sim.replyWith(kICan, "readRootCertificate", {QStringLiteral("ROOT")}));
    ASSERT_TRUE(sim.replyWithError(kICan, "readLeafCertificate", "org.freedesktop.DBus.Error.Failed", "no leaf"));
}

// The calls of one onIcanInitialised pass without the type plate.
QStringList passWithoutTypePlate(const QString& otpCalls)
{
    QStringList calls{"SetSystemGridNetSelection(2)", "SetGroundMonitorStatus(true)", "SetSocketOutletLockState(1)",
                      "SetSocketOutletLockActivationState(2)"};
    calls << otpCalls.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    calls << "SetGroundMonitoringAvailability(true)";
    for (const char* type : {"backend-", "v2g-", "v2g-pub-", "ocpp-"})
        calls << QStringLiteral("SetRootCertificate(%1,ROOT)").arg(QLatin1String(type));
    for (const char* type : {"backend-", "v2g-", "v2g-pub-", "ocpp-"})
        calls << QStringLiteral("SetLeafCertificate(%1,)").arg(QLatin1String(type));
    return calls;
}

const QString kOtpCalls = QStringLiteral("SetDipSwitch(true) SetRotarySwitch(false) SetSystemNormDomain(2)");
const QStringList kTypePlate{"SetSystemElectronicTypeplatePartNumber(P-100)", "SetSystemElectronicTypeplateSerialNumber(S-200)",
                             "SetSystemElectronicTypeplateHWVersion(H-3)", "SetSystemElectronicTypeplateBundleNumber(B-7)",
                             "SetSystemElectronicTypeplatePwrSwVersion(1.2b)",
                             "SetSystemElectronicTypeplateComSwVersion(4.1.0)"};

bool passDone(const cRecordingDatabase& store, int passes)
{
    return store.calls("SetLeafCertificate").size() >= 4 * passes;
}

// Everything signalled before it has been handled once the grid selection arrives.
bool settled(cRecordingDatabase& store, uint marker)
{
    return fakes().emitSignal(kICan, "sigIcanGridNetSelection", {marker})
        && stationtest::waitFor(
               [&] { return store.calls().contains(QStringLiteral("SetSystemGridNetSelection(%1)").arg(marker)); }, 5000);
}

TEST(RPMsgReader, StartPassTypePlateOnceIcanIsUpAndRestart)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    ASSERT_TRUE(fakes().isRunning());
    serveValues(false, QStringLiteral(R"({"HwFvkMajor": 3, "HwRvkMajor": 0, "HwRvkMinor": 2})"));
    ASSERT_TRUE(setRegistered(false));

    // Registered after Init: one warning, then FVK/RVK and a pass without the type plate.
    cReaderThread<cRPMsgReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cRPMsgReader] dbus is not registered!!!"); }, 5000));
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return passDone(store, 1); }, 10000)) << qPrintable(store.calls().join('\n'));
    QStringList expected{"SetFvkVersion(3)", "SetRvkMajorVersion(0)", "SetRvkMinorVersion(2)"};
    expected << passWithoutTypePlate(kOtpCalls);
    EXPECT_EQ(store.calls(), expected);
    EXPECT_TRUE(log.contains("[cRPMsgReader] ReadKomIdentHw - Rvk version is Valid with value:  2"));
    EXPECT_EQ(log.count("[cRPMsgReader] dbus is not registered!!!"), 1);

    // iCAN reports itself initialised: the full pass again, now with the type plate.
    store.clear();
    ASSERT_TRUE(fakes().storeProperty(kICan, "propIcanIsInitialized", true));
    ASSERT_TRUE(fakes().emitSignal(kICan, "sigiCANInitialized"));
    ASSERT_TRUE(stationtest::waitFor([&] { return passDone(store, 1); }, 10000));
    expected = passWithoutTypePlate(kOtpCalls);
    for (int i = 0; i < kTypePlate.size(); ++i)
        expected.insert(1 + i, kTypePlate.at(i));
    EXPECT_EQ(store.calls(), expected);
    EXPECT_EQ(store.GetSystemElectronicTypeplateJson().value("powerControllerSoftwareVersion").toString(), "1.2b")
        << qPrintable(QJsonDocument(store.GetSystemElectronicTypeplateJson()).toJson());

    // A restart reads everything again through new proxies, once; RVK 1/0 is 256, invalid but stored.
    ASSERT_TRUE(fakes().storeProperty(kEeprom, "propjIcanKomIdentHW",
                                      QStringLiteral(R"({"HwFvkMajor": 4, "HwRvkMajor": 1, "HwRvkMinor": 0})")));
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cRPMsgReader] Service was stopped during runtime"); }, 5000));
    store.clear();
    // A lock-state change delivered after the stop has no proxy to read through: nothing stored.
    ASSERT_TRUE(reader.invoke("onNewSocketOutletLockState"));
    ASSERT_TRUE(reader.invoke("onNewSocketOutletConfigState"));
    EXPECT_TRUE(store.calls().isEmpty()) << qPrintable(store.calls().join('\n'));
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return passDone(store, 1); }, 10000));
    ASSERT_TRUE(settled(store, 7));
    EXPECT_EQ(store.calls("SetFvkVersion"), QStringList{"SetFvkVersion(4)"});
    EXPECT_EQ(store.calls("SetRvkMajorVersion"), QStringList{"SetRvkMajorVersion(1)"});
    EXPECT_EQ(store.calls("SetRvkMinorVersion"), QStringList{"SetRvkMinorVersion(0)"});
    EXPECT_EQ(store.calls("SetLeafCertificate").size(), 4);
    EXPECT_TRUE(log.contains("[cRPMsgReader] ReadKomIdentHw - Rvk version is Invalid with value:  256"));
}

TEST(RPMsgReader, SignalsOtpRepeatsAndMalformedTexts)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    ASSERT_TRUE(fakes().isRunning());
    serveValues(true, QStringLiteral("not json"));
    ASSERT_TRUE(setRegistered(true));
    cReaderThread<cRPMsgReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return passDone(store, 1); }, 10000));
    // Identity text that is no JSON: the numbers count as 0 and are stored.
    EXPECT_EQ(store.calls().mid(0, 3),
              (QStringList{"SetFvkVersion(0)", "SetRvkMajorVersion(0)", "SetRvkMinorVersion(0)"}));

    standin::StandinClient& sim = fakes();
    store.clear();
    // The same OTP text as read: only the availability is read again.
    ASSERT_TRUE(sim.emitSignal(kICan, "sigIcanOtpParameters", {QString::fromLatin1(kOtp)}));
    // A new text twice: its setters once.
    ASSERT_TRUE(sim.emitSignal(kICan, "sigIcanOtpParameters", {QString::fromLatin1(kOtpOther)}));
    ASSERT_TRUE(sim.emitSignal(kICan, "sigIcanOtpParameters", {QString::fromLatin1(kOtpOther)}));
    // Rejected texts: a warning each, no setter; the same rejected text again is silent.
    ASSERT_TRUE(sim.emitSignal(kICan, "sigIcanOtpParameters", {QString::fromLatin1(kOtpWithoutSocketOutlet)}));
    ASSERT_TRUE(sim.emitSignal(kICan, "sigIcanOtpParameters", {QString::fromLatin1(kOtpWithoutSocketOutlet)}));
    ASSERT_TRUE(sim.emitSignal(kICan, "sigIcanOtpParameters", {QStringLiteral("[1]")}));
    // Values come from the signal (grid) or are read again (socket outlet, ground monitor).
    ASSERT_TRUE(sim.storeProperty(kICan, "propIcanSocketoutletLockState", 5u));
    ASSERT_TRUE(sim.emitSignal(kICan, "sigIcanSocketoutletLockState", {9u}));
    ASSERT_TRUE(sim.storeProperty(kICan, "propIcanStateGroundMoni", false));
    ASSERT_TRUE(sim.emitSignal(kICan, "sigUiStateGroundMonitor", {true}));
    ASSERT_TRUE(sim.emitSignal(kEeprom, "sigIcanComRvk", {2, 1}));
    ASSERT_TRUE(settled(store, 3));
    EXPECT_EQ(store.calls(), (QStringList{"SetGroundMonitoringAvailability(true)", "SetGroundMonitoringAvailability(true)",
                                          "SetDipSwitch(false)", "SetRotarySwitch(true)", "SetSystemNormDomain(5)",
                                          "SetGroundMonitoringAvailability(true)", "SetGroundMonitoringAvailability(true)",
                                          "SetGroundMonitoringAvailability(true)", "SetGroundMonitoringAvailability(true)",
                                          "SetSocketOutletLockState(5)", "SetGroundMonitorStatus(false)",
                                          "SetRvkMajorVersion(2)", "SetRvkMinorVersion(1)", "SetSystemGridNetSelection(3)"}));
    EXPECT_EQ(log.count("cRPMsgReader deserializeOtpParameters could not deserialize json"), 1);
    EXPECT_EQ(log.count("cRPMsgReader deserializeOtpParameters could not parse json doc"), 1);
    EXPECT_TRUE(log.contains("void cRPMsgReader::onReadRvkValue(int, int) 2 . 1"));
    ASSERT_TRUE(sim.replyDefault(kICan, "readRootCertificate"));
    ASSERT_TRUE(sim.replyDefault(kICan, "readLeafCertificate"));
}

// Murrik from its EEPROM image: the identity it serves (FVK 3, RVK 5.6) reaches the store, and
// the RVK it signals after a read of item 8 does too. Without a power board its iCAN object is
// not served: those reads store empty values, the type plate stays untouched.
TEST(RPMsgReader, RealDaemonIdentityAndItsRvkSignal)
{
    stationtest::LogCapture log;
    stationtest::station();
    if (stationtest::busNameOwned(kRPMessage))
        ASSERT_TRUE(setRegistered(false));
    const QString persistence = station::qpath(QStringLiteral("/media/persistence/"));
    QDir(persistence).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(persistence));
    std::unique_ptr<stationtest::DaemonRunner> vaultKeeper;
    ASSERT_TRUE(stationtest::startVaultKeeper(vaultKeeper));
    m4sim::M4SimClient sim;
    QMap<int, QByteArray> items = m4ImageItems({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                               19, 20, 21, 22, 23, 24, 25, 26, 27, 44, 46, 47, 48, 49, 50, 51, 52, 53});
    items.insert(43, QByteArray("Abc123XyZ9"));
    ASSERT_TRUE(sim.start(writeM4Image(items)));
    stationtest::DaemonRunner murrik(stationtest::builtProgram(QStringLiteral("daemons/murrik/Murrik")));
    ASSERT_TRUE(murrik.start());
    ASSERT_TRUE(murrik.waitForBusName(kRPMessage, 20000)) << qPrintable(murrik.output());

    cRecordingDatabase store;
    {
        cReaderThread<cRPMsgReader> reader(store);
        ASSERT_TRUE(stationtest::waitFor([&] { return passDone(store, 1); }, 20000)) << qPrintable(store.calls().join('\n'));
        EXPECT_EQ(store.calls().mid(0, 3), (QStringList{"SetFvkVersion(3)", "SetRvkMajorVersion(5)", "SetRvkMinorVersion(6)"}));
        EXPECT_TRUE(log.contains("[cRPMsgReader] ReadKomIdentHw - Rvk version is Invalid with value:  1286"));
        EXPECT_TRUE(store.calls("SetSystemElectronicTypeplate").isEmpty());
        EXPECT_EQ(store.calls("SetRootCertificate").size(), 4);

        store.clear();
        QDBusMessage read = QDBusMessage::createMethodCall(kRPMessage, QStringLiteral("/EEPController"), kEeprom,
                                                           QStringLiteral("methRequestReadEEPData"));
        read.setArguments({8});
        station::connectPrivateBus(QStringLiteral("rpmsg-reader-test")).call(read);
        ASSERT_TRUE(stationtest::waitFor([&] { return store.calls("SetRvkMinorVersion").size() == 1; }, 5000));
        EXPECT_EQ(store.calls(), (QStringList{"SetRvkMajorVersion(5)", "SetRvkMinorVersion(6)"}));
        EXPECT_TRUE(log.contains("void cRPMsgReader::onReadRvkValue(int, int) 5 . 6"));
    }
    murrik.terminate(SIGKILL);
    stationtest::waitFor([] { return !stationtest::busNameOwned(kRPMessage); }, 5000);
    sim.stop();
    vaultKeeper->terminate();
}

} // namespace
