// Certificate descriptions, CA stores and root digests.
#include "keysmith/CKeysmith.h"

#include "keysmith/COpenSSLInitializer.h"
#include "OsslOwned.h"
#include "Pkcs7Certificates.h"
#include "ReadableFiles.h"

#include <QtGlobal>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

using keysmith::Owned;

namespace {

void initialize()
{
    COpenSSLInitializer::GetInstance();
}

// A container of the accepted types with a certificate list, else null (freed).
PKCS7* acceptedContainer(PKCS7* p7)
{
    if (p7 && !keysmith::Pkcs7Certificates(p7)) {
        PKCS7_free(p7);
        return nullptr;
    }
    return p7;
}

bool appendDescription(X509* certificate, std::vector<CKeysmith::X509Description>& out, const EVP_MD* digest)
{
    CKeysmith::X509Description description;
    if (!description.Read(certificate, digest))
        return false;
    out.push_back(description);
    return true;
}

} // namespace

bool CKeysmith::X509Description::Read(X509* certificate, const EVP_MD* digest)
{
    if (!certificate)
        return false;
    const X509_NAME* issuer = X509_get_issuer_name(certificate);
    const X509_NAME* subject = X509_get_subject_name(certificate);
    if (!issuer || !subject)
        return false;
    selfSigned = X509_NAME_cmp(issuer, subject) == 0;
    Owned<BIGNUM> serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
    if (!serial)
        return false;
    if (const ASN1_TIME* time = X509_get0_notBefore(certificate))
        Asn1TimeToQt(time, notBefore);
    if (const ASN1_TIME* time = X509_get0_notAfter(certificate))
        Asn1TimeToQt(time, notAfter);
    Owned<char> hex(BN_bn2hex(serial.get()));
    if (!hex)
        return false;
    serialNumber = QString::fromLatin1(hex.get());
    if (!HashX509DN(issuer, issuerNameHash, digest) || !HashX509DN(subject, subjectNameHash, digest))
        return false;
    if (!ExtractPublicKeyInfo(X509_get0_pubkey(certificate), publicKeyInfo))
        return false;
    QByteArray der;
    return ToDER(certificate, der) && Hash(digest, der, certificateHash);
}

int CKeysmith::X509Description::GetValidityDays() const
{
    const QDate from = notBefore.date();
    const QDate to = notAfter.date();
    if (!from.isValid() || !to.isValid() || from >= to)
        return 0;
    return int(from.daysTo(to));
}

bool CKeysmith::X509Description::IsValid(const QDateTime& time) const
{
    if (time < notBefore)
        return false;
    return time < notAfter;
}

const CKeysmith::X509Description*
CKeysmith::X509Description::FindIssuer(const std::vector<X509Description>& list, const QDateTime* time) const
{
    if (selfSigned)
        return this;
    if (issuerNameHash.isEmpty() || (time && !time->isValid()))
        return nullptr;
    for (const X509Description& candidate : list) {
        if (&candidate == this || candidate.subjectNameHash != issuerNameHash)
            continue;
        if (!time || candidate.IsValid(*time))
            return &candidate;
    }
    return nullptr;
}

void CKeysmith::fromASN1string(const ASN1_STRING* string, QString& out)
{
    out = QString();
    if (!string)
        return;
    if (ASN1_STRING_type(string) == V_ASN1_UTF8STRING) {
        const auto* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(string));
        const int length = ASN1_STRING_length(string);
        out = QString::fromUtf8(data, int(strnlen(data, size_t(length))));
        return;
    }
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, string);
    if (length >= 0 && utf8)
        out = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
}

void CKeysmith::Asn1TimeToQt(const ASN1_STRING* time, QDateTime& out)
{
    static const QString kFormat = QStringLiteral("yyyyMMddhhmmss'Z'");
    out = QDateTime();
    if (!time)
        return;
    const auto* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(time));
    const int length = ASN1_STRING_length(time);
    QString text;
    if (ASN1_STRING_type(time) == V_ASN1_UTCTIME) {
        // Whole: a zero byte inside is no valid time, not its end.
        if (length <= 0)
            return;
        text = QString::fromLatin1(data, length);
        text.prepend(text.at(0) < QLatin1Char('5') ? QStringLiteral("20") : QStringLiteral("19"));
    } else if (ASN1_STRING_type(time) == V_ASN1_GENERALIZEDTIME) {
        text = QString::fromLatin1(data, length > 0 ? int(strnlen(data, size_t(length))) : 0);
    } else {
        return;
    }
    out = QDateTime::fromString(text, kFormat);
}

PKCS7* CKeysmith::AllocPkcs7CertificateFromFile(const char* path)
{
    if (!path)
        return nullptr;
    initialize();
    Owned<BIO> bio(BIO_new_file(path, "rbe"));
    if (!bio)
        return nullptr;
    PKCS7* p7 = PEM_read_bio_PKCS7(bio.get(), nullptr, nullptr, nullptr);
    ERR_clear_error();
    return acceptedContainer(p7);
}

