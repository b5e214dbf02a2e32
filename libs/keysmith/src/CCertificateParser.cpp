/*
 * Turns PEM or DER bytes, files or directories into certificate records, and certificate requests
 * into a record of their own. The general file and directory entry points lead to
 * ParseCertificates, which picks X.509 or PKCS#7 by the first line and tries both when that line
 * is neither header. Both routes read objects through readObject and build records through
 * appendRecord, which calls Read. CompleteChain then links records to their issuers and needs the
 * hashes Read has filled in. Records are appended to the caller's list, so those added before a
 * failure remain in it.
 */
#include "keysmith/CCertificateParser.h"

#include "keysmith/COpenSSLInitializer.h"
#include "OsslOwned.h"
#include "Pkcs7Certificates.h"
#include "ReadableFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstring>

using keysmith::Owned;

const char CCertificateParser::X509HEADER[] = "-----BEGIN CERTIFICATE-----";
const char CCertificateParser::PKCS7HEADER[] = "-----BEGIN PKCS7-----";

namespace {

// Records made by the parse functions all use this algorithm, which keeps their name digests
// comparable in CompleteChain.
const QString kSha256 = QStringLiteral("SHA256");

QString lowerHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Text up to the first NUL byte, as UTF-8.
QString headerText(const QByteArray& bytes)
{
    // DER input is binary, so the text ends at its first zero byte; what is left will not match a
    // PEM header.
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

// One object: PEM at the current position, else DER from the start (or, once DER was
// found, from where the previous object ended).
template <typename T>
T* readObject(BIO* source, CCertificateParser::CertificateEncoding& encoding, T* (*readPem)(BIO*, T**, pem_password_cb*, void*),
              T* (*readDer)(BIO*, T**))
{
    if (!source)
        return nullptr;
    // The encoding is the state carried between calls on one BIO. For two PEM certificates, calls
    // one and two return them; call three finds no more PEM, rewinds, fails to read the text as
    // DER and returns null, which ends the caller's loop.
    if (encoding == CCertificateParser::EncodingUnknown || encoding == CCertificateParser::EncodingPEM) {
        if (T* object = readPem(source, nullptr, nullptr, nullptr)) {
            encoding = CCertificateParser::EncodingPEM;
            return object;
        }
        encoding = CCertificateParser::EncodingUnknown;
        // The PEM reader has consumed input while looking for a header, so DER has to start again
        // from the first byte.
        BIO_reset(source);
    } else if (encoding != CCertificateParser::EncodingDER) {
        return nullptr;
    }
    T* object = readDer(source, nullptr);
    // A failed attempt is the normal end of the data, not an error to keep around.
    ERR_clear_error();
    // Back to unknown when nothing was read, so a known encoding goes only with a returned object.
    encoding = object ? CCertificateParser::EncodingDER : CCertificateParser::EncodingUnknown;
    return object;
}

// Exact, case-sensitive names; any other gives null, which CCertificateData::Read turns into a
// failure.
const EVP_MD* digestFor(const QString& name)
{
    if (name == QLatin1String("SHA256"))
        return EVP_sha256();
    if (name == QLatin1String("SHA384"))
        return EVP_sha384();
    if (name == QLatin1String("SHA512"))
        return EVP_sha512();
    return nullptr;
}

// The record joins the list only after a complete read, so a half-filled one never gets in.
bool appendRecord(X509* certificate, std::vector<CCertificateData>& out)
{
    CCertificateData record;
    if (!record.Read(certificate, kSha256))
        return false;
    out.push_back(record);
    return true;
}

} // namespace

// Drops one reference; a certificate also held elsewhere lives on.
void CCertificateParser::X509Deleter::operator()(X509* certificate) const
{
    X509_free(certificate);
}

// Only the first line decides. Trimming removes the carriage return of a CRLF file, while a blank
// line or a remark before the header gives FormatUnknown.
CCertificateParser::CertificateFormat CCertificateParser::ReadPEMCertificateHeader(const QString& text)
{
    const int newline = text.indexOf(QLatin1Char('\n'));
    const QString line = (newline < 0 ? text : text.left(newline)).trimmed();
    qInfo("static CCertificateParser::CertificateFormat CCertificateParser::ReadPEMCertificateHeader(const QString&) "
          "Certificate header line = %s",
          qUtf8Printable(line));
    if (line == QLatin1String(PKCS7HEADER))
        return FormatPKCS7;
    if (line == QLatin1String(X509HEADER))
        return FormatX509;
    return FormatUnknown;
}

CCertificateParser::CertificateFormat CCertificateParser::ReadPEMCertificateHeaderFromFile(const QString& path)
{
    QByteArray content;
    if (!ReadCertificateFile(path, content)) {
        qInfo("[CCertificateParser] Failed to read header from file: %s", qUtf8Printable(path));
        return FormatUnknown;
    }
    return ReadPEMCertificateHeader(headerText(content));
}

X509* CCertificateParser::TryParsingX509CertificateFromBio(BIO* source, CertificateEncoding& encoding)
{
    return readObject<X509>(source, encoding, PEM_read_bio_X509, d2i_X509_bio);
}

PKCS7* CCertificateParser::TryParsingPKCS7CertificateFromBio(BIO* source, CertificateEncoding& encoding)
{
    return readObject<PKCS7>(source, encoding, PEM_read_bio_PKCS7, d2i_PKCS7_bio);
}

X509_REQ* CCertificateParser::TryParseCertificateSigningFromBio(BIO* source, CertificateEncoding& encoding)
{
    return readObject<X509_REQ>(source, encoding, PEM_read_bio_X509_REQ, d2i_X509_REQ_bio);
}

// Reads the first request in the bytes and ignores what follows it.
bool CCertificateParser::ParseCertificateSigningRequest(const QByteArray& bytes, CCertificateSigningRequestData& out)
{
    if (bytes.isEmpty())
        return false;
    // Called for its effect: the singleton is constructed before the first OpenSSL call below.
    COpenSSLInitializer::GetInstance();
    Owned<BIO> source(BIO_new_mem_buf(bytes.constData(), bytes.size()));
    CertificateEncoding encoding = EncodingUnknown;
    Owned<X509_REQ> request(TryParseCertificateSigningFromBio(source.get(), encoding));
    return request && out.Read(request.get());
}

// Appends the container's certificates in their stored order. Each pointer handed out owns its own
// reference and stays valid after the container is freed.
bool CCertificateParser::ParseX509CertificatesFromPKCS7(const QByteArray& bytes, std::vector<X509Ptr>& out)
{
    if (bytes.isEmpty())
        return false;
    COpenSSLInitializer::GetInstance();
    Owned<BIO> source(BIO_new_mem_buf(bytes.constData(), bytes.size()));
    CertificateEncoding encoding = EncodingUnknown;
    Owned<PKCS7> p7(TryParsingPKCS7CertificateFromBio(source.get(), encoding));
    if (!p7) {
        qInfo("[CCertificateParser] Not a valid PKCS7 certificate.");
        return false;
    }
    STACK_OF(X509)* certificates = keysmith::Pkcs7Certificates(p7.get());
    if (!certificates || sk_X509_num(certificates) <= 0) {
        qInfo("[CCertificateParser] PKCS7 envelope does not contain any certificates.");
        return false;
    }
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        X509* certificate = sk_X509_value(certificates, i);
        // p7 drops its references when it goes out of scope, so without this extra one the
        // caller's pointers would dangle and be freed twice.
        if (certificate)
            X509_up_ref(certificate);
        // A null entry is passed on as a null pointer, which is why the PEM serialiser tests for
        // it.
        out.emplace_back(certificate);
    }
    return true;
}

