// The product setup: its JSON forms as tables, and its assembly at start against the
// co-processor daemon of the peer fakes, the brand files and the real persistency daemon.

#include "ServicesFixture.h"

#include "setup/CSystemBasedSetup.h"

#include "stationtest/ScratchRoot.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

using namespace olvtest;

namespace {

const char* const kFile = R"({"port": 443, "ServerUrl": "wss://csms.example/ocpp/", "CpModel": "FileModel",
  "CpVendor": "FileVendor", "CpSerialNumber": "FileSN", "CpId": "CP1", "FirmwareVersion": "FileFW",
  "Username": "user", "Password": "s3cret-pw", "UseExternalEM": false})";

struct DeserializeCase
{
    const char* name;
    const char* text;
    bool result;
    int port;
    const char* serverUrl;
};

class SetupDeserialize : public ::testing::TestWithParam<DeserializeCase>
{
};

TEST_P(SetupDeserialize, TakesOnlyKeysOfTheirTypeAndRefusesEmptyMandatoryTexts)
{
    const DeserializeCase& c = GetParam();
    CProductSetup setup;
    EXPECT_EQ(setup.Deserialize(c.text), c.result);
    EXPECT_EQ(setup.getPort(), c.port);
    EXPECT_EQ(setup.getServerUrl(), c.serverUrl);
    EXPECT_EQ(setup.isValid(), c.result);
}

#define FULL R"("ServerUrl": "ws://a/", "CpModel": "M", "CpVendor": "V", "CpSerialNumber": "S", "CpId": "C", "FirmwareVersion": "F")"

INSTANTIATE_TEST_SUITE_P(
    Setup, SetupDeserialize,
    ::testing::Values(DeserializeCase{"NoPortKeeps9000", "{" FULL "}", true, 9000, "ws://a/"},
                      DeserializeCase{"Port", R"({"port": 443, )" FULL "}", true, 443, "ws://a/"},
                      DeserializeCase{"NegativePortIsZeroAndFalse", R"({"port": -1, )" FULL "}", false, 0, "ws://a/"},
                      DeserializeCase{"PortAsTextIgnored", R"({"port": "443", )" FULL "}", true, 9000, "ws://a/"},
                      DeserializeCase{"FractionReadsZero", R"({"port": 44.5, )" FULL "}", true, 0, "ws://a/"},
                      DeserializeCase{"EmptyServerUrl", R"({"port": 1, "ServerUrl": ""})", false, 1, ""},
                      DeserializeCase{"EmptyModelKeepsEarlierFields", R"({"port": 7, "ServerUrl": "x", "CpModel": ""})",
                                      false, 7, "x"},
                      DeserializeCase{"UrlAsNumberIgnored", R"({"ServerUrl": 5, "CpId": "C"})", true, 9000, "localhost"},
                      DeserializeCase{"EmptyObject", "{}", false, 9000, "localhost"},
                      DeserializeCase{"Array", "[1, 2]", false, 9000, "localhost"},
                      DeserializeCase{"NoJson", "not json", false, 9000, "localhost"}),
    [](const ::testing::TestParamInfo<DeserializeCase>& info) { return std::string(info.param.name); });

TEST(SetupRecord, AbsentOptionalKeysClearWhileAbsentMandatoryOnesStay)
{
    CProductSetup setup;
    ASSERT_TRUE(setup.Deserialize(R"({"ServerUrl": "A/", "CpId": "B", "CpModel": "M", "Username": "u",
                                      "Password": "p", "EvseId": "E", "OcppVersion": "1.6", "UseExternalEM": true})"));
    EXPECT_EQ(setup.getConnectionUri(), "A/B");
    ASSERT_TRUE(setup.Deserialize(R"({"ServerUrl": "A", "CpId": "B"})"));
    EXPECT_EQ(setup.getConnectionUri(), "AB"); // no separator added
    EXPECT_EQ(setup.getCpModel(), "M");
    EXPECT_EQ(setup.getUsername(), "");
    EXPECT_EQ(setup.getPassword(), "");
    EXPECT_EQ(setup.getEvseId(), "");
    EXPECT_EQ(setup.getOcppVersion(), "");
    EXPECT_FALSE(setup.getUseExternalEM());
}

