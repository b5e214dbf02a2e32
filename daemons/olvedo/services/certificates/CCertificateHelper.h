#pragma once
// The station's certificates seen from the OCPP 1.6 daemon: when a client certificate is due
// for renewal (days left against the brand's renewal periods, read from the certificate files),
// signing requests and stores through the co-processor daemon as jobs on a pool of its own, and
// the hash data of installed certificates. Lives in the main thread; the jobs report back
// through queued signals.

#include "certificates/ICertificateHelper.h"

#include "link/ErrorId.h"

#include <QObject>
#include <QThreadPool>

#include <vector>

class CCertificateData;
class IDatabase;
class cBranding;

namespace libCommon {
class ITimeProvider;
}

namespace ocpp {
class IChargePointConfiguration;
}

class CCertificateHelper : public QObject, public ICertificateHelper
{
    Q_OBJECT
public:
    CCertificateHelper(const libCommon::ITimeProvider& time, ocpp::IChargePointConfiguration& configuration,
                       IDatabase& dataStore, cBranding& branding, QObject* parent = nullptr);
    // Waits up to 5000 ms for running jobs.
    ~CCertificateHelper() override;

    // The usage's text ("ocpp-", "v2g-pub-", ..., "Undefined"); empty for a value of no usage.
    static QString usageText(int usage);
    // The station's file of the usage's certificate; empty for usages without one.
    static QString certificateFilePath(int usage);
    static void RegisterMetatypes();

    bool generateCSR(const QString& commonName, CertificateUsage usage) override;
    bool storeCertificate(const QString& pemChain, CertificateUsage usage) override;
    bool checkCertificates() override;
    QList<ocpp::type::CertificateHashData> getInstalledCertificateHashes(const QString& directory,
                                                                        QSharedPointer<QStringList> files) override;
    bool findInstalledCertificate(const QString& directory, const ocpp::type::CertificateHashData& wanted,
                                  QString& path) override;
    QList<ocpp::type::OCSPRequestData> getOcspRequestData(const QByteArray& pemChain,
                                                          const QString& caStorePath) override;
    static ocpp::type::OCSPRequestData toOcspRequestData(const CCertificateData& certificate);

    // The lookups without a helper object (the fuzz target drives them).
    struct Installed
    {
        ocpp::type::CertificateHashData hash;
        QString file;
    };
    // Every certificate of the directory's files with the file it came from; `files` gets the
    // files. False when a file cannot be read.
    static bool InstalledCertificates(const QString& directory, QSharedPointer<QStringList> files,
                                      std::vector<Installed>& out);
    static bool FindInstalled(const QString& directory, const ocpp::type::CertificateHashData& wanted, QString& path);
    static QList<ocpp::type::OCSPRequestData> OcspRequestDataOf(const QByteArray& pemChain, const QString& caStorePath);
    // 0 SHA256, 1 SHA384, 2 SHA512 by name ignoring case; -1 for any other.
    static int hashAlgorithmIndex(const QString& name);

    // Days of the usage's renewal period as last loaded (loaded by each check).
    int getRenewalPeriod(int usage) const;
    // Whole days from now to the expiry of the first certificate, negative once expired; -1 when
    // there is none to read.
    int getDaysUntilExpiry(const QString& filePath) const;
    int getDaysUntilExpiryOfPem(const QString& pem) const;
    // How long a job waits for the co-processor (60000 ms; tests shorten it).
    void setCallTimeoutMs(int milliseconds) { m_callTimeoutMs = milliseconds; }
    // Waits for the running jobs, each bounded by its two co-processor calls.
    bool waitForJobs() { return m_pool->waitForDone(2 * m_callTimeoutMs + 1000); }

signals:
    void sigCSRGenerationFinished(QString csr, ICertificateHelper::CertificateUsage usage);
    void sigCSRGenerationFailed();
    void sigDTCError(ocpp16::ErrorId id, bool active);
    void sigTriggerNginxRestart();
    // A store job that did not store (co-processor absent, erring or refusing, unknown prefix).
    void sigStoreCertificateFailed(QString sPrefix);

public slots:
    void slotStoreCertSuccess(QString sPrefix);

private:
    enum class State { Valid, NeedsUpdate, Overdue };

    void loadRenewalPeriods();
    bool certificateFileExists(int usage) const;
    State getCertificateState(int usage) const;
    bool isUpdateNeeded(int usage);
    bool checkAndGenerateCSR(const QString& commonName, CertificateUsage usage);
    int daysUntil(const QDateTime& expiry) const;

    const libCommon::ITimeProvider& m_time;
    ocpp::IChargePointConfiguration& m_configuration;
    IDatabase& m_dataStore;
    cBranding& m_branding;
    // Left running, not waited for, when jobs outlast the helper's end.
    QThreadPool* m_pool;
    int m_callTimeoutMs = 60000;
};