// All or nothing: the output is cleared first and assigned only when every certificate has been
// written, so a failure leaves it empty.
bool CCertificateParser::SerializePKCS7CertificateChainToX509Pem(const QByteArray& bytes, QString& out)
{
    qInfo(" [ CCertificateParser ] Serialize certificate chain into multiple pem encoded X509 certificates in single "
          "string.");
    out.clear();
    if (bytes.isEmpty()) {
        qCritical("[CCertificateParser] Failed to load certificate chain");
        return false;
    }
    std::vector<X509Ptr> certificates;
    if (!ParseX509CertificatesFromPKCS7(bytes, certificates))
        return false;
    QString result;
    for (const X509Ptr& certificate : certificates) {
        if (!certificate) {
            qInfo("[CCertificateParser] Parsed invalid certificate.");
            return false;
        }
        Owned<BIO> sink(BIO_new(BIO_s_mem()));
        if (!sink) {
            qInfo("[CCertificateParser] Failed to allocate basic I/O for temporary certificate.");
            return false;
        }
        if (PEM_write_bio_X509(sink.get(), certificate.get()) != 1) {
            qInfo("[CCertificateParser] Failed to write to basic I/O for temporary certificate.");
            return false;
        }
        // The pointer leads into the BIO's own memory, which is not zero-terminated and lives only
        // as long as the sink. The text is therefore copied below with an explicit length.
        char* data = nullptr;
        const long length = BIO_get_mem_data(sink.get(), &data);
        if (!data) {
            qInfo("[CCertificateParser] Failed to get pointer to basic I/O of temporary cetificate.");
            return false;
        }
        if (length <= 0) {
            qInfo("[CCertificateParser] No data in certificate.");
            return false;
        }
        const QString pem = QString::fromLatin1(data, int(length));
        if (pem.isEmpty()) {
            qInfo("[CCertificateParser] Failed to create QString object from basic I/O of temporary certificate.");
            return false;
        }
        result += pem;
    }
    out = result;
    return !out.isEmpty();
}

