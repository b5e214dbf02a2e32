// The start-up load against the co-processor daemon's interfaces served by the peer fakes:
// the wait for the service, the wait for the initialised co-processor, its identity over
// the file's, the metering variant, and SIGTERM during the wait.

#include "DltReader.h"
#include "SetupFixture.h"

#include "setup/CCANBasedSetup.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace setuptest;

namespace {

const QString kService = QStringLiteral("de.Velmora.RPMessage");
const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString kEeprom = QStringLiteral("de.Velmora.RPMsg.EEPController");

const char* const kFile = R"({"port": 443, "ServerUrl": "wss://csms.example/ocpp/", "CpModel": "FileModel",
  "CpSerialNumber": "FileSN", "CpId": "CP1", "FirmwareVersion": "FileFW", "Username": "user",
  "Password": "s3cret-pw"})";

// One peer-fakes program for the binary, started without the co-processor's name.
standin::StandinClient& fakes()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>(QStringList{QStringLiteral("--without"), kService},
                                                          QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                                          QStringLiteral("station.sim.PeerFakes"));
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

class CanSetup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakes().isRunning());
        if (stationtest::busNameOwned(kService)) {
            ASSERT_TRUE(fakes().setServiceRegistered(kService, false)) << qPrintable(fakes().lastError());
        }
        ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propIcanIsInitialized"), true));
        ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("oemSWVersion"), QStringLiteral("FW-M4")));
        ASSERT_TRUE(fakes().setProperty(kEeprom, QStringLiteral("propEepSysSerialNumber"), QStringLiteral("SN-EEP")));
        ASSERT_TRUE(fakes().setProperty(kEeprom, QStringLiteral("propjIcanKomIdentHW"), QStringLiteral(R"({"HwFvkMajor": 3})")));
        bus = station::connectPrivateBus(QStringLiteral("can-setup-test"));
        brand = makeBrand(QStringLiteral("plain"));
        setup = std::make_unique<CCANBasedSetup>(brand.get());
        setup->setRetryInterval(100);
        path = writeSetupFile(kFile);
    }

    void registerCoprocessor()
    {
        if (!stationtest::busNameOwned(kService)) {
            ASSERT_TRUE(fakes().setServiceRegistered(kService, true)) << qPrintable(fakes().lastError());
        }
    }

    QDBusConnection bus{QString()};
    std::unique_ptr<cBranding> brand;
    std::unique_ptr<CCANBasedSetup> setup;
    QString path;
};

TEST_F(CanSetup, LateCoprocessorIsAwaitedThenItsAnnouncementRepeatsTheLoad)
{
    ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propIcanIsInitialized"), false));
    stationtest::LogCapture log;
    // The service appears while Load waits; the wait keeps the event loop running.
    QTimer::singleShot(350, [this] { registerCoprocessor(); });
    bool announced = false;
    QObject::connect(setup.get(), &CCANBasedSetup::configurationInitialized, [&] { announced = true; });

    EXPECT_FALSE(setup->Load(bus, path));
    EXPECT_GE(log.count(QStringLiteral("[CANBasedSetup] iCAN not yet available - wait and retry")), 2) << qPrintable(log.dump());
    EXPECT_TRUE(log.contains(QStringLiteral("[CCANBasedSetup] Wait for ICAN")));
    EXPECT_FALSE(setup->IsValid());
    EXPECT_TRUE(setup->WaitsForCoprocessor());

    ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propIcanIsInitialized"), true));
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigiCANInitialized")));
    ASSERT_TRUE(stationtest::waitFor([&] { return announced; }, 5000)) << qPrintable(log.dump());
    EXPECT_TRUE(setup->IsValid());
    EXPECT_FALSE(setup->WaitsForCoprocessor());
    EXPECT_TRUE(log.contains(QStringLiteral("[CCANBasedSetup] Initialized from ICAN")));
    EXPECT_EQ(setup->GetCpSerialNumber(), "SN-EEP");
    EXPECT_EQ(setup->GetFirmwareVersion(), "FW-M4");
    EXPECT_EQ(setup->GetCpModel(), "Model-ERK");
    EXPECT_TRUE(setup->UseExternalEM());
    EXPECT_TRUE(setup->RequireEichrechtEM());
    EXPECT_EQ(setup->GetCpId(), "CP1");
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtInfoMsg, QStringLiteral("[CSystemBasedSetup] Use external metering with OCMF")));
    // The password of the file reaches no log line.
    EXPECT_FALSE(log.contains(QStringLiteral("s3cret-pw")));

    // Once a load ran to its end, further announcements change nothing.
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigiCANInitialized")));
    stationtest::waitFor([] { return false; }, 200);
    EXPECT_EQ(log.count(QStringLiteral("Initialized from ICAN")), 1);
}

