// Crypto operations with software keys, checked with the openssl tool where it can say more.
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CKeysmith.h"
#include "keysmith/COpenSSLInitializer.h"

#include "stationtest/ScratchRoot.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <set>

using stationtest::LogCapture;

using keysmithtest::buffer;
using keysmithtest::text;

namespace {

struct KeyPair
{
    CByteArray privatePem{true};
    CByteArray publicPem;
};

KeyPair generate()
{
    KeyPair pair;
    EXPECT_TRUE(CKeysmith::GenerateECCKeyPairEX(pair.privatePem, &pair.publicPem, nullptr));
    return pair;
}

class KeysmithCrypto : public ::testing::Test
{
protected:
    QString file(const QString& name) const { return root.path() + QLatin1Char('/') + name; }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray openssl(const QStringList& arguments, int* rc = nullptr) const
    {
        QByteArray output;
        const int code = keysmithtest::run(QStringLiteral("openssl"), arguments, &output);
        if (rc)
            *rc = code;
        return output;
    }
    // A self-signed certificate of a fresh key, PEM.
    QByteArray certificate(EVP_PKEY** keyOut = nullptr) const
    {
        KeyPair pair = generate();
        EVP_PKEY* key = CKeysmith::LoadPrivateKeyFromPem(pair.privatePem, nullptr);
        CByteArray pem;
        EXPECT_TRUE(CKeysmith::GenerateSelfSignedX509Certificate(pem, key, "DE", nullptr, nullptr, "Org", nullptr,
                                                                 "Station", nullptr));
        if (keyOut)
            *keyOut = key;
        else
            EVP_PKEY_free(key);
        return text(pem);
    }

    stationtest::ScratchRoot root{false};
};

TEST_F(KeysmithCrypto, SoftwareKeyPairIsNamedCurveP256InWipingBuffers)
{
    CByteArray privatePem;
    ASSERT_TRUE(CKeysmith::GenerateECCKeyPairEX(privatePem, nullptr, nullptr));
    EXPECT_TRUE(privatePem.IsWipe());
    EXPECT_TRUE(text(privatePem).startsWith("-----BEGIN PRIVATE KEY-----"));
    EXPECT_FALSE(text(privatePem).contains("ENCRYPTED"));

    write(QStringLiteral("key.pem"), text(privatePem));
    const QByteArray details = openssl({QStringLiteral("pkey"), QStringLiteral("-in"), file(QStringLiteral("key.pem")),
                                        QStringLiteral("-noout"), QStringLiteral("-text")});
    EXPECT_TRUE(details.contains("ASN1 OID: prime256v1")) << details.constData();

    KeyPair pair = generate();
    EXPECT_TRUE(pair.publicPem.IsWipe());
    CByteArray exported;
    ASSERT_TRUE(CKeysmith::ExportPublicKey(pair.privatePem, exported));
    EXPECT_EQ(text(exported), text(pair.publicPem));
}

TEST_F(KeysmithCrypto, SignAndVerify)
{
    KeyPair pair = generate();
    EVP_PKEY* key = CKeysmith::LoadPrivateKeyFromPem(pair.privatePem, nullptr);
    ASSERT_NE(key, nullptr);
    const CByteArray data = buffer(QByteArray(1024, 'x'));
    QByteArray signature;
    ASSERT_TRUE(CKeysmith::CreateSignature(key, data, signature));
    // Exactly the DER signature, no trailing zeros.
    EXPECT_LE(signature.size(), 72);
    EXPECT_EQ(uint8_t(signature[0]), 0x30);
    EXPECT_EQ(signature.size(), 2 + int(uint8_t(signature[1])));

    EXPECT_TRUE(CKeysmith::VerifySignature(pair.publicPem, data, buffer(signature)));
    EXPECT_FALSE(CKeysmith::VerifySignature(pair.publicPem, buffer(QByteArray(1024, 'y')), buffer(signature)));
    EXPECT_FALSE(CKeysmith::VerifySignature(pair.publicPem, data, CByteArray()));
    EXPECT_FALSE(CKeysmith::VerifySignature(CByteArray(), data, buffer(signature)));
    EXPECT_FALSE(CKeysmith::CreateSignature(nullptr, data, signature));

    // A certificate in place of the public key.
    CByteArray certificate;
    ASSERT_TRUE(CKeysmith::GenerateSelfSignedX509Certificate(certificate, key, "DE", nullptr, nullptr, nullptr,
                                                             nullptr, "Station", nullptr));
    EXPECT_TRUE(CKeysmith::VerifySignature(certificate, data, buffer(signature)));

    // The file variant, and openssl agrees.
    write(QStringLiteral("data.bin"), QByteArray(1024, 'x'));
    write(QStringLiteral("data.sig"), signature);
    write(QStringLiteral("pub.pem"), text(pair.publicPem));
    const QByteArray dataPath = file(QStringLiteral("data.bin")).toLocal8Bit();
    EXPECT_TRUE(CKeysmith::VerifySignature(pair.publicPem, dataPath.constData(), buffer(signature)));
    EXPECT_FALSE(CKeysmith::VerifySignature(pair.publicPem, nullptr, buffer(signature)));
    EXPECT_FALSE(CKeysmith::VerifySignature(pair.publicPem, "/no/such/file", buffer(signature)));
    int rc = -1;
    const QByteArray output = openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"),
                                       file(QStringLiteral("pub.pem")), QStringLiteral("-signature"),
                                       file(QStringLiteral("data.sig")), file(QStringLiteral("data.bin"))},
                                      &rc);
    EXPECT_EQ(rc, 0) << output.constData();

    // A reused signature array is cut to the new signature.
    QByteArray reused(200, '\x7F');
    ASSERT_TRUE(CKeysmith::CreateSignature(key, data, reused));
    EXPECT_LE(reused.size(), 72);
    EXPECT_TRUE(CKeysmith::VerifySignature(pair.publicPem, data, buffer(reused)));
    EVP_PKEY_free(key);
}

