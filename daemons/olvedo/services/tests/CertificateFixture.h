/*
 * Gives tests real certificates and an independent calculation to compare the daemon's results
 * with. OpensslPki runs the openssl program to write keys and certificates into a directory, and
 * expectedHash reads the PEM files back and derives the OCPP hash data through the OpenSSL
 * library. Clock and Brand replace the time source and the feature switches with public fields
 * that a test changes directly. A test should check OpensslPki::ok before it relies on any of the
 * files.
 */
#pragma once
// What the certificate and log tests share: certificates made by openssl with their expected
// OCPP hash data computed here from the DER, a clock the test sets, and a brand whose features
// the test switches.

#include "ServicesFixture.h"

#include "clients/branding/cBranding.h"
#include "libCommon/ITimeProvider.h"
#include "UploadPeers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <set>

namespace olvtest {

// Time stands still at the moment of construction until the test assigns `now`. Both getters read
// that one field, so the date and the seconds always agree.
class Clock : public libCommon::ITimeProvider
{
public:
    QDateTime getCurrentTime() const override { return now; }
    qint64 getCurrentTimeSecs() const override { return now.toSecsSinceEpoch(); }
    QDateTime now = QDateTime::currentDateTimeUtc();
};

// A feature is on only if the test put it in `features`; one without an entry in `values` gives a
// null string. The two are independent, so a feature may have a value and still be off.
class Brand : public cBranding
{
public:
    bool checkFeature(eFeatures feature) override { return features.count(feature) != 0; }
    QString getFeatureValue(eFeatures feature) override { return values.value(feature); }
    std::set<eFeatures> features;
    QMap<int, QString> values;
};

// Creates missing parent directories and replaces old content. True means that the file opened and
// write took every byte.
inline bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A file that can't be opened and an empty file both give an empty array, so the caller can't tell
// them apart.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The OCPP hash data of one PEM certificate, computed with OpenSSL from its issuer's DER.
struct ExpectedHash
{
    QString issuerNameHash;
    QString issuerKeyHash;
    QString serialNumber;
    QDateTime notAfter;
};

// If either text holds no readable certificate, the result keeps its empty fields, so a test
// should make sure that the expected values are not empty before comparing.
inline ExpectedHash expectedHash(const QByteArray& pem, const QByteArray& issuerPem)
{
    auto read = [](const QByteArray& text) {
        // The BIO reads from the array's own memory without copying it, so `text` has to outlive
        // it; the parsed certificate doesn't depend on it and may be returned after BIO_free.
        BIO* bio = BIO_new_mem_buf(text.constData(), int(text.size()));
        X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        return certificate;
    };
    X509* certificate = read(pem);
    X509* issuer = read(issuerPem);
    ExpectedHash out;
    if (!certificate || !issuer)
        return out;
    unsigned char* der = nullptr;
    // With a null `der`, OpenSSL allocates the buffer itself, and it must be freed with
    // OPENSSL_free once the hash is taken. The name comes from the certificate's issuer field,
    // while the key below comes from the issuer's own certificate.
    const int length = i2d_X509_NAME(X509_get_issuer_name(certificate), &der);
    out.issuerNameHash = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(reinterpret_cast<char*>(der), length), QCryptographicHash::Sha256).toHex());
    OPENSSL_free(der);
    const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(issuer);
    // Hashes only the content of the bit string, without tag, length and the count of unused bits,
    // as OCSP defines the issuer key hash. Hashing the whole public key structure would give
    // another value.
    out.issuerKeyHash = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(key->data), key->length),
                                 QCryptographicHash::Sha256)
            .toHex());
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
    // Gives upper-case hex in whole bytes without a 0x prefix, for example 1001AB.
    char* hex = BN_bn2hex(serial);
    out.serialNumber = QString::fromLatin1(hex);
    OPENSSL_free(hex);
    BN_free(serial);
    std::tm tm{};
    ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &tm);
    // struct tm counts years from 1900 and months from 0: tm_year 130 and tm_mon 0 become January
    // 2030. Certificate times are in UTC, hence Qt::UTC.
    out.notAfter = QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                             QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
    X509_free(certificate);
    X509_free(issuer);
    return out;
}

