#pragma once
// The station's certificates as files and PEM texts: which file a use reads, days left, whether
// a signing request is due, whether a signed certificate may be installed, a new root checked
// against the roots in use, and the OCPP hash data of files and stores. Stateless.

#include "messages/Certificates.h"

#include <QDateTime>
#include <QString>

#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace libCommon {
class ITimeProvider;
}

class CCertificatesManager
{
public:
    struct X509Free
    {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    using X509Ptr = std::unique_ptr<X509, X509Free>;
    struct StackFree
    {
        void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
    };
    using StackPtr = std::unique_ptr<STACK_OF(X509), StackFree>;

    // Uses by their CertificateSigningUseEnum number.
    static QString GetCertificateFilePath(int use);
    static bool GetDaysLeft(const QString& path, int& days);
    static bool IsCsrNeeded(int use);
    static bool IsValidForInstallation(const libCommon::ITimeProvider& time, int use, const QString& pem);

    static X509Ptr ReadPemCertificate(const QString& pem);
    static bool ReadCertificateStack(const QString& path, StackPtr& stack);
    // The expiry in UTC; invalid when the certificate carries none readable.
    static QDateTime NotAfter(const X509* certificate);
    // Midnights (UTC) from now to the expiry; the measure of both installation tests.
    static qint64 DaysUntil(const QDateTime& now, const QDateTime& expiry);

    static bool VerifyAgainstRootStore(const QString& pem, int securityFileId);

    static bool CollectChainHashData(const QString& certificateFile, ocpp2::type::GetCertificateIdUseEnum type,
                                     ocpp2::type::CertificateHashDataChain& chain, const QString& caStoreFile);
    static void CollectStoreHashData(const QString& storeFile, std::vector<ocpp2::type::CertificateHashData>& list);
    static bool CertificateMatchesCsr(const QString& csr, const QString& certificateChain);

    // The quiet time after an expiry check from a uniform 32-bit number: [4 h, 8 h) in ms.
    static std::int64_t CheckIntervalMs(quint32 random);
    // "[d Days : h Hours : m Mintues : s Seconds]" of a duration.
    static QString DurationText(std::int64_t ms);
};