TEST_F(KeysmithCrypto, EncryptedPemNeedsItsPassPhrase)
{
    KeyPair pair = generate();
    EVP_PKEY* key = CKeysmith::LoadPrivateKeyFromPem(pair.privatePem, nullptr);
    BIO* bio = BIO_new(BIO_s_mem());
    ASSERT_TRUE(PEM_write_bio_PrivateKey(bio, key, EVP_aes_256_cbc(), nullptr, 0, nullptr, const_cast<char*>("s3cret")));
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    const CByteArray encrypted = buffer(QByteArray(data, int(length)));
    BIO_free(bio);

    // Without a pass phrase it fails at once instead of asking a terminal.
    EXPECT_EQ(CKeysmith::LoadPrivateKeyFromPem(encrypted, nullptr), nullptr);
    EXPECT_EQ(CKeysmith::LoadPrivateKeyFromPem(encrypted, "wrong"), nullptr);
    EVP_PKEY* decrypted = CKeysmith::LoadPrivateKeyFromPem(encrypted, "s3cret");
    ASSERT_NE(decrypted, nullptr);
    EXPECT_TRUE(CKeysmith::CheckEqualECPublicKeys(key, decrypted));
    EVP_PKEY_free(decrypted);

    CByteArray certificate;
    ASSERT_TRUE(CKeysmith::GenerateSelfSignedX509Certificate(certificate, key, "DE", nullptr, nullptr, nullptr, nullptr,
                                                             "Station", nullptr));
    EXPECT_TRUE(CKeysmith::CheckX509PublicKey(certificate, encrypted, false, "s3cret"));
    EXPECT_FALSE(CKeysmith::CheckX509PublicKey(certificate, encrypted, false, nullptr));
    EXPECT_TRUE(CKeysmith::CheckX509PublicKey(certificate, pair.publicPem, true, nullptr));
    EXPECT_TRUE(CKeysmith::CheckX509PublicKey(certificate, pair.privatePem, false, nullptr));
    KeyPair other = generate();
    LogCapture log;
    EXPECT_FALSE(CKeysmith::CheckX509PublicKey(certificate, other.publicPem, true, nullptr));
    EXPECT_TRUE(log.contains(QStringLiteral("[OpenSSL] EC point mismatch")));
    EVP_PKEY_free(key);
    ERR_clear_error();
}

TEST_F(KeysmithCrypto, CompareKeys)
{
    EVP_PKEY* a = nullptr;
    certificate(&a);
    EXPECT_FALSE(CKeysmith::CheckEqualECPublicKeys(nullptr, a));
    LogCapture log;
    EXPECT_TRUE(CKeysmith::CheckEqualECPublicKeys(a, a));
    EXPECT_TRUE(log.lines().isEmpty());

    EVP_PKEY* rsa = EVP_RSA_gen(1024);
    ASSERT_NE(rsa, nullptr);
    EXPECT_FALSE(CKeysmith::CheckEqualECPublicKeys(a, rsa));
    EXPECT_TRUE(log.contains(QStringLiteral("[OpenSSL] CheckEqualECPublicKeys cannot compare non-EC keys")));

    EVP_PKEY* p384 = EVP_EC_gen("secp384r1");
    ASSERT_NE(p384, nullptr);
    EXPECT_FALSE(CKeysmith::CheckEqualECPublicKeys(a, p384));
    EXPECT_TRUE(log.contains(QStringLiteral("[OpenSSL] Elliptic curve mismatch: 415 <> 715")));
    EVP_PKEY_free(p384);
    EVP_PKEY_free(rsa);
    EVP_PKEY_free(a);
}

