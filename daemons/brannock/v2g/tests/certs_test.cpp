// The SECC's own certificates: identifier checks, digest texts, the environments' files, the
// PE identifier and the TLS context loaded with a key held on a SoftHSM token.
#include "TestPki.h"

#include "v2g/certs/CertDigest.h"
#include "v2g/certs/IdentifierCheck.h"
#include "v2g/certs/SecureStorage.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <QFile>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

using namespace v2gtest;
using stationtest::LogCapture;

namespace {

// Kind 1 is an 18-character text ending in a check character, kind 0 the dotted form starting with
// a country code. The result is an index into identifierResultNames(): 0 is valid, 1 a wrong check
// character, 2 a wrong layout. Lower case is accepted, and a kind other than these two passes with
// any text, even none.
TEST(IdentifierCheck, KindsLayoutsAndCheckCharacters)
{
    struct Case
    {
        const char* text;
        int kind;
        int result;
    } cases[] = {
        {"ABCXDEF123XGHI4565", 1, 0},
        {"ABCXDEF123XGHI4566", 1, 1},
        {"ABCXDEF123XGHI459X", 1, 0},
        {"ABCDEFGH1K23456783", 1, 0},
        {"abcdefgh1k23456783", 1, 0},
        {"ABIDEFGH1K23456783", 1, 2},
        {"ABCXDEF123XGHI456A", 1, 2},
        {"DEU-123" "45.67.89" "12345678", 0, 0},
        {"deu-12345.67.8912345678", 0, 0},
        {"DEU-12345.678912345678", 0, 2},
        {"DEU-12345.67.8912345678X", 0, 2},
        {"", 0, 2},
        {"", 1, 2},
        {"", 7, 0},
        {"anything", -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(V2G::checkIdentifier(c.text, c.kind), c.result) << c.text << " kind " << c.kind;
    // The first 17 characters determine the last one: here '5', so the text ending in 4565 is
    // valid above and the one ending in 4566 is not. The result can also be the letter X.
    EXPECT_EQ(V2G::computeCheckCharacter("ABCXDEF123XGHI456"), '5');
    EXPECT_EQ(V2G::computeCheckCharacter("ABCXDEF123XGHI459"), 'X');
    EXPECT_EQ(V2G::identifierResultNames(),
              (QStringList{"Valid", "Invalid Check Digit", "Invalid format", "Invalid Regex"}));
}

TEST(CertDigest, TextsAndMatching)
{
    QByteArray bytes(20, '\0');
    bytes[0] = 0x0A;
    bytes[1] = 0x3F;
    bytes[2] = 0x00;
    // Lies beyond the part the short text shows. Changing it to 0x56 below must break the match,
    // which proves that matching looks past the printed digits.
    bytes[19] = 0x55;
    const auto json = [](const QByteArray& b) {
        return QStringLiteral("{\"hashes\":[\"%1\"]}").arg(QString::fromLatin1(b.toBase64()));
    };
    const V2G::CertificateHash hash = V2G::CertificateHash::fromHashesJson(json(bytes));
    ASSERT_TRUE(hash.isValid());
    // Ten bytes written in hex without padding give this text: 0A is "a", 3F is "3f", and eight
    // zero bytes are one "0" each. The dots are added by digestText(); the view's own text has
    // none.
    EXPECT_EQ(V2G::digestText(hash), "a3f00000000...");
    const V2G::CertDigestView view(reinterpret_cast<const uint8_t*>(bytes.constData()));
    EXPECT_EQ(view.toString(), "a3f00000000");
    EXPECT_TRUE(V2G::matches(hash, view));
    QByteArray other = bytes;
    other[19] = 0x56;
    EXPECT_FALSE(V2G::matches(hash, V2G::CertDigestView(reinterpret_cast<const uint8_t*>(other.constData()))));
    EXPECT_FALSE(V2G::matches(hash, V2G::CertDigestView()));
    EXPECT_EQ(V2G::CertDigestView().toString(), "Not_Valid");
    // An empty list, a digest of 32 bytes instead of 20, and an array where an object is expected:
    // each gives an invalid hash that matches nothing.
    for (const QString& text : {QStringLiteral("{\"hashes\":[]}"), json(QByteArray(32, 'x')), QStringLiteral("[1]")}) {
        const V2G::CertificateHash invalid = V2G::CertificateHash::fromHashesJson(text);
        EXPECT_EQ(V2G::digestText(invalid), "Not_Valid") << text.toStdString();
        EXPECT_FALSE(V2G::matches(invalid, view)) << text.toStdString();
    }
}

// The suite works on the process's SECC identity and puts its files back before each test.
class SecureStorageTest : public ::testing::Test
{
protected:
    // Only pointers are kept; the identity they lead into lives until the process ends.
    static void SetUpTestSuite()
    {
        const SeccPki& pki = seccPki();
        s_peRoot = &pki.peRoot;
        s_peSub = &pki.peSub;
        s_pe = &pki.pe;
        s_pubRoot = &pki.pubRoot;
        s_pub = &pki.pub;
    }
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works with a
        // half-built identity.
        ASSERT_TRUE(seccPki().ok);
        qputenv("STATION_ROOT", seccPki().rootPath.toLocal8Bit());
        seccPki().restoreFiles();
        // Errors left by an earlier test would spoil the checks that the OpenSSL queue is empty.
        ERR_clear_error();
    }
    static void write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        // A failed assertion leaves only this helper; the calling test goes on and is still marked
        // as failed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    static void writePe(const QByteArray& content) { write(V2G::certificatePath(V2G::PrivateEnvironment), content); }

    static const Certificate* s_peRoot;
    static const Certificate* s_peSub;
    static const Certificate* s_pe;
    static const Certificate* s_pubRoot;
    static const Certificate* s_pub;
};

const Certificate* SecureStorageTest::s_peRoot = nullptr;
const Certificate* SecureStorageTest::s_peSub = nullptr;
const Certificate* SecureStorageTest::s_pe = nullptr;
const Certificate* SecureStorageTest::s_pubRoot = nullptr;
const Certificate* SecureStorageTest::s_pub = nullptr;

// Environment 1 selects the PUB pair, while 0, 2 and -1 all get the PE pair.
TEST_F(SecureStorageTest, EachEnvironmentLoadsItsOwnPairWithTheTokenKey)
{
    V2G::SecureStorageLibKeysmith storage;
    for (int environment : {0, 1, 2, -1}) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        ASSERT_TRUE(storage.configureSSLContext(context, environment)) << environment;
        // Borrowed from the context, as is the extra chain, so both are examined before the
        // context is freed.
        X509* loaded = SSL_CTX_get0_certificate(context);
        const Certificate& expected = environment == 1 ? *s_pub : *s_pe;
        EXPECT_EQ(X509_cmp(loaded, expected.get()), 0) << environment;
        STACK_OF(X509)* extra = nullptr;
        SSL_CTX_get_extra_chain_certs(context, &extra);
        // The chain without its leaf: sub-CA and root for PE, the root alone for PUB.
        EXPECT_EQ(sk_X509_num(extra), environment == 1 ? 1 : 2) << environment;
        SSL_CTX_free(context);
    }
}

TEST_F(SecureStorageTest, ForeignKeyMissingAndEmptyFilesFail)
{
    V2G::SecureStorageLibKeysmith storage;
    struct Case
    {
        QByteArray peContent;
        const char* text;
    } cases[] = {
        // OpenSSL refuses a key that does not fit the certificate already while loading it.
        {pemChain({*s_pub}), "[SecureStorage]LoadPrivateKeyIntoSSLContext failed"},
        {QByteArray(), "[SecureStorage] LoadCertificateIntoSSLContext failed"},
    };
    for (const Case& c : cases) {
        // The first case puts the PUB leaf into the PE file, so the certificate loads but the PE
        // key does not fit it. The empty file fails one step earlier, at the certificate.
        writePe(c.peContent);
        LogCapture log;
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        EXPECT_FALSE(storage.configureSSLContext(context, 0)) << c.text;
        EXPECT_TRUE(log.contains(QLatin1String(c.text))) << c.text;
        // A failed load must leave nothing in the queue, or a later TLS call could report an error
        // that is not its own.
        EXPECT_EQ(ERR_peek_error(), 0u) << c.text;
        SSL_CTX_free(context);
    }
    // A missing file must fail just like an empty one.
    QFile::remove(V2G::certificatePath(V2G::PrivateEnvironment));
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    EXPECT_FALSE(storage.configureSSLContext(context, 0));
    SSL_CTX_free(context);
}

TEST_F(SecureStorageTest, CertificatesPresentOnlyWithBothNonEmptyFilesOfOneEnvironment)
{
    const QString peKey = V2G::privateKeyPath(V2G::PrivateEnvironment);
    const QString pubKey = V2G::privateKeyPath(V2G::PublicEnvironment);
    const QString peKeySaved = peKey + ".saved";
    const QString pubKeySaved = pubKey + ".saved";
    // restoreFiles() rewrites certificates only, so the test keeps copies of the keys and puts
    // them back itself.
    QFile::copy(peKey, peKeySaved);
    QFile::copy(pubKey, pubKeySaved);
    EXPECT_TRUE(V2G::hasV2GCertificates());
    QFile::remove(pubKey);
    // PE is still complete, and one complete environment is enough.
    EXPECT_TRUE(V2G::hasV2GCertificates());
    writePe(QByteArray());
    // Now PE has its key but an empty certificate, and PUB a certificate without its key: files
    // from different environments do not add up to a pair.
    EXPECT_FALSE(V2G::hasV2GCertificates());
    QFile::remove(peKey);
    // QFile::copy does not overwrite, so this works because the key was removed above. The next
    // lines leave both environments with an unusable certificate file, and PE without its key as
    // well.
    QFile::copy(pubKeySaved, pubKey);
    write(V2G::certificatePath(V2G::PublicEnvironment), QByteArray());
    EXPECT_FALSE(V2G::hasV2GCertificates());
    QFile::copy(peKeySaved, peKey);
    QFile::remove(peKeySaved);
    QFile::remove(pubKeySaved);
}

// The plain PEM chain, the same chain with text around it, and its PKCS#7 form must load to three
// certificates with the leaf first and the root last.
TEST_F(SecureStorageTest, ChainFormsAllYieldTheSameCertificates)
{
    const QByteArray chain = pemChain({*s_pe, *s_peSub, *s_peRoot});
    // PKCS#7 made by the openssl tool from the same chain.
    const QString chainFile = seccPki().rootPath + QStringLiteral("/chain.pem");
    write(chainFile, chain);
    QByteArray pkcs7;
    ASSERT_EQ(run(QStringLiteral("openssl"), {QStringLiteral("crl2pkcs7"), QStringLiteral("-nocrl"),
                                               QStringLiteral("-certfile"), chainFile},
                  &pkcs7),
              0);
    const QList<QByteArray> contents{chain, "preface text\n" + chain + "trailing text\n", pkcs7};
    for (const QByteArray& content : contents) {
        writePe(content);
        // Starts with one null certificate, so a size of 3 shows that the list is replaced and not
        // appended to.
        QList<QSslCertificate> loaded{QSslCertificate()};
        ASSERT_TRUE(V2G::loadPECertificateChain(loaded)) << content.left(30).constData();
        ASSERT_EQ(loaded.size(), 3) << content.left(30).constData();
        EXPECT_EQ(loaded.at(0).toPem(), s_pe->pem());
        EXPECT_EQ(loaded.at(2).toPem(), s_peRoot->pem());
    }
    // The length limit lies between 22 and 23 bytes: 22 are refused as too short, 23 get past that
    // check and fail later. A null text means that the "too short" line must not appear.
    struct Bad
    {
        QByteArray content;
        const char* text;
    } bad[] = {
        {QByteArray(22, 'x'), "Certificate too short"},
        {QByteArray(23, 'x'), nullptr},
        {QByteArray("-----BEGIN PKCS7-----\nnot base64\n-----END PKCS7-----\n"), nullptr},
    };
    for (const Bad& b : bad) {
        writePe(b.content);
        LogCapture log;
        QList<QSslCertificate> loaded;
        EXPECT_FALSE(V2G::loadPECertificateChain(loaded)) << b.content.constData();
        if (b.text) {
            EXPECT_TRUE(log.contains(QLatin1String(b.text)));
        }
        // Fails only if a case without expected text logged "too short" after all.
        EXPECT_FALSE(log.contains(QStringLiteral("too short")) && !b.text);
    }
    QFile::remove(V2G::certificatePath(V2G::PrivateEnvironment));
    LogCapture log;
    QList<QSslCertificate> loaded;
    EXPECT_FALSE(V2G::loadPECertificateChain(loaded));
    EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] Failed to load certificate from")));
}