struct VariantCase
{
    const char* name;
    const char* identHw;
    const char* model;
    bool external;
    bool eichrecht;
    QtMsgType level;
    const char* line;
};

class MeteringVariant : public CanSetup, public ::testing::WithParamInterface<VariantCase>
{
};

TEST_P(MeteringVariant, DecidesModelAndMeterFlags)
{
    const VariantCase& c = GetParam();
    registerCoprocessor();
    ASSERT_TRUE(fakes().setProperty(kEeprom, QStringLiteral("propjIcanKomIdentHW"), QString::fromUtf8(c.identHw)));
    stationtest::LogCapture log;
    EXPECT_TRUE(setup->Load(bus, path));
    EXPECT_EQ(setup->GetCpModel(), c.model);
    EXPECT_EQ(setup->UseExternalEM(), c.external);
    EXPECT_EQ(setup->RequireEichrechtEM(), c.eichrecht);
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), c.level, QString::fromUtf8(c.line))) << qPrintable(log.dump());
    EXPECT_FALSE(log.contains(QStringLiteral("iCAN not yet available")));
}

INSTANTIATE_TEST_SUITE_P(
    HwFvkMajor, MeteringVariant,
    ::testing::Values(
        VariantCase{"Mid", R"({"HwFvkMajor": 2})", "Model-MID", true, false, QtInfoMsg, "[CSystemBasedSetup] Use external metering"},
        VariantCase{"Ocmf", R"({"HwFvkMajor": 3})", "Model-ERK", true, true, QtInfoMsg, "[CSystemBasedSetup] Use external metering with OCMF"},
        VariantCase{"Other", R"({"HwFvkMajor": 1})", "Model-Plain", false, false, QtInfoMsg, "[CSystemBasedSetup] Use internal meter only"},
        VariantCase{"Absent", R"({"HwFvkMinor": 3})", "FileModel", false, false, QtWarningMsg,
                    "[CSystemBasedSetup] Use internal meter because FVK is not available"},
        VariantCase{"AsText", R"({"HwFvkMajor": "3"})", "FileModel", false, false, QtWarningMsg,
                    "[CSystemBasedSetup] Use internal meter because FVK is not available"},
        VariantCase{"NoJson", "garbage", "FileModel", false, false, QtWarningMsg,
                    "[CSystemBasedSetup] Use internal meter because FVK is not available"}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

// The verdict on a setup that waited for the co-processor comes with the repeated load: an
// unreadable file fails then, and only then.
TEST_F(CanSetup, AnAnnouncementEndingInAnUnreadableFileFailsTheSetup)
{
    registerCoprocessor();
    ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propIcanIsInitialized"), false));
    path = writeSetupFile("{}");
    int initialized = 0;
    int failed = 0;
    QObject::connect(setup.get(), &CCANBasedSetup::configurationInitialized, [&] { ++initialized; });
    QObject::connect(setup.get(), &CCANBasedSetup::configurationFailed, [&] { ++failed; });
    EXPECT_FALSE(setup->Load(bus, path));
    EXPECT_TRUE(setup->WaitsForCoprocessor());

    // Announced while still not initialised: it waits on, with no verdict.
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigiCANInitialized")));
    stationtest::LogCapture log;
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("[CCANBasedSetup] Wait for ICAN")); }, 5000));
    EXPECT_TRUE(setup->WaitsForCoprocessor());
    EXPECT_EQ(failed, 0);

    ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propIcanIsInitialized"), true));
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigiCANInitialized")));
    ASSERT_TRUE(stationtest::waitFor([&] { return failed == 1; }, 5000)) << qPrintable(log.dump());
    EXPECT_FALSE(setup->WaitsForCoprocessor());
    EXPECT_FALSE(setup->IsValid());
    EXPECT_EQ(initialized, 0);
}

TEST_F(CanSetup, UnreadableFileStillTakesTheCoprocessorIdentity)
{
    registerCoprocessor();
    path = writeSetupFile("{}");
    stationtest::LogCapture log;
    EXPECT_FALSE(setup->Load(bus, path));
    EXPECT_TRUE(log.contains(QStringLiteral("[CFileBasedSetup] Could not read from Config File ") + path));
    EXPECT_TRUE(log.contains(QStringLiteral("[CCANBasedSetup] Initialized from ICAN")));
    EXPECT_FALSE(setup->IsValid());
    EXPECT_EQ(setup->GetCpSerialNumber(), "SN-EEP");
    EXPECT_EQ(setup->GetFirmwareVersion(), "FW-M4");
    EXPECT_EQ(setup->GetCpModel(), "Model-ERK");
    EXPECT_EQ(setup->GetServerUrl(), "localhost");
}

