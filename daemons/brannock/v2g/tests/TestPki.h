#pragma once
// Keys and certificates made for one test run: EC P-256 keys, certificates with the names,
// extensions and validity asked for, PEM and DER forms, and the openssl tool as judge.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <openssl/types.h>

#include <memory>

namespace v2gtest {

struct Key
{
    std::shared_ptr<EVP_PKEY> pkey;
    EVP_PKEY* get() const { return pkey.get(); }
};

struct Certificate
{
    std::shared_ptr<X509> x509;
    Key key;
    X509* get() const { return x509.get(); }
    QByteArray pem() const;
    QByteArray der() const;
};

struct CertificateOrder
{
    // "/CN=x/O=y" style, as openssl's -subj.
    QString subject;
    // name=value pairs as openssl's extension configuration ("keyUsage" = "critical,digitalSignature").
    QList<QPair<QByteArray, QByteArray>> extensions;
    long notBeforeDays = -1;
    long notAfterDays = 365;
};

Key newKey();
// Signed by the issuer (self-signed when null) with its key; the subject key given or new.
Certificate makeCertificate(const CertificateOrder& order, const Certificate* issuer, Key subjectKey = {});
Certificate makeRoot(const QString& subject);
Certificate makeSubCa(const QString& subject, const Certificate& issuer);
// A vehicle contract leaf with the expected key usage and basic constraints.
Certificate makeContractLeaf(const QString& subject, const Certificate& issuer, long notAfterDays = 365);
QByteArray pemChain(const QList<Certificate>& chain);
// The SECC's identity for the whole test process: a SoftHSM token in a station root that
// stays exported as STATION_ROOT, the PE chain (leaf, sub-CA, root) and the PUB pair, both
// leaf keys on the token and written as the station's files.
struct SeccPki
{
    Certificate peRoot, peSub, pe, pubRoot, pub;
    QString rootPath;
    bool ok = false;
    // Writes the station's certificate files again as made.
    void restoreFiles() const;
    // The JSON text the co-processor publishes for a certificate's digest.
    static QString hashesJson(const Certificate& certificate);
};
const SeccPki& seccPki();

// Runs a tool, returns its exit code (-1 when it did not run) and its output.
int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

} // namespace v2gtest
