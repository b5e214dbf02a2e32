#pragma once
// The charge point of the OCPP 2.0.1 daemon: holds the device model, the CSMS proxy, the
// connector and the authorization machine, registers with the CSMS and keeps the backend
// connection. Lives in the main thread; everything reaches it through queued signals.

#include "core/CAuthorizationCache.h"
#include "core/CChargingConnector.h"
#include "core/CLocalAuthorizationList.h"
#include "core/CPermiraSM.h"
#include "core/DatabaseId.h"
#include "core/ChargingProfileSourceOcpp2.h"
#include "core/ISequenceNumberSource.h"
#include "core/Registration.h"

#include "csms/CCentralSystemProxy.h"
#include "csms/CChargePointStub.h"
#include "devicemodel/DeviceModel.h"
#include "logs/CGetLogRequests.h"
#include "readers/GetProfileHandler.h"
#include "logs/CLogsHandler.h"
#include "logs/ILogCollectionHost.h"
#include "ocpp/CEnergyMeterFacade.h"
#include "ocpp/StartupHold.h"
#include "sendal/WSGateway.h"

#include "libCommon/CTimeProvider.h"

#include <QDBusConnection>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <optional>

class CDatabase;
class COcpp2Persistency;
class CProductSetup;
class IErrorHandler;
class CLEDControllerDBusInterface;
class CPowerControllerDBusInterface;
class CTimeSyncDBusInterface;
class CUpdateControllerDBusInterface;
class SccDbusInterface;
class iCanDbusInterface;
class NetworkControllerDbusInterface;
class QDBusServiceWatcher;
class SccDbusInterface;

namespace Adaptors {
class CSysLogManagerDBusInterfaceAdaptor;
}