TEST(SetupRecord, SerializeWritesCredentialsOnlyInPairsAndAFreshRecordDoesNotReadBack)
{
    CProductSetup setup;
    setup.setUsername(QStringLiteral("user"));
    std::string text;
    setup.Serialize(text);
    EXPECT_EQ(text, R"({"port":9000,"ServerUrl":"localhost","CpModel":"","CpVendor":"","CpSerialNumber":"","CpId":"",)"
                    R"("FirmwareVersion":"","UseExternalEM":false,"RequireEichrechtEM":false,"OcppVersion":""})");
    setup.setPassword(QStringLiteral("pw"));
    setup.setEvseId(QStringLiteral("DE*X"));
    setup.Serialize(text);
    EXPECT_NE(text.find(R"("Username":"user","Password":"pw")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("EvseId":"DE*X")"), std::string::npos) << text;

    CProductSetup fresh;
    fresh.Serialize(text);
    CProductSetup back;
    EXPECT_FALSE(back.Deserialize(text)); // model, vendor, serial, id and firmware are empty
}

TEST(SetupRecord, ResetKeepsUriAndSimValuesAndEmptiesThePartNumber)
{
    CProductSetup setup;
    EXPECT_EQ(setup.getCustomerPartNumber(), "0");
    ASSERT_TRUE(setup.Deserialize(R"({"ServerUrl": "ws://x/", "CpId": "CP", "port": 80})"));
    setup.setIccid(QStringLiteral("8949"));
    setup.setImsi(QStringLiteral("2620"));
    setup.reset();
    EXPECT_FALSE(setup.isValid());
    EXPECT_EQ(setup.getPort(), 9000);
    EXPECT_EQ(setup.getServerUrl(), "localhost");
    EXPECT_EQ(setup.getConnectionUri(), "ws://x/CP");
    EXPECT_EQ(setup.getIccid(), "8949");
    EXPECT_EQ(setup.getImsi(), "2620");
    EXPECT_EQ(setup.getCustomerPartNumber(), "");
}

TEST(SetupRecord, TheSuccessLineCarriesNoPassword)
{
    stationtest::stationWithoutBus();
    stationtest::LogCapture log;
    CProductSetup setup;
    ASSERT_TRUE(setup.Deserialize(R"({"ServerUrl": "wss://operator:s3cret@csms.example/ocpp/", "CpId": "CP7"})"));
    EXPECT_TRUE(log.contains(QStringLiteral("Connection URI: wss://csms.example/ocpp/CP7"))) << qPrintable(log.dump());
    EXPECT_FALSE(log.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(setup.getConnectionUri(), "wss://operator:s3cret@csms.example/ocpp/CP7"); // the daemon's link needs them
}

// The brand files of the scratch root: the current brand's name and an empty feature list.
std::unique_ptr<cBranding> makeBrand(const QString& name)
{
    const stationtest::ScratchRoot& root = stationtest::station().root;
    root.writeFile(QStringLiteral("/media/persistence/config/brands/") + name + QStringLiteral("/featurelist.json"), "[]");
    const QString link = root.file(QStringLiteral("/media/persistence/config/branding"));
    QFile::remove(link);
    QFile::link(QStringLiteral("brands/") + name, link);
    return std::make_unique<cBranding>();
}

class SystemSetup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakes().isRunning());
        ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, false));
        ASSERT_TRUE(setRegistered(outside(), kSystemController, false));
        ASSERT_TRUE(setRegistered(outside(), kConnectionManager, false));
        ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propIcanIsInitialized"), true));
        ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("oemSWVersion"), QStringLiteral("FW-M4")));
        ASSERT_TRUE(fakes().setProperty(kEeprom, QStringLiteral("propEepSysSerialNumber"), QStringLiteral("SN-EEP")));
        ASSERT_TRUE(fakes().setProperty(kEeprom, QStringLiteral("propEepCustomerPartNumber"), QStringLiteral("31415")));
        ASSERT_TRUE(fakes().setProperty(kEeprom, QStringLiteral("propjIcanKomIdentHW"), QStringLiteral(R"({"HwFvkMajor": 3})")));
        persistency().client->storeValue(QStringLiteral("simIMSI"), QStringLiteral("262011234567890"), true, true,
                                         PersClient::SurviveFlagUnchanged);
        persistency().client->storeValue(QStringLiteral("simICCID"), QStringLiteral("89490200001234567890"), true, true,
                                         PersClient::SurviveFlagUnchanged);
        bus = station::connectPrivateBus(QStringLiteral("olvedo-setup-test"));
        brand = makeBrand(QStringLiteral("plain"));
        setup = std::make_unique<CSystemBasedSetup>(persistency().client.get());
        setup->setBrand(brand.get());
        setup->setRetryInterval(100);
        path = stationtest::station().root.file(QStringLiteral("/media/persistence/config/etc/config/ocpp.config"));
        writeFile(kFile);
    }
    void writeFile(const QByteArray& content)
    {
        QFile::remove(path);
        stationtest::station().root.writeFile(QStringLiteral("/media/persistence/config/etc/config/ocpp.config"), content);
    }

    QDBusConnection bus{QString()};
    std::unique_ptr<cBranding> brand;
    std::unique_ptr<CSystemBasedSetup> setup;
    QString path;
};