// Succeeds when at least one certificate is read and every one read gives a record. With
// completeChain the linking runs over the whole list, including records the caller already had in
// it.
bool CCertificateParser::ParseX509Certificates(const QByteArray& bytes, std::vector<CCertificateData>& out,
                                               bool completeChain)
{
    if (bytes.isEmpty())
        return false;
    COpenSSLInitializer::GetInstance();
    Owned<BIO> source(BIO_new_mem_buf(bytes.constData(), bytes.size()));
    if (!source) {
        qWarning("Failed to create basic I/O based on input string.");
        return false;
    }
    // Must outlive the loop: it tells the next read whether to look for PEM or to go on with DER
    // where the last object ended.
    CertificateEncoding encoding = EncodingUnknown;
    Owned<X509> certificate(TryParsingX509CertificateFromBio(source.get(), encoding));
    if (!certificate) {
        qInfo("Failed to parse content to X509.");
        return false;
    }
    while (certificate) {
        if (!appendRecord(certificate.get(), out))
            return false;
        certificate.reset(TryParsingX509CertificateFromBio(source.get(), encoding));
    }
    // The result is not used: a chain whose issuer is absent still counts as parsed, and the
    // record's issuer key hash stays empty.
    if (completeChain)
        CCertificateData::CompleteChain(out, {});
    return true;
}

// Same contract as ParseX509Certificates, but the container has to hold at least one certificate,
// and one that cannot be read ends the parse with false.
bool CCertificateParser::ParsePkcs7Certificates(const QByteArray& bytes, std::vector<CCertificateData>& out,
                                                bool completeChain)
{
    std::vector<X509Ptr> certificates;
    if (!ParseX509CertificatesFromPKCS7(bytes, certificates))
        return false;
    for (const X509Ptr& certificate : certificates) {
        if (!appendRecord(certificate.get(), out)) {
            qInfo("[CCertificateParser] PKCS7 envelope does contain invalid certificates.");
            return false;
        }
    }
    if (completeChain)
        CCertificateData::CompleteChain(out, {});
    return true;
}