TEST_F(KeysmithCrypto, CsrSubjectOrderAndExtensions)
{
    EVP_PKEY* key = nullptr;
    certificate(&key);
    const QStringList dc{QStringLiteral("charge"), QStringLiteral("example")};
    const QByteArray full = file(QStringLiteral("full.csr")).toLocal8Bit();
    ASSERT_TRUE(CKeysmith::GenerateX509CSR(full.constData(), key, "DE", "Bavaria", "Town", "Org", "Unit", "CP-0001", &dc,
                                           "serverAuth,clientAuth"));
    int rc = -1;
    QByteArray out = openssl({QStringLiteral("req"), QStringLiteral("-in"), QString::fromLocal8Bit(full),
                              QStringLiteral("-verify"), QStringLiteral("-noout"), QStringLiteral("-text"),
                              QStringLiteral("-nameopt"), QStringLiteral("RFC2253")},
                             &rc);
    EXPECT_EQ(rc, 0) << out.constData();
    // RFC 2253 lists the last entry first.
    EXPECT_TRUE(out.contains("Subject: DC=example,DC=charge,CN=CP-0001,OU=Unit,O=Org,L=Town,ST=Bavaria,C=DE"))
        << out.constData();
    EXPECT_TRUE(out.contains("Version: 1 (0x0)")) << out.constData();
    EXPECT_TRUE(out.contains("TLS Web Server Authentication, TLS Web Client Authentication")) << out.constData();
    EXPECT_TRUE(out.contains("ecdsa-with-SHA256"));

    const QByteArray minimal = file(QStringLiteral("min.csr")).toLocal8Bit();
    ASSERT_TRUE(CKeysmith::GenerateX509CSR(minimal.constData(), key, "DE", nullptr, nullptr, nullptr, nullptr,
                                           "CP-0002", &dc, nullptr));
    out = openssl({QStringLiteral("req"), QStringLiteral("-in"), QString::fromLocal8Bit(minimal),
                   QStringLiteral("-verify"), QStringLiteral("-noout"), QStringLiteral("-text"),
                   QStringLiteral("-nameopt"), QStringLiteral("RFC2253")},
                  &rc);
    EXPECT_EQ(rc, 0) << out.constData();
    EXPECT_TRUE(out.contains("Subject: DC=example,DC=charge,CN=CP-0002,C=DE")) << out.constData();
    EXPECT_FALSE(out.contains("Extended Key Usage")) << out.constData();
    EXPECT_TRUE(out.contains("(none)")) << out.constData();

    EXPECT_FALSE(CKeysmith::GenerateX509CSR(minimal.constData(), key, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            "CP", nullptr, nullptr));
    EXPECT_FALSE(CKeysmith::GenerateX509CSR(minimal.constData(), key, "DE", nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr));
    EXPECT_FALSE(CKeysmith::GenerateX509CSR(nullptr, key, "DE", nullptr, nullptr, nullptr, nullptr, "CP", nullptr,
                                            nullptr));
    EXPECT_FALSE(CKeysmith::GenerateX509CSR(minimal.constData(), nullptr, "DE", nullptr, nullptr, nullptr, nullptr,
                                            "CP", nullptr, nullptr));
    EVP_PKEY_free(key);
}

