// Certificate descriptions, CA stores and root digests, and the certificate parser with
// its OCPP hash data. Certificates are made here with chosen names, times and extensions.
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CCertificateParser.h"
#include "keysmith/CKeysmith.h"

#include "stationtest/ScratchRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>

using stationtest::LogCapture;

namespace {

// Pairs a certificate with its private key, so that a later make() can sign with that key. Copying
// an Issued copies the two pointers and not the OpenSSL objects, so all copies refer to the same
// certificate and key.
struct Issued
{
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    QByteArray pem() const
    {
        // BIO_get_mem_data lends a pointer into the BIO's own buffer, so the bytes are copied into
        // the QByteArray before BIO_free releases them.
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, certificate);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        QByteArray out(data, int(n));
        BIO_free(bio);
        return out;
    }
    QByteArray der() const
    {
        unsigned char* data = nullptr;
        // With data null, i2d_X509 allocates the output buffer itself and returns its length; the
        // buffer is then ours to release with OPENSSL_free after the copy.
        const int n = i2d_X509(certificate, &data);
        QByteArray out(reinterpret_cast<char*>(data), n);
        OPENSSL_free(data);
        return out;
    }
};

// The input of make(). The defaults describe a self-signed end-entity certificate valid from 2024
// to 2044, so a test sets just the fields it is about. The issuer pointer is read during the call
// to make() and not kept.
struct CertificateShape
{
    QByteArray cn;
    const Issued* issuer = nullptr; // null: self-signed
    const char* notBefore = "20240101000000Z";
    const char* notAfter = "20440101000000Z";
    // Tests compare serials as hexadecimal text, so this default reads back as "1234".
    long serial = 0x1234;
    bool ca = false;
    // Value of the authority information access extension in OpenSSL's configuration syntax; null
    // leaves the extension out.
    const char* ocsp = nullptr;
    QList<QByteArray> ou;
};

// Keeps every certificate made alive until the test binary ends.
QList<Issued>& made()
{
    static QList<Issued> list;
    return list;
}

// Builds a certificate around a fresh P-256 key and signs it with the issuer's key, or with its
// own key if no issuer is given. The subject must be filled in before the issuer name is set,
// because a self-signed certificate copies its own subject there.
Issued make(const CertificateShape& shape)
{
    Issued out;
    out.key = EVP_EC_gen("prime256v1");
    out.certificate = X509_new();
    // The version field counts from zero: 2 stands for X.509 v3, the version that allows
    // extensions.
    X509_set_version(out.certificate, 2);
    BIGNUM* serial = BN_new();
    BN_set_word(serial, shape.serial);
    // The number is written into the certificate's own serial field, so the BIGNUM can be freed
    // straight away.
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(out.certificate));
    BN_free(serial);
    // ASN1_TIME_set_string_X509 stores years up to 2049 as UTCTime even when given a four-digit
    // year, so the default times exercise the two-digit form.
    ASN1_TIME_set_string_X509(X509_getm_notBefore(out.certificate), shape.notBefore);
    ASN1_TIME_set_string_X509(X509_getm_notAfter(out.certificate), shape.notAfter);
    // This pointer refers to the name inside the certificate, so the entries added below need no
    // copying back.
    X509_NAME* name = X509_get_subject_name(out.certificate);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("DE"), -1, -1, 0);
    // Location -1 with set 0 appends each unit as a separate name component, so {"Unit A", "Unit
    // B"} gives two OU entries in that order between C and CN.
    for (const QByteArray& unit : shape.ou)
        X509_NAME_add_entry_by_txt(name, "OU", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(unit.constData()),
                                   -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(shape.cn.constData()), -1,
                               -1, 0);
    // For a self-signed certificate this refers to out itself, whose subject and key are already
    // set; both the issuer name and the signing key are then its own.
    const Issued& issuer = shape.issuer ? *shape.issuer : out;
    X509_set_issuer_name(out.certificate, X509_get_subject_name(issuer.certificate));
    X509_set_pubkey(out.certificate, out.key);
    X509V3_CTX ctx;
    // The extension values are literal texts that refer to no configuration sections, so the
    // context works without a database and just supplies the issuer and subject.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer.certificate, out.certificate, nullptr, nullptr, 0);
    // X509_add_ext stores a copy of the extension, so the one created here must be freed after
    // each call.
    auto add = [&](int nid, const char* value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(out.certificate, extension, -1);
        X509_EXTENSION_free(extension);
    };
    add(NID_basic_constraints, shape.ca ? "critical,CA:TRUE" : "CA:FALSE");
    // These usages come back as flags in SubjectMapAndFlags: digitalSignature as
    // KU_DIGITAL_SIGNATURE, and the clientAuth below as XKU_SSL_CLIENT.
    add(NID_key_usage, shape.ca ? "keyCertSign,cRLSign" : "digitalSignature");
    if (!shape.ca)
        add(NID_ext_key_usage, "clientAuth");
    if (shape.ocsp)
        add(NID_info_access, shape.ocsp);
    // Signing comes last because the signature covers the names, times, key and extensions;
    // anything changed afterwards would no longer match it.
    X509_sign(out.certificate, issuer.key, EVP_sha256());
    made().append(out);
    return out;
}