class CChargePointImpl : public QObject,
                         public ocpp2::CChargePointStub,
                         public ISequenceNumberSource,
                         public ocpp2::cmodel::IModelPersistencyProvider,
                         public ocpp2::cmodel::IMonitorsObserver,
                         public ocpp2::ILogCollectionHost
{
    Q_OBJECT
public:
    using RegistrationState = chargepoint::RegistrationState;
    // Monotonic milliseconds; tests pass their own to step over long waits.
    using MonotonicClock = std::function<std::int64_t()>;

    CChargePointImpl(ocpp::CWSGateway& gateway, CDatabase& hub, QDBusConnection bus, IErrorHandler& errors,
                     COcpp2Persistency& persistency, QObject* parent = nullptr, MonotonicClock clock = {});
    ~CChargePointImpl() override;

    bool Initialize(QDBusServiceWatcher* watcher, CProductSetup& setup);
    void Shutdown(int waitMs);

    int NextSequenceNumber() override;
    void StoreSetting(int id, const nlohmann::json& value);

    // The system controller's proxies; created when its service appears, null without it.
    void SetPowerController(CPowerControllerDBusInterface* power);
    void SetTimeSync(CTimeSyncDBusInterface* timeSync);

    void RaiseSecurityEvent(ocpp2::type::SecurityEvent type, bool send);
    // The vehicle's charging needs from the hub to the CSMS; nothing without needs.
    void SendEVChargingNeeds();
    const QString& PendingChargingNeedsId() const { return m_pendingChargingNeedsId; }
    int MonitoringLevel() const { return m_monitoringLevel; }
    const ocpp2::message::FirmwareStatusNotificationRequest& LastFirmwareStatusNotification() const
    {
        return m_lastFirmwareStatusNotification;
    }
    void ReconnectWhenIdle();
    // A newly installed root certificate gets three disconnections before its backup returns.
    void StartAdditionalRootCertificateCheck() { m_rootCheck = RootCheck{true, 0}; }

    RegistrationState GetState() const { return m_registration.state(); }
    ocpp2::CCentralSystemProxy& Proxy() { return m_proxy; }
    devicemodel::DeviceModel& Model() { return m_model; }
    const ocpp::WSGatewayInitParameters& GatewayParameters() const { return m_gatewayParameters; }
    int ResetDelayMs() const { return m_rebootDelayMs; }
    void SetRebootDelay(int ms) { m_rebootDelayMs = ms; }
    void ScheduleReset() { m_resetScheduled = true; }
    void SetReconnectPending() { m_reconnectPending = true; }

    // Stub overrides of this stage.
    void OnCallError(const ocpp::COcppDatagram& dgram, ocpp2::CCentralSystemProxy& proxy) override;
    void OnBootNotificationResponse(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                    const ocpp2::message::BootNotificationResponse& msg) override;
    void OnHeartbeatResponse(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                             const ocpp2::message::HeartbeatResponse& msg) override;
    void OnFirmwareStatusNotificationResponse(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                              const ocpp2::message::FirmwareStatusNotificationResponse& msg) override;
    void OnGetLogRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                         const ocpp2::message::GetLogRequest& msg) override;

    // Log collection: the running flag and the last status sent (TriggerMessage sends it again).
    bool IsLogUploadRunning() const { return m_getLog.IsLogUploadRunning(); }
    int LogRequestId() const { return m_getLog.LogRequestId(); }
    const ocpp2::LastLogStatusNotification& LastLogStatusNotification() const { return m_getLog.LastNotification(); }
    ocpp2::CLogsHandler& Logs() { return m_logs; }

    // What the log collection asks of the charge point.
    bool IsNormalOp() const override { return m_registration.state() == RegistrationState::NormalOp; }
    QString RegistrationStateName() const override;
    bool QueueAllMessages() const override { return guaranteed(); }
    int GetSecurityFileId(const QString& key) const override;
    ocpp2::CCentralSystemProxy& CsmsLink() override { return m_proxy; }

    // Device-model persistence and observation.
    void StoreVariable(const ocpp2::cmodel::IVariable& variable) override;
    void ClearModelVariables() override;
    void ClearMonitors() override;
    void RemoveMonitor(int id, bool predefined) override;
    void StoreCustomMonitor(const ocpp2::cmodel::MonitoringRecord& record) override;
    void ClearPersistentVariables() override;
    void OnVariableChanged(ocpp2::cmodel::IComponent& component, ocpp2::cmodel::IVariable& variable) override;
    void OnMonitorEvent(ocpp2::cmodel::IComponent& component, ocpp2::cmodel::IVariable& variable,
                        ocpp2::cmodel::MonitoringRecord& monitor,
                        ocpp2::type::EventNotificationEnum eventNotificationType) override;

    // ---- Device model, monitoring and network-profile requests (requests/DeviceModelRequests.cpp,
    // requests/MonitoringRequests.cpp).
    void OnGetVariablesRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                               const ocpp2::message::GetVariablesRequest& msg) override;
    void OnSetVariablesRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                               const ocpp2::message::SetVariablesRequest& msg) override;
    void OnGetBaseReportRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                const ocpp2::message::GetBaseReportRequest& msg) override;
    void OnGetReportRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                            const ocpp2::message::GetReportRequest& msg) override;
    void OnGetMonitoringReportRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                      const ocpp2::message::GetMonitoringReportRequest& msg) override;
    void OnSetVariableMonitoringRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                        const ocpp2::message::SetVariableMonitoringRequest& msg) override;
    void OnClearVariableMonitoringRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                          const ocpp2::message::ClearVariableMonitoringRequest& msg) override;
    void OnSetMonitoringBaseRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                    const ocpp2::message::SetMonitoringBaseRequest& msg) override;
    void OnSetMonitoringLevelRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                     const ocpp2::message::SetMonitoringLevelRequest& msg) override;
    void OnSetNetworkProfileRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                    const ocpp2::message::SetNetworkProfileRequest& msg) override;
    // ---- Smart-charging requests (requests/SmartChargingRequests.cpp).
    void OnSetChargingProfileRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                     const ocpp2::message::SetChargingProfileRequest& msg) override;
    void OnClearChargingProfileRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                       const ocpp2::message::ClearChargingProfileRequest& msg) override;
    void OnGetChargingProfilesRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                      const ocpp2::message::GetChargingProfilesRequest& msg) override;
    void OnGetCompositeScheduleRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                       const ocpp2::message::GetCompositeScheduleRequest& msg) override;
    void OnNotifyEVChargingNeedsResponse(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                         const ocpp2::message::NotifyEVChargingNeedsResponse& msg) override;
    // The first failing check leaves its text (and its OCPP reason code); relaxed skips the
    // transaction id.
    bool ValidateChargingProfile(const ocpp2::type::ChargingProfile& profile, QString& error, int evseId,
                                 bool relaxed, QString* reasonCode = nullptr);
    GetProfileHandler& ProfileHandler() { return m_profileHandler; }
    // A new effective limit from the hub: NotifyChargingLimit when it matters, ClearedChargingLimit
    // when the reason releases it.
    void ReportChargingLimit(int reason, double limit);
    // The vehicle's charging schedule from the hub to the CSMS.
    void SendEVChargingSchedule();
    std::int32_t EventIdCounter() const { return m_eventIdCounter; }
    void SetEventIdCounter(std::int32_t value) { m_eventIdCounter = value; }

