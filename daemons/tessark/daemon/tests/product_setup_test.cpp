// The product setup read from "ocpp.config": which keys are taken, when the setup is valid,
// the port patched into the URL, the connection URI, the written form and the defaults.

#include "SetupFixture.h"

#include "setup/CBaseConfiguration.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <gtest/gtest.h>

#include <memory>

using namespace setuptest;

namespace {

const char* const kFull = R"({"port": 8080, "ServerUrl": "ws://csms.example/ocpp/", "CpModel": "FileModel",
  "CpVendor": "FileVendor", "CpSerialNumber": "FileSN", "CpId": "CP1", "FirmwareVersion": "1.2.3",
  "Username": "user", "Password": "s3cret-pw", "UseExternalEM": true, "RequireEichrechtEM": true,
  "SecurityProfile": 2, "UseTLS": true, "EvseId": "DE*ABC*E1"})";

class ProductSetup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        brand = makeBrand(QStringLiteral("plain"));
        setup = std::make_unique<CFileBasedSetup>(brand.get());
    }

    std::unique_ptr<cBranding> brand;
    std::unique_ptr<CFileBasedSetup> setup;
};

TEST_F(ProductSetup, FullFileIsTakenWithPortPatchedIntoTheUrl)
{
    stationtest::LogCapture log;
    ASSERT_TRUE(setup->LoadFromFile(writeSetupFile(kFull)));
    EXPECT_TRUE(setup->IsValid());
    EXPECT_EQ(setup->GetPort(), 8080);
    EXPECT_EQ(setup->GetServerUrl(), "ws://csms.example:8080/ocpp/");
    EXPECT_EQ(setup->GetConnectionUri(), "ws://csms.example:8080/ocpp/CP1");
    EXPECT_EQ(setup->GetCpModel(), "FileModel");
    EXPECT_EQ(setup->GetCpVendor(), "FileVendor");
    EXPECT_EQ(setup->GetCpSerialNumber(), "FileSN");
    EXPECT_EQ(setup->GetFirmwareVersion(), "1.2.3");
    EXPECT_EQ(setup->GetUsername(), "user");
    EXPECT_EQ(setup->GetPassword(), "s3cret-pw");
    EXPECT_TRUE(setup->UseExternalEM());
    EXPECT_TRUE(setup->RequireEichrechtEM());
    EXPECT_EQ(setup->GetSecurityProfile(), 2);
    EXPECT_TRUE(setup->UseTLS());
    EXPECT_EQ(setup->GetEvseId(), "DE*ABC*E1");
    EXPECT_TRUE(log.contains(QStringLiteral("[CBaseConfiguration] Patched Port into URL ws://csms.example:8080/ocpp/")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CBaseConfiguration] Successfully deserialized configuration for: FileModel FileSN "
                                            "Connection URI: ws://csms.example:8080/ocpp/CP1")))
        << qPrintable(log.dump());
    EXPECT_FALSE(log.contains(QStringLiteral("s3cret-pw")));
}

struct KeyCase
{
    const char* name;
    const char* json; // merged over a valid base
    bool valid;
    int port;
    const char* serverUrl;
    const char* connectionUri;
    const char* vendor;
    const char* evseId;
    int securityProfile;
    bool patched;
};

class SetupKeys : public ProductSetup, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(SetupKeys, AreTakenOnlyWithTheirType)
{
    const KeyCase& c = GetParam();
    // Start from values that differ from the defaults, so that kept values show.
    setup->SetPort(1111);
    setup->SetCpVendor(QStringLiteral("Earlier"));
    setup->SetUsername(QStringLiteral("earlier-user"));
    setup->SetUseTLS(true);
    stationtest::LogCapture log;
    EXPECT_EQ(setup->Deserialize(c.json), c.valid) << c.name;
    EXPECT_EQ(setup->IsValid(), c.valid) << c.name;
    EXPECT_EQ(setup->GetPort(), c.port) << c.name;
    if (c.valid) {
        EXPECT_EQ(setup->GetServerUrl(), c.serverUrl) << c.name;
        EXPECT_EQ(setup->GetConnectionUri(), c.connectionUri) << c.name;
        EXPECT_EQ(setup->GetCpVendor(), c.vendor) << c.name;
        EXPECT_EQ(setup->GetEvseId(), c.evseId) << c.name;
        EXPECT_EQ(setup->GetSecurityProfile(), c.securityProfile) << c.name;
        // Keys that are not given fall back, they do not keep the earlier value.
        EXPECT_EQ(setup->GetUsername(), "") << c.name;
        EXPECT_FALSE(setup->UseTLS()) << c.name;
        EXPECT_EQ(log.contains(QStringLiteral("Patched Port")), c.patched) << c.name;
    } else {
        EXPECT_FALSE(log.contains(QStringLiteral("Successfully deserialized"))) << c.name;
    }
}

