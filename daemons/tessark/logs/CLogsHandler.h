#pragma once
// One GetLog job at a time: the log is written as a file (diagnostics document or security
// log) or asked of the system-log manager as an archive, uploaded through the framework's
// upload process, retried as the request allows; every step is told by
// sigSendLogStatusNotification.

#include "libCommon/CRawCurlUploadProcess.h"
#include "messages/Firmware.h"
#include "sendal/TLSSocket.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class COcpp2Persistency;
class IDatabase;
class IErrorHandler;
class cBranding;

namespace Adaptors {
class ISysLogManagerDBusInterface;
}

namespace ocpp2 {

class ILogCollectionHost;

class CLogsHandler : public QObject
{
    Q_OBJECT
public:
    CLogsHandler(IDatabase& dataStore, COcpp2Persistency& persistency, IErrorHandler& troubleCodes,
                 std::shared_ptr<Adaptors::ISysLogManagerDBusInterface> logManager, cBranding& branding,
                 ILogCollectionHost& host, QObject* parent = nullptr);
    ~CLogsHandler() override;

    // Whether a job can start now; fixes the file name of the job.
    bool PrepareLogCollection(const message::GetLogRequest& request);
    QString GetFileName() const { return m_fileName; }
    void HandleGetLogRequest(const message::GetLogRequest& request);

    bool IsProcessing() const { return m_processing; }
    void SetProcessing(bool processing) { m_processing = processing; }
    // Milliseconds per second of retryInterval (tests shorten it).
    void SetRetryIntervalUnit(int milliseconds) { m_retryUnitMs = milliseconds; }

signals:
    void sigSendLogStatusNotification(ocpp2::type::UploadLogStatusEnum status, bool isGetLogProcessing);

public slots:
    // One upload attempt of the file at path.
    void StartUpload(QString path);
    // The log manager's archive is ready: uploaded only while a system-log job waits for it.
    void onCompressionFinished(QString path);
    void onLogsUploadFinished(QString sFilename, libCommon::CRawCurlUploadProcess::ProcessResult result);
    void retryLogsUpload();

private:
    bool logManagerAvailable() const;
    bool CollectLogData();
    QByteArray diagnosticsDocument() const;
    void ConfigureUploadTls();
    // A failed attempt: a retry when attempts and an interval are left, else the end of the job.
    void failedAttempt();
    void emitStatus(const char* status, bool processing);
    void dropUploadProcess();

    IDatabase& m_dataStore;
    COcpp2Persistency& m_persistency;
    IErrorHandler& m_troubleCodes;
    std::shared_ptr<Adaptors::ISysLogManagerDBusInterface> m_logManager;
    cBranding& m_branding;
    ILogCollectionHost& m_host;
    QTimer m_retryTimer;
    int m_retryUnitMs = 1000;
    QString m_fileName;
    QString m_filePath;
    QUrl m_remoteLocation;
    ocpp::type::DateTime m_oldestTimestamp = ocpp::type::DateTime::Invalid();
    ocpp::type::DateTime m_latestTimestamp = ocpp::type::DateTime::Invalid();
    int m_retryInterval = 0;
    int m_retries = 0;
    int m_attempt = 0;
    bool m_processing = false;
    bool m_waitingForCompression = false;
    int m_logType = -1;
    std::unique_ptr<libCommon::CRawCurlUploadProcess> m_uploadProcess;
    utils::CTLSConfigurationData m_tlsConfiguration;
    libCommon::UploadingTLSConfigurations m_uploadTls;
    bool m_systemLogs = false;
    bool m_diagnostics = false;
    bool m_httpPut = false;
};

} // namespace ocpp2
