/*
 * Sets out both directions of the CSMS traffic, which are matched by different keys. A request of
 * the station takes a timeout and returns a number, which comes back as reqId in the stub's
 * handlers. A reply to the CSMS takes the message id string of the CALL and returns nothing, so
 * the handler must still have the datagram or its id when it replies.
 */
#pragma once
// What the charge point and the dispatcher use of the CSMS proxy: the station's requests (each
// returns the id its answer will carry), the answers to CSMS calls and the CALLERROR.

#include "config/ConfigurationTypes.h"
#include "csms/IGatewayLink.h"
#include "link/OcppDatagram.h"
#include "messages/Payloads.h"

namespace ocpp16 {

class ICentralSystemProxy
{
public:
    virtual ~ICentralSystemProxy() = default;
    // Keep the returned number if the answer matters: OnAuthorizeConf and OnCallError name the
    // request by it.
    virtual quint64 Authorize(const ocpp::Authorize_Req& req, int timeoutSeconds) = 0;
    virtual quint64 BootNotification(const ocpp::BootNotification_Req& req, int timeoutSeconds) = 0;
    virtual quint64 DataTransfer(const ocpp::DataTransfer_Req& req, int timeoutSeconds) = 0;
    virtual quint64 DiagnosticsStatusNotification(int status, int timeoutSeconds) = 0;
    virtual quint64 FirmwareStatusNotification(int status, int timeoutSeconds) = 0;
    virtual quint64 Heartbeat(int timeoutSeconds) = 0;
    // The transaction id may be a local one, such as -1, while the CSMS has not yet given its own.
    virtual quint64 MeterValues(const ocpp::MeterValues_Req& req, int timeoutSeconds) = 0;
    virtual quint64 StartTransaction(const ocpp::StartTransaction_Req& req, int timeoutSeconds) = 0;
    virtual quint64 StopTransaction(const ocpp::StopTransaction_Req& req, int timeoutSeconds) = 0;
    virtual quint64 StatusNotification(const ocpp::StatusNotification_Req& req, int timeoutSeconds) = 0;
    virtual quint64 SignCertificate(const QString& csr, int timeoutSeconds) = 0;
    virtual quint64 SecurityEventNotification(const ocpp::SecurityEventNotification_Req& req, int timeoutSeconds) = 0;
    virtual quint64 LogStatusNotification(const ocpp::LogStatusNotification_Req& req, int timeoutSeconds) = 0;
    virtual void Reset(const QString& messageId, int status) = 0;
    virtual void GetConfiguration(const QString& messageId, const ocpp::GetConfiguration_Conf& conf) = 0;
    virtual void GetDiagnostics(const QString& messageId, const QString& fileName) = 0;
    virtual void TriggerMessage(const QString& messageId, int status) = 0;
    virtual void ClearCache(const QString& messageId, int status) = 0;
    virtual void ChangeAvailability(const QString& messageId, int status) = 0;
    virtual void ChangeConfiguration(const QString& messageId, int status) = 0;
    virtual void SendLocalList(const QString& messageId, int status) = 0;
    virtual void GetLocalListVersion(const QString& messageId, const ocpp::type::OptionalInt& listVersion) = 0;
    virtual void CancelReservation(const QString& messageId, int status) = 0;
    virtual void ClearChargingProfile(const QString& messageId, int status) = 0;
    // Start and stop share this method; isStart must fit the CALL being answered.
    virtual void RemoteStartStopTransaction(const QString& messageId, int status, bool isStart) = 0;
    virtual void GetCompositeSchedule(const QString& messageId, const ocpp::GetCompositeSchedule_Conf& conf) = 0;
    virtual void ReserveNow(const QString& messageId, int status) = 0;
    virtual void SetChargingProfile(const QString& messageId, int status) = 0;
    virtual void UnlockConnector(const QString& messageId, int status) = 0;
    virtual void UpdateFirmware(const QString& messageId) = 0;
    // Replies to a DataTransfer of the CSMS; the overload above sends one. Only the arguments tell
    // them apart.
    virtual void DataTransfer(const QString& messageId, const ocpp::DataTransfer_Conf& conf) = 0;
    virtual void ExtendedTriggerMessage(const QString& messageId, int status) = 0;
    virtual void CertificateSigned(const QString& messageId, int status) = 0;
    virtual void InstallCertificate(const QString& messageId, int status) = 0;
    virtual void GetLog(const QString& messageId, const ocpp::GetLog_Conf& conf) = 0;
    virtual void SendConfirmation(const QString& messageId, const QString& action, const QJsonObject& payload, bool queueFlag) = 0;
    // Takes the place of the normal answer. A CALL gets one reply, so a handler that calls this
    // must not also send a confirmation.
    virtual void CallError(const QString& messageId, ErrorCode code, const QString& description, bool queueFlag) = 0;
    // Asks by the number a request method returned, while RemoveIncomingRequest goes by the
    // message id string of a CALL.
    virtual bool IsRequestPending(quint64 reqId) = 0;
    virtual bool RemoveIncomingRequest(const QString& messageId) = 0;
    // The reference is not const although the method is, and the caller does not own the link.
    virtual IGatewayLink& GetGateway() const = 0;
};

} // namespace ocpp16
