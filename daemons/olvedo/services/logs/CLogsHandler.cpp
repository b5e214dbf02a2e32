#include "logs/CLogsHandler.h"

#include "logs/SecurityLog.h"

#include "clients/branding/cBranding.h"
#include "csms/ICentralSystemProxy.h"
#include "errors/IErrorHandler.h"
#include "ocpp/ISysLogManagerDBusInterface.h"
#include "ocpp/LogUpload.h"
#include "sendal/TLSSocket.h"
#include "setup/CProductSetup.h"
#include "station/runtime.h"
#include "store/IDatabase.h"
#include "vaultclient/iVaultClient.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Upload = libCommon::CRawCurlUploadProcess;

constexpr int kNotificationTimeoutSeconds = 30;
constexpr int kArchiveTimeoutMs = 300000;
const char* const kSecurityLogKey = "Securitylog";

// DiagnosticsStatus and UploadLogStatus indexes of each upload state.
int diagnosticsStatusOf(CLogsHandler::UploadState state)
{
    static const int table[] = {0 /*Idle*/, 3 /*Uploading*/, 1 /*Uploaded*/, 2 /*UploadFailed*/};
    return table[state];
}

int logStatusOf(CLogsHandler::UploadState state)
{
    static const int table[] = {1 /*Idle*/, 6 /*Uploading*/, 4 /*Uploaded*/, 5 /*UploadFailure*/};
    return table[state];
}

} // namespace

CLogsHandler::CLogsHandler(IDatabase& dataStore, PersClient::iVaultClient& vault, IErrorHandler& errors,
                           ocpp16::ICentralSystemProxy& csms,
                           std::shared_ptr<Adaptors::ISysLogManagerDBusInterface> logManager, cBranding& branding,
                           QObject* parent)
    : QObject(parent),
      m_dataStore(dataStore),
      m_vault(vault),
      m_errors(errors),
      m_csms(csms),
      m_logManager(std::move(logManager)),
      m_branding(branding)
{
    Upload::RegisterMetatypes();
    loadSecurityLog();
    connect(&m_retryTimer, &QTimer::timeout, this, &CLogsHandler::retryLogsUpload, Qt::DirectConnection);
    m_archiveTimeout.setSingleShot(true);
    m_archiveTimeout.setInterval(kArchiveTimeoutMs);
    connect(&m_archiveTimeout, &QTimer::timeout, this, &CLogsHandler::onArchiveTimeout);
}

CLogsHandler::~CLogsHandler() = default;

bool CLogsHandler::logManagerReady() const
{
    return m_logManager && m_logManager->IsLogFileAvailable();
}

bool CLogsHandler::startLogRequest(const logrequests::Request& request)
{
    // One job at a time: a second request must not change the order of the running one.
    if (m_uploadRunning) {
        qWarning("[CLogsHandler] A log upload is running, the request is not taken");
        return false;
    }
    const std::optional<logrequests::UploadOrder> order = logrequests::ToUploadOrder(request);
    if (!order) {
        qWarning("[CLogsHandler] Conversion of Request Format Failed");
        return false;
    }
    m_order = *order;
    m_diagnosticsLog = m_order.logType == logrequests::DiagnosticsLog;
    m_withServiceLogs = m_branding.checkFeature(cBranding::OCPP_DiagUploadWithServiceLogs);
    if (m_diagnosticsLog && m_withServiceLogs && !logManagerReady()) {
        qWarning("[CLogsHandler] Log manager Dbus interface is not available yet");
        return false;
    }
    generateFileName();
    return true;
}

void CLogsHandler::generateFileName()
{
    if (m_diagnosticsLog && m_withServiceLogs) {
        if (logManagerReady())
            m_fileName = QFileInfo(m_logManager->GetLogFileName()).fileName();
        else
            qWarning("[CLogsHandler] Log manager Dbus interface is not initialized");
        return;
    }
    m_fileName = logrequests::NewLogFileName(m_order.logType);
}

void CLogsHandler::processLogRequest()
{
    m_uploadRunning = true;
    m_attempt = 0;
    qInfo().noquote() << "[CLogsHandler]"
                      << " GetLogRequest should be retried " + QString::number(m_order.retries)
                             + " every " + QString::number(m_order.retryInterval);
    m_retryTimer.stop();
    m_uploadTls = {};
    if (m_branding.checkFeature(cBranding::OCPP_SecuredLogsUpload))
        prepareUploadTls();
    m_usePut = m_branding.checkFeature(cBranding::IsLogUploadHttpRequestPUT);

    if (m_withServiceLogs && m_diagnosticsLog) {
        if (logManagerReady()) {
            m_waitingForArchive = true;
            m_archiveTimeout.start();
            m_logManager->CompressSystemLogFiles();
            return;
        }
        failJob("[CLogsHandler]:Log manager Dbus interface is not initialized");
        return;
    }
    if (collectLogData()) {
        uploadFile(m_filePath);
        return;
    }
    failJob(qPrintable(QStringLiteral("failed to collect %1 data").arg(logrequests::LogTypeName(m_order.logType))));
}

