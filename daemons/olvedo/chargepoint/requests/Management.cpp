// The CSMS's management calls: the configuration, the authorization cache and the local list,
// messages on request, and the firmware status reports that follow the system controller's
// update state. Every handler answers before it sends anything of its own.

#include "CChargePointImpl.h"

#include "auth/CAuthorizationCache.h"
#include "auth/CLocalAuthorizationList.h"
#include "config/IChargePointConfiguration.h"
#include "core/Firmware.h"
#include "logs/ILogsHandler.h"
#include "store/IDatabase.h"
#include "vaultclient/iVaultClient.h"

#include "auth/CPermiraSM.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/frame/ProxyGetter.h"
#include "clients/syscontrol/CUpdateControllerDBusInterface.h"

using namespace cp16;

namespace {

// Answer indexes of the tables the proxy writes.
enum TriggerAnswer : int { TriggerAccepted = 0, TriggerRejected = 1, TriggerNotImplemented = 2 };
enum LocalListAnswer : int { ListAccepted = 0, ListFailed = 1, ListVersionMismatch = 3 };
enum RequestedMessage : int {
    BootNotificationMessage = 0,
    DiagnosticsStatusNotificationMessage,
    FirmwareStatusNotificationMessage,
    HeartbeatMessage,
    MeterValuesMessage,
    StatusNotificationMessage,
};
enum UpdateType : int { Differential = 0, Full = 1 };
enum UnlockAnswer : int { UnlockFailed = 1, UnlockNotSupported = 2 };
constexpr int kConnectorLockFailure = 0;
constexpr qint32 kReasonUnlockCommand = 10;
enum LogAnswer : int { LogAccepted = 0, LogRejected = 1 };

bool uploadSchemeSupported(const QUrl& location)
{
    const QString scheme = location.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp")
        || scheme == QLatin1String("ftps");
}
constexpr int kReadingContextTrigger = 7;
constexpr int kDiagnosticsIdle = 0;
constexpr int kDiagnosticsStatusKind = 1;
constexpr int kDownloadSourceOcpp = 2;
// startDownload's reply while another update runs.
constexpr int kDownloadRefused = 1;

const char* const kUpdateProcessEndedKey = "UpdateProcessEnded";

int versionOrNone(const ocpp::type::OptionalInt& version)
{
    return version.set ? version.value : -1;
}

} // namespace

void CChargePointImpl::OnGetConfigurationReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                             const QStringList& keys)
{
    qInfo("[ChargePointImpl] Get Configuration");
    ocpp::GetConfiguration_Conf conf;
    m_configuration.GetConfiguration(keys, conf);
    proxy.GetConfiguration(dgram.messageId, conf);
}

void CChargePointImpl::OnChangeConfigurationReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                                const ocpp::ChangeConfiguration_Req& req)
{
    ocpp::type::ConfigurationStatus status = ocpp::type::ConfigurationStatus::Rejected;
    m_configuration.ChangeConfiguration(req, status);
    proxy.ChangeConfiguration(dgram.messageId, int(status));
    // Whatever the key: the meter clock picks the interval up again.
    emit sigClockAlignedIntervalChanged(uint(qMax(0, m_configuration.GetClockAlignedDataInterval())));
}

void CChargePointImpl::OnClearCacheReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram)
{
    qInfo("[ChargePointImpl] Clear authorization cache");
    m_cache->Clear();
    proxy.ClearCache(dgram.messageId, 0);
}

void CChargePointImpl::OnGetLocalListVersionReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram)
{
    const ocpp::type::OptionalInt version = m_localList->version;
    qInfo("[ChargePointImpl] Get Local List Version: %d", versionOrNone(version));
    proxy.GetLocalListVersion(dgram.messageId,
                              m_configuration.GetLocalAuthListEnabled() ? version : ocpp::type::OptionalInt::of(-1));
}

