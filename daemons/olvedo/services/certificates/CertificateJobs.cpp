/*
 * Runs the co-processor's key and certificate calls on pool threads. Each run() opens its own
 * link, sends its request, blocks until the answer or the timeout, and ends by emitting exactly
 * one signal, either success or failure, so the receiver can count on one result per job. The
 * store job first translates its prefix through a table into a method and a type; the signing job
 * needs no such step. The two jobs share no state.
 */
#include "certificates/CertificateJobs.h"

#include "certificates/CCertificateHelper.h"
#include "certificates/LoggerKeys.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "ocpp/CertRenewal.h"

namespace {

constexpr unsigned kInfo = 1;
constexpr unsigned kWarning = 2;

void storeLog(unsigned level, const QString& text)
{
    SmartLog(text, LoggerKeys::CSTORE_CERTIFICATE_JOB, level, LoggerKeys::instance());
}

// How a prefix is stored: the line, the method (root store or not) and the type it is given.
struct StoreRoute
{
    // Only logged; it plays no part in the call.
    QString line;
    bool root = false;
    // The type sent to the co-processor, which can differ from the job's prefix: MORootCertificate
    // is stored as "v2g-".
    QString type;
};

// Finds the route by exact, case-sensitive comparison, so "v2g-" never catches "v2g-pub-" and the
// order of the rows does not matter. The result is nullopt for a prefix without a route, which the
// job reports as a failure.
std::optional<StoreRoute> routeOf(const QString& prefix, int ocppProfileId)
{
    struct Row
    {
        const char* prefix;
        const char* line;
        bool root;
        const char* type;
    };
    static const Row rows[] = {
        {"v2g-", "Store V2G Cert", false, "v2g-"},
        {"ocpp-", "Store Client Cert in slot OCPP", false, "ocpp-"},
        {"ocpp-20-", "Store Client Cert in slot OCPP20", false, "ocpp-20-"},
        {"v2g-pub-", "Store V2GPub Cert", false, "v2g-pub-"},
        {"V2GRootCertificate", "Store V2G Root Cert", true, "v2g-pub-"},
        {"MORootCertificate", "Store MO Root Cert", true, "v2g-"},
    };
    for (const Row& row : rows)
        if (prefix == QLatin1String(row.prefix))
            return StoreRoute{QString::fromLatin1(row.line), row.root, QString::fromLatin1(row.type)};
    if (prefix == QLatin1String("CSMSRootCertificate") || prefix == QLatin1String("CentralSystemRootCertificate")) {
        // A profile of the OCPP 2.0.1 connection keeps its CSMS root in the other slot.
        const bool ocpp20 = ocppProfileId != 0;
        // With profile id 0 the root goes to type "ocpp-", with any other id, say 2, to
        // "ocpp-20-".
        return StoreRoute{QStringLiteral("Store CSMS Root Cert in slot %1").arg(ocpp20 ? "OCPP20" : "OCPP"), true,
                          ocpp20 ? QStringLiteral("ocpp-20-") : QStringLiteral("ocpp-")};
    }
    return std::nullopt;
}

} // namespace

CGenerateCSRJob::CGenerateCSRJob(QString commonName, ICertificateHelper::CertificateUsage usage, int callTimeoutMs)
    : m_commonName(std::move(commonName)), m_usage(usage), m_callTimeoutMs(callTimeoutMs)
{
    // The pool deletes the job once run() returns, so whoever starts it must connect the signals
    // beforehand and not touch the pointer afterwards.
    setAutoDelete(true);
}

void CGenerateCSRJob::run()
{
    const QString usage = CCertificateHelper::usageText(m_usage);
    qInfo().noquote() << "[GenerateCSR] Generating " + usage + " key with common name " + m_commonName;
    const std::unique_ptr<iCanDbusInterface> proxy = certrenewal::OpenCoprocessorLink(m_callTimeoutMs);
    if (!proxy) {
        qCritical("[GenerateCSR] ICAN not responding!");
        emit sigCSRGenerationFailed();
        return;
    }
    // An empty certificate makes the co-processor drop a key left under exchange by an earlier
    // request; its answer is of no interest.
    proxy->storeCertificate(usage, QString());
    QDBusPendingReply<QString> reply = proxy->generateCSR(m_commonName, usage, true);
    reply.waitForFinished();
    // An error or timeout becomes an empty text and goes through the same check as an unusable
    // answer.
    const QString csr = reply.isValid() ? reply.value() : QString();
    if (!certrenewal::IsSigningRequest(csr)) {
        qInfo().noquote() << "[GenerateCSR] Failed to generate CSR for " + usage;
        emit sigCSRGenerationFailed();
        return;
    }
    emit sigCSRDataAvailable(csr, m_usage);
}

CStoreCertificateJob::CStoreCertificateJob(QString certificate, QString prefix, int ocppProfileId, int callTimeoutMs)
    : m_certificate(std::move(certificate)),
      m_prefix(std::move(prefix)),
      m_ocppProfileId(ocppProfileId),
      m_callTimeoutMs(callTimeoutMs)
{
    setAutoDelete(true);
}

void CStoreCertificateJob::run()
{
    storeLog(kInfo, QStringLiteral("Saving prefix %1 cert %2").arg(m_prefix, m_certificate));
    const std::unique_ptr<iCanDbusInterface> proxy = certrenewal::OpenCoprocessorLink(m_callTimeoutMs);
    if (!proxy) {
        storeLog(kWarning, QStringLiteral("Could not connect to ican dbus"));
        emit sigStoreCertFailure();
        return;
    }
    // Tested ahead of the table so that this prefix gets a message of its own instead of the one
    // for unknown types.
    if (m_prefix == QLatin1String("backend-")) {
        storeLog(kWarning, QStringLiteral("Backend certificate not supported yet"));
        emit sigStoreCertFailure();
        return;
    }
    const std::optional<StoreRoute> route = routeOf(m_prefix, m_ocppProfileId);
    if (!route) {
        storeLog(kWarning, QStringLiteral("Unknown certificate type %1").arg(m_prefix));
        emit sigStoreCertFailure();
        return;
    }
    storeLog(kInfo, route->line);
    QDBusPendingReply<bool> reply = route->root ? proxy->storeRootCertificate(route->type, m_certificate)
                                                : proxy->storeCertificate(route->type, m_certificate);
    reply.waitForFinished();
    // The error is tested before the value because value() of a failed reply is a default false,
    // which would be logged as a refusal.
    if (reply.isError()) {
        storeLog(kWarning, QStringLiteral("Error from DBus: %1 - %2").arg(reply.error().message(), reply.error().name()));
        emit sigStoreCertFailure();
        return;
    }
    // The co-processor refuses a certificate that does not fit its key: that is no success.
    if (!reply.value()) {
        storeLog(kWarning, QStringLiteral("Co-processor refused the certificate for %1").arg(m_prefix));
        emit sigStoreCertFailure();
        return;
    }
    // The receiver gets the prefix the job was given, not the route's type, so a stored
    // MORootCertificate is not mistaken for a "v2g-" certificate.
    emit sigStoreCertSuccess(m_prefix);
}
