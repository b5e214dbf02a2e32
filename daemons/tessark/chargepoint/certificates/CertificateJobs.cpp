/*
 * Carries signing requests and certificates to the co-processor without blocking the thread that
 * asked. Each run opens a link, makes its call and ends with exactly one signal, so the receiver
 * gets either a result or a failure. The prefix names the certificate set and travels back with a
 * result, by which the receiver tells the uses apart. Connections have to be made before the job
 * is started, since it may run and be deleted right away.
 */
#include "certificates/CertificateJobs.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "ocpp/CertRenewal.h"
#include "station/runtime.h"

#include <QFile>

#include <memory>

namespace {

constexpr int kCallTimeoutMs = 60000;

// The jobs run one after another on one worker and share the connection named "/".
std::unique_ptr<iCanDbusInterface> coprocessor()
{
    return certrenewal::OpenCoprocessorLink(kCallTimeoutMs);
}

} // namespace

CGenerateCSRJob::CGenerateCSRJob(QString commonName, QString prefix)
    : m_commonName(std::move(commonName)), m_prefix(std::move(prefix))
{
    // The pool deletes the job after run, so it has to be created with new; queued signals carry
    // copies of their arguments and outlive it.
    setAutoDelete(true);
}

void CGenerateCSRJob::run()
{
    qInfo("[GenerateCSR] Generating CSR for %s, CN=%s", qPrintable(m_prefix), qPrintable(m_commonName));
    const auto proxy = coprocessor();
    if (!proxy) {
        qCritical("[GenerateCSR] ICAN not responding!");
        emit sigCSRGenerationFailed();
        return;
    }
    QDBusPendingReply<QString> reply = proxy->generateCSR(m_commonName, m_prefix, true);
    reply.waitForFinished();
    // An error or a timeout becomes an empty text and then goes through the same test as a
    // delivered one.
    const QString csr = reply.isValid() ? reply.value() : QString();
    if (!certrenewal::IsSigningRequest(csr)) {
        qWarning("[GenerateCSR] Failed to generate CSR for %s", qPrintable(m_prefix));
        emit sigCSRGenerationFailed();
        return;
    }
    emit sigCSRDataAvailable(csr, m_prefix);
}

CStoreCertificateJob::CStoreCertificateJob(QString certificate, QString prefix)
    : m_certificate(std::move(certificate)), m_prefix(std::move(prefix))
{
    setAutoDelete(true);
}

void CStoreCertificateJob::run()
{
    qInfo("[CStoreCertificateJob] Saveing cert for %s %s", qPrintable(m_prefix), qPrintable(m_certificate));
    const auto proxy = coprocessor();
    if (!proxy) {
        qWarning("[CStoreCertificateJob] Could not connect to ican dbus");
        emit sigStoreCertFailure();
        return;
    }
    if (m_prefix == QLatin1String("v2g-")) {
        qInfo("[CStoreCertificateJob] Store V2G Cert");
        // A plain copy of the last V2G-PE certificate; emptied first so no older tail stays.
        QFile copy(station::qpath(QStringLiteral("/media/persistence/secrets/tmp_v2g.crt")));
        // A copy that cannot be opened is left out and the storage goes on; an empty certificate
        // leaves the file empty.
        if (copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
            copy.write(m_certificate.toUtf8());
        proxy->storeCertificate(m_prefix, m_certificate);
        const QDBusError error = proxy->lastError();
        if (error.isValid())
            qWarning("Error from DBus %s %s", qPrintable(error.message()), qPrintable(error.name()));
    } else if (m_prefix == QLatin1String("v2g-pub-") || m_prefix == QLatin1String("ocpp-")
               || m_prefix == QLatin1String("ocpp-20-")) {
        proxy->storeCertificate(m_prefix, m_certificate);
    } else if (m_prefix == QLatin1String("backend-")) {
        qWarning("[CStoreCertificateJob] backend certificate not supported yet ");
        emit sigStoreCertFailure();
        return;
    } else {
        // An empty prefix, which GenerateCSR queues for a use it does not know, also ends here
        // without a call to the daemon.
        qWarning("[CStoreCertificateJob] unknown certificate type %s", qPrintable(m_prefix));
        emit sigStoreCertFailure();
        return;
    }
    emit sigStoreCertSuccess(m_prefix);
}