void CChargePointImpl::OnSendLocalListReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                          const ocpp::SendLocalList_Req& req)
{
    const int requested = versionOrNone(req.listVersion);
    qInfo("[ChargePointImpl] Update local authorization list %s to version %d",
          req.updateType == Full ? "Full" : "Differential", requested);
    int answer = ListFailed;
    if (req.updateType == Full) {
        answer = m_localList->Replace(req.localAuthorizationList, req.listVersion) ? ListAccepted : ListFailed;
    } else if (versionOrNone(m_localList->version) >= requested) {
        answer = ListVersionMismatch;
    } else {
        answer = m_localList->Merge(req.localAuthorizationList, req.listVersion) ? ListAccepted : ListFailed;
    }
    proxy.SendLocalList(dgram.messageId, answer);
}

void CChargePointImpl::OnTriggerMessageReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                           const ocpp::TriggerMessage_Req& req)
{
    IConnector& connector = *m_parts.connector;
    switch (req.requestedMessage) {
    case BootNotificationMessage:
        qInfo("[ChargePointImpl] Trigger BootNotification");
        proxy.TriggerMessage(dgram.messageId, TriggerAccepted);
        SendBootNotification();
        if (!m_bootClock.running())
            start(m_bootClock);
        return;
    case DiagnosticsStatusNotificationMessage:
        qInfo("[ChargePointImpl] Trigger DiagnosticsStatusNotification");
        proxy.TriggerMessage(dgram.messageId, TriggerAccepted);
        if (m_parts.logs)
            m_parts.logs->sendStatusNotification(kDiagnosticsStatusKind);
        else // without a logs handler no upload ever runs
            m_proxy->DiagnosticsStatusNotification(kDiagnosticsIdle, kRequestTimeoutSeconds);
        return;
    case FirmwareStatusNotificationMessage:
        qInfo("[ChargePointImpl] Trigger FirmwareStatusNotification");
        proxy.TriggerMessage(dgram.messageId, TriggerAccepted);
        sendFirmwareStatusNotification(unsigned(m_store.GetUpdateState()));
        return;
    case HeartbeatMessage:
        qInfo("[ChargePointImpl] Trigger Heartbeat");
        proxy.TriggerMessage(dgram.messageId, TriggerAccepted);
        m_heartbeatReqId = m_proxy->Heartbeat(kRequestTimeoutSeconds);
        m_lastHeartbeat = utcNow();
        if (!m_heartbeatClock.running())
            start(m_heartbeatClock);
        return;
    case MeterValuesMessage: {
        if (req.connectorId.set && req.connectorId.value != 1) {
            qInfo("[ChargePointImpl] MeterValues trigger rejected. Wrong connector %d", req.connectorId.value);
            proxy.TriggerMessage(dgram.messageId, TriggerRejected);
            return;
        }
        QString reason = QStringLiteral("Trigger");
        ocpp::MeterValues_Req request;
        if (!connector.PrepareSampledMeterValues(kReadingContextTrigger, request, &reason)) {
            qInfo("[ChargePointImpl] MeterValues trigger rejected.%s", qPrintable(reason));
            proxy.TriggerMessage(dgram.messageId, TriggerRejected);
            return;
        }
        proxy.TriggerMessage(dgram.messageId, TriggerAccepted);
        connector.SendMeterValuesRequest(request);
        return;
    }
    case StatusNotificationMessage: {
        qInfo("[ChargePointImpl] Trigger StatusNotification");
        const int id = connector.GetConnectorId();
        if (req.connectorId.set && req.connectorId.value > id) {
            proxy.TriggerMessage(dgram.messageId, TriggerRejected);
            return;
        }
        proxy.TriggerMessage(dgram.messageId, TriggerAccepted);
        const ocpp::type::DateTime now(utcNow());
        m_evseRecord.req.timestamp = now;
        m_connectorRecord.req.timestamp = now;
        if (!req.connectorId.set || req.connectorId.value == 0)
            Send(m_evseRecord);
        if (!req.connectorId.set || req.connectorId.value == id)
            Send(m_connectorRecord);
        return;
    }
    default:
        proxy.TriggerMessage(dgram.messageId, TriggerNotImplemented);
        return;
    }
}