TEST_F(KeysmithCrypto, SelfSignedCertificate)
{
    KeyPair pair = generate();
    EVP_PKEY* key = CKeysmith::LoadPrivateKeyFromPem(pair.privatePem, nullptr);
    CByteArray pem;
    const QStringList dc{QStringLiteral("a"), QStringLiteral("b")};
    ASSERT_TRUE(CKeysmith::GenerateSelfSignedX509Certificate(pem, key, "DE", "BY", "Town", "Org", "Unit", "Root", &dc));
    write(QStringLiteral("cert.pem"), text(pem));
    const QByteArray out = openssl({QStringLiteral("x509"), QStringLiteral("-in"), file(QStringLiteral("cert.pem")),
                                    QStringLiteral("-noout"), QStringLiteral("-text"), QStringLiteral("-nameopt"),
                                    QStringLiteral("RFC2253")});
    EXPECT_TRUE(out.contains("Version: 3 (0x2)")) << out.constData();
    EXPECT_TRUE(out.contains("Serial Number: 1 (0x1)")) << out.constData();
    EXPECT_TRUE(out.contains("CA:TRUE")) << out.constData();
    EXPECT_FALSE(out.contains("critical")) << out.constData();
    EXPECT_TRUE(out.contains("Subject: DC=b,DC=a,CN=Root,OU=Unit,O=Org,L=Town,ST=BY,C=DE")) << out.constData();
    EXPECT_TRUE(out.contains("Issuer: DC=b,DC=a,CN=Root,OU=Unit,O=Org,L=Town,ST=BY,C=DE")) << out.constData();
    EXPECT_TRUE(out.contains("X509v3 Subject Key Identifier")) << out.constData();
    EXPECT_TRUE(out.contains("X509v3 Authority Key Identifier")) << out.constData();
    const int basic = out.indexOf("Basic Constraints");
    EXPECT_TRUE(basic < out.indexOf("Subject Key Identifier") && out.indexOf("Subject Key Identifier")
                < out.indexOf("Authority Key Identifier"));

    // Valid from now for 0x7FFFFFFF seconds.
    {
        BIO* bio = BIO_new_mem_buf(pem.Data(), int(pem.Length()));
        X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        ASSERT_NE(x509, nullptr);
        int days = 0, seconds = 0;
        ASSERT_TRUE(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(x509), X509_get0_notAfter(x509)));
        EXPECT_EQ(qint64(days) * 86400 + seconds, 0x7FFFFFFFLL);
        EXPECT_LE(X509_cmp_current_time(X509_get0_notBefore(x509)), 0);
        X509_free(x509);
    }

    CByteArray untouched;
    untouched.Append("keep", 4);
    EXPECT_FALSE(CKeysmith::GenerateSelfSignedX509Certificate(untouched, key, "DE", nullptr, nullptr, nullptr, nullptr,
                                                              nullptr, nullptr));
    EXPECT_EQ(text(untouched), QByteArray("keep"));
    EXPECT_FALSE(CKeysmith::GenerateSelfSignedX509Certificate(untouched, nullptr, "DE", nullptr, nullptr, nullptr,
                                                              nullptr, "CN", nullptr));

    // Its own signature, its key and its identifiers.
    EXPECT_TRUE(CKeysmith::VerifyX509Signature(pem, pem));
    EXPECT_FALSE(CKeysmith::VerifyX509Signature(pem, buffer(certificate())));
    CByteArray ski;
    ASSERT_TRUE(CKeysmith::ReadX509SKI(pem, ski));
    EXPECT_TRUE(ski.IsWipe());
    EXPECT_EQ(ski.Length(), 20u);
    CByteArray derKey;
    ASSERT_TRUE(CKeysmith::ReadPublicKeyFromX509(pem, derKey, true));
    EXPECT_EQ(uint8_t(derKey[0]), 0x30);
    CByteArray pemKey;
    ASSERT_TRUE(CKeysmith::ReadPublicKeyFromX509(pem, pemKey, false));
    EXPECT_EQ(text(pemKey), text(pair.publicPem));
    EVP_PKEY* fromCert = CKeysmith::LoadPublicKeyFromX509(pem);
    ASSERT_NE(fromCert, nullptr);
    EXPECT_TRUE(CKeysmith::CheckEqualECPublicKeys(fromCert, key));
    EVP_PKEY_free(fromCert);
    EVP_PKEY_free(key);
}

TEST_F(KeysmithCrypto, CertificateTextMayBePkcs7)
{
    const QByteArray first = certificate();
    const QByteArray second = certificate();
    write(QStringLiteral("chain.pem"), first + second);
    int rc = -1;
    const QByteArray p7 = openssl({QStringLiteral("crl2pkcs7"), QStringLiteral("-nocrl"), QStringLiteral("-certfile"),
                                   file(QStringLiteral("chain.pem"))},
                                  &rc);
    ASSERT_EQ(rc, 0) << p7.constData();

    CByteArray fromP7;
    ASSERT_TRUE(CKeysmith::ReadPublicKeyFromX509(buffer(p7), fromP7, false));
    CByteArray fromFirst;
    ASSERT_TRUE(CKeysmith::ReadPublicKeyFromX509(buffer(first), fromFirst, false));
    EXPECT_EQ(text(fromP7), text(fromFirst));

    QByteArray chain("kept:");
    ASSERT_TRUE(CKeysmith::ConvertPKCS7ToX509Chain(p7, chain));
    EXPECT_EQ(chain, "kept:" + first + second);
    EXPECT_FALSE(CKeysmith::ConvertPKCS7ToX509Chain(QByteArray(), chain));
    EXPECT_FALSE(CKeysmith::ConvertPKCS7ToX509Chain(first, chain));

    // A signed container without certificates counts as none.
    const QByteArray empty = openssl({QStringLiteral("crl2pkcs7"), QStringLiteral("-nocrl")}, &rc);
    CByteArray none;
    EXPECT_FALSE(CKeysmith::ReadPublicKeyFromX509(buffer(empty), none, false));
    EXPECT_FALSE(CKeysmith::ConvertPKCS7ToX509Chain(empty, chain));
    EXPECT_EQ(CKeysmith::LoadPublicKeyFromX509(CByteArray()), nullptr);
}