// Shares one chain of three certificates, root, intermediate and leaf, between the tests, which
// read it without changing it. The helpers put files into a scratch directory and call the openssl
// tool for reference values that do not come from the code under test.
class KeysmithCertificates : public ::testing::Test
{
protected:
    // Runs once before the first test. The order is fixed: each certificate takes its issuer name
    // and signing key from the one made before it. The serials 1, 0xAB12 and 0x1234 differ, so
    // tests can tell the records apart by serial alone.
    static void SetUpTestSuite()
    {
        CertificateShape rootSpec;
        rootSpec.cn = "Root CA";
        rootSpec.ca = true;
        // A serial of one digit shows that the text form keeps whole bytes: it is expected as
        // "01".
        rootSpec.serial = 1;
        s_root = make(rootSpec);
        CertificateShape intermediateSpec;
        intermediateSpec.cn = "Sub CA";
        intermediateSpec.ca = true;
        intermediateSpec.issuer = &s_root;
        intermediateSpec.serial = 0xAB12;
        s_intermediate = make(intermediateSpec);
        CertificateShape leafSpec;
        leafSpec.cn = "CP-0001";
        leafSpec.issuer = &s_intermediate;
        // Two responders are listed so that the parser test can show that the first one becomes
        // responderUrl.
        leafSpec.ocsp = "OCSP;URI:http://ocsp.example.com/,OCSP;URI:http://second.example.com/";
        leafSpec.ou = {"Unit A", "Unit B"};
        s_leaf = make(leafSpec);
    }

    QString file(const QString& name) const { return root.path() + QLatin1Char('/') + name; }
    // The path in the local 8-bit encoding, for the functions that take a const char* path.
    QByteArray local(const QString& name) const { return file(name).toLocal8Bit(); }
    // Creates the parent directories first, so a name like "store/sub/c.pem" needs no preparation.
    // ASSERT_TRUE requires a function returning void, and on failure it leaves this helper, not
    // the calling test.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(file(name)).path());
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The QFile closes when it goes out of scope, which flushes the bytes, so the file is
        // complete once write() has returned.
        f.write(bytes);
    }
    // Runs the command line tool and returns its output. A nonzero exit code is recorded as a test
    // failure with the output as message, but the test goes on with whatever was printed.
    QByteArray openssl(const QStringList& arguments) const
    {
        QByteArray output;
        EXPECT_EQ(keysmithtest::run(QStringLiteral("openssl"), arguments, &output), 0) << output.constData();
        return output;
    }
    // Wraps PEM certificates into a PKCS#7 envelope that carries no CRL. The input file is
    // overwritten by each call, which does no harm to earlier results because they are returned as
    // bytes.
    QByteArray pkcs7(const QByteArray& pems) const
    {
        write(QStringLiteral("p7-input.pem"), pems);
        return openssl({QStringLiteral("crl2pkcs7"), QStringLiteral("-nocrl"), QStringLiteral("-certfile"),
                        file(QStringLiteral("p7-input.pem"))});
    }

    // GoogleTest constructs a new fixture object for each test, so every test gets its own
    // ScratchRoot, while the static certificates below are shared.
    stationtest::ScratchRoot root{false};
    static Issued s_root;
    static Issued s_intermediate;
    static Issued s_leaf;
};

Issued KeysmithCertificates::s_root;
Issued KeysmithCertificates::s_intermediate;
Issued KeysmithCertificates::s_leaf;

