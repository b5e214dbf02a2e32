// The secure storage in its hardware-key form: no engine, private keys enciphered with
// the hardware-bound key (the kernel stand-in under the scratch root).
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CKeysmith.h"
#include "keysmith/COpenSSLInitializer.h"
#include "keysmith/CSecureStorage.h"

#include "station/runtime.h"
#include "stationtest/ScratchRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <openssl/ssl.h>

using stationtest::LogCapture;

using keysmithtest::buffer;
using keysmithtest::text;

namespace {

class KeysmithStorageHw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* dir : {"/media/persistence/secrets/ocpp/rootcert", "/media/persistence/secrets/backend",
                                "/media/persistence/secrets/V2GPE", "/proc"})
            ASSERT_TRUE(root.makeDir(QString::fromLatin1(dir)));
        const int32_t serial = CSecurityModule::GenerateNewCAAMKey();
        ASSERT_GT(serial, 0);
        ASSERT_EQ(CSecurityModule::ExportCAAMKey(serial, path("/media/persistence/secrets/caam_key_blob.bin").constData()),
                  0);
        QDir(root.file(QStringLiteral("/run/kernelcrypto"))).removeRecursively();
    }
    QByteArray path(const char* stationPath) const { return QByteArray::fromStdString(station::path(stationPath)); }
    QByteArray read(const QByteArray& p) const
    {
        QFile f(QString::fromLocal8Bit(p));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray openssl(const QStringList& arguments, int* rc = nullptr) const
    {
        QByteArray output;
        const int code = keysmithtest::run(QStringLiteral("openssl"), arguments, &output);
        if (rc)
            *rc = code;
        return output;
    }
    // A fresh key pair with its self-signed certificate, both under the scratch root.
    void keyWithCertificate(CSecureStorage& storage, const QByteArray& name, QByteArray& key, QByteArray& certificate)
    {
        key = root.file(QString::fromLatin1("/" + name + ".encr")).toLocal8Bit();
        certificate = root.file(QString::fromLatin1("/" + name + ".pem")).toLocal8Bit();
        ASSERT_TRUE(storage.GenerateNewKey(key.constData(), nullptr, false, nullptr));
        CSRFields fields;
        fields.Country = "DE";
        fields.CommonName = name;
        ASSERT_TRUE(storage.CreateSelfSignedCertificate(fields, key.constData(), certificate.constData()));
    }

    stationtest::ScratchRoot root;
};

TEST_F(KeysmithStorageHw, AutomaticWithoutUseopteeIsHardwareKey)
{
    const QString cmdline = root.file(QStringLiteral("/proc/cmdline"));
    for (const char* content : {static_cast<const char*>(nullptr), "", "console=ttymxc0 quiet use_optee"}) {
        QFile::remove(cmdline);
        if (content) {
            ASSERT_TRUE(root.writeFile(QStringLiteral("/proc/cmdline"), QByteArray(content)));
        }
        CSecureStorage storage(CSecureStorage::Automatic);
        EXPECT_EQ(storage.GetMode(), CSecureStorage::HardwareKey) << (content ? content : "(none)");
        EXPECT_FALSE(storage.IsEngineLoaded());
        EXPECT_FALSE(storage.isPKCS11Engine());
    }
    EXPECT_FALSE(COpenSSLInitializer::GetInstance().HasEngine());
}

