// The PKCS#11 engine configured by an id that OpenSSL knows (our stand-in engine takes the
// part): the shared-object path passed beside it is kept although nothing was loaded from it.
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"

#include "keysmith/COpenSSLInitializer.h"

#include <gtest/gtest.h>

using stationtest::LogCapture;

namespace {

const char kModule[] = "/usr/lib/libckteec.so.0";
const char kUnusedEngine[] = "/no/such/pkcs11-engine.so";

TEST(KeysmithEnginePkcs11ById, KnownIdKeepsTheUnusedSharedObjectPath)
{
    COpenSSLInitializer& init = COpenSSLInitializer::GetInstance();
    LogCapture log;
    ASSERT_TRUE(init.LoadSetDefaultPkcs11Engine("imxoptee", kModule, kUnusedEngine));
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("[OpenSSL] PKCS#11 engine fake trusted execution engine initialized successfuly")});
    EXPECT_STREQ(init.EngineId(), "imxoptee");
    EXPECT_EQ(init.EngineSoPath(), kUnusedEngine);
    EXPECT_EQ(init.Pkcs11ModulePath(), kModule);
    EXPECT_TRUE(init.IsPKCS11Engine());

    // Found by id again; the path that does not exist is never tried.
    log.clear();
    EXPECT_EQ(keysmithtest::loadedEngineId(), QByteArray("imxoptee"));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();

    EXPECT_TRUE(init.LoadSetDefaultEngine("/other/engine.so", true));
    EXPECT_EQ(init.EngineSoPath(), kUnusedEngine);
}

} // namespace