#define BASE R"("ServerUrl": "ws://h/o/", "CpModel": "M", "CpSerialNumber": "S", "CpId": "CP", "FirmwareVersion": "F")"

INSTANTIATE_TEST_SUITE_P(
    Table, SetupKeys,
    ::testing::Values(
        KeyCase{"port as text keeps the port", "{" BASE R"(, "port": "80"})", true, 1111, "ws://h:1111/o/", "ws://h:1111/o/CP",
                "BrandVendor", "CP", 1, true},
        KeyCase{"vendor absent comes from the brand", "{" BASE "}", true, 1111, "ws://h:1111/o/", "ws://h:1111/o/CP",
                "BrandVendor", "CP", 1, true},
        KeyCase{"vendor of another type comes from the brand", "{" BASE R"(, "CpVendor": 5})", true, 1111, "ws://h:1111/o/",
                "ws://h:1111/o/CP", "BrandVendor", "CP", 1, true},
        KeyCase{"own port in the URL wins", R"({"ServerUrl": "ws://h:7/o/", "CpModel": "M", "CpSerialNumber": "S", "CpId": "CP", "FirmwareVersion": "F", "port": 80})",
                true, 80, "ws://h:7/o/", "ws://h:7/o/CP", "BrandVendor", "CP", 1, false},
        KeyCase{"no separator before the id", R"({"ServerUrl": "ws://h:7/ocpp", "CpModel": "M", "CpSerialNumber": "S", "CpId": "CP", "FirmwareVersion": "F"})",
                true, 1111, "ws://h:7/ocpp", "ws://h:7/ocppCP", "BrandVendor", "CP", 1, false},
        KeyCase{"port 0 is not patched", "{" BASE R"(, "port": 0})", true, 0, "ws://h/o/", "ws://h/o/CP", "BrandVendor", "CP", 1, false},
        KeyCase{"port not whole reads 0", "{" BASE R"(, "port": 80.5})", true, 0, "ws://h/o/", "ws://h/o/CP", "BrandVendor", "CP", 1, false},
        KeyCase{"security profile not whole reads 0", "{" BASE R"(, "SecurityProfile": 2.5, "EvseId": "E9"})", true, 1111,
                "ws://h:1111/o/", "ws://h:1111/o/CP", "BrandVendor", "E9", 0, true},
        KeyCase{"negative port", "{" BASE R"(, "port": -1})", false, 0, "", "", "", "", 0, false},
        KeyCase{"empty server URL", R"({"ServerUrl": "", "CpModel": "M", "CpSerialNumber": "S", "CpId": "CP", "FirmwareVersion": "F"})",
                false, 1111, "", "", "", "", 0, false},
        KeyCase{"empty charge point id", R"({"ServerUrl": "ws://h/", "CpModel": "M", "CpSerialNumber": "S", "CpId": "", "FirmwareVersion": "F"})",
                false, 1111, "", "", "", "", 0, false},
        KeyCase{"empty vendor", "{" BASE R"(, "CpVendor": ""})", false, 1111, "", "", "", "", 0, false},
        KeyCase{"empty object", "{}", false, 1111, "", "", "", "", 0, false},
        KeyCase{"array", "[1, 2]", false, 1111, "", "", "", "", 0, false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A password written into the URL stays in the setup but out of the log.
TEST_F(ProductSetup, AUrlsPasswordStaysOutOfTheLog)
{
    stationtest::LogCapture log;
    ASSERT_TRUE(setup->Deserialize(R"({"port": 8443, "ServerUrl": "wss://cp:url-s3cret@csms.example/ocpp/",
      "CpModel": "M", "CpSerialNumber": "SN", "CpId": "CP1", "FirmwareVersion": "1"})"));
    EXPECT_EQ(setup->GetConnectionUri(), "wss://cp:url-s3cret@csms.example:8443/ocpp/CP1");
    EXPECT_TRUE(log.contains(QStringLiteral("[CBaseConfiguration] Patched Port into URL wss://cp@csms.example:8443/ocpp/")))
        << qPrintable(log.dump());
    EXPECT_TRUE(log.contains(QStringLiteral("Connection URI: wss://cp@csms.example:8443/ocpp/CP1"))) << qPrintable(log.dump());
    EXPECT_FALSE(log.contains(QStringLiteral("url-s3cret"))) << qPrintable(log.dump());
}

TEST_F(ProductSetup, TextThatIsNoJsonIsReportedWithTheParserError)
{
    stationtest::LogCapture log;
    EXPECT_FALSE(setup->Deserialize("{\"port\": "));
    EXPECT_EQ(log.lines(QtCriticalMsg).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[CBaseConfiguration] Failed to parse content:"))) << qPrintable(log.dump());
}

TEST_F(ProductSetup, UnreadableFilesRestoreTheDefaultsWithAWarningNamingThePath)
{
    const QString missing = stationtest::station().root.file(QStringLiteral("/media/persistence/config/etc/config/none.config"));
    struct
    {
        const char* name;
        const char* content; // null: the path is used as it is
        QString path;
    } const cases[] = {
        {"missing", nullptr, missing},
        {"empty path", nullptr, QString()},
        {"not JSON", "port=80", {}},
        {"array", "[]", {}},
        {"empty object", "{}", {}},
        {"empty mandatory value",
         R"({"ServerUrl": "ws://h/", "CpModel": "", "CpSerialNumber": "S", "CpId": "CP", "FirmwareVersion": "F", "UseExternalEM": true, "RequireEichrechtEM": true})",
         {}},
    };
    for (const auto& c : cases) {
        const QString path = c.content ? writeSetupFile(c.content) : c.path;
        ASSERT_TRUE(setup->Deserialize(kFull));
        setup->SetConnectionUri(QStringLiteral("kept-uri"));
        stationtest::LogCapture log;
        EXPECT_FALSE(setup->LoadFromFile(path)) << c.name;
        EXPECT_TRUE(log.lines(QtWarningMsg).contains(QStringLiteral("[CFileBasedSetup] Could not read from Config File ") + path))
            << c.name << qPrintable(log.dump());
        EXPECT_FALSE(setup->IsValid()) << c.name;
        EXPECT_EQ(setup->GetPort(), 9000) << c.name;
        EXPECT_EQ(setup->GetServerUrl(), "localhost") << c.name;
        EXPECT_EQ(setup->GetCpId(), "") << c.name;
        EXPECT_EQ(setup->GetPassword(), "") << c.name;
        EXPECT_EQ(setup->GetSecurityProfile(), 1) << c.name;
        EXPECT_FALSE(setup->UseTLS()) << c.name;
        // Left as they were.
        EXPECT_EQ(setup->GetConnectionUri(), "kept-uri") << c.name;
        EXPECT_TRUE(setup->UseExternalEM()) << c.name;
        EXPECT_TRUE(setup->RequireEichrechtEM()) << c.name;
    }
}

TEST_F(ProductSetup, WritesKeysInOrderAndCredentialsOnlyAsAPair)
{
    ASSERT_TRUE(setup->Deserialize(kFull));
    std::string text;
    setup->Serialize(text);
    EXPECT_EQ(text, R"({"port":8080,"ServerUrl":"ws://csms.example:8080/ocpp/","CpModel":"FileModel","CpVendor":"FileVendor",)"
                    R"("CpSerialNumber":"FileSN","CpId":"CP1","FirmwareVersion":"1.2.3","Username":"user","Password":"s3cret-pw",)"
                    R"("UseExternalEM":true,"RequireEichrechtEM":true,"SecurityProfile":2,"UseTLS":true,"EvseId":"DE*ABC*E1"})");

    setup->SetPassword(QString());
    setup->Serialize(text);
    EXPECT_EQ(text.find("Username"), std::string::npos);
    EXPECT_EQ(text.find("Password"), std::string::npos);

    // What is written reads back to the same setup.
    CFileBasedSetup copy(brand.get());
    ASSERT_TRUE(copy.Deserialize(text));
    std::string again;
    copy.Serialize(again);
    EXPECT_EQ(again, text);
}

TEST_F(ProductSetup, TlsIsTheDefaultOnlyForOneBrand)
{
    struct
    {
        const char* brand;
        bool tls;
    } const cases[] = {{"Ostra", true}, {"ostra", false}, {"OstraX", false}};
    for (const auto& c : cases) {
        auto other = makeBrand(QString::fromLatin1(c.brand));
        EXPECT_EQ(CFileBasedSetup(other.get()).UseTLS(), c.tls) << c.brand;
    }
    EXPECT_FALSE(CFileBasedSetup(nullptr).UseTLS());
}

} // namespace