bool CCertificateParser::ParseCertificates(const QByteArray& bytes, std::vector<CCertificateData>& out,
                                           bool completeChain)
{
    // A recognised header settles the format: if that parser fails, the other one is not tried.
    switch (ReadPEMCertificateHeader(headerText(bytes))) {
    case FormatX509:
        return ParseX509Certificates(bytes, out, completeChain);
    case FormatPKCS7:
        return ParsePkcs7Certificates(bytes, out, completeChain);
    case FormatUnknown:
        break;
    }
    qInfo("[CCertificateParser] Certificate data has no readable header. Try parsing known formats...");
    qInfo("[CCertificateParser] Try parsing PKCS7...");
    // A DER certificate does not decode as a PKCS#7 container, so this attempt fails before it
    // appends a record and the X.509 attempt follows.
    if (ParsePkcs7Certificates(bytes, out, completeChain))
        return true;
    qInfo("[CCertificateParser] Try parsing X509...");
    if (ParseX509Certificates(bytes, out, completeChain))
        return true;
    qWarning("[CCertificateParser] Cannot parse certificate data. Check certificate encoding (PEM or DER) and format "
             "(X509 or PKCS7)");
    return false;
}

bool CCertificateParser::ReadCertificateFile(const QString& path, QByteArray& out)
{
    QFile file(path);
    if (!file.exists()) {
        qInfo("[CCertificateParser] Failed to read file: %s", qUtf8Printable(path));
        return false;
    }
    // A file that cannot be opened is treated like an empty one. Both return false, so after
    // success the content is never empty.
    out = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    if (out.isEmpty()) {
        qInfo("[CCertificateParser] File is empty: %s", qUtf8Printable(path));
        return false;
    }
    return true;
}

namespace {
using Parse = bool (*)(const QByteArray&, std::vector<CCertificateData>&, bool);

// Shared body of the three FromFile functions, which differ only in the parser they pass and the
// line logged when reading fails.
bool parseFile(const QString& path, std::vector<CCertificateData>& out, bool completeChain, Parse parse,
               const char* readFailedLine)
{
    QByteArray content;
    if (!CCertificateParser::ReadCertificateFile(path, content)) {
        qInfo("%s %s", readFailedLine, qUtf8Printable(path));
        return false;
    }
    return parse(content, out, completeChain);
}
} // namespace

bool CCertificateParser::ParseCertificatesFromFile(const QString& path, std::vector<CCertificateData>& out,
                                                   bool completeChain)
{
    return parseFile(path, out, completeChain, ParseCertificates,
                     "[CCertificateParser] Failed to read certificates from file:");
}

bool CCertificateParser::ParseX509CertificatesFromFile(const QString& path, std::vector<CCertificateData>& out,
                                                       bool completeChain)
{
    return parseFile(path, out, completeChain, ParseX509Certificates,
                     "[CCertificateParser] Failed to read X509 certificates from file:");
}

bool CCertificateParser::ParsePkcs7CertificatesFromFile(const QString& path, std::vector<CCertificateData>& out,
                                                        bool completeChain)
{
    return parseFile(path, out, completeChain, ParsePkcs7Certificates,
                     "[CCertificateParser] Failed to read PKCS7 certificates from file:");
}

// Parses the files in order into one list and stops at the first that fails. With completeChain,
// each file's parse links the whole list again, so a leaf in the first file finds an issuer that
// arrives with the second.
bool CCertificateParser::ParseCertificatesFromFiles(const QStringList& paths, std::vector<CCertificateData>& out,
                                                    bool completeChain, std::vector<int>* fileOfEach)
{
    if (paths.isEmpty()) {
        qInfo("[CCertificateParser] There aren't any paths provided.");
        return false;
    }
    for (int i = 0; i < paths.size(); ++i) {
        const bool parsed = ParseCertificatesFromFile(paths[i], out, completeChain);
        // Grows the index list to the record count and marks the new records with this file's
        // index. Starting from empty lists, two records from file 0 and one from file 1 give 0, 0,
        // 1. It runs before the failure check, so records a failing file did add are marked too.
        if (fileOfEach)
            fileOfEach->resize(out.size(), i);
        if (!parsed) {
            qInfo("[CCertificateParser] Failed to parse certificate from file: %s", qUtf8Printable(paths[i]));
            return false;
        }
    }
    return true;
}

