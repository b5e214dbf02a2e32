/*
 * Locates the station's certificate and key files, loads them into an SSL context, and reads the
 * PEID from the PE certificate. configureSSLContext goes through the CSecureStorage object that
 * storage() creates on demand, while getPEID reads the certificate file directly and never creates
 * it. loadPECertificateChain feeds parseCertificateChain, which accepts a PKCS7 container or a run
 * of PEM certificates, and getPEID takes the first one as the leaf.
 */
#include "v2g/certs/SecureStorage.h"

#include "v2g/certs/IdentifierCheck.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CSecureStorage.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <QFileInfo>
#include <QSet>
#include <QSslCertificate>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace V2G {

namespace {

const char kPkcs7Header[] = "-----BEGIN PKCS7-----";
const char kCertificateHeader[] = "-----BEGIN CERTIFICATE-----";

const QStringList& allowedOrganisations()
{
    static const QStringList list{QStringLiteral("ZelphCharger"), QStringLiteral("Velmora KRO GmbH")};
    return list;
}

QString stationPath(const char* fixed)
{
    return QString::fromStdString(station::path(fixed));
}

// An empty file counts as missing, so a zero-length certificate or key does not make a pair.
bool present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

// Returns the certificates in the container's order. Other PKCS7 types, or content that does not
// parse, give an empty list.
QList<QSslCertificate> pkcs7Certificates(const QByteArray& content)
{
    QList<QSslCertificate> chain;
    BIO* bio = BIO_new_mem_buf(content.constData(), content.size());
    PKCS7* p7 = bio ? PEM_read_bio_PKCS7(bio, nullptr, nullptr, nullptr) : nullptr;
    // Borrowed from p7, so p7 may be freed only after the loop.
    STACK_OF(X509)* certificates = nullptr;
    if (p7) {
        const int type = OBJ_obj2nid(p7->type);
        if (type == NID_pkcs7_signed && p7->d.sign)
            certificates = p7->d.sign->cert;
        else if (type == NID_pkcs7_signedAndEnveloped && p7->d.signed_and_enveloped)
            certificates = p7->d.signed_and_enveloped->cert;
    }
    for (int i = 0; certificates && i < sk_X509_num(certificates); ++i) {
        // Each certificate takes a detour through PEM text, the form QSslCertificate can read; one
        // that cannot be converted is left out.
        BIO* out = BIO_new(BIO_s_mem());
        if (!out)
            break;
        if (PEM_write_bio_X509(out, sk_X509_value(certificates, i)) == 1) {
            char* data = nullptr;
            const long length = BIO_get_mem_data(out, &data);
            const QSslCertificate certificate(QByteArray(data, int(length)), QSsl::Pem);
            if (!certificate.isNull())
                chain.append(certificate);
        }
        BIO_free(out);
    }
    PKCS7_free(p7);
    BIO_free(bio);
    ERR_clear_error();
    return chain;
}

} // namespace

// Every value other than PublicEnvironment selects the V2GPE files. privateKeyPath chooses the
// same way, so one environment value yields a matching pair of paths.
QString certificatePath(int environment)
{
    return environment == PublicEnvironment ? stationPath("/media/persistence/secrets/V2GPUB/v2g_x509.encr")
                                            : stationPath("/media/persistence/secrets/V2GPE/v2g_x509.encr");
}

QString privateKeyPath(int environment)
{
    return environment == PublicEnvironment ? stationPath("/media/persistence/secrets/V2GPUB/v2g_privatekey.encr")
                                            : stationPath("/media/persistence/secrets/V2GPE/v2g_privatekey.encr");
}

void logOpenSSLErrors()
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio) {
        ERR_print_errors(bio);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        if (length > 0) {
            // The printed errors end in a newline, which the -1 removes. The length test above
            // keeps an empty queue from giving a negative size.
            const QByteArray text(data, int(length) - 1);
            qCCritical(svc).noquote() << "OpenSSL Error:" << QString::fromLatin1(text);
        }
        BIO_free(bio);
    }
    // Printing already empties the queue; this covers the case where no BIO could be made.
    ERR_clear_error();
}

SecureStorageLibKeysmith::SecureStorageLibKeysmith() = default;

SecureStorageLibKeysmith::~SecureStorageLibKeysmith() = default;

// call_once makes concurrent first callers wait for one construction, so m_storage is set by the
// time it is dereferenced.
CSecureStorage& SecureStorageLibKeysmith::storage()
{
    // Made for the first certificate load: constructing it initialises OpenSSL and loads the
    // token's engine, which an idle station does not need. Its failures are logged then.
    std::call_once(m_made, [this] { m_storage = std::make_unique<CSecureStorage>(CSecureStorage::TrustedExecution); });
    return *m_storage;
}