// Checks a description against values obtained by other means: the hash from Qt over the DER
// bytes, and the serial from the openssl tool.
TEST_F(KeysmithCertificates, DescriptionOfACertificate)
{
    CKeysmith::X509Description description;
    ASSERT_TRUE(description.Read(s_intermediate.certificate, EVP_sha256()));
    EXPECT_FALSE(description.selfSigned);
    EXPECT_EQ(description.serialNumber, QStringLiteral("AB12"));
    // The digits of the certificate's UTC time are taken over without zone conversion:
    // 20240101000000Z is expected as midnight of 1 January 2024 in local time, whatever the zone
    // of the machine.
    EXPECT_EQ(description.notBefore, QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    EXPECT_EQ(description.notAfter, QDateTime(QDate(2044, 1, 1), QTime(0, 0)));
    EXPECT_EQ(description.subjectNameHash.size(), 32);
    EXPECT_EQ(description.certificateHash, QCryptographicHash::hash(s_intermediate.der(), QCryptographicHash::Sha256));
    write(QStringLiteral("sub.pem"), s_intermediate.pem());
    EXPECT_TRUE(openssl({QStringLiteral("x509"), QStringLiteral("-in"), file(QStringLiteral("sub.pem")),
                         QStringLiteral("-noout"), QStringLiteral("-serial")})
                    .contains("serial=AB12"));

    CKeysmith::X509Description rootDescription;
    ASSERT_TRUE(rootDescription.Read(s_root.certificate, EVP_sha256()));
    EXPECT_TRUE(rootDescription.selfSigned);
    EXPECT_EQ(rootDescription.serialNumber, QStringLiteral("01"));
    // The name hashes link a certificate to its issuer: make() copied the root's subject into the
    // intermediate's issuer field, so both hashes cover the same name.
    EXPECT_EQ(description.issuerNameHash, rootDescription.subjectNameHash);
    EXPECT_FALSE(CKeysmith::X509Description().Read(nullptr, EVP_sha256()));
}

TEST_F(KeysmithCertificates, AsnTimes)
{
    // Two-digit years turn at 50: "49" means 2049 and "50" means 1950. Fractions of a second, zone
    // offsets, empty text and types other than the two time types are expected to give an invalid
    // QDateTime.
    const struct
    {
        int type;
        const char* text;
        QDateTime want;
        int length = 0; // 0: up to the terminating zero
    } cases[] = {
        {V_ASN1_UTCTIME, "491231235959Z", QDateTime(QDate(2049, 12, 31), QTime(23, 59, 59))},
        {V_ASN1_UTCTIME, "500101000000Z", QDateTime(QDate(1950, 1, 1), QTime(0, 0))},
        {V_ASN1_GENERALIZEDTIME, "20240503140709Z", QDateTime(QDate(2024, 5, 3), QTime(14, 7, 9))},
        {V_ASN1_GENERALIZEDTIME, "20240503140709.5Z", QDateTime()},
        {V_ASN1_GENERALIZEDTIME, "20240503140709+0100", QDateTime()},
        {V_ASN1_UTCTIME, "", QDateTime()},
        {V_ASN1_OCTET_STRING, "20240503140709Z", QDateTime()},
        // A zero byte ends a GeneralizedTime's text; in a UTCTime it is part of the text.
        {V_ASN1_GENERALIZEDTIME, "20240503140709Z\0x", QDateTime(QDate(2024, 5, 3), QTime(14, 7, 9)), 17},
        {V_ASN1_UTCTIME, "491231235959Z\0", QDateTime(), 14},
    };
    for (const auto& c : cases) {
        ASN1_STRING* time = ASN1_STRING_type_new(c.type);
        // The explicit length carries texts past an embedded zero. The first such case has 15
        // characters, a zero and an "x", so 17 bytes; strlen would stop at 15 and hide the tail
        // from the converter.
        ASN1_STRING_set(time, c.text, c.length ? c.length : int(std::strlen(c.text)));
        // Starting from a valid time shows that a refused text resets the output, rather than
        // leaving the old value in place.
        QDateTime out = QDateTime::currentDateTime();
        CKeysmith::Asn1TimeToQt(time, out);
        EXPECT_EQ(out, c.want) << c.text;
        if (c.want.isValid()) {
            EXPECT_EQ(out.timeSpec(), Qt::LocalTime);
        }
        ASN1_STRING_free(time);
    }
}

// Covers the edges of the validity period and the search for an issuer, with and without a
// reference time.
TEST_F(KeysmithCertificates, ValidityAndIssuerLookUp)
{
    CKeysmith::X509Description january;
    january.notBefore = QDateTime(QDate(2024, 1, 1), QTime(12, 0));
    january.notAfter = QDateTime(QDate(2024, 1, 31), QTime(6, 0));
    // From noon on the 1st to 06:00 on the 31st is 29 days and 18 hours; the expected 30 is the
    // difference of the calendar dates.
    EXPECT_EQ(january.GetValidityDays(), 30);
    // The period includes its first moment and excludes its last: notBefore is valid, while
    // notAfter and one second before notBefore are not.
    EXPECT_TRUE(january.IsValid(january.notBefore));
    EXPECT_FALSE(january.IsValid(january.notAfter));
    EXPECT_FALSE(january.IsValid(january.notBefore.addSecs(-1)));
    std::swap(january.notBefore, january.notAfter);
    // With the two times swapped the count is 0 and not a negative number.
    EXPECT_EQ(january.GetValidityDays(), 0);

    CertificateShape expiredSpec;
    expiredSpec.cn = "Old Root";
    expiredSpec.ca = true;
    // The root ends in 2025 while the child runs until 2044, so in 2026 it is the issuer's
    // validity that decides the search.
    expiredSpec.notAfter = "20250101000000Z";
    const Issued expired = make(expiredSpec);
    CertificateShape childSpec;
    childSpec.cn = "Child";
    childSpec.issuer = &expired;
    const Issued child = make(childSpec);
    std::vector<CKeysmith::X509Description> list(2);
    ASSERT_TRUE(list[0].Read(child.certificate, EVP_sha256()));
    ASSERT_TRUE(list[1].Read(expired.certificate, EVP_sha256()));
    const QDateTime before(QDate(2024, 6, 1), QTime(0, 0));
    const QDateTime after(QDate(2026, 6, 1), QTime(0, 0));
    // FindIssuer returns a pointer into the list it is given, hence the comparison with the
    // element's address; the list must outlive the result.
    EXPECT_EQ(list[0].FindIssuer(list, &before), &list[1]);
    EXPECT_EQ(list[0].FindIssuer(list, &after), nullptr);
    // A null time switches the validity check off, whereas a pointer to an invalid QDateTime, as
    // below, finds no issuer.
    EXPECT_EQ(list[0].FindIssuer(list, nullptr), &list[1]);
    const QDateTime invalid;
    EXPECT_EQ(list[0].FindIssuer(list, &invalid), nullptr);
    // A self-signed certificate is found as its own issuer even in 2026, after its period has
    // ended.
    EXPECT_EQ(list[1].FindIssuer(list, &after), &list[1]);
}

// Reads certificates from PEM and PKCS#7 files and from a directory, and checks that they keep
// their order in the file.
TEST_F(KeysmithCertificates, CertificateFilesAndStores)
{
    write(QStringLiteral("three.pem"), s_leaf.pem() + s_intermediate.pem() + s_root.pem());
    std::vector<CKeysmith::X509Description> list;
    ASSERT_TRUE(CKeysmith::ParseCertificateFile(local(QStringLiteral("three.pem")).constData(), list, EVP_sha256()));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].serialNumber, QStringLiteral("1234"));
    EXPECT_EQ(list[1].serialNumber, QStringLiteral("AB12"));
    EXPECT_TRUE(list[2].selfSigned);

    // Text after the last certificate ends the reading without turning the result into a failure.
    write(QStringLiteral("trailing.pem"), s_leaf.pem() + "some words after the certificate\n");
    list.clear();
    EXPECT_TRUE(CKeysmith::ParseCertificateFile(local(QStringLiteral("trailing.pem")).constData(), list, EVP_sha256()));
    EXPECT_EQ(list.size(), 1u);

    write(QStringLiteral("two.p7b"), pkcs7(s_intermediate.pem() + s_root.pem()));
    list.clear();
    ASSERT_TRUE(CKeysmith::ParseCertificateFile(local(QStringLiteral("two.p7b")).constData(), list, EVP_sha256()));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].serialNumber, QStringLiteral("AB12"));

    write(QStringLiteral("junk.txt"), "no certificate here");
    list.clear();
    // Both an unreadable text and a null path return false and add nothing to the list.
    EXPECT_FALSE(CKeysmith::ParseCertificateFile(local(QStringLiteral("junk.txt")).constData(), list, EVP_sha256()));
    EXPECT_FALSE(CKeysmith::ParseCertificateFile(nullptr, list, EVP_sha256()));
    EXPECT_TRUE(list.empty());

    // A store directory is read file by file; junk and hidden files do not count.
    write(QStringLiteral("store/a.pem"), s_root.pem());
    write(QStringLiteral("store/b.txt"), "junk");
    write(QStringLiteral("store/.hidden.pem"), s_intermediate.pem());
    // Of the four files three hold real certificates, so the expected count of one shows that
    // neither hidden files nor subdirectories contribute.
    write(QStringLiteral("store/sub/c.pem"), s_intermediate.pem());
    CKeysmith::EnumerateCertificates(local(QStringLiteral("store")).constData(), list, EVP_sha256());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].selfSigned);
}