signals:
    void sigShutdownRequested();
    void sigChargePointInitDone();
    void sigGracefulDisconnectFromBackend();
    void sigClockAlignedIntervalChanged(uint nClockAlignedIntervalSeconds);
    void sigInitGateway(ocpp::WSGatewayInitParameters initParams);
    void sigInitRetryBackOffRandomRange(int32_t MaxRangeRetryBackOff);
    void sigRetryBackOffWaitMinimumChanged(int32_t RetryBackOffWaitMinimum);
    void sigStartBackendConnection();
    void sigNoRouteToConnect();
    void sigReadyToConnectToCSMS();
    void sigNotReadyToConnectToCSMS();

public slots:
    void ackReadyToSleep();
    void onFactoryReset();
    void onMessageDeSerializationFailed();
    void onWebsocketCommunicationError();
    void onShutdownRequest();
    void onDBusServiceRegistered(const QString& serviceName);
    void onDBusServiceUnregistered(const QString& serviceName);

private slots:
    void onGatewayConnectionStatusChanged(ocpp::WebsocketGatewayConnectionStatus stat);
    void onGatewayConnectionAttemptFailed(int nNumberOfFailedAttempts, ocpp::GatewayConnectError reason);
    void onReceivedCSMSRequest(ocpp::COcppDatagram dgram);
    void onReceivedCSMSResponse(ocpp::COcppDatagram dgram);
    void onRequestToCSMSTimedOut(QString reqId, QString sAction);
    void onTimer();
    void onConnectorStateChanged(int nConnectorId);
    void onCriticalDatabaseError();
    void onNewRouteFound();
    void onNoRouteFound();
    void onGracfullDisconnection();

private slots:
    void onPeriodicMonitoringTimer();
    void onChargingProfilesCountChanged(int count);

private:
    // Start-up: stored values into the variables, then the monitors (device-model requests).
    void RestoreModelValues();
    void RestoreMonitors();
    void SendNotifyReport(std::int32_t requestId, const QVector<ocpp2::cmodel::IVariable*>& variables);
    // The SECC daemon's proxy, made on first use; its profile lists feed the profile handler.
    SccDbusInterface* Secc();
    ChargingProfileSourceOcpp2 m_profileSource;
    GetProfileHandler m_profileHandler;
    int m_lastLimitReason = 0;
    double m_lastLimitValue = 0;
    std::optional<ocpp2::type::ChargingLimitSourceEnum> m_activeLimitSource;
    std::int32_t NextEventId();
    static ocpp::type::DateTime UtcNow();
    // The device model's BytesPerMessage of a CSMS request, -1 for an action it does not name.
    int BytesPerMessage(const QString& action) const;
    std::int32_t m_eventIdCounter = 0;

