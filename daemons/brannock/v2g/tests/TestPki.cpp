/*
 * Issues certificates in memory with OpenSSL and assembles from them the station identity that the
 * tests share. makeCertificate() does the signing; the root, sub-CA and leaf makers just fill in
 * an order for it. For the station's own leaves the key pair is generated through the secure
 * storage, and its public key is taken from a signing request. seccPki() builds this identity on
 * first use, writes the certificate files and keeps it until the process ends.
 */
#include "TestPki.h"

#include <QProcess>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace v2gtest {

namespace {

// Raised before each use, so the first certificate gets 1001 and no two in a process share a
// serial number.
long s_serial = 1000;

// "/CN=x/O=y" becomes two entries in that order. A part is cut at its first equals sign, so a
// value may contain another one, but never a slash.
void addName(X509_NAME* name, const QString& subject)
{
    for (const QString& part : subject.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const int eq = part.indexOf(QLatin1Char('='));
        const QByteArray field = part.left(eq).toLatin1();
        const QByteArray value = part.mid(eq + 1).toUtf8();
        X509_NAME_add_entry_by_txt(name, field.constData(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.constData()), value.size(), -1, 0);
    }
}

} // namespace

QByteArray Certificate::pem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x509.get());
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the bytes are copied before the BIO is
    // freed.
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(length));
    BIO_free(bio);
    return out;
}

QByteArray Certificate::der() const
{
    unsigned char* data = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, which is why it is released with
    // OPENSSL_free after the copy.
    const int length = i2d_X509(x509.get(), &data);
    QByteArray out(reinterpret_cast<const char*>(data), length);
    OPENSSL_free(data);
    return out;
}

Key newKey()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    return Key{std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free)};
}

// The order of steps matters: a self-signed certificate reads its issuer name from its own
// subject, and the "hash" key identifier is computed from the public key, so both are set before
// the extensions. The signature comes last because it covers everything else.
Certificate makeCertificate(const CertificateOrder& order, const Certificate* issuer, Key subjectKey)
{
    if (!subjectKey.pkey)
        subjectKey = newKey();
    X509* x = X509_new();
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ++s_serial);
    // Offsets from now in seconds: -1 day becomes -86400, so a fresh certificate is already valid.
    X509_gmtime_adj(X509_getm_notBefore(x), order.notBeforeDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(x), order.notAfterDays * 86400L);
    X509_set_pubkey(x, subjectKey.get());
    addName(X509_get_subject_name(x), order.subject);
    X509* issuerCert = issuer ? issuer->get() : x;
    X509_set_issuer_name(x, X509_get_subject_name(issuerCert));
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuerCert, x, nullptr, nullptr, 0);
    for (const auto& extension : order.extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &ctx, extension.first.constData(), extension.second.constData());
        if (ext) {
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
    }
    // Without an issuer the subject key signs and must then hold its private half. A key taken
    // from a signing request has none, so it needs an issuer.
    X509_sign(x, issuer ? issuer->key.get() : subjectKey.get(), EVP_sha256());
    return Certificate{std::shared_ptr<X509>(x, X509_free), subjectKey};
}

Certificate makeRoot(const QString& subject)
{
    return makeCertificate({subject,
                            {{"basicConstraints", "critical,CA:TRUE"},
                             {"keyUsage", "critical,keyCertSign,cRLSign"},
                             {"subjectKeyIdentifier", "hash"}},
                            -1,
                            3650},
                           nullptr);
}

// pathlen:1 lets one more intermediate CA stand between this one and a leaf.
Certificate makeSubCa(const QString& subject, const Certificate& issuer)
{
    return makeCertificate({subject,
                            {{"basicConstraints", "critical,CA:TRUE,pathlen:1"},
                             {"keyUsage", "critical,keyCertSign,cRLSign"},
                             {"subjectKeyIdentifier", "hash"}},
                            -1,
                            1825},
                           &issuer);
}

Certificate makeContractLeaf(const QString& subject, const Certificate& issuer, long notAfterDays)
{
    // A negative end gives an expired certificate whose start still precedes its end: -5 yields a
    // validity from 35 days ago to 5 days ago.
    return makeCertificate({subject,
                            {{"basicConstraints", "critical,CA:FALSE"},
                             {"keyUsage", "critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement"}},
                            notAfterDays < 0 ? notAfterDays - 30 : -1,
                            notAfterDays},
                           &issuer);
}

QByteArray pemChain(const QList<Certificate>& chain)
{
    QByteArray out;
    for (const Certificate& c : chain)
        out += c.pem();
    return out;
}