// Follows the chain from the leaf to its root in a store and compares the root's digest with the
// fingerprint printed by openssl.
TEST_F(KeysmithCertificates, RootHashAgreesWithOpensslFingerprint)
{
    write(QStringLiteral("leaf.pem"), s_leaf.pem());
    write(QStringLiteral("root.pem"), s_root.pem());
    write(QStringLiteral("ca/store.pem"), s_intermediate.pem() + s_root.pem());
    const QByteArray fingerprint = openssl({QStringLiteral("x509"), QStringLiteral("-in"), file(QStringLiteral("root.pem")),
                                            QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                                            QStringLiteral("-sha1")});
    // The tool prints a label, "=" and 20 hex pairs joined by colons. Cutting after "=" and
    // dropping the colons leaves 40 digits, which fromHex turns into 20 bytes.
    const QByteArray expected =
        QByteArray::fromHex(fingerprint.mid(fingerprint.indexOf('=') + 1).trimmed().replace(":", ""));
    // Guards the comparisons below: a fingerprint that could not be read would otherwise leave an
    // empty or short expected value.
    ASSERT_EQ(expected.size(), 20);

    QByteArray out("unchanged");
    const QByteArray leaf = local(QStringLiteral("leaf.pem"));
    // The same store is given once as a file and once as its directory; both must lead to the same
    // root.
    for (const QString& store : {file(QStringLiteral("ca/store.pem")), file(QStringLiteral("ca"))}) {
        out = "unchanged";
        // The number limits the intermediates between certificate and root. The leaf reaches the
        // root through Sub CA, so 0 fails and leaves out as it was, while 1 succeeds.
        EXPECT_FALSE(CKeysmith::CalcROOTCertificateHash(leaf.constData(), store.toLocal8Bit().constData(), out, "SHA1",
                                                        0, nullptr));
        EXPECT_EQ(out, QByteArray("unchanged"));
        ASSERT_TRUE(CKeysmith::CalcROOTCertificateHash(leaf.constData(), store.toLocal8Bit().constData(), out, "SHA1",
                                                       1, nullptr));
        EXPECT_EQ(out, expected);
    }
    // The first issuer must be valid at the given time.
    const QDateTime later(QDate(2050, 1, 1), QTime(0, 0));
    // In 2050 the chain certificates, which end in 2044, are no longer valid, so even a limit of
    // 100 finds no root.
    EXPECT_FALSE(CKeysmith::CalcROOTCertificateHash(leaf.constData(), local(QStringLiteral("ca")).constData(), out,
                                                    "SHA1", 100, &later));
    // A self-signed certificate is its own root; the store is not read.
    out.clear();
    ASSERT_TRUE(CKeysmith::CalcROOTCertificateHash(local(QStringLiteral("root.pem")).constData(), "/no/store", out,
                                                   "SHA1", 0, nullptr));
    EXPECT_EQ(out, expected);
    LogCapture log;
    EXPECT_FALSE(CKeysmith::CalcROOTCertificateHash(leaf.constData(), "/no/store", out, "NOPE", 1, nullptr));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[OpenSSL] Failed to fetch digest NOPE")});
    // The first argument must name a certificate file; a directory is refused there, although the
    // store argument accepts one.
    EXPECT_FALSE(CKeysmith::CalcROOTCertificateHash(local(QStringLiteral("ca")).constData(), "/no/store", out, "SHA1", 1,
                                                    nullptr));
}