TEST_F(KeysmithStorageHw, GeneratedKeyIsEncipheredAndItsPublicKeyPlain)
{
    CSecureStorage storage(CSecureStorage::HardwareKey);
    const QByteArray privatePath = path("/media/persistence/secrets/ocpp/ocpp_privatekey.encr");
    const QByteArray publicPath = path("/media/persistence/secrets/backend/backend_pubkey.pem");
    ASSERT_TRUE(storage.GenerateNewKey(privatePath.constData(), publicPath.constData(), false, "ignored"));
    const QByteArray stored = read(privatePath);
    EXPECT_EQ(stored.size() % 16, 0);
    EXPECT_FALSE(stored.contains("PRIVATE KEY"));
    const QByteArray publicPem = read(publicPath);
    EXPECT_TRUE(publicPem.startsWith("-----BEGIN PUBLIC KEY-----"));

    CByteArray plain;
    ASSERT_TRUE(storage.ReadPrivateKey(privatePath.constData(), plain));
    EXPECT_TRUE(plain.IsWipe());
    EXPECT_TRUE(text(plain).startsWith("-----BEGIN PRIVATE KEY-----"));
    CByteArray derived;
    ASSERT_TRUE(CKeysmith::ExportPublicKey(plain, derived));
    EXPECT_EQ(text(derived), publicPem);

    const CByteArray data = buffer(QByteArray(300, 'd'));
    QByteArray signature;
    ASSERT_TRUE(storage.SignData(privatePath.constData(), data, signature));
    EXPECT_TRUE(CKeysmith::VerifySignature(buffer(publicPem), data, buffer(signature)));
    LogCapture log;
    EXPECT_FALSE(storage.SignData(privatePath.constData(), CByteArray(), signature));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[SecureStorage] Cannot sign empty input")});
}

TEST_F(KeysmithStorageHw, ProtectedPathsAreNotOverwritten)
{
    CSecureStorage storage(CSecureStorage::HardwareKey);
    const QByteArray protectedPath = path("/media/persistence/secrets/ocpp/ocpp_privatekey.encr");
    // A protected path that does not exist yet may be written.
    ASSERT_TRUE(storage.GenerateNewKey(protectedPath.constData(), nullptr, false, nullptr));
    const QByteArray first = read(protectedPath);
    LogCapture log;
    EXPECT_FALSE(storage.GenerateNewKey(protectedPath.constData(), nullptr, false, nullptr));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[SecureStorage] It is forbidden to overwrite a private key into "
                                                      "%1. Use a different path.")
                                           .arg(QString::fromLocal8Bit(protectedPath))});
    EXPECT_EQ(read(protectedPath), first);
    EXPECT_TRUE(storage.GenerateNewKey(protectedPath.constData(), nullptr, true, nullptr));
    EXPECT_NE(read(protectedPath), first);

    const QByteArray unprotected = path("/media/persistence/secrets/backend/backend_pubkey.pem");
    ASSERT_TRUE(storage.GenerateNewKey(unprotected.constData(), nullptr, false, nullptr));
    EXPECT_TRUE(storage.GenerateNewKey(unprotected.constData(), nullptr, false, nullptr));

    // Exact text comparison: another spelling of a protected path is not on the list.
    EXPECT_TRUE(CSecureStorage::IsProtectedPath(path("/media/persistence/secrets/").constData()));
    EXPECT_FALSE(CSecureStorage::IsProtectedPath(path("/media/persistence/secrets").constData()));
    EXPECT_FALSE(CSecureStorage::IsProtectedPath(path("/media/persistence/secrets/backend/hashcert").constData()));
    EXPECT_TRUE(CSecureStorage::IsProtectedPath(path("/media/persistence/secrets/V2G20/v2gpub_x509.crt").constData()));

    log.clear();
    const QByteArray lower = root.file(QStringLiteral("/pair.pem")).toLocal8Bit();
    const QByteArray upper = root.file(QStringLiteral("/PAIR.pem")).toLocal8Bit();
    EXPECT_FALSE(storage.GenerateNewKey(lower.constData(), upper.constData(), false, nullptr));
    EXPECT_TRUE(log.contains(QStringLiteral("[SecureStorage] Cannot generate private and public keys into the same file")));
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(lower)));
    EXPECT_FALSE(storage.GenerateNewKey(nullptr, nullptr, false, nullptr));
    EXPECT_TRUE(log.contains(QStringLiteral("[SecureStorage] Invalid path to private key argument: null")));
}