private:
    std::int64_t now() const { return m_clock(); }
    bool guaranteed() const { return m_model.OCPPCommCtrlr.QueueAllMessages.Value(); }
    void SwitchState(RegistrationState next);
    void EnterState(RegistrationState state);
    void SendBootNotification();
    void SendStatusNotification();
    void SyncSystemTime(const ocpp::type::DateTime& time);
    void RequestReboot();
    void ReadBootReason();
    void SetIdentityVariables();
    void ApplyMonitoringBase();
    bool SetupConnectionProfiles(CProductSetup& setup);
    bool ReadProfile(int id, ocpp2::type::NetworkConnectionProfile& profile) const;
    void ApplyProfileTimeouts(const ocpp2::type::NetworkConnectionProfile& profile, bool notify);
    QString RootCaPath() const;
    // The key and certificate of the profile whose secret ids the hub holds now.
    void SetIdentityFiles(ocpp::WSGatewayInitParameters& p) const;
    void UpdateConnectionLed();
    void WatchPeers(QDBusServiceWatcher& watcher);

    ocpp::CWSGateway& m_gateway;
    CDatabase& m_hub;
    QDBusConnection m_bus;
    IErrorHandler& m_errors;
    COcpp2Persistency& m_persistency;
    MonotonicClock m_clock;

    devicemodel::DeviceModel m_model;
    ocpp::WSGatewayInitParameters m_gatewayParameters;
    ocpp2::CCentralSystemProxy m_proxy;
    CEnergyMeterFacade m_facade;
    ocpp2::CAuthorizationCache m_authCache;
    ocpp2::CLocalAuthorizationList m_localList;
    chargepoint::CRegistration m_registration;
    QTimer m_mainTimer;
    QTimer m_monitoringTimer;
    ocpp2::message::BootNotificationRequest m_bootRequest;
    QString m_heartbeatId;
    QString m_statusNotificationId;
    ocpp2::message::StatusNotificationRequest m_lastStatusNotification;
    ocpp2::message::FirmwareStatusNotificationRequest m_lastFirmwareStatusNotification;
    bool m_resetRequested = false;
    CChargingConnector m_connector;
    std::shared_ptr<Adaptors::CSysLogManagerDBusInterfaceAdaptor> m_sysLogManager;
    // The system controller's proxies, among the service proxies of the reactions to peers.
    QPointer<CPowerControllerDBusInterface> m_power;
    QPointer<CTimeSyncDBusInterface> m_timeSync;
    QPointer<NetworkControllerDbusInterface> m_networkController;
    CPermiraSM m_permira;
    QTimer m_timeSyncGuard;
    std::int64_t m_sequenceNumber = 0; // as stored: a value outside the range restarts at 0
    struct BootEvent
    {
        ocpp::type::DateTime time = ocpp::type::DateTime::Invalid();
        QString bootId;
        int type = 0;
        bool pending = false;
    } m_bootEvent;
    int m_monitoringLevel = 5;
    bool m_resetScheduled = false;
    QString m_pendingChargingNeedsId;
    std::int64_t m_chargingNeedsSentMs = 0;
    ocpp2::message::NotifyEVChargingNeedsRequest m_chargingNeeds;
    struct RootCheck
    {
        bool pending = false;
        int attempts = 0;
    } m_rootCheck;
    bool m_initialising = true;
    bool m_reconnectPending = false;
    QString m_statusFile;
    ocpp::WebsocketGatewayConnectionStatus m_linkStatus = ocpp::WebsocketGatewayConnectionStatus::Disconnected;
    int m_rebootDelayMs = 5000;
    ocpp2::CLogsHandler m_logs;
    ocpp2::CGetLogRequests m_getLog;

    // ---- certificates: renewal checks, signing requests, installation ------------------------
public:
    struct PendingSignCertificate
    {
        QString messageId; // empty: no signing outstanding for the use
        ocpp2::message::SignCertificateRequest request;
        std::int64_t acceptedMs = -1; // when the CSMS accepted the request, -1 otherwise
    };
    // An accepted request whose certificate never comes stops waiting after this long.
    static constexpr std::int64_t kSigningLapseMs = 14400000;
    void CheckCertificateUpdateDue();
    void GenerateCSR(int use);
    // The Sign... rows of TriggerMessage; true when the request was one of them and is answered.
    bool TriggerCertificateSigning(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                   const ocpp2::message::TriggerMessageRequest& request);
    const PendingSignCertificate& PendingSigning(int use) const { return m_signing[use]; }
    bool CsrInProgress() const { return m_csrInProgress; }
    std::int64_t CertificateCheckDueMs() const { return m_certificateCheckDueMs; }
    void OnInstallCertificateRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                     const ocpp2::message::InstallCertificateRequest& msg) override;
    void OnCertificateSignedRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                    const ocpp2::message::CertificateSignedRequest& msg) override;
    void OnGetInstalledCertificateIdsRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                             const ocpp2::message::GetInstalledCertificateIdsRequest& msg) override;
    void OnSignCertificateResponse(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                   const ocpp2::message::SignCertificateResponse& msg) override;
public slots:
    void onTriggerCSRGen();
private slots:
    void onCSRGenerationFinished(QString sCSR, QString prefix);
    void onCSRGenerationFailed();
    void onStoreCertSuccess(QString certificatePrefix);

private:
    void InitCertificates();
    void TickCertificateCheck(std::int64_t nowMs);
    void CertificateRequestTimedOut(const QString& reqId);
    void CertificateRequestRefused(const QString& reqId);
    void EndSigning(const QString& reqId, const char* how);
    QString OcppCertificatePrefix() const;
    void StartStoreJob(const QString& certificate, const QString& prefix, bool reconnectOnSuccess);
    ocpp2::type::InstallCertificateStatusEnum InstallCsmsRootCertificate(const QString& pem);
    PendingSignCertificate m_signing[3];
    bool m_csrInProgress = false;
    std::int64_t m_certificateCheckDueMs = 0;
    QThreadPool m_certificateJobs;
    libCommon::CTimeProvider m_timeProvider;

    // ---- peer services, hub mirror, firmware updates and vendor data transfers ----