void CLogsHandler::failJob(const char* warning)
{
    m_uploadRunning = false;
    enterState(UploadFailed);
    qWarning("%s", warning);
}

bool CLogsHandler::collectLogData()
{
    qInfo().noquote() << QStringLiteral("[CLogsHandler] collecting data for %1, file name = %2")
                             .arg(logrequests::LogTypeName(m_order.logType), m_fileName);
    const QByteArray text = m_diagnosticsLog
                                ? diagnosticsDocument()
                                : securitylog::FilteredLog(m_securityLog, m_order.windowStart, m_order.windowEnd);
    m_filePath = station::qpath(QStringLiteral("/tmp/") + m_fileName);
    QFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A file that cannot be written whole is no log to upload.
    return file.write(text) == text.size() && file.flush();
}

QByteArray CLogsHandler::diagnosticsDocument()
{
    QJsonObject dtcs;
    m_errors.getDtcs(dtcs);
    const DeviceIdentificationData id = m_dataStore.GetChargePointIdentification();
    const CProductSetup* setup = m_dataStore.GetProductSetup();
    auto board = [](const QString& software, const QString& hardware) {
        return QJsonObject{{QStringLiteral("hwRev"), hardware}, {QStringLiteral("swRev"), software}};
    };
    const QJsonObject header{{QStringLiteral("KORAM-String"), id.koramIdentification},
                             {QStringLiteral("Timesource"), QStringLiteral("OCPP")},
                             {QStringLiteral("Timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    const QJsonObject identification{
        {QStringLiteral("cnty"), id.country},
        {QStringLiteral("comp"),
         QJsonObject{{QStringLiteral("comBoard"), board(id.comSoftwareVersion, id.comHardwareVersion)},
                     {QStringLiteral("pwrBoard"), board(id.powerSoftwareVersion, id.powerHardwareVersion)}}},
        {QStringLiteral("ident"), id.serialNumber},
        {QStringLiteral("partNum"), id.partNumber},
        // The same rating on every variant, as the diagnostics readers expect it.
        {QStringLiteral("perfPower"), QStringLiteral("19.2")},
        {QStringLiteral("prodDate"), id.productionTimestamp.left(10)},
        {QStringLiteral("type"), id.deviceType},
        {QStringLiteral("vendorName"), setup ? QString::fromStdString(setup->getCpVendor()) : QString()}};
    // QJsonObject keeps its keys sorted.
    return QJsonDocument(QJsonObject{{QStringLiteral("dtcs"), dtcs},
                                     {QStringLiteral("header"), header},
                                     {QStringLiteral("identification"), identification}})
        .toJson(QJsonDocument::Compact);
}

void CLogsHandler::prepareUploadTls()
{
    m_uploadTls.secured = true;
    utils::CTLSConfigurationData configuration;
    configuration.init(station::path("/media/persistence/secrets/ocpp/ocpp_x509.encr"),
                       station::path("/media/persistence/secrets/ocpp/ocpp_privatekey.encr"), std::string());
    if (configuration.useEngine())
        m_uploadTls.engine = true;
    m_uploadTls.certificate = QString::fromStdString(configuration.getCertificate());
    // A token key's URI carries the PIN: it is handed on, never logged.
    m_uploadTls.privateKey = QString::fromStdString(configuration.getPrivateKey());
}

void CLogsHandler::uploadFile(const QString& filePath)
{
    m_filePath = filePath;
    if (filePath.isEmpty()) {
        if (m_attempt < m_order.retries) {
            qInfo("[CLogsHandler] file path is empty failed upload on %d try", m_attempt);
            ++m_attempt;
            if (m_order.retryInterval > 0) {
                m_retryTimer.start(m_order.retryInterval * m_retryUnitMs);
            } else {
                m_retryTimer.stop();
                m_uploadRunning = false;
            }
        } else {
            m_retryTimer.stop();
            m_uploadRunning = false;
        }
        enterState(UploadFailed);
        return;
    }
    m_fileName = QFileInfo(filePath).fileName();
    m_order.destination = logupload::UploadTarget(m_order.destination, m_fileName);
    dropUploadProcess();
    m_uploadProcess = std::make_unique<Upload>(m_order.destination, filePath, m_uploadTls, m_usePut);
    connect(m_uploadProcess.get(), &Upload::sigCurlRequestFinished, this, &CLogsHandler::onLogsUploadFinished,
            Qt::QueuedConnection);
    m_uploadProcess->StartUploading();
    enterState(Uploading);
}

void CLogsHandler::OnLogFileReady(QString filePath)
{
    if (!m_waitingForArchive) {
        qInfo("[CLogsHandler] System log archive arrived without a job waiting for it, nothing uploaded");
        return;
    }
    m_waitingForArchive = false;
    m_archiveTimeout.stop();
    uploadFile(filePath);
}

void CLogsHandler::onArchiveTimeout()
{
    if (!m_waitingForArchive)
        return;
    // Without a limit a lost archive would keep every later log request refused.
    m_waitingForArchive = false;
    failJob(qPrintable(QStringLiteral("[CLogsHandler] System log archive not ready after %1 ms, upload failed")
                           .arg(m_archiveTimeout.interval())));
    m_uploadState = Idle;
}

void CLogsHandler::onLogsUploadFinished(QString sFilename, libCommon::CRawCurlUploadProcess::ProcessResult result)
{
    if (!logupload::IsLoggedFailure(result)) {
        qInfo().noquote() << QStringLiteral("[CLogsHandler] Successfully finished upload of %1, status %2")
                                 .arg(sFilename)
                                 .arg(result.status);
        m_uploadRunning = false;
        enterState(Uploaded);
        QFile::remove(sFilename);
        m_uploadState = Idle;
    } else {
        qWarning().noquote() << QStringLiteral("[CLogsHandler] Failed upload of %1, error %2 on %3 try")
                                    .arg(sFilename, result.errorText)
                                    .arg(m_attempt);
        if (m_attempt < m_order.retries && m_order.retryInterval > 0) {
            ++m_attempt;
            m_retryTimer.start(m_order.retryInterval * m_retryUnitMs);
        } else {
            m_retryTimer.stop();
            m_uploadRunning = false;
        }
        // The local file stays for the next attempt (or for a look at it).
        enterState(UploadFailed);
        m_uploadState = Idle;
    }
    if (!m_uploadRunning)
        dropUploadProcess();
}

void CLogsHandler::retryLogsUpload()
{
    m_retryTimer.stop();
    qInfo().noquote() << "[CLogsHandler] " + QString::number(m_attempt) + " retry for Uploading.";
    // The same local file again; an archive is not made anew.
    uploadFile(m_filePath);
}

void CLogsHandler::enterState(UploadState state)
{
    m_uploadState = state;
    notifyCurrentStatus();
}

void CLogsHandler::notifyCurrentStatus()
{
    sendStatusNotification(m_order.kind == logrequests::GetLog ? 0 : 1);
}

void CLogsHandler::sendStatusNotification(int kind)
{
    LastNotification& last = kind == 0 ? m_lastLog : m_lastDiagnostics;
    if (kind == 0) {
        ocpp::LogStatusNotification_Req request;
        request.status = logStatusOf(m_uploadState);
        if (m_order.requestId)
            request.requestId = ocpp::type::OptionalInt::of(*m_order.requestId);
        last.status = request.status;
        last.messageId = m_csms.LogStatusNotification(request, kNotificationTimeoutSeconds);
    } else {
        last.status = diagnosticsStatusOf(m_uploadState);
        last.messageId = m_csms.DiagnosticsStatusNotification(last.status, kNotificationTimeoutSeconds);
    }
    last.sentAt = QDateTime::currentDateTimeUtc();
    if (!last.sinceFirst.isValid())
        last.sinceFirst.start();
}

void CLogsHandler::stopUploads()
{
    m_retryTimer.stop();
    m_archiveTimeout.stop();
    // The transfer thread is aborted and joined: left running it would meet libcurl's and
    // the TLS library's teardown at exit.
    dropUploadProcess();
}

void CLogsHandler::dropUploadProcess()
{
    if (!m_uploadProcess)
        return;
    disconnect(m_uploadProcess.get(), nullptr, this, nullptr);
    m_uploadProcess.reset();
}

void CLogsHandler::addSecurityEvent(int event, bool notify, const QString& bootId)
{
    if (securitylog::EventName(event).isEmpty()) {
        qWarning("[CLogsHandler] Unknown security event %d", event);
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (notify) {
        ocpp::SecurityEventNotification_Req request;
        request.type = securitylog::EventName(event);
        request.timestamp = ocpp::type::DateTime(now);
        m_csms.SecurityEventNotification(request, kNotificationTimeoutSeconds);
    }
    m_securityLog.append(securitylog::EventRecord(event, now, bootId));
    // Events the CSMS can provoke must not fill the persistency store: the newest are kept.
    if (m_securityLog.size() > securitylog::kMaxEvents) {
        if (!m_dropLogged) {
            qWarning("[CLogsHandler] Security log holds %d events, the oldest are dropped", securitylog::kMaxEvents);
            m_dropLogged = true;
        }
        while (m_securityLog.size() > securitylog::kMaxEvents)
            m_securityLog.removeFirst();
    }
    m_vault.storeValue(QLatin1String(kSecurityLogKey),
                       QString::fromUtf8(QJsonDocument(m_securityLog).toJson(QJsonDocument::Compact)), true, true,
                       PersClient::SurviveFlagUnchanged);
}

void CLogsHandler::loadSecurityLog()
{
    QString text;
    m_vault.read(QLatin1String(kSecurityLogKey), text, QString());
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    m_securityLog = document.isArray() ? document.array() : QJsonArray();
}