TEST_F(KeysmithStorageHw, CsrChecksRunInOrder)
{
    CSecureStorage storage(CSecureStorage::HardwareKey);
    const QByteArray key = root.file(QStringLiteral("/csr-key.encr")).toLocal8Bit();
    const QByteArray csr = root.file(QStringLiteral("/request.csr")).toLocal8Bit();
    CSRFields empty;
    CSRFields noCountry;
    noCountry.CommonName = "CP-1";
    CSRFields fields;
    fields.Country = "DE";
    fields.CommonName = "CP-1";
    const struct
    {
        const CSRFields* fields;
        const char* key;
        const char* output;
        QString line;
    } cases[] = {
        {&empty, key.constData(), csr.constData(),
         QStringLiteral("[SecureStorage] No CSR generated: CommonName field is empty, but required")},
        {&noCountry, key.constData(), csr.constData(),
         QStringLiteral("[SecureStorage] No CSR generated: Country field is empty, but required")},
        {&fields, nullptr, csr.constData(), QStringLiteral("[SecureStorage] Invalid argument: null")},
        {&fields, key.constData(), csr.constData(),
         QStringLiteral("[SecureStorage] File not found: %1").arg(QString::fromLocal8Bit(key))},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FALSE(storage.CreateCSR(*c.fields, c.key, c.output));
        EXPECT_EQ(log.lines(), QStringList{c.line});
    }
    ASSERT_TRUE(storage.GenerateNewKey(key.constData(), nullptr, false, nullptr));
    const QByteArray protectedOutput = path("/media/persistence/secrets/ocpp/ocpp_x509.encr");
    {
        LogCapture log;
        EXPECT_FALSE(storage.CreateCSR(fields, key.constData(), protectedOutput.constData()));
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[SecureStorage] It is forbidden to generate a CSR into %1. Use "
                                                          "a different path.")
                                               .arg(QString::fromLocal8Bit(protectedOutput))});
    }
    ASSERT_TRUE(storage.CreateCSR(fields, key.constData(), csr.constData()));
    int rc = -1;
    const QByteArray out = openssl({QStringLiteral("req"), QStringLiteral("-in"), QString::fromLocal8Bit(csr),
                                    QStringLiteral("-verify"), QStringLiteral("-noout"), QStringLiteral("-subject"),
                                    QStringLiteral("-nameopt"), QStringLiteral("RFC2253")},
                                   &rc);
    EXPECT_EQ(rc, 0) << out.constData();
    EXPECT_TRUE(out.contains("subject=CN=CP-1,C=DE")) << out.constData();

    CSRFields selfSigned;
    LogCapture log;
    EXPECT_FALSE(storage.CreateSelfSignedCertificate(selfSigned, key.constData(), csr.constData()));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[SecureStorage] No certificate generated: CommonName field is "
                                                      "empty, but required")});
}

TEST_F(KeysmithStorageHw, KeyConsistencyAgainstCertificates)
{
    CSecureStorage storage(CSecureStorage::HardwareKey);
    QByteArray keyA, certificateA, keyB, certificateB;
    keyWithCertificate(storage, "a", keyA, certificateA);
    keyWithCertificate(storage, "b", keyB, certificateB);
    EXPECT_TRUE(storage.CheckKeyConsistency(keyA.constData(), certificateA.constData()));
    LogCapture log;
    EXPECT_FALSE(storage.CheckKeyConsistency(keyA.constData(), certificateB.constData()));
    EXPECT_TRUE(log.contains(QStringLiteral("[SecureStorage] Private key and certificate don't match. ")));
    EXPECT_FALSE(storage.CheckKeyConsistency(keyA.constData(), nullptr));
    log.clear();
    EXPECT_FALSE(storage.CheckKeyConsistency(keyA.constData(), "/no/such/cert.pem"));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[SecureStorage] Failed to load certificate file /no/such/cert.pem")});

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    EXPECT_TRUE(storage.LoadCertificateIntoSSLContext(context, certificateA.constData()));
    EXPECT_TRUE(storage.LoadPrivateKeyIntoSSLContext(context, keyA.constData()));
    EXPECT_EQ(SSL_CTX_check_private_key(context), 1);
    SSL_CTX_free(context);
}