PKCS7* CKeysmith::AllocPkcs7CertificateFromPem(const QString& pem)
{
    if (pem.isEmpty())
        return nullptr;
    initialize();
    const QByteArray bytes = pem.toUtf8();
    Owned<BIO> bio(BIO_new_mem_buf(bytes.constData(), bytes.size()));
    PKCS7* p7 = bio ? PEM_read_bio_PKCS7(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    ERR_clear_error();
    return acceptedContainer(p7);
}

bool CKeysmith::ParseCertificateFile(const char* path, std::vector<X509Description>& out, const EVP_MD* digest)
{
    if (!path || !digest)
        return false;
    if (Owned<PKCS7> p7{AllocPkcs7CertificateFromFile(path)}) {
        STACK_OF(X509)* certificates = keysmith::Pkcs7Certificates(p7.get());
        for (int i = 0; i < sk_X509_num(certificates); ++i) {
            X509* certificate = sk_X509_value(certificates, i);
            if (certificate && !appendDescription(certificate, out, digest))
                return false;
        }
        return true;
    }
    Owned<BIO> bio(BIO_new_file(path, "rbe"));
    if (!bio)
        return false;
    Owned<X509> first(PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr));
    if (!first) {
        ERR_clear_error();
        return false;
    }
    if (!appendDescription(first.get(), out, digest))
        return false;
    while (Owned<X509> next{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
        if (!appendDescription(next.get(), out, digest))
            return false;
    }
    // The end of the file reads as a failed PEM block.
    ERR_clear_error();
    return true;
}

void CKeysmith::EnumerateCertificates(const char* path, std::vector<X509Description>& out, const EVP_MD* digest)
{
    if (!path || !digest)
        return;
    struct stat status;
    if (::stat(path, &status) != 0)
        return;
    if (S_ISREG(status.st_mode)) {
        ParseCertificateFile(path, out, digest);
        return;
    }
    if (!S_ISDIR(status.st_mode))
        return;
    for (const QString& file : keysmith::ReadableFiles(QString::fromLocal8Bit(path)))
        ParseCertificateFile(file.toLocal8Bit().constData(), out, digest);
}

bool CKeysmith::CalcROOTCertificateHash(const char* certificatePath, const char* caStorePath, QByteArray& out,
                                        const char* digestName, int depth, const QDateTime* time)
{
    if (!certificatePath || !digestName)
        return false;
    // A station without the certificate yet leaves OpenSSL unloaded.
    struct stat status;
    if (::stat(certificatePath, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    initialize();
    Owned<EVP_MD> digest(EVP_MD_fetch(nullptr, digestName, nullptr));
    if (!digest) {
        qCritical("[OpenSSL] Failed to fetch digest %s", digestName);
        return false;
    }
    std::vector<X509Description> list;
    if (!ParseCertificateFile(certificatePath, list, digest.get()) || list.empty())
        return false;
    if (list.front().selfSigned) {
        out = list.front().certificateHash;
        return true;
    }
    EnumerateCertificates(caStorePath, list, digest.get());
    // Pointers into the list stay valid: it does not grow from here on.
    const X509Description* issuer = list.front().FindIssuer(list, time);
    for (int counter = depth;; --counter) {
        if (!issuer || counter < 0)
            return false;
        if (issuer->selfSigned) {
            out = issuer->certificateHash;
            return true;
        }
        issuer = issuer->FindIssuer(list, nullptr);
    }
}

void CKeysmith::ParseX509SubjectDistinguishedNames(const QByteArray& certificate, QMap<QString, QStringList>& subject,
                                                   QDateTime* notBefore, QDateTime* notAfter,
                                                   unsigned int* extensionFlags, unsigned int* keyUsage,
                                                   unsigned int* extendedKeyUsage)
{
    if (certificate.isEmpty())
        return;
    for (unsigned int* flag : {extensionFlags, keyUsage, extendedKeyUsage})
        if (flag)
            *flag = 0;
    CByteArray text;
    text.Append(certificate.constData(), unsigned(certificate.size()));
    Owned<X509> x509(ReadCertificateText(text));
    if (!x509)
        return;
    const uint32_t flags = X509_get_extension_flags(x509.get());
    if (extensionFlags)
        *extensionFlags = flags;
    if (keyUsage)
        *keyUsage = (flags & EXFLAG_KUSAGE) ? X509_get_key_usage(x509.get()) : 0;
    if (extendedKeyUsage)
        *extendedKeyUsage = (flags & EXFLAG_XKUSAGE) ? X509_get_extended_key_usage(x509.get()) : 0;
    const X509_NAME* name = X509_get_subject_name(x509.get());
    for (int i = 0; name && i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        if (!object || !value)
            continue;
        QString text;
        fromASN1string(value, text);
        subject[QString::fromLatin1(OBJ_nid2sn(OBJ_obj2nid(object)))].append(text);
    }
    if (notAfter)
        Asn1TimeToQt(X509_get0_notAfter(x509.get()), *notAfter);
    if (notBefore)
        Asn1TimeToQt(X509_get0_notBefore(x509.get()), *notBefore);
}
