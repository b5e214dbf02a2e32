/*
 * Declares an abstract dispatcher whose one entry point is given a datagram, the request id and
 * action it belongs to, and the proxy to answer through. Its handlers fall into two groups: those
 * for answers do nothing by default, since an answer needs no reply, while those for CSMS requests
 * reply by default, so that a CALL is not left open. The class keeps no data; whatever a handler
 * needs to answer or to match a request comes in as arguments.
 */
#pragma once
// The charge point's side of what the CSMS sends: one received datagram read into the record
// of its action and handed to that action's handler. What no handler may see (unknown actions,
// requests only a charge point may send, payloads that fail their readers) is answered here
// with exactly one CALLERROR.

#include "csms/ICentralSystemProxy.h"
#include "messages/Received.h"

namespace ocpp16 {

// A concrete class must supply OnCallError and otherwise overrides just the handlers it acts on.
// Overriding a request handler also takes over the duty to answer it.
class CChargePointStub
{
public:
    // Pure to keep the class abstract, but a definition outside the class is still required: each
    // derived destructor calls this one, and without it the program does not link.
    virtual ~CChargePointStub() = 0;

    // For a CALL the request id is 0 and the action the CALL's; for an answer the request id
    // and action the proxy kept for the request it answers.
    virtual void ChargePointStub_ProcessDatagram(const quint64& reqId, const COcppDatagram& dgram, const QString& action,
                                                 ICentralSystemProxy& proxy);

    // Has no default, so a derived class has to decide what a failed request means. reqId is the
    // number the sending proxy method returned. The error code comes as text here, whereas
    // ICentralSystemProxy::CallError takes an ErrorCode.
    virtual void OnCallError(ICentralSystemProxy& proxy, const quint64& reqId, const QString& action,
                             const COcppDatagram& dgram, const QString& errorCode, const QString& errorDescription,
                             const QJsonObject& errorDetails) = 0;
    virtual void OnAuthorizeConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&, const ocpp::type::IdTagInfo&) {}
    virtual void OnBootNotificationConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&, const ocpp::BootNotification_Conf&) {}
    // No record is passed because this answer has an empty payload in OCPP 1.6; its arrival is the
    // whole message.
    virtual void OnDiagnosticsStatusNotificationConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&) {}
    virtual void OnFirmwareStatusNotificationConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&) {}
    virtual void OnDataTransferConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&, const ocpp::DataTransfer_Conf&) {}
    virtual void OnHeartbeatConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&, const ocpp::type::DateTime&) {}
    virtual void OnMeterValuesConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&) {}
    virtual void OnStartTransactionConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&, const ocpp::StartTransaction_Conf&) {}
    virtual void OnStopTransactionConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&, const ocpp::type::IdTagInfo&) {}
    virtual void OnStatusNotificationConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&) {}
    virtual void OnSignCertificateConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&, int) {}
    virtual void OnInstallCertificateConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&, const ocpp::InstallCertificate_Conf&) {}
    virtual void OnLogStatusNotificationConf(ICentralSystemProxy&, const quint64&, const COcppDatagram&) {}

    // Requests of the CSMS; unless overridden answered NotSupported.
    virtual void OnResetReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::Reset_Req&);
    // The list holds the requested keys. In OCPP an empty list asks for the whole configuration,
    // so an override must not read it as nothing to report.
    virtual void OnGetConfigurationReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const QStringList&);
    virtual void OnGetDiagnosticsReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::GetDiagnostics_Req&);
    virtual void OnGetLocalListVersionReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram);
    virtual void OnClearCacheReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram);
    // OCPP wants the answer sent before the message it triggers, so an override should call
    // proxy.TriggerMessage first.
    virtual void OnTriggerMessageReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::TriggerMessage_Req&);
    // In OCPP connector 0 stands for the charge point as a whole, so an override must not reject
    // it as out of range.
    virtual void OnChangeAvailabilityReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::ChangeAvailability_Req&);
    virtual void OnChangeConfigurationReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::ChangeConfiguration_Req&);
    virtual void OnSendLocalListReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::SendLocalList_Req&);
    virtual void OnCancelReservationReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::CancelReservation_Req&);
    virtual void OnClearChargingProfileReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::ClearChargingProfile_Req&);
    virtual void OnGetCompositeScheduleReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::GetCompositeSchedule_Req&);
    // Answered through RemoteStartStopTransaction with isStart true; the stop request below uses
    // the same method with false.
    virtual void OnRemoteStartTransactionReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::RemoteStartTransaction_Req&);
    virtual void OnRemoteStopTransactionReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::RemoteStopTransaction_Req&);
    virtual void OnReserveNowReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::ReserveNow_Req&);
    virtual void OnSetChargingProfileReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::SetChargingProfile_Req&);
    virtual void OnUnlockConnectorReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::UnlockConnector_Req&);
    virtual void OnUpdateFirmwareReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::UpdateFirmware_Req&);
    // Requests of the ISO 15118 extensions also travel as DataTransfer, so an override has to look
    // into the request before it picks an answer.
    virtual void OnDataTransferReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::DataTransfer_Req&);
    virtual void OnExtendedTriggerMessageReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::ExtendedTriggerMessage_Req&);
    virtual void OnCertificateSignedReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const QString& certificateChain);
    virtual void OnInstallCertificateReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::InstallCertificate_Req&);
    virtual void OnGetLogReq(ICentralSystemProxy& proxy, const COcppDatagram& dgram, const ocpp::GetLog_Req&);

private:
    // Private, so an override that wants to refuse a request after all calls the base version of
    // its handler instead.
    void notSupported(ICentralSystemProxy& proxy, const COcppDatagram& dgram);
};

} // namespace ocpp16