TEST_F(SystemSetup, LateCoprocessorIsAwaitedThenItsAnnouncementCompletesTheSetup)
{
    ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propIcanIsInitialized"), false));
    stationtest::LogCapture log;
    QTimer::singleShot(350, [] { setRegistered(fakes(), kCoprocessor, true); });
    QList<int> fvks;
    QObject::connect(setup.get(), &CSystemBasedSetup::sigUpdateFvkDB, [&](int fvk) { fvks.append(fvk); });

    EXPECT_FALSE(setup->initialize(bus, path));
    EXPECT_GE(log.count(QStringLiteral(
                  "[CSystemBasedSetup] iCAN, SystemControllerIf or ConnectionManagerIf not yet available - wait and retry")),
              2);
    EXPECT_TRUE(log.contains(QStringLiteral("[CSystemBasedSetup] Wait for ICAN")));
    EXPECT_FALSE(setup->isValid());
    // Brand and SIM values come already with the pending call.
    EXPECT_EQ(setup->getCpVendor(), "VelmoraKro");
    EXPECT_EQ(setup->getCpModel(), "zelph-one");
    EXPECT_EQ(setup->getImsi(), "262011234567890");
    EXPECT_EQ(setup->getIccid(), "89490200001234567890");
    EXPECT_EQ(setup->getCpSerialNumber(), "");

    ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propIcanIsInitialized"), true));
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigiCANInitialized")));
    ASSERT_TRUE(waitFor([&] { return setup->isValid(); })) << qPrintable(log.dump());
    EXPECT_TRUE(log.contains(QStringLiteral("[CSystemBasedSetup] Initialized from ICAN")));
    EXPECT_EQ(setup->getCpSerialNumber(), "SN-EEP");
    EXPECT_EQ(setup->getFirmwareVersion(), "FW-M4");
    EXPECT_EQ(setup->getCustomerPartNumber(), "31415");
    EXPECT_EQ(setup->getCpId(), "CP1");
    EXPECT_TRUE(setup->getUseExternalEM());
    EXPECT_TRUE(setup->getRequireEichrechtEM());
    EXPECT_EQ(fvks, QList<int>{3});
    EXPECT_FALSE(log.contains(QStringLiteral("s3cret-pw")));

    // Complete: another announcement changes nothing.
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigiCANInitialized")));
    stationtest::waitFor([] { return false; }, 200);
    EXPECT_EQ(log.count(QStringLiteral("[CSystemBasedSetup] Initialized from ICAN")), 1);
}

TEST_F(SystemSetup, AnyOneServiceEndsTheWaitAndAValidSetupIsNotAssembledAgain)
{
    ASSERT_TRUE(setRegistered(outside(), kConnectionManager, true));
    stationtest::LogCapture log;
    EXPECT_FALSE(setup->initialize(bus, path)); // the co-processor's property read fails
    EXPECT_FALSE(log.contains(QStringLiteral("not yet available - wait and retry")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CSystemBasedSetup] Wait for ICAN")));

    ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, true));
    ASSERT_TRUE(setup->initialize(bus, path));
    log.take();
    EXPECT_FALSE(setup->initialize(bus, path));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[CSystemBasedSetup] initialize true")}) << qPrintable(log.dump());
}

struct VariantCase
{
    const char* name;
    const char* identHw;
    const char* file;
    bool external;
    bool eichrecht;
    QtMsgType level;
    const char* line;
    int emitted; // -1: nothing
};

class MeteringVariant : public SystemSetup, public ::testing::WithParamInterface<VariantCase>
{
};

TEST_P(MeteringVariant, RaisesTheFileFlagsButNeverClearsThem)
{
    const VariantCase& c = GetParam();
    ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, true));
    ASSERT_TRUE(fakes().setProperty(kEeprom, QStringLiteral("propjIcanKomIdentHW"), QString::fromUtf8(c.identHw)));
    writeFile(c.file);
    QList<int> fvks;
    QObject::connect(setup.get(), &CSystemBasedSetup::sigUpdateFvkDB, [&](int fvk) { fvks.append(fvk); });
    stationtest::LogCapture log;
    EXPECT_TRUE(setup->initialize(bus, path));
    EXPECT_EQ(setup->getUseExternalEM(), c.external);
    EXPECT_EQ(setup->getRequireEichrechtEM(), c.eichrecht);
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), c.level, QString::fromUtf8(c.line))) << qPrintable(log.dump());
    EXPECT_EQ(fvks, c.emitted < 0 ? QList<int>() : QList<int>{c.emitted});
}

