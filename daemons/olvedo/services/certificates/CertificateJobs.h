#pragma once
// The slow calls to the co-processor daemon, each run once on the certificate helper's pool: a
// signing request with a new key, and the storage of a signed or root certificate. Each job
// opens its own proxy on the bus connection "/" and blocks its pool thread for the answer;
// results leave by signals, queued to the helper.

#include "certificates/ICertificateHelper.h"

#include <QObject>
#include <QRunnable>
#include <QString>

#include "link/ErrorId.h"

class CGenerateCSRJob : public QObject, public QRunnable
{
    Q_OBJECT
public:
    CGenerateCSRJob(QString commonName, ICertificateHelper::CertificateUsage usage, int callTimeoutMs);
    void run() override;

signals:
    void sigCSRDataAvailable(QString sCSR, ICertificateHelper::CertificateUsage usage);
    void sigCSRGenerationFailed();
    // Declared for the charge point's wiring; the job raises no error event itself.
    void sigDTCError(ocpp16::ErrorId id, bool active);

private:
    const QString m_commonName;
    const ICertificateHelper::CertificateUsage m_usage;
    const int m_callTimeoutMs;
};

class CStoreCertificateJob : public QObject, public QRunnable
{
    Q_OBJECT
public:
    CStoreCertificateJob(QString certificate, QString prefix, int ocppProfileId, int callTimeoutMs);
    void run() override;

signals:
    void sigStoreCertSuccess(QString sPrefix);
    void sigStoreCertFailure();

private:
    const QString m_certificate;
    const QString m_prefix;
    const int m_ocppProfileId;
    const int m_callTimeoutMs;
};