TEST_F(KeysmithStorageHw, CertificateChainsIntoTheContext)
{
    CSecureStorage storage(CSecureStorage::HardwareKey);
    QByteArray keys[3], certificates[3];
    QByteArray chain;
    for (int i = 0; i < 3; ++i) {
        keyWithCertificate(storage, "c" + QByteArray::number(i), keys[i], certificates[i]);
        chain += read(certificates[i]);
    }
    // The certificate file keeps its ".encr" name but is plain PEM.
    const QByteArray v2g = path("/media/persistence/secrets/V2GPE/v2g_x509.encr");
    {
        QFile file(QString::fromLocal8Bit(v2g));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(chain);
    }
    int rc = -1;
    const QByteArray p7 = openssl({QStringLiteral("crl2pkcs7"), QStringLiteral("-nocrl"), QStringLiteral("-certfile"),
                                   QString::fromLocal8Bit(v2g)},
                                  &rc);
    ASSERT_EQ(rc, 0);
    for (const QByteArray& pem : {chain, p7}) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        ASSERT_TRUE(storage.LoadPemEncodedX509IntoSSLContext(context, buffer(pem)));
        STACK_OF(X509)* extra = nullptr;
        SSL_CTX_get_extra_chain_certs(context, &extra);
        EXPECT_EQ(extra ? sk_X509_num(extra) : 0, 2);
        EXPECT_TRUE(storage.LoadPrivateKeyIntoSSLContext(context, keys[0].constData()));
        EXPECT_EQ(SSL_CTX_check_private_key(context), 1);
        SSL_CTX_free(context);
    }
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    EXPECT_TRUE(storage.LoadCertificateIntoSSLContext(context, v2g.constData()));
    LogCapture log;
    EXPECT_FALSE(storage.LoadPemEncodedX509IntoSSLContext(context, buffer("-----BEGIN PKCS7-----")));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[SecureStorage] Certificate too short: -----BEGIN PKCS7-----")});
    EXPECT_FALSE(storage.LoadPemEncodedX509IntoSSLContext(context, buffer("-----BEGIN CERTIFICATE-----\nnonsense\n")));
    log.clear();
    EXPECT_FALSE(storage.LoadCertificateIntoSSLContext(context, "/no/such/file.pem"));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[SecureStorage] Failed to load certificate from /no/such/file.pem, "
                                                      "2 No such file or directory")});
    EXPECT_FALSE(storage.LoadPrivateKeyIntoSSLContext(context, "/no/such/key.encr"));
    EXPECT_FALSE(storage.LoadCertificateIntoSSLContext(nullptr, v2g.constData()));
    SSL_CTX_free(context);
}

TEST_F(KeysmithStorageHw, NoGarbageCollectionWithoutTheEngine)
{
    CSecureStorage storage(CSecureStorage::HardwareKey);
    const QByteArray key = root.file(QStringLiteral("/gc.encr")).toLocal8Bit();
    ASSERT_TRUE(storage.GenerateNewKey(key.constData(), nullptr, false, nullptr));
    LogCapture log;
    EXPECT_FALSE(storage.CollectGarbage({QFileInfo(QString::fromLocal8Bit(key))}));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[SecureStorage] No pksc11 engine, no garbage collection")});
    EXPECT_TRUE(QFile::exists(QString::fromLocal8Bit(key)));

    // Deleting a key removes its file, also when it cannot be read.
    const QByteArray broken = root.file(QStringLiteral("/broken.encr")).toLocal8Bit();
    ASSERT_TRUE(root.writeFile(QStringLiteral("/broken.encr"), "short"));
    log.clear();
    storage.DeleteKeyAndDestroyObjects(broken.constData());
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(broken)));
    EXPECT_TRUE(log.contains(QStringLiteral("[SecureStorage] Failed to load private key from %1, 5 ")
                                 .arg(QString::fromLocal8Bit(broken))));
    storage.DeleteKeyAndDestroyObjects(key.constData());
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(key)));
}

} // namespace
