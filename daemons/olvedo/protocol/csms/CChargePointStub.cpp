#include "csms/CChargePointStub.h"

#include <QtDebug>

namespace ocpp16 {

namespace {

const char kSignature[] = "virtual void ocpp::CChargePointStub::ChargePointStub_ProcessDatagram(const quint64&, const "
                          "ocpp::COcppDatagram&, const QString&, ocpp::ICentralSystemProxy&)";
const QString kUnreadable = QStringLiteral("Failed to deserialize payload");

void answerError(ICentralSystemProxy& proxy, const COcppDatagram& dgram, ErrorCode code, const QString& description)
{
    proxy.CallError(dgram.messageId, code, description, false);
}

} // namespace

CChargePointStub::~CChargePointStub() = default;

void CChargePointStub::notSupported(ICentralSystemProxy& proxy, const COcppDatagram& dgram)
{
    answerError(proxy, dgram, ErrorCode::NotSupported, QString());
}

void CChargePointStub::ChargePointStub_ProcessDatagram(const quint64& reqId, const COcppDatagram& dgram,
                                                       const QString& action, ICentralSystemProxy& proxy)
{
    qInfo() << "[ChargePointStub] Received" << action << "from CSMS";
    qInfo() << "dgram.GetMessageType() = " << int(dgram.GetMessageType());

    if (dgram.messageType == MessageType::CallError) {
        OnCallError(proxy, reqId, action, dgram, dgram.errorCode, dgram.errorDescription, dgram.payload);
        return;
    }
    const CallAction callAction = CallActionFromString(action);
    if (callAction == CallAction::Unknown) {
        if (dgram.messageType == MessageType::Call)
            answerError(proxy, dgram, ErrorCode::NotImplemented, QStringLiteral("Unknown action"));
        else
            proxy.CallError(dgram.messageId, ErrorCode::NotImplemented, QStringLiteral("Unknown action"), false);
        return;
    }
    const QJsonObject& payload = dgram.payload;
    const QString name = QString::fromLatin1(CallActionToString(callAction));

    if (dgram.messageType == MessageType::Call) {
        // Each entry reads its record and calls its handler; the code says how the reading went.
        ErrorCode code = ErrorCode::None;
        const auto read = [&](auto record, auto handle) {
            code = std::decay_t<decltype(record)>::Deserialize(payload, record);
            if (code == ErrorCode::None)
                handle(record);
        };
        switch (callAction) {
        case CallAction::CancelReservation:
            read(ocpp::CancelReservation_Req(), [&](const auto& r) { OnCancelReservationReq(proxy, dgram, r); });
            break;
        case CallAction::ChangeAvailability:
            read(ocpp::ChangeAvailability_Req(), [&](const auto& r) { OnChangeAvailabilityReq(proxy, dgram, r); });
            break;
        case CallAction::ChangeConfiguration:
            read(ocpp::ChangeConfiguration_Req(), [&](const auto& r) { OnChangeConfigurationReq(proxy, dgram, r); });
            break;
        case CallAction::CertificateSigned:
            read(ocpp::CertificateSigned_Req(), [&](const auto& r) { OnCertificateSignedReq(proxy, dgram, r.certificateChain); });
            break;
        case CallAction::ClearCache: OnClearCacheReq(proxy, dgram); break;
        case CallAction::ClearChargingProfile:
            read(ocpp::ClearChargingProfile_Req(), [&](const auto& r) { OnClearChargingProfileReq(proxy, dgram, r); });
            break;
        case CallAction::DataTransfer:
            read(ocpp::DataTransfer_Req(), [&](const auto& r) { OnDataTransferReq(proxy, dgram, r); });
            break;
        case CallAction::ExtendedTriggerMessage:
            read(ocpp::ExtendedTriggerMessage_Req(), [&](const auto& r) { OnExtendedTriggerMessageReq(proxy, dgram, r); });
            break;
        case CallAction::GetCompositeSchedule:
            read(ocpp::GetCompositeSchedule_Req(), [&](const auto& r) { OnGetCompositeScheduleReq(proxy, dgram, r); });
            break;
        case CallAction::GetConfiguration:
            read(ocpp::GetConfiguration_Req(), [&](const auto& r) { OnGetConfigurationReq(proxy, dgram, r.key); });
            break;
        case CallAction::GetDiagnostics:
            read(ocpp::GetDiagnostics_Req(), [&](const auto& r) { OnGetDiagnosticsReq(proxy, dgram, r); });
            break;
        case CallAction::GetLocalListVersion: OnGetLocalListVersionReq(proxy, dgram); break;
        case CallAction::InstallCertificate:
            read(ocpp::InstallCertificate_Req(), [&](const auto& r) { OnInstallCertificateReq(proxy, dgram, r); });
            break;
        case CallAction::RemoteStartTransaction:
            read(ocpp::RemoteStartTransaction_Req(), [&](const auto& r) { OnRemoteStartTransactionReq(proxy, dgram, r); });
            break;
        case CallAction::RemoteStopTransaction:
            read(ocpp::RemoteStopTransaction_Req(), [&](const auto& r) { OnRemoteStopTransactionReq(proxy, dgram, r); });
            break;
        case CallAction::ReserveNow:
            read(ocpp::ReserveNow_Req(), [&](const auto& r) { OnReserveNowReq(proxy, dgram, r); });
            break;
        case CallAction::Reset: read(ocpp::Reset_Req(), [&](const auto& r) { OnResetReq(proxy, dgram, r); }); break;
        case CallAction::SendLocalList:
            read(ocpp::SendLocalList_Req(), [&](const auto& r) { OnSendLocalListReq(proxy, dgram, r); });
            break;
        case CallAction::SetChargingProfile:
            read(ocpp::SetChargingProfile_Req(), [&](const auto& r) { OnSetChargingProfileReq(proxy, dgram, r); });
            break;
        case CallAction::TriggerMessage:
            read(ocpp::TriggerMessage_Req(), [&](const auto& r) { OnTriggerMessageReq(proxy, dgram, r); });
            break;
        case CallAction::UnlockConnector:
            read(ocpp::UnlockConnector_Req(), [&](const auto& r) { OnUnlockConnectorReq(proxy, dgram, r); });
            break;
        case CallAction::UpdateFirmware:
            read(ocpp::UpdateFirmware_Req(), [&](const auto& r) { OnUpdateFirmwareReq(proxy, dgram, r); });
            break;
        case CallAction::GetLog: read(ocpp::GetLog_Req(), [&](const auto& r) { OnGetLogReq(proxy, dgram, r); }); break;
        default:
            answerError(proxy, dgram, ErrorCode::NotSupported,
                        QStringLiteral("A CSMS is not supposed to send %1.req. This request may only by initiated by a "
                                       "ChargePoint.")
                            .arg(name));
            return;
        }
        if (code != ErrorCode::None) {
            qWarning() << "[ChargePointStub] Got CSMS request" << action << " with invalid payload, error "
                       << ocpp16::ErrorCodeToString(code);
            answerError(proxy, dgram, code, kUnreadable);
        }
        return;
    }

    if (dgram.messageType != MessageType::CallResult)
        return;
    ErrorCode code = ErrorCode::None;
    const auto read = [&](auto record, auto handle) {
        code = std::decay_t<decltype(record)>::Deserialize(payload, record);
        if (code == ErrorCode::None)
            handle(record);
    };
    switch (callAction) {
    case CallAction::Authorize:
        read(ocpp::Authorize_Conf(), [&](const auto& r) { OnAuthorizeConf(proxy, reqId, dgram, r.idTagInfo); });
        break;
    case CallAction::BootNotification:
        read(ocpp::BootNotification_Conf(), [&](const auto& r) {
            // The gateway releases its held transaction frames before the handler runs.
            if (r.status == 0)
                proxy.GetGateway().SetBootAccepted();
            OnBootNotificationConf(proxy, reqId, dgram, r);
        });
        break;
    case CallAction::DataTransfer:
        read(ocpp::DataTransfer_Conf(), [&](const auto& r) { OnDataTransferConf(proxy, reqId, dgram, r); });
        break;
    case CallAction::DiagnosticsStatusNotification: OnDiagnosticsStatusNotificationConf(proxy, reqId, dgram); break;
    case CallAction::FirmwareStatusNotification: OnFirmwareStatusNotificationConf(proxy, reqId, dgram); break;
    case CallAction::Heartbeat:
        read(ocpp::Heartbeat_Conf(), [&](const auto& r) { OnHeartbeatConf(proxy, reqId, dgram, r.currentTime); });
        break;
    case CallAction::InstallCertificate:
        qInfo().noquote() << kSignature << "CallAction::InstallCertificate";
        read(ocpp::InstallCertificate_Conf(), [&](const auto& r) { OnInstallCertificateConf(proxy, reqId, dgram, r); });
        break;
    case CallAction::MeterValues: OnMeterValuesConf(proxy, reqId, dgram); break;
    case CallAction::SignCertificate:
        read(ocpp::SignCertificate_Conf(), [&](const auto& r) { OnSignCertificateConf(proxy, reqId, dgram, r.status); });
        break;
    case CallAction::StartTransaction:
        read(ocpp::StartTransaction_Conf(), [&](const auto& r) { OnStartTransactionConf(proxy, reqId, dgram, r); });
        break;
    case CallAction::StatusNotification: OnStatusNotificationConf(proxy, reqId, dgram); break;
    case CallAction::StopTransaction:
        read(ocpp::StopTransaction_Conf(), [&](const auto& r) { OnStopTransactionConf(proxy, reqId, dgram, r.idTagInfo); });
        break;
    case CallAction::LogStatusNotification: OnLogStatusNotificationConf(proxy, reqId, dgram); break;
    case CallAction::CertificateSigned:
    case CallAction::SecurityEventNotification: return;
    default:
        proxy.CallError(dgram.messageId, ErrorCode::NotSupported,
                        QStringLiteral("A CSMS is not supposed to send %1.conf. This response cannot be handled by a "
                                       "ChargePoint.")
                            .arg(name),
                        false);
        return;
    }
    if (code != ErrorCode::None) {
        qCritical() << "[ChargePointStub] Received" << action << ".CONF with invalid payload, error "
                    << ocpp16::ErrorCodeToString(code);
        // The proxy has forgotten the request already: the charge point handles it as failed
        // instead of waiting for an answer that will not come. The CSMS is sent nothing.
        OnCallError(proxy, reqId, action, dgram, QString::fromLatin1(ocpp16::ErrorCodeToString(code)), kUnreadable, QJsonObject());
    }
}

void CChargePointStub::OnResetReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::Reset_Req&) { notSupported(p, d); }
void CChargePointStub::OnGetConfigurationReq(ICentralSystemProxy& p, const COcppDatagram& d, const QStringList&) { notSupported(p, d); }
void CChargePointStub::OnGetDiagnosticsReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::GetDiagnostics_Req&) { notSupported(p, d); }
void CChargePointStub::OnGetLocalListVersionReq(ICentralSystemProxy& p, const COcppDatagram& d) { notSupported(p, d); }
void CChargePointStub::OnClearCacheReq(ICentralSystemProxy& p, const COcppDatagram& d) { notSupported(p, d); }
void CChargePointStub::OnTriggerMessageReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::TriggerMessage_Req&) { notSupported(p, d); }
void CChargePointStub::OnChangeAvailabilityReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::ChangeAvailability_Req&) { notSupported(p, d); }
void CChargePointStub::OnChangeConfigurationReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::ChangeConfiguration_Req&) { notSupported(p, d); }
void CChargePointStub::OnSendLocalListReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::SendLocalList_Req&) { notSupported(p, d); }
void CChargePointStub::OnCancelReservationReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::CancelReservation_Req&) { notSupported(p, d); }
void CChargePointStub::OnClearChargingProfileReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::ClearChargingProfile_Req&) { notSupported(p, d); }
void CChargePointStub::OnGetCompositeScheduleReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::GetCompositeSchedule_Req&) { notSupported(p, d); }
void CChargePointStub::OnRemoteStartTransactionReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::RemoteStartTransaction_Req&) { notSupported(p, d); }
void CChargePointStub::OnRemoteStopTransactionReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::RemoteStopTransaction_Req&) { notSupported(p, d); }
void CChargePointStub::OnReserveNowReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::ReserveNow_Req&) { notSupported(p, d); }
void CChargePointStub::OnSetChargingProfileReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::SetChargingProfile_Req&) { notSupported(p, d); }
void CChargePointStub::OnUnlockConnectorReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::UnlockConnector_Req&) { notSupported(p, d); }
void CChargePointStub::OnUpdateFirmwareReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::UpdateFirmware_Req&) { notSupported(p, d); }
void CChargePointStub::OnDataTransferReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::DataTransfer_Req&) { notSupported(p, d); }
void CChargePointStub::OnExtendedTriggerMessageReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::ExtendedTriggerMessage_Req&) { notSupported(p, d); }
void CChargePointStub::OnCertificateSignedReq(ICentralSystemProxy& p, const COcppDatagram& d, const QString&) { notSupported(p, d); }
void CChargePointStub::OnInstallCertificateReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::InstallCertificate_Req&) { notSupported(p, d); }
void CChargePointStub::OnGetLogReq(ICentralSystemProxy& p, const COcppDatagram& d, const ocpp::GetLog_Req&) { notSupported(p, d); }

} // namespace ocpp16