TEST_F(KeysmithCertificates, SubjectMapAndFlags)
{
    QMap<QString, QStringList> subject;
    // The map is filled beforehand to show that values are appended to an existing list: CN ends
    // up as "kept" followed by "CP-0001".
    subject[QStringLiteral("CN")] = QStringList{QStringLiteral("kept")};
    QDateTime notBefore, notAfter;
    // The starting value 99 matches none of the expected results, so a variable left unwritten
    // would be noticed.
    unsigned int flags = 99, keyUsage = 99, extended = 99;
    CKeysmith::ParseX509SubjectDistinguishedNames(s_leaf.pem(), subject, &notBefore, &notAfter, &flags, &keyUsage,
                                                  &extended);
    EXPECT_EQ(subject.value(QStringLiteral("OU")), (QStringList{QStringLiteral("Unit A"), QStringLiteral("Unit B")}));
    EXPECT_EQ(subject.value(QStringLiteral("CN")), (QStringList{QStringLiteral("kept"), QStringLiteral("CP-0001")}));
    EXPECT_EQ(subject.value(QStringLiteral("C")), QStringList{QStringLiteral("DE")});
    EXPECT_EQ(notAfter, QDateTime(QDate(2044, 1, 1), QTime(0, 0)));
    EXPECT_TRUE(flags & EXFLAG_KUSAGE);
    EXPECT_EQ(keyUsage, unsigned(KU_DIGITAL_SIGNATURE));
    EXPECT_EQ(extended, unsigned(XKU_SSL_CLIENT));

    unsigned int untouched = 5;
    // Empty input returns before any output is touched, so the 5 stays; input that is present but
    // unreadable sets the flags to 0. Outputs that are not wanted may be passed as null.
    CKeysmith::ParseX509SubjectDistinguishedNames(QByteArray(), subject, nullptr, nullptr, &untouched, nullptr, nullptr);
    EXPECT_EQ(untouched, 5u);
    CKeysmith::ParseX509SubjectDistinguishedNames("not a certificate", subject, nullptr, nullptr, &untouched, nullptr,
                                                  nullptr);
    EXPECT_EQ(untouched, 0u);

    QString text(QStringLiteral("old"));
    CKeysmith::fromASN1string(nullptr, text);
    // A null ASN.1 string clears the old text to a null QString, not merely to an empty one.
    EXPECT_TRUE(text.isNull());
    ASN1_STRING* bmp = ASN1_STRING_type_new(V_ASN1_BMPSTRING);
    // A BMPString holds two bytes per character, high byte first: 00 53, 00 74, 00 E9 are "S", "t"
    // and "é". The length 6 must be given because the first byte is already zero.
    ASN1_STRING_set(bmp, "\0S\0t\0\xe9", 6);
    CKeysmith::fromASN1string(bmp, text);
    EXPECT_EQ(text, QString::fromUtf8("St\xc3\xa9"));
    ASN1_STRING_free(bmp);
}

