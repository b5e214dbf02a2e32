// The process's engine configured as a general engine loaded from its shared object.
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"

#include "keysmith/COpenSSLInitializer.h"

#include <gtest/gtest.h>

#include <openssl/engine.h>

using stationtest::LogCapture;

namespace {

const char kEngine[] = KEYSMITH_FAKE_ENGINE;

TEST(KeysmithEngineByPath, ConfiguredByPathRefusesThePkcsEngine)
{
    COpenSSLInitializer& init = COpenSSLInitializer::GetInstance();
    LogCapture log;
    ASSERT_TRUE(init.LoadSetDefaultEngine(kEngine, true));
    EXPECT_EQ(init.EngineId(), nullptr);
    EXPECT_EQ(init.EngineSoPath(), kEngine);
    EXPECT_TRUE(init.HasEngine());
    EXPECT_FALSE(init.IsPKCS11Engine());

    EXPECT_FALSE(init.LoadSetDefaultPkcs11Engine("pkcs11", "/m.so", nullptr));
    EXPECT_FALSE(init.IsPKCS11Engine());
    EXPECT_EQ(init.EngineSoPath(), kEngine);

    ENGINE* engine = init.LoadAndInitEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_STREQ(ENGINE_get_id(engine), "imxoptee");
    ENGINE_finish(engine);
    ENGINE_free(engine);
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("[OpenSSL] Engine fake trusted execution engine initialized successfuly")});
}

} // namespace