// A root, an intermediate and leaves made by the openssl program in a directory of the test.
class OpensslPki
{
public:
    explicit OpensslPki(const QString& dir) : m_dir(dir)
    {
        QDir().mkpath(dir);
        // The order matters: `sub` is signed with the files of `root`, which must exist by then.
        // The chain stops at the first failure, and ok() then stays false. `other` is a second
        // root that signed neither of them.
        m_ok = make(QStringLiteral("root"), QString(), QStringLiteral("/CN=Test Root"), 4000, true)
               && make(QStringLiteral("sub"), QStringLiteral("root"), QStringLiteral("/CN=Test Sub"), 3000, true)
               && make(QStringLiteral("other"), QString(), QStringLiteral("/CN=Other Root"), 4000, true);
    }
    bool ok() const { return m_ok; }
    QString path(const QString& name) const { return m_dir + QLatin1Char('/') + name + QStringLiteral(".pem"); }
    QByteArray pem(const QString& name) const { return readFile(path(name)); }
    // A certificate of `days` signed by `issuer` (empty: self-signed); an OCSP responder for
    // leaves.
    bool make(const QString& name, const QString& issuer, const QString& subject, int days, bool ca)
    {
        const QString key = m_dir + QLatin1Char('/') + name + QStringLiteral(".key");
        const QString ext = m_dir + QLatin1Char('/') + name + QStringLiteral(".ext");
        writeFile(ext, ca ? "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                          : "basicConstraints=CA:FALSE\nauthorityInfoAccess=OCSP;URI:http://ocsp.test/" + name.toUtf8()
                                + "\n");
        // The counter gives each certificate of this object its own serial: the first call makes
        // 0x1000 + 1 and appends AB, so root gets 1001AB, sub 1002AB and other 1003AB. The first
        // leaf of a test gets 1004AB.
        const QString serial = QString::number(++m_serial + 0x1000, 16).toUpper() + QStringLiteral("AB");
        const QStringList common{QStringLiteral("-days"), QString::number(days), QStringLiteral("-set_serial"),
                                 QStringLiteral("0x") + serial, QStringLiteral("-extfile"), ext};
        if (issuer.isEmpty()) {
            // One command makes the key and the self-signed certificate. It sets its own CA
            // extension and reads neither the .ext file nor `ca`.
            return uploadtest::run(QStringLiteral("openssl"),
                                   QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                               QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                               QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                                               QStringLiteral("-keyout"), key, QStringLiteral("-subj"), subject,
                                               QStringLiteral("-out"), path(name), QStringLiteral("-days"),
                                               QString::number(days), QStringLiteral("-set_serial"),
                                               QStringLiteral("0x") + serial, QStringLiteral("-addext"),
                                               QStringLiteral("basicConstraints=critical,CA:TRUE")});
        }
        const QString csr = m_dir + QLatin1Char('/') + name + QStringLiteral(".csr");
        // Two steps: the first makes a key and a signing request, the second signs the request
        // with the issuer's .pem and .key. The issuer must therefore have been made earlier in the
        // same directory. The validity, serial and extensions in `common` belong to the second
        // step, where the certificate is made.
        return uploadtest::run(QStringLiteral("openssl"),
                               {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
                                QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                                QStringLiteral("-keyout"), key, QStringLiteral("-subj"), subject,
                                QStringLiteral("-out"), csr})
               && uploadtest::run(QStringLiteral("openssl"),
                                  QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                                              QStringLiteral("-CA"), path(issuer), QStringLiteral("-CAkey"),
                                              m_dir + QLatin1Char('/') + issuer + QStringLiteral(".key"),
                                              QStringLiteral("-out"), path(name)}
                                      + common);
    }
    // For a self-signed certificate pass its own name twice, as in hash("root", "root"); an empty
    // issuer finds no file and gives empty fields.
    ExpectedHash hash(const QString& name, const QString& issuer) const { return expectedHash(pem(name), pem(issuer)); }

private:
    QString m_dir;
    bool m_ok = false;
    int m_serial = 0;
};

} // namespace olvtest
