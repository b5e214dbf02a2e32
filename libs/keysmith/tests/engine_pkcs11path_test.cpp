// The PKCS#11 engine configured without an id, from its shared object. Our stand-in engine
// takes the part; it refuses module paths that contain "refuse", which is only warned about.
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"

#include "keysmith/COpenSSLInitializer.h"

#include <gtest/gtest.h>

using stationtest::LogCapture;

namespace {

const char kEngine[] = KEYSMITH_FAKE_ENGINE;
const char kModule[] = "/refuse/libckteec.so.0";

TEST(KeysmithEnginePkcs11ByPath, NullIdStoresPkcs11AndThePaths)
{
    COpenSSLInitializer& init = COpenSSLInitializer::GetInstance();
    qputenv("FAKE_ENGINE_INIT_FAIL", "1");
    LogCapture log;
    EXPECT_FALSE(init.LoadSetDefaultPkcs11Engine(nullptr, kModule, kEngine));
    qunsetenv("FAKE_ENGINE_INIT_FAIL");
    EXPECT_TRUE(log.contains(
        QStringLiteral("[OpenSSL] Failed to init pkcs11 engine: fake trusted execution engine init result: 0")));
    EXPECT_FALSE(init.HasEngine());

    log.clear();
    ASSERT_TRUE(init.LoadSetDefaultPkcs11Engine(nullptr, kModule, kEngine));
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("[OpenSSL] Setting module path of pkcs11 engine failed: /refuse/libckteec.so.0"),
                           QStringLiteral("[OpenSSL] PKCS#11 engine fake trusted execution engine initialized "
                                          "successfuly")}));
    EXPECT_STREQ(init.EngineId(), "pkcs11");
    EXPECT_EQ(init.EngineSoPath(), kEngine);
    EXPECT_EQ(init.Pkcs11ModulePath(), kModule);
    EXPECT_TRUE(init.IsPKCS11Engine());

    // Looked up by "pkcs11" first, which is not there, then loaded from the path.
    log.clear();
    EXPECT_FALSE(keysmithtest::loadedEngineId().isEmpty());
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("[OpenSSL] Setting module path of pkcs11 engine failed: /refuse/libckteec.so.0")});
}

} // namespace