// Loads the certificate, then the key, and then compares the two, stopping at the first failure.
// The context may already hold some of them when this returns false, so it must not be used then.
bool SecureStorageLibKeysmith::configureSSLContext(SSL_CTX* context, int environment)
{
    qInfo("[SecureStorage] configureSSLContext begin");
    const QByteArray certificate = certificatePath(environment).toLocal8Bit();
    const QByteArray key = privateKeyPath(environment).toLocal8Bit();
    if (!storage().LoadCertificateIntoSSLContext(context, certificate.constData())) {
        logOpenSSLErrors();
        qWarning("[SecureStorage] LoadCertificateIntoSSLContext failed");
        return false;
    }
    qInfo().noquote() << "[SecureStorage] LoadPrivateKeyIntoSSLContext" << QString::fromLocal8Bit(key);
    if (!storage().LoadPrivateKeyIntoSSLContext(context, key.constData())) {
        logOpenSSLErrors();
        qWarning("[SecureStorage]LoadPrivateKeyIntoSSLContext failed");
        return false;
    }
    // Each file can load well by itself and still belong to a different pair; this catches that
    // before a handshake does.
    if (SSL_CTX_check_private_key(context) != 1) {
        logOpenSSLErrors();
        qCritical("[SecureStorage]Private key does not match the public certificate");
        return false;
    }
    qInfo("[SecureStorage] configureSSLContext end");
    return true;
}

// One complete pair is enough, but a certificate from one environment and a key from the other do
// not count. Contents are not parsed here.
bool hasV2GCertificates()
{
    return (present(certificatePath(PrivateEnvironment)) && present(privateKeyPath(PrivateEnvironment)))
        || (present(certificatePath(PublicEnvironment)) && present(privateKeyPath(PublicEnvironment)));
}

QList<QSslCertificate> parseCertificateChain(const QByteArray& content)
{
    if (content.startsWith(kPkcs7Header))
        return pkcs7Certificates(content);
    QList<QSslCertificate> chain;
    int start = 0;
    while (start < content.size()) {
        // Searching from start + 1 skips the header the slice begins with. With headers at 0 and
        // 1200 in 2400 bytes, the slices are 0 to 1199 and 1200 to 2399. Text before the first
        // header forms a slice of its own, which gives a null certificate and is dropped.
        int next = content.indexOf(kCertificateHeader, start + 1);
        if (next < 0)
            next = content.size();
        const QSslCertificate certificate(content.mid(start, next - start), QSsl::Pem);
        if (!certificate.isNull())
            chain.append(certificate);
        start = next;
    }
    return chain;
}

bool loadPECertificateChain(QList<QSslCertificate>& chain)
{
    // Cleared first, so the caller never sees an old chain after a failure.
    chain.clear();
    const QString path = certificatePath(PrivateEnvironment);
    const QByteArray localPath = path.toLocal8Bit();
    CByteArray buffer(false);
    // Zeroed so that the message below cannot report an error left by an earlier call. It is saved
    // before logging, which may change errno.
    errno = 0;
    buffer.AppendFileContent(localPath.constData(), true);
    if (buffer.IsEmpty()) {
        const int error = errno;
        qCritical("[V2GTPConnection] Failed to load certificate from %s, %d %s", localPath.constData(), error,
                  std::strerror(error));
        return false;
    }
    if (buffer.Length() <= 22) {
        qCritical("[V2GTPConnection] Certificate too short - %s", localPath.constData());
        return false;
    }
    chain = parseCertificateChain(QByteArray(buffer.Chars(), int(buffer.Length())));
    return !chain.isEmpty();
}

// Returns the leaf's CN, or an empty string if there is no chain, no organisation or no CN. The
// chain length, the CN format and the organisation are only logged and do not change the result.
QString SecureStorageLibKeysmith::getPEID()
{
    QList<QSslCertificate> chain;
    if (!loadPECertificateChain(chain)) {
        qCritical("[V2GTPConnection] NO SECC Certificate PEID found!");
        return QString();
    }
    if (chain.size() != 3)
        qCritical() << "[V2GTPConnection] ERROR: SECC PE Certificate chain length is" << chain.size() << "- Expected:"
                    << 3;
    const QSslCertificate& leaf = chain.first();
    if (leaf.subjectInfo(QSslCertificate::Organization).isEmpty()) {
        qCritical("[V2GTPConnection] NO SECC PE Certificate's Subject Organization found!");
        return QString();
    }
    QString result;
    QList<QByteArray> names = leaf.subjectInfoAttributes();
    // std::unique removes only adjacent duplicates, so the names are sorted first. The order is
    // then fixed too: DC, O, CN is handled as CN, DC, O.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const QByteArray& name : names) {
        const QStringList values = leaf.subjectInfo(name);
        if (values.isEmpty())
            continue;
        if (name == "CN") {
            result = values.first();
            const int check = checkIdentifier(result.toStdString(), PEIdentifier);
            qInfo().noquote() << "[V2GTPConnection] SECC PE Certificate's \"CN\" (PEID):" << result << "------>"
                              << identifierResultNames().value(check);
        } else if (name == "O") {
            if (allowedOrganisations().contains(values.first()))
                qInfo().noquote() << "[V2GTPConnection] SECC PE Certificate's Subject Organization" << name
                                  << "value :" << values.first();
            else
                qWarning().noquote() << "[V2GTPConnection] Certificate's Subject Organization \"O\" is not valid:"
                                     << values.first();
        } else if (name == "DC") {
            // A subject may carry several DC entries, so each is logged with its index; for other
            // attributes the first value is used.
            for (int i = 0; i < values.size(); ++i)
                qInfo().noquote() << "[V2GTPConnection] SECC PE Certificate's subject" << name << "(" << i << ")"
                                  << "value :" << values.at(i);
        } else {
            qInfo().noquote() << "[V2GTPConnection] SECC PE Certificate's subject" << name << "value :"
                              << values.first();
        }
    }
    return result;
}

} // namespace V2G
