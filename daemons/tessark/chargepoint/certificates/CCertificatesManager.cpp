/*
 * Answers questions about X.509 certificates for the renewal check, the installation requests and
 * the listing of installed certificates. Two readers work side by side: days left, hash data and
 * CSR matching go through CCertificateParser, while the installation and root checks use OpenSSL
 * through ReadPemCertificate and ReadCertificateStack. Failures come back as false, a null pointer
 * or an invalid date, with details only in the log. The OpenSSL readers clear the error queue
 * after a failed read, so that its errors are not taken for those of a later call.
 */
#include "certificates/CCertificatesManager.h"

#include "certificates/CertConfig.h"

#include "devicemodel/SupportRoutines.h"
#include "keysmith/CCertificateParser.h"
#include "libCommon/ITimeProvider.h"
#include "messages/Enums.h"
#include "station/runtime.h"

#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdio>
#include <ctime>

namespace {

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

QString useName(int use)
{
    return ocpp2::type::CertificateSigningUseEnum::text(use);
}

ocpp2::type::CertificateHashData hashDataOf(const CCertificateData& certificate)
{
    ocpp2::type::CertificateHashData data;
    data.hashAlgorithm = ocpp2_enum_decl::HashAlgorithmEnum::SHA256;
    data.issuerNameHash = certificate.issuerNameHashHex;
    data.issuerKeyHash = certificate.issuerKeyHashHex;
    data.serialNumber = certificate.serialNumber;
    return data;
}

} // namespace

// Uses 1 and 2 have the same file name, so the directory alone tells them apart. Any number but 0,
// 1 and 2 gets the file of the second OCPP set.
QString CCertificatesManager::GetCertificateFilePath(int use)
{
    switch (use) {
    case 0: return station::qpath(QStringLiteral("/media/persistence/secrets/ocpp/ocpp_x509.encr"));
    case 1: return station::qpath(QStringLiteral("/media/persistence/secrets/V2GPUB/v2g_x509.encr"));
    case 2: return station::qpath(QStringLiteral("/media/persistence/secrets/V2GPE/v2g_x509.encr"));
    default: return station::qpath(QStringLiteral("/media/persistence/secrets/ocpp-20/ocpp_20_x509.encr"));
    }
}

// Compares calendar dates, not elapsed hours: from 23:00 to 01:00 the next day counts 1, from
// 01:00 to 23:00 the same day counts 0. An expiry on an earlier date gives a negative number.
qint64 CCertificatesManager::DaysUntil(const QDateTime& now, const QDateTime& expiry)
{
    return now.toUTC().date().daysTo(expiry.toUTC().date());
}

// True means that a certificate was read, not that it still runs: an expired one, or one that ends
// later today, returns true with days at 0. Only the first certificate of the file counts.
bool CCertificatesManager::GetDaysLeft(const QString& path, int& days)
{
    days = 0;
    if (!QFileInfo(path).isFile())
        return false;
    std::vector<CCertificateData> certificates;
    if (!CCertificateParser::ParseCertificatesFromFile(path, certificates, false) || certificates.empty())
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime expiry = certificates.front().notAfter;
    if (now < expiry) {
        const qint64 left = DaysUntil(now, expiry);
        if (left > 0) {
            days = int(left);
            qInfo("[CCertificatesManager] Days Left for Certificate %s Expiry is %d", qPrintable(path), days);
        }
    }
    return true;
}

// A use without a readable certificate is not due, as GetDaysLeft returns false. With a period of
// 30, 30 days left are due and 31 are not.
bool CCertificatesManager::IsCsrNeeded(int use)
{
    int days = 0;
    // Unsigned on purpose: a negative period makes every present certificate due.
    const bool due = GetDaysLeft(GetCertificateFilePath(use), days)
                     && unsigned(days) <= unsigned(CertConfig::RenewalDays(use));
    qInfo("[CCertificatesManager] CSR is %s for %s", due ? "Needed" : "Not Needed", qPrintable(useName(use)));
    return due;
}