void CChargePointImpl::OnUnlockConnectorReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                            const ocpp::UnlockConnector_Req& req)
{
    if (!m_pICanIf) {
        proxy.UnlockConnector(dgram.messageId, UnlockNotSupported);
        return;
    }
    // Bounded by the proxy's time-out; an unreadable value counts as no lock.
    const QVariant lockConfig =
        quorra::proxyConverted(quorra::proxyRawProperty(*m_pICanIf, "propIcanSocketLockConfig"), QMetaType::UInt);
    IConnector& connector = *m_parts.connector;
    if (!lockConfig.isValid() || lockConfig.toUInt() == 0
        || (req.connectorId.set ? req.connectorId.value : 0) != connector.GetConnectorId()) {
        proxy.UnlockConnector(dgram.messageId, UnlockNotSupported);
        return;
    }
    if (connector.Transaction().GetState() != TransactionIdle) {
        connector.StopTransaction(kReasonUnlockCommand, ocpp::type::IdTokenType{QString(), -1});
        m_authorization->Deauthorize(ocpp::type::Reason{kReasonUnlockCommand});
    }
    const bool lockFailure = std::any_of(m_fatal.cbegin(), m_fatal.cend(),
                                         [](const ActiveError& error) { return error.errorCode == kConnectorLockFailure; });
    if (lockFailure || !m_pICanIf) {
        proxy.UnlockConnector(dgram.messageId, UnlockFailed);
        return;
    }
    // The co-processor's argument says lock: false asks the power board to unlock.
    QDBusPendingReply<bool> reply = m_pICanIf->methLockUnlockConnector(false);
    reply.waitForFinished();
    if (!reply.isValid() || !reply.value()) {
        proxy.UnlockConnector(dgram.messageId, UnlockFailed);
        return;
    }
    // Answered when the power board reports the socket outlet's state.
    setUnlockPending(dgram.messageId);
    qInfo("[CChargePointImpl] waiting for PowerBoard Response");
}

void CChargePointImpl::onResponseTimedOut(qulonglong, QString sAction)
{
    // The proxy has answered the CSMS itself; a late result of the power board answers nothing.
    if (sAction == QLatin1String("UnlockConnector"))
        m_unlockPending = false;
}

void CChargePointImpl::OnUpdateFirmwareReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                           const ocpp::UpdateFirmware_Req& req)
{
    proxy.UpdateFirmware(dgram.messageId);
    m_firmwareWatch = true;
    const uint retries = req.retries.set ? uint(qMax(0, req.retries.value)) : 0;
    const uint interval = req.retryInterval.set ? uint(qMax(0, req.retryInterval.value)) : 5;
    const QString retrieveDate = req.retrieveDate.toString();
    // FTP locations often carry user:password; the log gets the location without them.
    qInfo("[CChargePointImpl] New Firmware Update Request. Download from: %s at time: %s retries =%u retryInterval =%u",
          qPrintable(req.location.toString(QUrl::RemoveUserInfo)), qPrintable(retrieveDate), retries, interval);
    if (!m_pUpdateCtrlIf) {
        qWarning("[CChargePointImpl] No update service to download the firmware");
        sendFirmwareStatusNotification(UpdateDownloadingFailed);
        return;
    }
    // Bounded by the proxy's time-out; a failed call leaves the outcome to the update state.
    QDBusPendingReply<int> reply =
        m_pUpdateCtrlIf->startDownload(req.location.toString(), retrieveDate, QString(), retries, interval);
    reply.waitForFinished();
    if (reply.isValid() && reply.value() == kDownloadRefused) {
        sendFirmwareStatusNotification(UpdateDownloadingFailed);
        qInfo("Couldn't start Download As there's %s",
              "The Download request has been rejected due to an ongoing update is happening");
    }
}

void CChargePointImpl::sendFirmwareStatusNotification(unsigned int updateState)
{
    const auto sideEffects = [&] {
        if (updateState == UpdateFailed || updateState == UpdateDownloadingFailed)
            m_firmwareWatch = false;
        else if (updateState == UpdateDownloading)
            m_vault.storeValue(QString::fromLatin1(kUpdateProcessEndedKey), 0, true, true,
                               PersClient::MetadataSurviveFlagType(0));
        else if (updateState == UpdateSuccessful) {
            qInfo("[ChargePointImpl] Firmware Update Successful");
            if (m_parts.securityLog)
                m_parts.securityLog->addSecurityEvent(FirmwareUpdated, true, m_bootId);
        }
    };
    if (m_state == Offline) {
        // Reported after the next accepted BootNotification.
        m_firmwareFollowUp = true;
        sideEffects();
        return;
    }
    const int status = FirmwareStatusFor(updateState);
    if (status < 0)
        return;
    sideEffects();
    m_proxy->FirmwareStatusNotification(status, kRequestTimeoutSeconds);
    m_firmwareFollowUp = false;
}

