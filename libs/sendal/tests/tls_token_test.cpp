// Mutual TLS with the client key on a PKCS#11 token (SoftHSM), loaded through the engine by
// the key file's JSON reference. One process: the engine is configured once per process.
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"
#include "TlsPeers.h"

#include "keysmith/CSecureStorage.h"
#include "sendal/TLSSocket.h"
#include "sendal/Timeout.h"

#include "stationtest/ScratchRoot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using utils::CTLSContext;
using utils::CTLSSocket;
using utils::Timeout;

namespace {

// Shares one token, one storage and one PKI across the suite. A further test has to work with this
// same engine and token, and needs its own names for the files it creates.
class SendalTlsToken : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The order matters: the token has to exist and be set as the platform's module before the
        // storage is constructed, because the storage brings up the engine. The PKI goes into the
        // token's directory, so TearDownTestSuite deletes it first and the token last.
        s_token = new keysmithtest::SoftHsmToken();
        keysmithtest::useSoftHsmAsPlatformModule(*s_token);
        s_storage = new CSecureStorage(CSecureStorage::Automatic);
        s_pki = new sendaltest::TestPki(s_token->root().file(QStringLiteral("/")));
    }
    static void TearDownTestSuite()
    {
        delete s_pki;
        delete s_storage;
        delete s_token;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_token->ok());
        ASSERT_TRUE(s_pki->ok());
        // The storage was opened with Automatic, so this confirms that it really ended up on the
        // engine. Without it the test could run with a key that is not on the token.
        ASSERT_TRUE(s_storage->isPKCS11Engine());
    }
    static QString file(const char* name) { return s_pki->path(QString::fromLatin1(name)); }

    static keysmithtest::SoftHsmToken* s_token;
    static CSecureStorage* s_storage;
    static sendaltest::TestPki* s_pki;
};

keysmithtest::SoftHsmToken* SendalTlsToken::s_token = nullptr;
CSecureStorage* SendalTlsToken::s_storage = nullptr;
sendaltest::TestPki* SendalTlsToken::s_pki = nullptr;

TEST_F(SendalTlsToken, MutualTlsWithATokenKey)
{
    // Kept in named arrays because their constData pointers are used in several later calls; a
    // pointer into a temporary would last for one statement only.
    const QByteArray keyFile = file("token-key.json").toLocal8Bit();
    const QByteArray csr = file("token.csr").toLocal8Bit();
    ASSERT_TRUE(s_storage->GenerateNewKey(keyFile.constData(), file("token-pub.pem").toLocal8Bit().constData(), false,
                                          "ocpp"));
    CSRFields fields;
    fields.Country = "DE";
    fields.Organization = "Station";
    fields.CommonName = "CP-TOKEN";
    // The request is signed with the token's key. The test CA then turns it into token.pem, so the
    // certificate matches a key that was made on the token.
    ASSERT_TRUE(s_storage->CreateCSR(fields, keyFile.constData(), csr.constData()));
    ASSERT_TRUE(s_pki->sign(QString::fromLocal8Bit(csr), file("token.pem")));

    // The configuration record names the key by its URI and marks the engine.
    utils::CTLSConfigurationData data;
    ASSERT_TRUE(data.init(file("token.pem").toStdString(), keyFile.toStdString(), file("ca.pem").toStdString()));
    EXPECT_TRUE(data.useEngine());
    // rfind with start position 0 can match at the very beginning alone, so a result of 0 means
    // "starts with pkcs11:". The record was given the path of the JSON file and returns the URI
    // instead.
    EXPECT_EQ(data.getPrivateKey().rfind("pkcs11:", 0), 0u);

    sendaltest::SServer server;
    ASSERT_TRUE(server.start({QStringLiteral("-cert"), file("server.pem"), QStringLiteral("-key"), file("server.key"),
                              QStringLiteral("-Verify"), QStringLiteral("2"), QStringLiteral("-CAfile"),
                              file("ca.pem")},
                             s_token->root().file(QStringLiteral("/"))));
    // Capturing starts before the key is loaded, so the PIN checks at the end cover the loading as
    // well as the handshake.
    stationtest::LogCapture log;
    CTLSContext context = utils::TLSFactory::CreateContext(false, "localhost", nullptr, nullptr, nullptr);
    const QFileInfo ca(file("ca.pem"));
    ASSERT_TRUE(context.loadVerifyLocations(&ca, nullptr));
    ASSERT_TRUE(context.loadPrivateKey(QString::fromLocal8Bit(keyFile)));
    ASSERT_TRUE(context.loadCertificate(file("token.pem")));
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtInfoMsg, QStringLiteral("[TLS-CTX] Loaded pkcs11 key")));
    CTLSSocket socket = CTLSSocket::Connect(context, server.port(), "localhost", Timeout::Create(8000));
    ASSERT_TRUE(socket.IsValid()) << server.output().toStdString();
    unsigned int sent = 0;
    EXPECT_TRUE(socket.Send("token\n", Timeout::Create(2000), sent));
    QElapsedTimer waited;
    waited.start();
    while (!server.output().contains(QStringLiteral("token")) && waited.elapsed() < 3000) {
    }
    EXPECT_TRUE(server.output().contains(QStringLiteral("CN = CP-TOKEN"))) << server.output().toStdString();
    // The URI carries the PIN: it never reaches the log.
    EXPECT_FALSE(log.dump().contains(QString::fromLatin1(s_token->pin())));
    // The attribute name is searched for too: a PIN written with percent encoding in the URI would
    // slip past the search for its plain text.
    EXPECT_FALSE(log.dump().contains(QStringLiteral("pin-value")));
}

} // namespace