int run(const QString& program, const QStringList& arguments, QByteArray* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Up to 5 seconds to start and 30 to finish. On -1 from here the caller's output is left
    // untouched; a tool that ends with an error code still delivers its text, standard error
    // included.
    if (!process.waitForStarted(5000) || !process.waitForFinished(30000))
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace v2gtest

// The SECC identity.

#include "v2g/certs/SecureStorage.h"

#include "KeysmithTest.h"
#include "keysmith/CSecureStorage.h"
#include "stationtest/ScratchRoot.h"

#include <QCryptographicHash>
#include <QFile>

namespace v2gtest {

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

// Issues a leaf for a key held by the storage. Only the public key is taken from the signing
// request; the subject is written anew with DC and OU added. An unreadable request yields an empty
// certificate, which makeSeccPki() turns into ok = false.
Certificate tokenLeaf(CSecureStorage& storage, int environment, const QString& cn, const QString& o,
                      const Certificate& issuer)
{
    const QByteArray keyPath = V2G::privateKeyPath(environment).toLocal8Bit();
    const QByteArray csrPath = keyPath + ".csr";
    storage.GenerateNewKey(keyPath.constData(), nullptr, true, "v2g");
    CSRFields fields;
    fields.CommonName = cn.toUtf8();
    fields.Organization = o.toUtf8();
    fields.Country = "DE";
    storage.CreateCSR(fields, keyPath.constData(), csrPath.constData());
    QFile file(QString::fromLocal8Bit(csrPath));
    file.open(QIODevice::ReadOnly);
    const QByteArray pem = file.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    X509_REQ* request = bio ? PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!request)
        return {};
    // X509_REQ_get_pubkey returns a reference of its own, so the key outlives the request freed
    // next.
    Key key{std::shared_ptr<EVP_PKEY>(X509_REQ_get_pubkey(request), EVP_PKEY_free)};
    X509_REQ_free(request);
    return makeCertificate({QStringLiteral("/CN=%1/O=%2/DC=CPO/OU=Stations").arg(cn, o),
                            {{"basicConstraints", "critical,CA:FALSE"},
                             {"keyUsage", "critical,digitalSignature,keyAgreement"}}},
                           &issuer, key);
}

SeccPki* makeSeccPki()
{
    // Lives as long as the process: the token module path stays that of this root.
    auto* token = new keysmithtest::SoftHsmToken();
    auto* pki = new SeccPki;
    stationtest::ScratchRoot& root = token->root();
    pki->rootPath = root.path();
    root.makeDir(QStringLiteral("/usr/lib"));
    root.makeDir(QStringLiteral("/media/persistence/secrets/V2GPE"));
    root.makeDir(QStringLiteral("/media/persistence/secrets/V2GPUB"));
    // Puts the SoftHSM module under the scratch root at the path and name of the token library.
    QFile::link(keysmithtest::softHsmModule(), root.file(QStringLiteral("/usr/lib/libckteec.so.0")));
    auto* storage = new CSecureStorage(CSecureStorage::TrustedExecution);
    pki->peRoot = makeRoot(QStringLiteral("/CN=PE Root/O=Velmora KRO GmbH"));
    pki->peSub = makeSubCa(QStringLiteral("/CN=PE Sub/O=Velmora KRO GmbH"), pki->peRoot);
    pki->pe = tokenLeaf(*storage, V2G::PrivateEnvironment, QStringLiteral("DEU-12345.67.8912345678"),
                        QStringLiteral("Velmora KRO GmbH"), pki->peSub);
    pki->pubRoot = makeRoot(QStringLiteral("/CN=PUB Root/O=Public"));
    pki->pub = tokenLeaf(*storage, V2G::PublicEnvironment, QStringLiteral("PUB-SECC"), QStringLiteral("ZelphCharger"),
                         pki->pubRoot);
    pki->ok = token->ok() && pki->pe.x509 && pki->pub.x509;
    pki->restoreFiles();
    return pki;
}

} // namespace

// Leaf first, then its issuers up to the root: three certificates for PE, two for PUB. Tests
// overwrite these files and call this to undo it; key files are not touched.
void SeccPki::restoreFiles() const
{
    writeFile(V2G::certificatePath(V2G::PrivateEnvironment), pemChain({pe, peSub, peRoot}));
    writeFile(V2G::certificatePath(V2G::PublicEnvironment), pemChain({pub, pubRoot}));
}

QString SeccPki::hashesJson(const Certificate& certificate)
{
    // The SHA-1 digest of the DER form, 20 bytes, carried as base64 text.
    const QByteArray digest = QCryptographicHash::hash(certificate.der(), QCryptographicHash::Sha1);
    return QStringLiteral("{\"hashes\":[\"%1\"]}").arg(QString::fromLatin1(digest.toBase64()));
}

const SeccPki& seccPki()
{
    // Never deleted, so references and pointers into it stay valid for the whole process.
    static SeccPki* pki = makeSeccPki();
    return *pki;
}

} // namespace v2gtest
