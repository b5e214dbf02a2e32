// The OCPP daemons make no secure storage before their first TLS attempt: the TLS client must set
// up the token's engine itself when its key file names a token key. The key is made on the token
// by a child run of this binary, so that this process has no engine when the context loads it.
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"
#include "TlsPeers.h"

#include "keysmith/COpenSSLInitializer.h"
#include "keysmith/CSecureStorage.h"
#include "sendal/TLSSocket.h"
#include "sendal/Timeout.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using utils::CTLSContext;
using utils::CTLSSocket;
using utils::Timeout;

namespace {

const char kMakeKey[] = "SENDAL_TEST_TOKEN_KEY";

// Child only: makes the key on the token and its request, as the co-processor daemon does.
TEST(SendalTlsTokenFirstUseChild, DISABLED_MakeKeyAndRequest)
{
    const QList<QByteArray> files = qgetenv(kMakeKey).split(';');
    ASSERT_EQ(files.size(), 3);
    CSecureStorage storage(CSecureStorage::TrustedExecution);
    ASSERT_TRUE(storage.isPKCS11Engine());
    ASSERT_TRUE(storage.GenerateNewKey(files[0].constData(), files[2].constData(), false, "ocpp"));
    CSRFields fields;
    fields.Country = "DE";
    fields.Organization = "Station";
    fields.CommonName = "CP-FIRST";
    ASSERT_TRUE(storage.CreateCSR(fields, files[0].constData(), files[1].constData()));
}

TEST(SendalTlsTokenFirstUse, TokenKeyLoadsWithoutAnEarlierSecureStorage)
{
    keysmithtest::SoftHsmToken token;
    ASSERT_TRUE(token.ok());
    keysmithtest::useSoftHsmAsPlatformModule(token);
    const sendaltest::TestPki pki(token.root().file(QStringLiteral("/")));
    ASSERT_TRUE(pki.ok());
    const QString keyFile = pki.path(QStringLiteral("token-key.json"));
    const QString csr = pki.path(QStringLiteral("token.csr"));

    QByteArray output;
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    ASSERT_EQ(keysmithtest::run(self,
                                {QStringLiteral("--gtest_also_run_disabled_tests"),
                                 QStringLiteral("--gtest_filter=SendalTlsTokenFirstUseChild.*")},
                                &output,
                                {QStringLiteral("%1=%2;%3;%4")
                                     .arg(QLatin1String(kMakeKey), keyFile, csr,
                                          pki.path(QStringLiteral("token-pub.pem")))}),
              0)
        << output.toStdString();
    ASSERT_TRUE(pki.sign(csr, pki.path(QStringLiteral("token.pem"))));
    ASSERT_FALSE(COpenSSLInitializer::GetInstance().HasEngine());

    sendaltest::SServer server;
    ASSERT_TRUE(server.start({QStringLiteral("-cert"), pki.path(QStringLiteral("server.pem")), QStringLiteral("-key"),
                              pki.path(QStringLiteral("server.key")), QStringLiteral("-Verify"), QStringLiteral("2"),
                              QStringLiteral("-CAfile"), pki.path(QStringLiteral("ca.pem"))},
                             token.root().file(QStringLiteral("/"))));
    stationtest::LogCapture log;
    CTLSContext context = utils::TLSFactory::CreateContext(false, "localhost", nullptr, nullptr, nullptr);
    const QFileInfo ca(pki.path(QStringLiteral("ca.pem")));
    ASSERT_TRUE(context.loadVerifyLocations(&ca, nullptr));
    ASSERT_TRUE(context.loadPrivateKey(keyFile)) << log.dump().toStdString();
    ASSERT_TRUE(context.loadCertificate(pki.path(QStringLiteral("token.pem"))));
    EXPECT_TRUE(COpenSSLInitializer::GetInstance().IsPKCS11Engine());
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtInfoMsg, QStringLiteral("[TLS-CTX] Loaded pkcs11 key")));

    CTLSSocket socket = CTLSSocket::Connect(context, server.port(), "localhost", Timeout::Create(8000));
    ASSERT_TRUE(socket.IsValid()) << server.output().toStdString();
    EXPECT_TRUE(stationtest::waitFor([&server] { return server.output().contains(QStringLiteral("CN = CP-FIRST")); },
                                     5000))
        << server.output().toStdString();
}

} // namespace