TEST_F(KeysmithCrypto, RandomIntegersStayBelowTheUpperBound)
{
    unsigned int value = 77;
    EXPECT_FALSE(CKeysmith::GetRandomInt(5, 5, value));
    EXPECT_EQ(value, 77u);
    std::set<unsigned int> seen;
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(CKeysmith::GetRandomInt(9, 3, value));
        seen.insert(value);
    }
    EXPECT_EQ(seen, (std::set<unsigned int>{3, 4, 5, 6, 7, 8}));
}

TEST_F(KeysmithCrypto, OpensslErrorsEndWithOneZeroByte)
{
    ERR_clear_error();
    CByteArray out;
    out.Append("old", 3);
    CKeysmith::PrintOpensslErrors(out);
    ASSERT_EQ(out.Length(), 1u);
    EXPECT_EQ(out[0], 0);

    EXPECT_EQ(CKeysmith::LoadPrivateKeyFromPem(buffer("not a key"), nullptr), nullptr);
    CKeysmith::PrintOpensslErrors(out);
    ASSERT_GT(out.Length(), 1u);
    EXPECT_EQ(out[int(out.Length()) - 1], 0);
    EXPECT_EQ(std::strlen(out.Chars()), out.Length() - 1);
    CKeysmith::PrintOpensslErrors(out);
    EXPECT_EQ(out.Length(), 1u);
}

TEST_F(KeysmithCrypto, Digests)
{
    QByteArray out("old");
    ASSERT_TRUE(CKeysmith::Hash("SHA256", QByteArray("abc"), out));
    EXPECT_EQ(out.toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QByteArray appended("x");
    ASSERT_TRUE(CKeysmith::Hash(EVP_sha256(), QByteArray("abc"), appended));
    EXPECT_EQ(appended, "x" + out);
    EXPECT_FALSE(CKeysmith::Hash(EVP_sha256(), QByteArray(), appended));
    EXPECT_FALSE(CKeysmith::Hash(static_cast<const EVP_MD*>(nullptr), QByteArray("abc"), appended));

    LogCapture log;
    EXPECT_FALSE(CKeysmith::Hash("NO-SUCH-DIGEST", QByteArray("abc"), out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[OpenSSL] Failed to fetch digest NO-SUCH-DIGEST")));
    out = "old";
    EXPECT_FALSE(CKeysmith::Hash(static_cast<const char*>(nullptr), QByteArray("abc"), out));
    EXPECT_TRUE(out.isEmpty());

    EVP_PKEY* key = nullptr;
    const QByteArray pem = certificate(&key);
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    QByteArray der;
    ASSERT_TRUE(CKeysmith::ToDER(x509, der));
    EXPECT_EQ(uint8_t(der[0]), 0x30);
    EXPECT_FALSE(CKeysmith::ToDER(nullptr, der));
    EXPECT_TRUE(der.isEmpty());
    QByteArray nameHash;
    ASSERT_TRUE(CKeysmith::HashX509DN(X509_get_subject_name(x509), nameHash, EVP_sha256()));
    EXPECT_EQ(nameHash.size(), 32);
    QByteArray info;
    ASSERT_TRUE(CKeysmith::ExtractPublicKeyInfo(key, info));
    QByteArray bits;
    EXPECT_TRUE(CKeysmith::ExtractPublicKeyBitString(X509_get_X509_PUBKEY(x509), bits));
    EXPECT_EQ(bits.size(), 65);
    EXPECT_EQ(uint8_t(bits[0]), 0x04);
    EXPECT_TRUE(info.endsWith(bits));
    X509_free(x509);
    EVP_PKEY_free(key);
}

} // namespace
