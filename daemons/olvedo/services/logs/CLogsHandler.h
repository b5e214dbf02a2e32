#pragma once
// The CSMS's requests for log files (GetDiagnostics and GetLog): for one request at a time a
// file is made (diagnostics document, filtered security log, or the system controller's log
// archive), uploaded through the framework's upload process with the retries the request
// allows, and every state is reported to the CSMS. It also keeps the security event log in
// the persistency service. Lives in the main thread; the upload process and the log manager
// report back queued.

#include "logs/ILogsHandler.h"

#include "libCommon/CRawCurlUploadProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QObject>
#include <QTimer>

#include <memory>

class IDatabase;
class IErrorHandler;
class cBranding;

namespace Adaptors {
class ISysLogManagerDBusInterface;
}

namespace PersClient {
class iVaultClient;
}

namespace ocpp16 {
class ICentralSystemProxy;
}

class CLogsHandler : public QObject, public ILogsHandler
{
    Q_OBJECT
public:
    enum UploadState : int { Idle = 0, Uploading = 1, Uploaded = 2, UploadFailed = 3 };

    CLogsHandler(IDatabase& dataStore, PersClient::iVaultClient& vault, IErrorHandler& errors,
                 ocpp16::ICentralSystemProxy& csms, std::shared_ptr<Adaptors::ISysLogManagerDBusInterface> logManager,
                 cBranding& branding, QObject* parent = nullptr);
    ~CLogsHandler() override;

    bool startLogRequest(const logrequests::Request& request) override;
    QString getFileName() const override { return m_fileName; }
    void processLogRequest() override;
    bool isUploadRunning() const override { return m_uploadRunning; }
    void sendStatusNotification(int kind) override;
    void addSecurityEvent(int event, bool notify, const QString& bootId) override;

    UploadState uploadState() const { return m_uploadState; }
    const QJsonArray& securityLog() const { return m_securityLog; }
    // Milliseconds per second of retryInterval, and the wait for the system log archive
    // (300000 ms); tests shorten both.
    void setRetryIntervalUnit(int milliseconds) { m_retryUnitMs = milliseconds; }
    void setArchiveTimeoutMs(int milliseconds) { m_archiveTimeout.setInterval(milliseconds); }
    // Ends a running transfer and its retries before the process leaves.
    void stopUploads();

public slots:
    void onLogsUploadFinished(QString sFilename, libCommon::CRawCurlUploadProcess::ProcessResult result);
    void retryLogsUpload();
    // The system controller's archive of the system logs; taken only while a job waits for it.
    void OnLogFileReady(QString filePath);

private:
    struct LastNotification
    {
        int status = -1;
        quint64 messageId = 0;
        QDateTime sentAt;
        QElapsedTimer sinceFirst;
    };

    bool logManagerReady() const;
    void generateFileName();
    bool collectLogData();
    QByteArray diagnosticsDocument();
    void prepareUploadTls();
    // One upload attempt of the file at the path (empty: a failed attempt).
    void uploadFile(const QString& filePath);
    void failJob(const char* warning);
    void enterState(UploadState state);
    void notifyCurrentStatus();
    void dropUploadProcess();
    void onArchiveTimeout();
    void loadSecurityLog();

    IDatabase& m_dataStore;
    PersClient::iVaultClient& m_vault;
    IErrorHandler& m_errors;
    ocpp16::ICentralSystemProxy& m_csms;
    std::shared_ptr<Adaptors::ISysLogManagerDBusInterface> m_logManager;
    cBranding& m_branding;

    logrequests::UploadOrder m_order;
    int m_attempt = 0;
    bool m_uploadRunning = false;
    UploadState m_uploadState = Idle;
    QString m_fileName;
    QString m_filePath;
    bool m_diagnosticsLog = false;
    bool m_withServiceLogs = false;
    bool m_waitingForArchive = false;
    bool m_usePut = true;
    libCommon::UploadingTLSConfigurations m_uploadTls;
    std::unique_ptr<libCommon::CRawCurlUploadProcess> m_uploadProcess;
    QTimer m_retryTimer;
    QTimer m_archiveTimeout;
    int m_retryUnitMs = 1000;
    LastNotification m_lastDiagnostics;
    LastNotification m_lastLog;
    QJsonArray m_securityLog;
    bool m_dropLogged = false;
};