// The header must be on the first line and in capitals. Spaces around it, a CRLF ending or no line
// ending at all are accepted, while a comment line before it gives FormatUnknown.
TEST_F(KeysmithCertificates, HeaderDetection)
{
    const struct
    {
        const char* text;
        CCertificateParser::CertificateFormat format;
    } cases[] = {
        {"-----BEGIN CERTIFICATE-----\r\nMIIB", CCertificateParser::FormatX509},
        {"  -----BEGIN PKCS7-----  \nMIIB", CCertificateParser::FormatPKCS7},
        {"-----BEGIN CERTIFICATE-----", CCertificateParser::FormatX509},
        {"-----begin certificate-----\n", CCertificateParser::FormatUnknown},
        {"# comment\n-----BEGIN CERTIFICATE-----\n", CCertificateParser::FormatUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCertificateParser::ReadPEMCertificateHeader(QString::fromLatin1(c.text)), c.format) << c.text;
    LogCapture log;
    EXPECT_EQ(CCertificateParser::ReadPEMCertificateHeaderFromFile(file(QStringLiteral("none.pem"))),
              CCertificateParser::FormatUnknown);
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificateParser] Failed to read header from file: ")));
}

TEST_F(KeysmithCertificates, PemAndDerTextsGiveRecordsInOrder)
{
    for (const QByteArray& text : {s_leaf.pem() + s_intermediate.pem() + s_root.pem(),
                                   s_leaf.der() + s_intermediate.der() + s_root.der()}) {
        // One record is already present to show that parsing appends: the three certificates land
        // at positions 1 to 3 and the total is 4.
        std::vector<CCertificateData> records(1);
        ASSERT_TRUE(CCertificateParser::ParseX509Certificates(text, records, false));
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(records[1].serialNumber, QStringLiteral("1234"));
        EXPECT_EQ(records[2].serialNumber, QStringLiteral("AB12"));
        EXPECT_EQ(records[3].serialNumber, QStringLiteral("01"));
        EXPECT_EQ(records[1].hashAlgorithm, QStringLiteral("SHA256"));
        EXPECT_EQ(records[1].responderUrl, QStringLiteral("http://ocsp.example.com/"));
        EXPECT_TRUE(records[2].responderUrl.isEmpty());
        // Only the self-signed root knows its issuer key hash without the chain.
        EXPECT_TRUE(records[1].issuerKeyHashHex.isEmpty());
        // A self-signed certificate is signed with its own key, so its issuer key hash is its own
        // public key hash.
        EXPECT_EQ(records[3].issuerKeyHashHex, QString::fromLatin1(records[3].pubkeyHash.toHex()));
    }
    LogCapture log;
    std::vector<CCertificateData> records;
    EXPECT_FALSE(CCertificateParser::ParseX509Certificates("garbage", records, false));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Failed to parse content to X509.")});
    EXPECT_FALSE(CCertificateParser::ParseX509Certificates(QByteArray(), records, false));
}

TEST_F(KeysmithCertificates, CompleteChainFillsIssuerKeyHashes)
{
    std::vector<CCertificateData> records;
    // The last argument asks for the chain to be completed within the parsed records. The leaf
    // gets its hash from Sub CA, but Sub CA's issuer is not among them, so its field stays empty
    // until the roots are supplied below.
    ASSERT_TRUE(CCertificateParser::ParseCertificates(s_leaf.pem() + s_intermediate.pem(), records, true));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].issuerKeyHashHex, QString::fromLatin1(records[1].pubkeyHash.toHex()));
    EXPECT_TRUE(records[1].issuerKeyHashHex.isEmpty());
    std::vector<CCertificateData> roots;
    ASSERT_TRUE(CCertificateParser::ParseCertificates(s_root.pem(), roots, false));
    EXPECT_TRUE(CCertificateData::CompleteChain(records, roots));
    EXPECT_EQ(records[1].issuerKeyHashHex, QString::fromLatin1(roots[0].pubkeyHash.toHex()));

    // The public key hash is that of the key's BIT STRING content.
    const X509_PUBKEY* key = X509_get_X509_PUBKEY(s_leaf.certificate);
    const unsigned char* bits = nullptr;
    int length = 0;
    // X509_PUBKEY_get0_param lends a pointer into the certificate, so there is nothing to free
    // here.
    X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, key);
    EXPECT_EQ(records[0].pubkeyHash,
              QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(bits), length), QCryptographicHash::Sha256));

    const QJsonObject value = records[0].GetValue();
    // The count pins the JSON view as a whole: adding or dropping a key in GetValue() must be
    // followed here.
    EXPECT_EQ(value.keys().size(), 12);
    EXPECT_EQ(value.value(QStringLiteral("issuerNameHash")), value.value(QStringLiteral("issuerHash")));
    EXPECT_EQ(value.value(QStringLiteral("serialNumber")).toString(), QStringLiteral("1234"));
    EXPECT_FALSE(value.value(QStringLiteral("bSelfSigned")).toBool());
    EXPECT_EQ(value.value(QStringLiteral("validNotAfter")).toString(),
              QDateTime(QDate(2044, 1, 1), QTime(0, 0)).toString(Qt::TextDate));

    CCertificateData lower;
    LogCapture log;
    // Algorithm names are case sensitive: "sha256" is refused and logged, while "SHA384" is
    // accepted and gives hashes of 384 / 8 = 48 bytes.
    EXPECT_FALSE(lower.Read(s_leaf.certificate, QStringLiteral("sha256")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificateParser] Unsupported SHA Algorithm")));
    CCertificateData sha384;
    ASSERT_TRUE(sha384.Read(s_leaf.certificate, QStringLiteral("SHA384")));
    EXPECT_EQ(sha384.pubkeyHash.size(), 48);
}

