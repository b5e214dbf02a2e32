// The process's engine configured as a general engine found by id (our stand-in for the
// trusted-execution engine). Tests run in order: the configuration happens once.
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CKeysmith.h"
#include "keysmith/COpenSSLInitializer.h"

#include <gtest/gtest.h>

#include <openssl/engine.h>

using stationtest::LogCapture;

namespace {

COpenSSLInitializer& init()
{
    return COpenSSLInitializer::GetInstance();
}

TEST(KeysmithEngineById, A_NothingConfiguredYet)
{
    LogCapture log;
    EXPECT_FALSE(init().HasEngine());
    EXPECT_FALSE(init().IsPKCS11Engine());
    EXPECT_EQ(init().LoadAndInitEngine(), nullptr);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[OpenSSL] Failed to load engine id=NULL, module=NULL, sopath=NULL")});

    log.clear();
    EXPECT_FALSE(init().LoadSetDefaultEngine(nullptr, true));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_FALSE(init().LoadSetDefaultEngine("/no/such/engine.so", false));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_FALSE(init().LoadSetDefaultEngine("/no/such/engine.so", true));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[OpenSSL] Cannot load engine /no/such/engine.so")});

    log.clear();
    EXPECT_FALSE(init().LoadSetDefaultPkcs11Engine(nullptr, "/m.so", nullptr));
    EXPECT_FALSE(init().LoadSetDefaultPkcs11Engine("nosuchengine", nullptr, nullptr));
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("[OpenSSL] Cannot load pkcs11 engine id=NULL, module=/m.so, sopath=NULL"),
                                        QStringLiteral("[OpenSSL] Cannot load pkcs11 engine id=nosuchengine, module=NULL, "
                                                       "sopath=NULL")}));
    EXPECT_FALSE(init().HasEngine());
}

TEST(KeysmithEngineById, B_FailedInitLeavesNothingConfigured)
{
    qputenv("FAKE_ENGINE_INIT_FAIL", "1");
    LogCapture log;
    EXPECT_FALSE(init().LoadSetDefaultEngine("imxoptee", false));
    qunsetenv("FAKE_ENGINE_INIT_FAIL");
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("[OpenSSL] Failed to init engine: fake trusted execution engine init result: 0")});
    EXPECT_FALSE(init().HasEngine());
}

TEST(KeysmithEngineById, C_ConfiguredOnceById)
{
    LogCapture log;
    ASSERT_TRUE(init().LoadSetDefaultEngine("imxoptee", false));
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("[OpenSSL] Engine fake trusted execution engine initialized successfuly")});
    EXPECT_STREQ(init().EngineId(), "imxoptee");
    EXPECT_EQ(init().EngineSoPath(), nullptr);
    EXPECT_EQ(init().Pkcs11ModulePath(), nullptr);
    EXPECT_TRUE(init().HasEngine());
    EXPECT_FALSE(init().IsPKCS11Engine());

    // Nothing is loaded a second time.
    log.clear();
    EXPECT_TRUE(init().LoadSetDefaultEngine("/no/such/engine.so", true));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_STREQ(init().EngineId(), "imxoptee");

    ENGINE* engine = init().LoadAndInitEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_STREQ(ENGINE_get_id(engine), "imxoptee");
    ENGINE_finish(engine);
    ENGINE_free(engine);
}

TEST(KeysmithEngineById, D_KeysAreGeneratedThroughTheEngine)
{
    LogCapture log;
    CByteArray privatePem;
    CByteArray publicPem;
    ASSERT_TRUE(CKeysmith::GenerateECCKeyPairEX(privatePem, &publicPem, nullptr));
    EXPECT_TRUE(privatePem.IsWipe());
    EXPECT_TRUE(QByteArray(privatePem.Chars(), int(privatePem.Length())).startsWith("-----BEGIN PRIVATE KEY-----"));
    CByteArray exported;
    ASSERT_TRUE(CKeysmith::ExportPublicKey(privatePem, exported));
    EXPECT_EQ(QByteArray(exported.Chars(), int(exported.Length())),
              QByteArray(publicPem.Chars(), int(publicPem.Length())));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("[OpenSSL] Failed"))) << line.toStdString();
}

TEST(KeysmithEngineById, E_PkcsRequestOnAnIdEngineOnlySetsTheFlag)
{
    LogCapture log;
    EXPECT_TRUE(init().LoadSetDefaultPkcs11Engine("pkcs11", "/m.so", "/e.so"));
    EXPECT_TRUE(init().IsPKCS11Engine());
    EXPECT_STREQ(init().EngineId(), "imxoptee");
    EXPECT_EQ(init().Pkcs11ModulePath(), nullptr);
    EXPECT_TRUE(log.lines().isEmpty());
}

} // namespace