#define MIN R"("ServerUrl": "ws://a/", "CpId": "C")"
INSTANTIATE_TEST_SUITE_P(
    HwFvkMajor, MeteringVariant,
    ::testing::Values(
        VariantCase{"Mid", R"({"HwFvkMajor": 2})", "{" MIN "}", true, false, QtInfoMsg,
                    "[CSystemBasedSetup] Use external metering", 2},
        VariantCase{"OcmfOverFalseFile", R"({"HwFvkMajor": 3})", "{" MIN R"(, "UseExternalEM": false})", true, true,
                    QtInfoMsg, "[CSystemBasedSetup] Use external metering with OCMF", 3},
        VariantCase{"OtherKeepsFileTrue", R"({"HwFvkMajor": 1})",
                    "{" MIN R"(, "UseExternalEM": true, "RequireEichrechtEM": true})", true, true, QtInfoMsg,
                    "[CSystemBasedSetup] Use internal meter only", 1},
        VariantCase{"Missing", R"({"HwFvkMinor": 3})", "{" MIN "}", false, false, QtWarningMsg,
                    "[CSystemBasedSetup] Use internal meter because FVK is not available", -1},
        VariantCase{"AsText", R"({"HwFvkMajor": "3"})", "{" MIN "}", false, false, QtWarningMsg,
                    "[CSystemBasedSetup] Use internal meter because FVK is not available", -1}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

struct BrandCase
{
    const char* brand;
    const char* vendor;
    const char* model;
};

class BrandRule : public SystemSetup, public ::testing::WithParamInterface<BrandCase>
{
};

TEST_P(BrandRule, OverwritesModelAndVendorOfTheFile)
{
    const BrandCase& c = GetParam();
    ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, true));
    brand = makeBrand(QString::fromLatin1(c.brand));
    setup->setBrand(brand.get());
    EXPECT_TRUE(setup->initialize(bus, path));
    EXPECT_EQ(setup->getCpVendor(), c.vendor);
    EXPECT_EQ(setup->getCpModel(), c.model);
}

INSTANTIATE_TEST_SUITE_P(Brands, BrandRule,
                         ::testing::Values(BrandCase{"sardon", "Velmora", "31415"}, BrandCase{"darro", "darro", "darro"},
                                           BrandCase{"other", "VelmoraKro", "zelph-one"}),
                         [](const ::testing::TestParamInfo<BrandCase>& info) { return std::string(info.param.brand); });

TEST_F(SystemSetup, UnreadableFilesStillTakeCoprocessorBrandAndSimValues)
{
    ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, true));
    for (const QByteArray& content : {QByteArray("{}"), QByteArray("[]"), QByteArray("no json"), QByteArray()}) {
        SCOPED_TRACE(content.toStdString());
        setup = std::make_unique<CSystemBasedSetup>(persistency().client.get());
        setup->setBrand(brand.get());
        if (content.isEmpty())
            QFile::remove(path);
        else
            writeFile(content);
        stationtest::LogCapture log;
        EXPECT_FALSE(setup->initialize(bus, path));
        EXPECT_TRUE(log.contains(QStringLiteral("[CFileBasedSetup] Could not read from Config File ") + path));
        EXPECT_EQ(setup->getCpSerialNumber(), "SN-EEP");
        EXPECT_EQ(setup->getCpModel(), "zelph-one");
        EXPECT_EQ(setup->getIccid(), "89490200001234567890");
        EXPECT_FALSE(setup->isValid());
    }
}

TEST_F(SystemSetup, SigtermDuringTheWaitEndsTheProgramInOrder)
{
    stationtest::DaemonRunner loader(
        stationtest::builtProgram(QStringLiteral("daemons/olvedo/services/tests/olvedo_setup_loader")));
    ASSERT_TRUE(loader.start());
    ASSERT_TRUE(waitFor([&] { return loader.output().count(QStringLiteral("not yet available - wait and retry")) >= 2; }))
        << qPrintable(loader.output());
    EXPECT_EQ(loader.terminate(), 0) << qPrintable(loader.output());
    EXPECT_TRUE(loader.output().contains(QStringLiteral("[SetupLoader] initialize gave false"))) << qPrintable(loader.output());
}

} // namespace