// Reads PKCS#7 envelopes, and texts whose first line does not tell the format.
TEST_F(KeysmithCertificates, Pkcs7AndUnlabelledTexts)
{
    const QByteArray p7 = pkcs7(s_intermediate.pem() + s_root.pem());
    std::vector<CCertificateData> records;
    ASSERT_TRUE(CCertificateParser::ParseCertificates(p7, records, true));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].issuerKeyHashHex, QString::fromLatin1(records[1].pubkeyHash.toHex()));

    QString chain;
    ASSERT_TRUE(CCertificateParser::SerializePKCS7CertificateChainToX509Pem(p7, chain));
    // The comparison is byte for byte, so the output has to keep the envelope's order and add no
    // text between the certificates.
    EXPECT_EQ(chain.toLatin1(), s_intermediate.pem() + s_root.pem());
    LogCapture log;
    EXPECT_FALSE(CCertificateParser::SerializePKCS7CertificateChainToX509Pem(QByteArray(), chain));
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificateParser] Failed to load certificate chain")));
    log.clear();
    // Without a -certfile the tool writes a well-formed envelope with no certificates in it, which
    // must be reported differently from unreadable data.
    const QByteArray empty = openssl({QStringLiteral("crl2pkcs7"), QStringLiteral("-nocrl")});
    EXPECT_FALSE(CCertificateParser::ParseCertificates(empty, records, false));
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificateParser] PKCS7 envelope does not contain any certificates.")));
    // The failed call has left the two records from the envelope above in place.
    EXPECT_EQ(records.size(), 2u);

    log.clear();
    // The comment line hides the PEM header from the format detection, so the parser tries PKCS#7
    // and X.509 in turn; the log shows both attempts. The leaf is appended to the two records
    // already held, making 3.
    ASSERT_TRUE(CCertificateParser::ParseCertificates("# a comment first\n" + s_leaf.pem(), records, false));
    EXPECT_EQ(records.size(), 3u);
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificateParser] Try parsing PKCS7...")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificateParser] Try parsing X509...")));
    log.clear();
    EXPECT_FALSE(CCertificateParser::ParseCertificates("# nothing at all\n", records, false));
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificateParser] Cannot parse certificate data. Check certificate "
                                            "encoding (PEM or DER) and format (X509 or PKCS7)")));
}

