/*
 * Carries a GetLog job from collecting the log to its last upload attempt. PrepareLogCollection
 * must run first, since HandleGetLogRequest relies on the file name and log kind it leaves in the
 * members. The job then either writes a file and uploads it at once, or waits for the log
 * manager's archive to arrive in onCompressionFinished. Both ways meet in StartUpload, and a
 * failed attempt goes through failedAttempt and the retry timer back to it. m_processing stays
 * true until success or final failure and travels with the statuses.
 */
#include "logs/CLogsHandler.h"

#include "logs/ILogCollectionHost.h"

#include "clients/branding/cBranding.h"
#include "core/COcpp2Persistency.h"
#include "core/IDatabase.h"
#include "core/IErrorHandler.h"
#include "devicemodel/SupportRoutines.h"
#include "ocpp/ISysLogManagerDBusInterface.h"
#include "ocpp/LogUpload.h"
#include "station/runtime.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ocpp2 {

namespace {

using Upload = libCommon::CRawCurlUploadProcess;

// For log lines only: any value other than DiagnosticsLog, even the initial -1, reads as
// SecurityLog.
QString logTypeName(int logType)
{
    return logType == static_cast<int>(type::LogEnum::Enum::DiagnosticsLog) ? QStringLiteral("DiagnosticsLog")
                                                                            : QStringLiteral("SecurityLog");
}

} // namespace

CLogsHandler::CLogsHandler(IDatabase& dataStore, COcpp2Persistency& persistency, IErrorHandler& troubleCodes,
                           std::shared_ptr<Adaptors::ISysLogManagerDBusInterface> logManager, cBranding& branding,
                           ILogCollectionHost& host, QObject* parent)
    : QObject(parent),
      m_dataStore(dataStore),
      m_persistency(persistency),
      m_troubleCodes(troubleCodes),
      m_logManager(std::move(logManager)),
      m_branding(branding),
      m_host(host)
{
    Upload::RegisterMetatypes();
    qRegisterMetaType<type::UploadLogStatusEnum>("type::UploadLogStatusEnum");
    connect(&m_retryTimer, &QTimer::timeout, this, &CLogsHandler::retryLogsUpload, Qt::DirectConnection);
}

CLogsHandler::~CLogsHandler() = default;

bool CLogsHandler::logManagerAvailable() const
{
    return m_logManager && m_logManager->IsLogFileAvailable();
}

// Returns false in one case only: diagnostics are to come from the system logs and the log manager
// is unavailable. m_fileName is then left as it was, so the rejection still carries the earlier
// name.
bool CLogsHandler::PrepareLogCollection(const message::GetLogRequest& request)
{
    m_diagnostics = request.logType.number() == static_cast<int>(type::LogEnum::Enum::DiagnosticsLog);
    m_systemLogs = m_branding.checkFeature(cBranding::OCPP_DiagUploadWithServiceLogs);
    if (m_systemLogs && m_diagnostics) {
        if (!logManagerAvailable()) {
            qWarning() << "[CLogsHandler] Log manager Dbus interface is not available yet";
            return false;
        }
        // The log manager may name a full path; the answer to the CSMS carries just its last
        // component.
        m_fileName = QFileInfo(m_logManager->GetLogFileName()).fileName();
        return true;
    }
    m_fileName = logupload::NewLogFileName(m_diagnostics);
    return true;
}

void CLogsHandler::HandleGetLogRequest(const message::GetLogRequest& request)
{
    m_processing = true;
    // An absent retryInterval or retries becomes 0, and failedAttempt starts no retry when either
    // is 0.
    m_retryInterval = request.retryInterval.value_or(0);
    m_retries = request.retries.value_or(0);
    m_attempt = 0;
    qInfo().noquote() << QStringLiteral("[CLogsHandler] GetLogRequest should be retried %1every %2")
                             .arg(m_retries)
                             .arg(m_retryInterval);
    // A retry still pending from an earlier job would otherwise fire with the members of this one.
    m_retryTimer.stop();
    m_remoteLocation = QUrl(request.log.remoteLocation);
    m_latestTimestamp = request.log.latestTimestamp;
    m_oldestTimestamp = request.log.oldestTimestamp;
    m_logType = request.logType.number();
    m_waitingForCompression = false;

    // Has to happen before StartUpload, which hands m_uploadTls to the upload process when it
    // creates it.
    if (m_branding.checkFeature(cBranding::OCPP_SecuredLogsUpload))
        ConfigureUploadTls();
    if (m_branding.checkFeature(cBranding::IsLogUploadHttpRequestPUT))
        m_httpPut = true;

    if (m_systemLogs && m_diagnostics) {
        // Asked again although PrepareLogCollection did so: the request is already accepted by
        // now, so a manager that has gone away ends the job with UploadFailure instead of a
        // rejection.
        if (logManagerAvailable()) {
            // Set before the request goes out, so that the finished signal always finds the job
            // waiting.
            m_waitingForCompression = true;
            m_logManager->CompressSystemLogFiles();
        } else {
            m_processing = false;
            qWarning() << "[CLogsHandler]:Log manager Dbus interface is not initialized";
        }
    } else if (CollectLogData()) {
        StartUpload(m_filePath);
    } else {
        m_processing = false;
        qWarning().noquote() << QStringLiteral("failed to collect %1 data").arg(logTypeName(m_logType));
    }
    // A running upload or an awaited archive leaves m_processing true. This status is therefore
    // for a job that failed before its first attempt, and such a job is not retried whatever the
    // request allows.
    if (!m_processing)
        emitStatus("UploadFailure", false);
}