public:
    void OnUpdateFirmwareRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                 const ocpp2::message::UpdateFirmwareRequest& msg) override;
    void OnDataTransferRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                               const ocpp2::message::DataTransferRequest& msg) override;
    // The vehicle's data to the CSMS as "de.ostra" transfers; only in NormalOp during a transaction.
    void SendEVDetailsUpdate();
    void SendChargeParameterUpdate();
    void SendPowerStatusUpdate();
    const ocpp2::message::DataTransferRequest& LastEEBusServiceMessage() const { return m_eeBusService; }
    bool CarPluggedIn() const { return m_carPluggedIn; }
    void ScheduleAvailabilityChange() { m_availabilityChangeScheduled = true; }
    CChargingConnector& Connector() { return m_connector; }

public slots:
    void onDatabaseDataUpdated(DatabaseId databaseUpdateId);
    void onTagInfo(const QString& tagInfo);
    void onNewPnCDetails(const QString& sCertificatePem, const QString& sIdToken);
    void onNewBasicAuthDetails(const QString& sUsernameAndCpIdentity, const QString& password);
    void onNetworkInterfacePriorityChanged();
    void onSendLedEvent(int ledEvent, const QString& ledEventName);

signals:
    // A card or contract to authorize, handed to the authorization of the connector.
    void sigTokenAuthorizationRequested(ocpp2::type::IdToken token, bool forStop, QString pncData);

private:
    void ConnectPeerReactions();
    // Takes the status from the hub's notice, not from the hub: quick changes all reach the CSMS.
    void OnFirmwareStatusChanged(int status);
    void OnVehicleStateChanged();
    void OnEEBusServiceStateChanged();
    void UpdateCustomerLimit();
    // The EVSE's power and voltages from the hub's last measurement.
    void CopyEvseMeasurements(bool notify);
    void SendVendorMessage(ocpp2::message::DataTransferRequest& request, const QString& messageId,
                           const QJsonObject& data);
    void RequestTokenAuthorization(const ocpp2::type::IdToken& token, bool forStop, const QString& pncData);
    bool FreeTransactionRunning() const;

    QPointer<iCanDbusInterface> m_iCan;
    QPointer<SccDbusInterface> m_scc;
    QPointer<CLEDControllerDBusInterface> m_led;
    QPointer<CUpdateControllerDBusInterface> m_update;
    bool m_carPluggedIn = false;
    bool m_sessionReady = true;
    bool m_availabilityChangeScheduled = false;
    std::int64_t m_firmwareStatusSentMs = 0;
    QString m_firmwareStatusMessageId;
    ocpp2::message::DataTransferRequest m_eeBusService;
    ocpp2::message::DataTransferRequest m_powerStatusUpdate;
    ocpp2::message::DataTransferRequest m_chargeParameterUpdate;
    ocpp2::message::DataTransferRequest m_evDetailsUpdate;
    std::int64_t m_eeBusServiceSentMs = 0;
    // ---- end of peer services block ----

    // ---- authorization, transactions, availability, reset, unlock, reservations, local list,
    // cache and triggers (chargepoint/requests/)