bool CCertificatesManager::IsValidForInstallation(const libCommon::ITimeProvider& time, int use, const QString& pem)
{
    const X509Ptr certificate = ReadPemCertificate(pem);
    bool fit = false;
    if (certificate) {
        const QDateTime now = time.getCurrentTime().toUTC();
        const QDateTime expiry = NotAfter(certificate.get());
        // Strictly more than the period, the counterpart of the test in IsCsrNeeded: with 180, a
        // certificate of 181 days passes, while one of 180 would be due for renewal at once.
        // Comparing now with the expiry still matters for a negative period, since an expiry
        // earlier today counts 0 days, which is more than -1.
        fit = expiry.isValid() && now < expiry && DaysUntil(now, expiry) > CertConfig::RenewalDays(use);
    }
    qInfo(fit ? "Certificate is Valid" : "Certificate expired");
    return fit;
}

CCertificatesManager::X509Ptr CCertificatesManager::ReadPemCertificate(const QString& pem)
{
    const QByteArray bytes = pem.toUtf8();
    // The BIO reads from bytes without copying them, so bytes has to outlive it; being declared
    // first, it is destroyed last. Only the first certificate of the text is read, so a chain has
    // to start with the one that matters.
    BioPtr bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
    if (!bio) {
        qWarning("[CCertificatesManager] Error creating BIO.");
        return nullptr;
    }
    X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        qWarning("[CCertificatesManager] Error reading certificate: %s", ERR_error_string(ERR_get_error(), nullptr));
        ERR_clear_error();
    }
    return certificate;
}

QDateTime CCertificatesManager::NotAfter(const X509* certificate)
{
    std::tm tm{};
    const ASN1_TIME* notAfter = X509_get0_notAfter(certificate);
    if (!notAfter || ASN1_TIME_to_tm(notAfter, &tm) != 1)
        return QDateTime();
    // std::tm counts years from 1900 and months from 0: tm_year 130 and tm_mon 0 mean January
    // 2030.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     Qt::UTC);
}

bool CCertificatesManager::ReadCertificateStack(const QString& path, StackPtr& stack)
{
    BioPtr file(BIO_new_file(path.toLocal8Bit().constData(), "re"));
    if (!file) {
        qWarning("%s", qPrintable(QStringLiteral("Error opening file: %1").arg(path)));
        ERR_clear_error();
        return false;
    }
    stack.reset(sk_X509_new_null());
    if (!stack) {
        qWarning("[CCertificatesManager] Error creating certificate stack.");
        return false;
    }
    while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
        if (sk_X509_push(stack.get(), certificate) == 0) {
            X509_free(certificate);
            qWarning("[CCertificatesManager] Error adding certificate to stack.");
            stack.reset();
            return false;
        }
    }
    // The loop ends at the end of the file or on a malformed block; only the end is fine.
    const unsigned long error = ERR_peek_last_error();
    // Running out of PEM blocks is reported as PEM_R_NO_START_LINE. Any other error drops the
    // certificates read so far, so that a caller does not work with half a store.
    if (error && !(ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE)) {
        qWarning("[CCertificatesManager] Error reading certificates: %s", ERR_error_string(error, nullptr));
        ERR_clear_error();
        stack.reset();
        return false;
    }
    ERR_clear_error();
    return sk_X509_num(stack.get()) > 0;
}

bool CCertificatesManager::VerifyAgainstRootStore(const QString& pem, int securityFileId)
{
    const X509Ptr certificate = ReadPemCertificate(pem);
    StackPtr roots;
    if (!certificate || !ReadCertificateStack(devicemodel::GetSecretFilePath(unsigned(securityFileId)), roots)) {
        qWarning("Certificate verification failed: no certificate or no installed roots");
        return false;
    }
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    if (!store) {
        qWarning("Failed to create X509_STORE");
        return false;
    }
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                            X509_STORE_CTX_free);
    if (!context) {
        qWarning("Failed to create X509_STORE_CTX");
        return false;
    }
    for (int i = 0; i < sk_X509_num(roots.get()); ++i) {
        // The store takes its own reference to each root, so the roots stack can still free its
        // own afterwards.
        if (X509_STORE_add_cert(store.get(), sk_X509_value(roots.get(), i)) != 1) {
            qWarning("Failed to add certificate to store");
            ERR_clear_error();
            return false;
        }
    }
    // No further certificates are supplied, so the chain has to close with the certificate itself
    // and the installed roots; an intermediate sent along in the PEM text is not looked at.
    if (X509_STORE_CTX_init(context.get(), store.get(), certificate.get(), nullptr) != 1) {
        qWarning("Failed to initialize X509_STORE_CTX");
        return false;
    }
    if (X509_verify_cert(context.get()) != 1) {
        qWarning("Certificate verification failed: %s",
                 X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())));
        ERR_clear_error();
        return false;
    }
    qInfo("Certificate verification succeeded");
    return true;
}