// The indexes in fileOfEach refer to positions in paths, so a caller who wants file names passes
// its own list. Names already in that list are kept and parsed as well, ahead of the directory's
// files.
bool CCertificateParser::ParseCertificatesFromDirectory(const QString& directory, std::vector<CCertificateData>& out,
                                                        bool completeChain, QSharedPointer<QStringList> paths,
                                                        std::vector<int>* fileOfEach)
{
    // Without a caller's list a local one does the work and is dropped on return.
    if (!paths)
        paths = QSharedPointer<QStringList>::create();
    paths->append(keysmith::ReadableFiles(directory));
    // If the list is still empty, for instance for a directory without readable files, this
    // returns false.
    return ParseCertificatesFromFiles(*paths, out, completeChain, fileOfEach);
}

bool CCertificateParser::EnumerateCertificates(const char* path, std::vector<CCertificateData>& out,
                                               bool completeChain)
{
    if (!path)
        return false;
    struct stat status;
    // stat follows symbolic links, so a link to a directory is handled as a directory.
    if (::stat(path, &status) != 0) {
        qInfo("[CCertificatesManager] Path does not exist.");
        return false;
    }
    const QString name = QString::fromLocal8Bit(path);
    if (S_ISDIR(status.st_mode))
        return ParseCertificatesFromDirectory(name, out, completeChain, {});
    return ParseCertificatesFromFile(name, out, completeChain);
}

// Fills a fresh record: the base class appends its digests, so a second read into the same record
// would lengthen them. The base part has to come first, because the lines below use its
// issuerNameHash and selfSigned.
bool CCertificateData::Read(X509* certificate, const QString& algorithm)
{
    hashAlgorithm = algorithm;
    const EVP_MD* digest = digestFor(algorithm);
    if (!digest)
        qWarning("[CCertificateParser] Unsupported SHA Algorithm");
    if (!digest || !X509Description::Read(certificate, digest)) {
        qInfo("[CCertificateParser] Failed to read X509 description.");
        return false;
    }
    QByteArray bits;
    // The key hash covers only the key's bit string, not the whole SubjectPublicKeyInfo, which is
    // the form OCSP uses to identify an issuer's key.
    if (!CKeysmith::ExtractPublicKeyBitString(X509_get_X509_PUBKEY(certificate), bits)) {
        qInfo("[CCertificateParser] Failed to get public key bit string.");
        return false;
    }
    if (!CKeysmith::Hash(digest, bits, pubkeyHash)) {
        qInfo("[CCertificateParser] Failed to hash public key");
        return false;
    }
    issuerNameHashHex = lowerHex(issuerNameHash);
    // A self-signed certificate is its own issuer, so its key hash is known at once. For others
    // the field stays empty until CompleteChain finds the issuer.
    if (selfSigned)
        issuerKeyHashHex = lowerHex(pubkeyHash);
    // The result is ignored, since a certificate without an OCSP address is still a valid record.
    readOCSPResponderURI(certificate);
    return true;
}

// Keeps the first OCSP address when the certificate names several, and leaves responderUrl
// untouched when it names none.
bool CCertificateData::readOCSPResponderURI(X509* certificate)
{
    STACK_OF(OPENSSL_STRING)* urls = certificate ? X509_get1_ocsp(certificate) : nullptr;
    const bool found = urls && sk_OPENSSL_STRING_num(urls) > 0;
    if (found)
        responderUrl = QString::fromLatin1(sk_OPENSSL_STRING_value(urls, 0));
    // X509_get1_ocsp hands over a list the caller must free with this function. The address was
    // copied into a QString before, and a null list is accepted.
    X509_email_free(urls);
    return found;
}