void CChargePointImpl::OnFirmwareStatusNotificationConf(ocpp16::ICentralSystemProxy&, const quint64&,
                                                        const ocpp16::COcppDatagram&)
{
    const int state = m_store.GetUpdateState();
    if (state == UpdateSuccessful || state == UpdateFailed)
        m_vault.storeValue(QString::fromLatin1(kUpdateProcessEndedKey), 1, true, true,
                           PersClient::MetadataSurviveFlagType(0));
}

void CChargePointImpl::ReportFirmwareAfterBoot()
{
    const unsigned int state = unsigned(m_store.GetUpdateState());
    if (state == UpdateSuccessful || state == UpdateFailed) {
        // An update the CSMS ordered whose last report was not confirmed before the restart.
        int ended = 1;
        m_vault.read(QString::fromLatin1(kUpdateProcessEndedKey), ended, 1);
        if (m_store.GetLastUpdate().UpdateSource == kDownloadSourceOcpp && ended == 0) {
            qInfo("Update from OCPP Finished Successfully - Update Backend");
            sendFirmwareStatusNotification(state);
        }
    } else if (m_firmwareFollowUp) {
        sendFirmwareStatusNotification(state);
    }
}

void CChargePointImpl::OnGetDiagnosticsReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                           const ocpp::GetDiagnostics_Req& req)
{
    // A refusal carries no file name.
    ILogsHandler* logs = m_parts.logs;
    if (m_state != NormalOp) {
        qInfo("[ChargePointImpl] Get Diagnostics is rejected in state :%s", StateName(m_state));
    } else if (!logs) {
        qWarning("[ChargePointImpl] Get Diagnostics is rejected: no logs handler");
    } else if (logs->isUploadRunning()) {
        qInfo("[ChargePointImpl] Get Diagnostics while another upload is running. filename:%s",
              qPrintable(logs->getFileName()));
    } else if (!uploadSchemeSupported(req.location)) {
        qWarning("[ChargePointImpl]: Requested scheme is not supported");
    } else if (!logs->startLogRequest(logrequests::Request(req))) {
        qInfo("[ChargePointImpl] Get Diagnostics is rejected as it can't be processed now, Try again later");
    } else {
        proxy.GetDiagnostics(dgram.messageId, logs->getFileName());
        logs->processLogRequest();
        return;
    }
    proxy.GetDiagnostics(dgram.messageId, QString());
}

void CChargePointImpl::OnGetLogReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                   const ocpp::GetLog_Req& req)
{
    ILogsHandler* logs = m_parts.logs;
    ocpp::GetLog_Conf conf;
    conf.status = LogRejected;
    conf.filename = logs ? logs->getFileName() : QString();
    // User input: a local path reads as a file address, a bare host as http (ftp for "ftp.").
    const QUrl location = QUrl::fromUserInput(req.log.remoteLocation);
    if (m_state != NormalOp) {
        qInfo("[ChargePointImpl] Get Logs is rejected in state :%s", StateName(m_state));
    } else if (!logs) {
        qWarning("[ChargePointImpl] Get Logs is rejected: no logs handler");
    } else if (logs->isUploadRunning()) {
        // The running upload goes on; it is never cancelled for a new one.
        qInfo("[ChargePointImpl] Get Logs while another upload is running. filename:%s", qPrintable(conf.filename));
    } else if (!uploadSchemeSupported(location)) {
        qWarning("[ChargePointImpl]: Requested scheme is not supported");
    } else if (!logs->startLogRequest(logrequests::Request(req))) {
        qInfo("[ChargePointImpl] GetLog is rejected as it can't be processed now, Try again later");
    } else {
        conf.status = LogAccepted;
        conf.filename = logs->getFileName();
        proxy.GetLog(dgram.messageId, conf);
        logs->processLogRequest();
        return;
    }
    proxy.GetLog(dgram.messageId, conf);
}