TEST_F(SecureStorageTest, PeIdentifierIsTheLeafCommonName)
{
    V2G::SecureStorageLibKeysmith storage;
    {
        LogCapture log;
        EXPECT_EQ(storage.getPEID(), QStringLiteral("DEU-12345.67.8912345678"));
        EXPECT_TRUE(log.contains(
            QStringLiteral("[V2GTPConnection] SECC PE Certificate's \"CN\" (PEID): DEU-12345.67.8912345678 ------> Valid")));
        EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] SECC PE Certificate's Subject Organization O value : "
                                                "Velmora KRO GmbH")));
        EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] SECC PE Certificate's subject DC ( 0 ) value : CPO")));
        // The chain length is reported only when it differs from 3, as the next case shows with 2.
        EXPECT_FALSE(log.contains(QStringLiteral("chain length")));
    }
    {
        // Two certificates, a CN of the wrong form and a foreign organisation: reported, kept.
        const Certificate odd = makeCertificate({QStringLiteral("/CN=not-a-peid/O=Someone Else"), {}}, s_peSub);
        writePe(pemChain({odd, *s_peSub}));
        LogCapture log;
        // The identifier is returned in spite of the three complaints; none of them withholds it.
        EXPECT_EQ(storage.getPEID(), QStringLiteral("not-a-peid"));
        EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] ERROR: SECC PE Certificate chain length is 2 - Expected: 3")));
        EXPECT_TRUE(log.contains(QStringLiteral("------> Invalid format")));
        EXPECT_TRUE(log.contains(
            QStringLiteral("[V2GTPConnection] Certificate's Subject Organization \"O\" is not valid: Someone Else")));
    }
    {
        // A valid CN does not help here: without an organisation entry the identifier comes back
        // empty.
        const Certificate noOrg = makeCertificate({QStringLiteral("/CN=DEU-12345.67.8912345678"), {}}, s_peSub);
        writePe(pemChain({noOrg, *s_peSub, *s_peRoot}));
        LogCapture log;
        EXPECT_TRUE(storage.getPEID().isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] NO SECC PE Certificate's Subject Organization found!")));
    }
    // Ten bytes cannot be a certificate, so there is no leaf to take a name from.
    writePe(QByteArray(10, 'x'));
    LogCapture log;
    EXPECT_TRUE(storage.getPEID().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] NO SECC Certificate PEID found!")));
}

// One error is queued by hand. Logging must write it as a single critical line without a trailing
// line break and empty the queue, so a second call finds nothing and writes nothing.
TEST(OpenSslErrors, AreAlwaysDrained)
{
    LogCapture log;
    ERR_put_error(ERR_LIB_SSL, 0, SSL_R_BAD_LENGTH, __FILE__, __LINE__);
    V2G::logOpenSSLErrors();
    EXPECT_EQ(ERR_peek_error(), 0u);
    ASSERT_EQ(log.lines(QtCriticalMsg, QStringLiteral("svc")).size(), 1);
    EXPECT_TRUE(log.lines(QtCriticalMsg, QStringLiteral("svc")).first().startsWith(QStringLiteral("OpenSSL Error: ")));
    EXPECT_FALSE(log.lines(QtCriticalMsg, QStringLiteral("svc")).first().endsWith(QLatin1Char('\n')));
    log.clear();
    V2G::logOpenSSLErrors();
    EXPECT_TRUE(log.lines().isEmpty());
}

} // namespace