public:
    // How a presented token is authorized: online, from the list or cache, offline or free.
    void AuthorizeToken(const ocpp2::type::AuthorizationData& token, bool forStop,
                        std::optional<std::int32_t> remoteStartId = std::nullopt,
                        const std::optional<ocpp2::type::ChargingProfile>& profile = std::nullopt,
                        const QString& pncData = QString());
    void StartPendingTransaction();
    void SignalAuthorizationFailure();
    // Until the first connection attempt since the start has ended, authorizations wait for it.
    const ocpp::CStartupHold& StartupHold() const { return m_startupHold; }
    // The SECC daemon's proxy for requested TxProfiles; null while the daemon is absent.
    void SetSeccInterface(SccDbusInterface* secc);
    // Written by the reactions to the vehicle-communication state.
    void SetCarPluggedIn(bool pluggedIn) { m_carPluggedIn = pluggedIn; }
    void SetSessionReady(bool ready) { m_sessionReady = ready; }
    bool IsAvailabilityChangeScheduled() const { return m_availabilityChangeScheduled; }
    // A change to Inoperative that waited for the vehicle to be unplugged.
    void CarryOutScheduledAvailabilityChange();
    bool IsResetScheduled() const { return m_resetScheduled; }
    CPermiraSM& Permira() { return m_permira; }
    ocpp2::CAuthorizationCache& AuthCache() { return m_authCache; }
    ocpp2::CLocalAuthorizationList& LocalList() { return m_localList; }

    void OnAuthorizeResponse(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                             const ocpp2::message::AuthorizeResponse& msg) override;
    void OnTransactionEventResponse(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                    const ocpp2::message::TransactionEventResponse& msg) override;
    void OnRequestStartTransactionRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                          const ocpp2::message::RequestStartTransactionRequest& msg) override;
    void OnRequestStopTransactionRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                         const ocpp2::message::RequestStopTransactionRequest& msg) override;
    void OnChangeAvailabilityRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                     const ocpp2::message::ChangeAvailabilityRequest& msg) override;
    void OnResetRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                        const ocpp2::message::ResetRequest& msg) override;
    void OnUnlockConnectorRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                  const ocpp2::message::UnlockConnectorRequest& msg) override;
    void OnReserveNowRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                             const ocpp2::message::ReserveNowRequest& msg) override;
    void OnCancelReservationRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                    const ocpp2::message::CancelReservationRequest& msg) override;
    void OnGetLocalListVersionRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                      const ocpp2::message::GetLocalListVersionRequest& msg) override;
    void OnSendLocalListRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                const ocpp2::message::SendLocalListRequest& msg) override;
    void OnClearCacheRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                             const ocpp2::message::ClearCacheRequest& msg) override;
    void OnGetDisplayMessagesRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                     const ocpp2::message::GetDisplayMessagesRequest& msg) override;
    void OnTriggerMessageRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                 const ocpp2::message::TriggerMessageRequest& msg) override;

private slots:
    void onConnectorAuthorized(ocpp2::type::TriggerReasonEnum trigger, ocpp2::type::AuthorizationData token,
                               PermiraExtraData extra);
    void onConnectorDeauthorized(ocpp2::type::TriggerReasonEnum trigger, ocpp2::type::ReasonEnum reason,
                                 ocpp2::type::AuthorizationData token);
    void onConnectorReadyToChargeChanged(int connectorId, bool ready);
    void onConnectorTransactionStateChanged(int connectorId, TransactionState state,
                                            ocpp2::type::IdentifierString transactionId);
    void onIcanUnlockConnectorResult(QString msgId, bool bUnlockSuccess);
    void onReservationEnded(int connectorId, ocpp2::type::ReservationUpdateStatusEnum status, int reservationId);

private:
    void ConnectAuthorizationAndTransactions();
    bool AuthCtrlrEnabled() const;
    // The choice of the way to authorize, by the registration state as it is now.
    void JudgeToken(const ocpp2::type::AuthorizationData& token, bool forStop, const PermiraExtraData& extra,
                    const QString& pncData);
    // The start handed to the connector and what follows it; false when it refused.
    bool StartOnConnector(const ocpp2::type::AuthorizationData& token, ocpp2::type::TriggerReasonEnum trigger,
                          const PermiraExtraData& extra, bool ledEvent);
    void AddRequestedProfile(const std::optional<ocpp2::type::ChargingProfile>& profile);
    void ResetNow();
    // The status the CSMS hears of: Unavailable outside Offline, NormalOp and AcceptedTemporaryOffline.
    ocpp2::type::ConnectorStatusEnum ReportedStatus() const;

    ocpp::CStartupHold m_startupHold;
    ocpp2::type::AuthorizationData m_pendingAuthorization;
    int m_pendingTriggerReason = -1;
    PermiraExtraData m_pendingExtraData;
    bool m_startAllowed = true;
    int m_requestedResetType = -1;
    std::int64_t m_statusNotificationSentMs = 0;
    // ---- end of authorization and transactions

    // ---- start values of the station's identity and limit; the composite-schedule wait ----
public:
    // How long GetCompositeSchedule waits for the SECC daemon before it answers Rejected.
    void SetCompositeScheduleTimeout(int ms) { m_compositeScheduleTimeoutMs = ms; }

private:
    // OrganizationName and ConfiguredCustomerLimit where the store holds no value of them.
    void ApplyStartValues(const CProductSetup& setup);
    // The bus link's give-up time; the SECC daemon answers within a second when it is well.
    int m_compositeScheduleTimeoutMs = 3200;
    // ---- end of start values and composite-schedule wait
};