// The requested time window limits the security log only; the diagnostics document describes the
// present state. The result lands in m_filePath, under the name already announced to the CSMS.
bool CLogsHandler::CollectLogData()
{
    qInfo().noquote() << QStringLiteral("[CLogsHandler] collecting data for %1, file name = %2")
                             .arg(logTypeName(m_logType), m_fileName);
    QByteArray text;
    if (m_logType == static_cast<int>(type::LogEnum::Enum::SecurityLog))
        m_persistency.LoadSecurityLog(text, m_oldestTimestamp, m_latestTimestamp);
    else
        text = diagnosticsDocument();
    m_filePath = station::qpath(QStringLiteral("/tmp/") + m_fileName);
    QFile file(m_filePath);
    // QFile buffers what is written, so a full disk may show only in flush(); both results count
    // below.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A file that cannot be written whole is no log to upload.
    return file.write(text) == text.size() && file.flush();
}

QByteArray CLogsHandler::diagnosticsDocument() const
{
    QJsonArray dtcs;
    m_troubleCodes.GetDtcDetails(dtcs);
    // The entries are taken by position up to index 10, so the list must hold at least eleven.
    // Index 5 is not used.
    const auto id = m_dataStore.GetStationIdentification();
    const QJsonObject header{{QStringLiteral("Timesource"), QStringLiteral("OCPP")},
                             {QStringLiteral("Timestamp"),
                              QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                             {QStringLiteral("KORAM-String"), id[6]}};
    auto board = [](const QString& sw, const QString& hw) {
        return QJsonObject{{QStringLiteral("swRev"), sw}, {QStringLiteral("hwRev"), hw}};
    };
    // prodDate keeps the date part only: "2025-11-03T10:15:00" becomes "2025-11-03".
    const QJsonObject identification{
        {QStringLiteral("partNum"), id[4]},
        {QStringLiteral("comp"),
         QJsonObject{{QStringLiteral("comBoard"), board(id[0], id[1])}, {QStringLiteral("pwrBoard"), board(id[2], id[3])}}},
        {QStringLiteral("cnty"), id[8]},
        {QStringLiteral("vendorName"), m_dataStore.GetCpVendor()},
        {QStringLiteral("prodDate"), id[10].left(10)},
        {QStringLiteral("ident"), id[7]},
        {QStringLiteral("type"), id[9]},
        {QStringLiteral("perfPower"), QStringLiteral("19.2")}};
    const QJsonObject document{{QStringLiteral("dtcs"), dtcs},
                               {QStringLiteral("header"), header},
                               {QStringLiteral("identification"), identification}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

void CLogsHandler::ConfigureUploadTls()
{
    m_uploadTls.secured = true;
    auto secretPath = [this](const char* key) {
        return devicemodel::GetSecretFilePath(static_cast<unsigned>(m_host.GetSecurityFileId(QLatin1String(key))));
    };
    const QString certificate = secretPath("X509_Certificate");
    const QString key = secretPath("Private_Key");
    m_tlsConfiguration.init(certificate.toStdString(), key.toStdString(), std::string());
    if (m_tlsConfiguration.useEngine())
        m_uploadTls.engine = true;
    // Read back from m_tlsConfiguration after init and not copied from the two paths, so the
    // upload process gets the values in the form that object holds them.
    m_uploadTls.certificate = QString::fromStdString(m_tlsConfiguration.getCertificate());
    m_uploadTls.privateKey = QString::fromStdString(m_tlsConfiguration.getPrivateKey());
    m_uploadTls.caPath = QString::fromStdString(m_tlsConfiguration.getPathToCa());
}

void CLogsHandler::StartUpload(QString path)
{
    // Kept for retryLogsUpload, which sends the same file again; for system logs this is the first
    // time the path is known.
    m_filePath = path;
    if (path.isEmpty()) {
        // Counted as a failed attempt, so the job always comes to an end.
        qInfo().noquote() << QStringLiteral("[CLogsHandler] file path is empty failed upload on %1 try").arg(m_attempt);
        failedAttempt();
        return;
    }
    m_fileName = QFileInfo(path).fileName();
    // The result replaces m_remoteLocation, so on a retry UploadTarget is given its own earlier
    // result.
    m_remoteLocation = logupload::UploadTarget(m_remoteLocation, m_fileName);
    dropUploadProcess();
    m_uploadProcess = std::make_unique<Upload>(m_remoteLocation, path, m_uploadTls, m_httpPut);
    // Queued, because onLogsUploadFinished may destroy the process, which must not happen inside
    // the process's own signal. It also keeps "Uploading" ahead of the outcome, even if the upload
    // ends at once.
    connect(m_uploadProcess.get(), &Upload::sigCurlRequestFinished, this, &CLogsHandler::onLogsUploadFinished,
            Qt::QueuedConnection);
    m_uploadProcess->StartUploading();
    emitStatus("Uploading", m_processing);
}

void CLogsHandler::onCompressionFinished(QString path)
{
    // Logs leave the station only when the CSMS asked for them.
    if (!m_processing || !m_waitingForCompression) {
        qInfo() << "[CLogsHandler] system logs compressed without a waiting GetLog job, nothing uploaded";
        return;
    }
    // Cleared before the upload starts, so a second finished signal for the same job is ignored.
    m_waitingForCompression = false;
    StartUpload(path);
}

void CLogsHandler::onLogsUploadFinished(QString sFilename, libCommon::CRawCurlUploadProcess::ProcessResult result)
{
    if (!logupload::IsLoggedFailure(result)) {
        qInfo().noquote() << QStringLiteral("[CLogsHandler] Successfully finished upload of %1, status %2")
                                 .arg(sFilename)
                                 .arg(result.responseCode);
        m_processing = false;
        emitStatus("Uploaded", false);
        // The file goes only after success. After a failure it stays, as the next attempt needs
        // it.
        QFile::remove(sFilename);
    } else {
        qWarning().noquote() << QStringLiteral("[CLogsHandler] Failed upload of %1, error %2 on %3 try")
                                    .arg(sFilename, result.errorText)
                                    .arg(m_attempt);
        failedAttempt();
    }
    // While a retry is pending the old process is kept; StartUpload replaces it.
    if (!m_processing)
        dropUploadProcess();
}

void CLogsHandler::failedAttempt()
{
    // m_attempt counts retries, not uploads. With 2 retries every 10 s it goes 0, 1, 2, each step
    // waiting 10 * 1000 ms, and the third failure finds 2 < 2 false and ends the job: three
    // uploads in all.
    if (m_attempt < m_retries && m_retryInterval > 0) {
        ++m_attempt;
        m_retryTimer.start(m_retryInterval * m_retryUnitMs);
    } else {
        m_retryTimer.stop();
        m_processing = false;
    }
    // Sent after the decision, so the flag already tells whether another attempt follows.
    emitStatus("UploadFailure", m_processing);
}

void CLogsHandler::retryLogsUpload()
{
    // A QTimer repeats by default; left running, it would start a further upload at every
    // interval.
    m_retryTimer.stop();
    qInfo().noquote() << "[CLogsHandler] " + QString::number(m_attempt) + " retry for Uploading request.";
    StartUpload(m_filePath);
}

void CLogsHandler::emitStatus(const char* status, bool processing)
{
    type::UploadLogStatusEnum value;
    value.fromString(QString::fromLatin1(status));
    emit sigSendLogStatusNotification(value, processing);
}

void CLogsHandler::dropUploadProcess()
{
    if (!m_uploadProcess)
        return;
    // Signals the old process emits from here on no longer reach the handler, so they cannot be
    // taken for the outcome of a newer attempt.
    disconnect(m_uploadProcess.get(), nullptr, this, nullptr);
    m_uploadProcess.reset();
}

} // namespace ocpp2