// Covers lists of files, directories and single paths, and which records remain when one of
// several files cannot be parsed.
TEST_F(KeysmithCertificates, FilesListsAndDirectories)
{
    write(QStringLiteral("a.pem"), s_leaf.pem());
    write(QStringLiteral("b.pem"), "broken");
    std::vector<CCertificateData> records;
    LogCapture log;
    EXPECT_FALSE(CCertificateParser::ParseCertificatesFromFiles({}, records, false));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[CCertificateParser] There aren't any paths provided.")});
    // One broken file makes the result false, but the record from the good file is kept, so the
    // caller may hold records even after a failure.
    EXPECT_FALSE(CCertificateParser::ParseCertificatesFromFiles({file(QStringLiteral("a.pem")), file(QStringLiteral("b.pem"))},
                                                                records, false));
    EXPECT_EQ(records.size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificateParser] Failed to parse certificate from file: %1")
                                 .arg(file(QStringLiteral("b.pem")))));

    log.clear();
    EXPECT_FALSE(CCertificateParser::EnumerateCertificates(local(QStringLiteral("missing")).constData(), records, false));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[CCertificatesManager] Path does not exist.")});
    QDir().mkpath(file(QStringLiteral("empty")));
    log.clear();
    // An existing but empty directory yields an empty list of paths, hence the same message as for
    // the empty list above.
    EXPECT_FALSE(CCertificateParser::EnumerateCertificates(local(QStringLiteral("empty")).constData(), records, false));
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificateParser] There aren't any paths provided.")));

    write(QStringLiteral("dir/one.pem"), s_intermediate.pem());
    write(QStringLiteral("dir/two.der"), s_root.der());
    write(QStringLiteral("dir/.hidden"), "ignored");
    records.clear();
    auto paths = QSharedPointer<QStringList>::create();
    // The chain is completed across files: Sub CA from one.pem finds its issuer key in two.der,
    // and the root supplies its own. The hidden file is left out of paths, so 2 remain.
    ASSERT_TRUE(CCertificateParser::ParseCertificatesFromDirectory(file(QStringLiteral("dir")), records, true, paths));
    EXPECT_EQ(paths->size(), 2);
    ASSERT_EQ(records.size(), 2u);
    for (const CCertificateData& record : records)
        EXPECT_FALSE(record.issuerKeyHashHex.isEmpty());

    // Each record knows its file, also behind a file of two certificates.
    write(QStringLiteral("origins/pair.pem"), s_intermediate.pem() + s_root.pem());
    write(QStringLiteral("origins/single.pem"), s_leaf.pem());
    records.clear();
    auto originPaths = QSharedPointer<QStringList>::create();
    // Runs parallel to the records and holds for each one an index into originPaths. If pair.pem
    // is listed first, the values are 0, 0, 1.
    std::vector<int> fileOfEach;
    ASSERT_TRUE(CCertificateParser::ParseCertificatesFromDirectory(file(QStringLiteral("origins")), records, true,
                                                                   originPaths, &fileOfEach));
    ASSERT_EQ(records.size(), 3u);
    ASSERT_EQ(fileOfEach.size(), 3u);
    for (size_t i = 0; i < records.size(); ++i) {
        std::vector<CCertificateData> alone;
        // Each named file is parsed again by itself and must contain the record's serial, so the
        // check holds in whatever order the directory is listed.
        ASSERT_TRUE(CCertificateParser::ParseCertificatesFromFile(originPaths->at(fileOfEach[i]), alone, false));
        EXPECT_TRUE(std::any_of(alone.begin(), alone.end(), [&](const CCertificateData& c) {
            return c.serialNumber == records[i].serialNumber;
        })) << i;
    }
    records.clear();
    // EnumerateCertificates also accepts the path of a single file in place of a directory.
    EXPECT_TRUE(CCertificateParser::EnumerateCertificates(local(QStringLiteral("a.pem")).constData(), records, false));
    EXPECT_EQ(records.size(), 1u);

    QByteArray content;
    log.clear();
    write(QStringLiteral("zero.pem"), QByteArray());
    EXPECT_FALSE(CCertificateParser::ReadCertificateFile(file(QStringLiteral("zero.pem")), content));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[CCertificateParser] File is empty: %1").arg(file(QStringLiteral("zero.pem")))});
}

// Creates a signing request and reads it back as PEM and DER. Both encodings must give the same
// hashes, and the public key info must equal that taken directly from the key.
TEST_F(KeysmithCertificates, SigningRequests)
{
    EVP_PKEY* key = EVP_EC_gen("prime256v1");
    const QByteArray csrPath = local(QStringLiteral("req.csr"));
    ASSERT_TRUE(CKeysmith::GenerateX509CSR(csrPath.constData(), key, "DE", nullptr, nullptr, nullptr, nullptr, "CP",
                                           nullptr, nullptr));
    QFile csrFile(QString::fromLocal8Bit(csrPath));
    ASSERT_TRUE(csrFile.open(QIODevice::ReadOnly));
    const QByteArray pem = csrFile.readAll();
    // The tool converts the same request to DER, so the two inputs differ in encoding but not in
    // content.
    const QByteArray der = openssl({QStringLiteral("req"), QStringLiteral("-in"), QString::fromLocal8Bit(csrPath),
                                    QStringLiteral("-outform"), QStringLiteral("DER")});
    CCertificateSigningRequestData fromPem, fromDer;
    ASSERT_TRUE(CCertificateParser::ParseCertificateSigningRequest(pem, fromPem));
    ASSERT_TRUE(CCertificateParser::ParseCertificateSigningRequest(der, fromDer));
    EXPECT_EQ(fromPem.publicKeyHash, fromDer.publicKeyHash);
    EXPECT_EQ(fromPem.subjectNameHash, fromDer.subjectNameHash);
    QByteArray info;
    ASSERT_TRUE(CKeysmith::ExtractPublicKeyInfo(key, info));
    EXPECT_EQ(fromPem.publicKeyInfo, info);
    EXPECT_EQ(fromPem.publicKeyHash.size(), 32);
    CCertificateSigningRequestData none;
    EXPECT_FALSE(CCertificateParser::ParseCertificateSigningRequest("nothing", none));
    EXPECT_FALSE(none.Read(nullptr));
    // The key belongs to this test and is needed until its public key info has been compared, so
    // it is released at the end.
    EVP_PKEY_free(key);
}

} // namespace