bool CCertificatesManager::CollectChainHashData(const QString& certificateFile,
                                                ocpp2::type::GetCertificateIdUseEnum type,
                                                ocpp2::type::CertificateHashDataChain& chain,
                                                const QString& caStoreFile)
{
    std::vector<CCertificateData> certificates;
    if (!QFileInfo(certificateFile).isFile()
        || !CCertificateParser::ParseCertificatesFromFile(certificateFile, certificates, false)
        || certificates.empty())
        return false;
    std::vector<CCertificateData> pool;
    CCertificateParser::EnumerateCertificates(caStoreFile.toLocal8Bit().constData(), pool, false);
    CCertificateData::CompleteChain(certificates, pool);
    chain.certificateType = type;
    chain.certificateHashData = hashDataOf(certificates.front());
    chain.childCertificateHashData.clear();
    for (size_t i = 1; i < certificates.size(); ++i)
        chain.childCertificateHashData.push_back(hashDataOf(certificates[i]));
    return true;
}

void CCertificatesManager::CollectStoreHashData(const QString& storeFile,
                                                std::vector<ocpp2::type::CertificateHashData>& list)
{
    std::vector<CCertificateData> certificates;
    // The results are added to list without clearing it, so a caller that wants one store only
    // passes an empty list.
    CCertificateParser::EnumerateCertificates(storeFile.toLocal8Bit().constData(), certificates, false);
    for (const CCertificateData& certificate : certificates)
        list.push_back(hashDataOf(certificate));
}

bool CCertificatesManager::CertificateMatchesCsr(const QString& csr, const QString& certificateChain)
{
    if (csr.isEmpty() || certificateChain.isEmpty())
        return false;
    std::vector<CCertificateData> certificates;
    CCertificateSigningRequestData request;
    if (!CCertificateParser::ParseX509Certificates(certificateChain.toUtf8(), certificates, false)
        || certificates.empty() || !CCertificateParser::ParseCertificateSigningRequest(csr.toUtf8(), request))
        return false;
    const CCertificateData& first = certificates.front();
    // Without the tests for empty hashes, two missing values would compare as equal. Both key and
    // subject have to agree, and just the first certificate is compared, so the chain has to start
    // with the signed one.
    return !first.pubkeyHash.isEmpty() && !first.subjectNameHash.isEmpty() && first.pubkeyHash == request.publicKeyHash
           && first.subjectNameHash == request.subjectNameHash;
}

std::int64_t CCertificatesManager::CheckIntervalMs(quint32 random)
{
    constexpr std::int64_t kBase = 14400000;
    // Scales the random number to 0 .. kBase - 1 by taking the top of a 64-bit product: 0 gives
    // 14400000 in all, 2147483648 gives 21600000 and 4294967295 gives 28799999. The product stays
    // below 2^56, so it cannot overflow.
    return kBase + std::int64_t((quint64(random) * quint64(kBase)) >> 32);
}

// Parts of a second are dropped: 93784999 ms is 93784 s and gives 1 day, 2 hours, 3 minutes and 4
// seconds.
QString CCertificatesManager::DurationText(std::int64_t ms)
{
    const std::int64_t seconds = ms / 1000;
    return QStringLiteral("[%1 Days : %2 Hours : %3 Mintues : %4 Seconds]")
        .arg(seconds / 86400)
        .arg(seconds % 86400 / 3600)
        .arg(seconds % 3600 / 60)
        .arg(seconds % 60);
}