TEST_F(CanSetup, AValidSetupIsNotLoadedAgain)
{
    registerCoprocessor();
    ASSERT_TRUE(setup->Load(bus, path));
    stationtest::LogCapture log;
    EXPECT_FALSE(setup->Load(bus, path));
    EXPECT_TRUE(log.contains(QStringLiteral("[CANBasedSetup] initialize true")));
    EXPECT_FALSE(log.contains(QStringLiteral("Initialized from ICAN")));
    EXPECT_TRUE(setup->IsValid());
}

TEST_F(CanSetup, SigtermDuringTheWaitEndsTheDaemonWithExitCodeZero)
{
    stationtest::DaemonRunner loader(stationtest::builtProgram(QStringLiteral("daemons/tessark/daemon/tests/tessark_setup_loader")));
    ASSERT_TRUE(loader.start());
    ASSERT_TRUE(stationtest::waitFor([&] { return loader.output().count(QStringLiteral("iCAN not yet available")) >= 2; }, 5000))
        << qPrintable(loader.output());
    EXPECT_EQ(loader.terminate(), 0) << qPrintable(loader.output());
    EXPECT_TRUE(loader.output().contains(QStringLiteral("[SetupLoader] Load gave false"))) << qPrintable(loader.output());
}

// The co-processor daemon leaves the bus between the wait and the making of the proxies.
class LeavingCoprocessorSetup : public CCANBasedSetup
{
public:
    using CCANBasedSetup::CCANBasedSetup;
    bool leave = true;

protected:
    void createProxies(QDBusConnection& connection) override
    {
        if (leave) {
            leave = false;
            EXPECT_TRUE(fakes().setServiceRegistered(kService, false));
            stationtest::waitFor([] { return !stationtest::busNameOwned(kService); }, 5000);
        }
        CCANBasedSetup::createProxies(connection);
    }
};

TEST_F(CanSetup, ProxiesNotUsableAreReportedAndTheAnnouncementRepeatsTheLoad)
{
    registerCoprocessor();
    LeavingCoprocessorSetup leaving(brand.get());
    bool announced = false;
    QObject::connect(&leaving, &CCANBasedSetup::configurationInitialized, [&] { announced = true; });
    stationtest::LogCapture log;
    EXPECT_FALSE(leaving.Load(bus, path));
    EXPECT_TRUE(log.lines(QtCriticalMsg).contains(QStringLiteral("[CANBasedSetup] Got service started from M4 EEPROM but interface is not valid")))
        << qPrintable(log.dump());
    EXPECT_FALSE(leaving.IsValid());

    registerCoprocessor();
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigiCANInitialized")));
    ASSERT_TRUE(stationtest::waitFor([&] { return announced; }, 5000)) << qPrintable(log.dump());
    EXPECT_TRUE(leaving.IsValid());
    EXPECT_EQ(leaving.GetCpSerialNumber(), "SN-EEP");
}

TEST_F(CanSetup, CredentialsReachNoDltLine)
{
    registerCoprocessor();
    path = writeSetupFile(R"({"port": 443, "ServerUrl": "wss://user:pw-in-url@csms.example/ocpp/", "CpModel": "M",
      "CpSerialNumber": "S", "CpId": "CP1", "FirmwareVersion": "F", "Username": "user", "Password": "s3cret-pw"})");
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    stationtest::DaemonRunner loader(stationtest::builtProgram(QStringLiteral("daemons/tessark/daemon/tests/tessark_setup_loader")),
                                     {QStringLiteral("--dlt")});
    ASSERT_TRUE(loader.start());
    EXPECT_TRUE(dlt.waitForLine(QStringLiteral("[SetupLoader] Load gave true]"), 10000)) << qPrintable(dlt.lines().join('\n'));
    EXPECT_EQ(loader.terminate(), 0);
    const QString all = dlt.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("Connection URI: wss://user@csms.example:443/ocpp/CP1"))) << qPrintable(all);
    EXPECT_TRUE(all.contains(QStringLiteral("[CCANBasedSetup] Initialized from ICAN"))) << qPrintable(all);
    EXPECT_FALSE(all.contains(QStringLiteral("s3cret-pw")));
    EXPECT_FALSE(all.contains(QStringLiteral("pw-in-url")));
}

} // namespace