// issuerKeyHash is an empty text while the issuer is unknown. After Read, issuerNameHash and
// issuerHash carry the same digest.
QJsonObject CCertificateData::GetValue() const
{
    QJsonObject value;
    value.insert(QStringLiteral("bSelfSigned"), selfSigned);
    value.insert(QStringLiteral("issuerKeyHash"), issuerKeyHashHex);
    value.insert(QStringLiteral("issuerNameHash"), issuerNameHashHex);
    value.insert(QStringLiteral("serialNumber"), serialNumber);
    value.insert(QStringLiteral("hashAlgorithm"), hashAlgorithm);
    value.insert(QStringLiteral("responderUrl"), responderUrl);
    value.insert(QStringLiteral("validNotBefore"), notBefore.toString(Qt::TextDate));
    value.insert(QStringLiteral("validNotAfter"), notAfter.toString(Qt::TextDate));
    value.insert(QStringLiteral("pubkey"), lowerHex(publicKeyInfo));
    value.insert(QStringLiteral("pubkeyHash"), lowerHex(pubkeyHash));
    value.insert(QStringLiteral("subjectHash"), lowerHex(subjectNameHash));
    value.insert(QStringLiteral("issuerHash"), lowerHex(issuerNameHash));
    return value;
}

// Gives each record the key hash of its issuer, found by comparing the record's issuer name digest
// with the candidates' subject name digests. Both must come from the same algorithm, or nothing
// matches. For a leaf, an intermediate and a root in any order, the leaf gets the intermediate's
// key hash and the intermediate the root's. Returns false if a record is left without an issuer,
// after filling in the others.
bool CCertificateData::CompleteChain(std::vector<CCertificateData>& records,
                                     const std::vector<CCertificateData>& further)
{
    bool complete = true;
    for (CCertificateData& record : records) {
        // Records completed by an earlier call are skipped, so repeating the call as the list
        // grows changes only the open ones.
        if (record.selfSigned || !record.issuerKeyHashHex.isEmpty())
            continue;
        const CCertificateData* issuer = nullptr;
        for (const CCertificateData& candidate : records) {
            // A record not marked self-signed may still have equal subject and issuer names; it
            // must not be taken as its own issuer.
            if (&candidate != &record && candidate.subjectNameHash == record.issuerNameHash) {
                issuer = &candidate;
                break;
            }
        }
        // The further records are consulted only when the list itself holds no issuer, and they
        // are not modified.
        for (const CCertificateData& candidate : further) {
            if (issuer)
                break;
            if (candidate.subjectNameHash == record.issuerNameHash)
                issuer = &candidate;
        }
        if (issuer)
            record.issuerKeyHashHex = lowerHex(issuer->pubkeyHash);
        else
            complete = false;
    }
    return complete;
}

// A null request gives a null subject and so false. The digest is fixed to SHA-256, and the key
// taken from the request is borrowed, so it is not freed here.
bool CCertificateSigningRequestData::Read(X509_REQ* request)
{
    const X509_NAME* subject = request ? X509_REQ_get_subject_name(request) : nullptr;
    if (!subject)
        return false;
    const EVP_MD* digest = EVP_sha256();
    if (!CKeysmith::HashX509DN(subject, subjectNameHash, digest)
        || !CKeysmith::ExtractPublicKeyInfo(X509_REQ_get0_pubkey(request), publicKeyInfo)) {
        qInfo("[CCertificateParser] Failed to extract public key");
        return false;
    }
    QByteArray bits;
    if (!CKeysmith::ExtractPublicKeyBitString(X509_REQ_get_X509_PUBKEY(request), bits)) {
        qInfo("[CCertificateParser] Failed to get public key bit string.");
        return false;
    }
    // Made the same way as a record's pubkeyHash under SHA-256, so a request and a certificate for
    // the same key give equal hashes.
    if (!CKeysmith::Hash(digest, bits, publicKeyHash)) {
        qInfo("[CCertificateParser] Failed to hash public key");
        return false;
    }
    return true;
}
