#pragma once
// The OCPP 1.6 charge point: registration towards the CSMS (BootNotification, Heartbeat,
// system time), the gateway's connection states, the status of the one connector and of the
// whole station, ChangeAvailability, the peer services it follows and the data store's
// notices. The CSMS's calls reach it through the dispatcher it derives from; the calls no
// room handles yet keep the dispatcher's NotSupported answer. The connector, the transaction
// and authorization machines and the certificate and log helpers are parts (core/Parts.h).

#include "auth/AuthorizationTypes.h"
#include "core/Parts.h"
#include "core/Registration.h"
#include "peers/CMeterHub.h"
#include "requests/ChargingProfileSourceOcpp1.h"

#include "csms/CCentralSystemProxy.h"
#include "csms/CChargePointStub.h"
#include "csms/CGatewayLink.h"
#include "csms/TrackedDataTransfer.h"
#include "errors/ErrorPair.h"
#include "link/CWSGateway.h"
#include "link/ErrorId.h"
#include "ocpp/StartupHold.h"
#include "store/DatabaseId.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>

class IDatabase;
class iCanDbusInterface;
class CPermiraBusLink;
class SccDbusInterface;
class CLEDControllerDBusInterface;
class CPowerControllerDBusInterface;
class CUpdateControllerDBusInterface;
class CTimeSyncDBusInterface;
class NetworkControllerDbusInterface;
class CEnergyMeterFacade;
class QDBusServiceWatcher;
class CPermiraSM;
class CContractChainReader;
class CStoreAuthorizationRecords;

namespace Adaptors {
class CSysLogManagerDBusInterfaceAdaptor;
}

namespace PersClient {
class iVaultClient;
}

namespace ocpp {
class IChargePointConfiguration;
class CAuthorizationCache;
class CLocalAuthorizationList;
}

class CChargePointImpl : public QObject, public ocpp16::CChargePointStub
{
    Q_OBJECT
public:
    // The clocks the charge point reads: monotonic milliseconds and the UTC time. Tests pass
    // their own; unset, the steady clock and the system time.
    struct Clocks
    {
        std::function<qint64()> monotonicMs;
        std::function<QDateTime()> utcNow;
    };

    CChargePointImpl(ocpp16::CWSGateway& gateway, ocpp::IChargePointConfiguration& configuration, IDatabase& store,
                     QDBusConnection bus, PersClient::iVaultClient& vault, cp16::CChargePointParts parts, QObject* parent = nullptr, Clocks clocks = Clocks());
    ~CChargePointImpl() override;

    // Start-up, once the daemon started the gateway's thread: watches the peer services,
    // reads the status file, restores the connector, starts the main timer.
    void onInitialized(QDBusServiceWatcher& watcher);
    // Shutting down: final state, timers stopped, the thread pool's jobs waited for.
    void onShuttingDown(int milliseconds);

    cp16::eChargePointState state() const { return m_state; }
    ocpp16::CCentralSystemProxy& proxy() { return *m_proxy; }
    cp16::IConnector& connector() { return *m_parts.connector; }
    CPermiraSM& authorization() { return *m_authorization; }
    ocpp::CAuthorizationCache& authorizationCache() { return *m_cache; }
    ocpp::CLocalAuthorizationList& localAuthorizationList() { return *m_localList; }
    bool isOperative() const { return m_operative; }
    int bootInterval() const { return m_bootInterval; }

    // The system log manager, initialized once the system controller is on the bus.
    const std::shared_ptr<Adaptors::CSysLogManagerDBusInterfaceAdaptor>& sysLogManager() const { return m_sysLogManager; }
    // Not owned. The logs handler sends through this charge point's proxy, so it is made
    // after the charge point and plugged in here; unset before it goes.
    void setLogsHandler(ILogsHandler* logs) { m_parts.logs = logs; }

    // The status file, "/run/OCPP.status" under the station root unless a test sets another.
    void setStatusFilePath(const QString& path) { m_statusFilePath = path; }

    // Dispatcher handlers of this room.
    void OnCallError(ocpp16::ICentralSystemProxy& proxy, const quint64& reqId, const QString& action,
                     const ocpp16::COcppDatagram& dgram, const QString& errorCode, const QString& errorDescription,
                     const QJsonObject& errorDetails) override;
    void OnBootNotificationConf(ocpp16::ICentralSystemProxy& proxy, const quint64& reqId,
                                const ocpp16::COcppDatagram& dgram, const ocpp::BootNotification_Conf& conf) override;
    void OnHeartbeatConf(ocpp16::ICentralSystemProxy& proxy, const quint64& reqId, const ocpp16::COcppDatagram& dgram,
                         const ocpp::type::DateTime& currentTime) override;
    void OnStartTransactionConf(ocpp16::ICentralSystemProxy& proxy, const quint64& reqId,
                                const ocpp16::COcppDatagram& dgram, const ocpp::StartTransaction_Conf& conf) override;
    void OnStopTransactionConf(ocpp16::ICentralSystemProxy& proxy, const quint64& reqId,
                               const ocpp16::COcppDatagram& dgram, const ocpp::type::IdTagInfo& idTagInfo) override;
    void OnChangeAvailabilityReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                 const ocpp::ChangeAvailability_Req& req) override;
    void OnAuthorizeConf(ocpp16::ICentralSystemProxy& proxy, const quint64& reqId, const ocpp16::COcppDatagram& dgram,
                         const ocpp::type::IdTagInfo& info) override;
    void OnDataTransferConf(ocpp16::ICentralSystemProxy& proxy, const quint64& reqId,
                            const ocpp16::COcppDatagram& dgram, const ocpp::DataTransfer_Conf& conf) override;
    void OnResetReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                    const ocpp::Reset_Req& req) override;
    // Sessions (requests/Sessions.cpp).
    void OnRemoteStartTransactionReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                     const ocpp::RemoteStartTransaction_Req& req) override;
    void OnRemoteStopTransactionReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                    const ocpp::RemoteStopTransaction_Req& req) override;
    void OnReserveNowReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                         const ocpp::ReserveNow_Req& req) override;
    void OnCancelReservationReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                const ocpp::CancelReservation_Req& req) override;

    // Smart charging through the SECC daemon (requests/SmartCharging.cpp).
    void OnSetChargingProfileReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                 const ocpp::SetChargingProfile_Req& req) override;
    void OnClearChargingProfileReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                   const ocpp::ClearChargingProfile_Req& req) override;
    void OnGetCompositeScheduleReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                   const ocpp::GetCompositeSchedule_Req& req) override;

    // Certificates (requests/Certificates.cpp).
    void OnCertificateSignedReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                const QString& certificateChain) override;
    void OnInstallCertificateReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                 const ocpp::InstallCertificate_Req& req) override;
    void OnSignCertificateConf(ocpp16::ICentralSystemProxy& proxy, const quint64& reqId,
                               const ocpp16::COcppDatagram& dgram, int status) override;
    // A Base64 PKCS#7 chain of the extensions ("cert", "typeOfCertificate"): 0 when its store
    // started, 1 otherwise.
    int installCertificateChain(const QJsonObject& payload);
    // DataTransfer requests of the CSMS (requests/DataTransfer.cpp), by vendor.
    void OnDataTransferReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                           const ocpp::DataTransfer_Req& req) override;
    // One message of the open Plug and Charge extension (id as cp16::OcaMessageId), answered.
    bool handleOCA15118ExtMsg(ocpp16::ICentralSystemProxy& proxy, const QString& messageId, int id,
                              const QJsonObject& payload);
    // One message of the operator's extension (id as cp16::OperatorMessageId), answered.
    bool handleOperator15118ExtMsg(ocpp16::ICentralSystemProxy& proxy, const QString& messageId, int id,
                                   const QJsonObject& payload);
    // One message of the vendor configuration extension (id as cp16::VendorMessageId), answered
    // (requests/VendorConfig.cpp).
    void handleVendorConfigExtMsg(ocpp16::ICentralSystemProxy& proxy, const QString& messageId, int id,
                                  const QJsonObject& payload);
    // A finished private-environment V2G signing request to the CSMS; `data` gets its "csr".
    void signPEV2GCertificate(const QString& csr, QJsonObject& data);
    // The vehicle's manual discharge mode (1 on) to the CSMS.
    void sendDisChargeModeValue(int mode);
    const ocpp::TrackedDataTransfer& peV2GSession() const { return m_peV2GSession; }
    const ocpp::TrackedDataTransfer& dischargeModeSession() const { return m_dischargeSession; }
    // The pending EV certificate request; reqId 0 while none.
    const ocpp::TrackedDataTransfer& evCertificateSession() const { return m_evSession; }
    const ocpp::TrackedDataTransfer& ocspStatusSession() const { return m_ocspSession; }
    // The pending signing request sent by DataTransfer; reqId 0 while none.
    const ocpp::TrackedDataTransfer& csrSigning() const { return m_csrSession; }
    // Management calls (requests/Management.cpp).
    void OnGetConfigurationReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                               const QStringList& keys) override;
    void OnChangeConfigurationReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                  const ocpp::ChangeConfiguration_Req& req) override;
    void OnClearCacheReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram) override;
    void OnGetLocalListVersionReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram) override;
    void OnSendLocalListReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                            const ocpp::SendLocalList_Req& req) override;
    void OnTriggerMessageReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                             const ocpp::TriggerMessage_Req& req) override;
    // requests/ExtendedTrigger.cpp.
    void OnExtendedTriggerMessageReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                     const ocpp::ExtendedTriggerMessage_Req& req) override;
    void OnUnlockConnectorReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                              const ocpp::UnlockConnector_Req& req) override;
    void OnUpdateFirmwareReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                             const ocpp::UpdateFirmware_Req& req) override;
    void OnGetDiagnosticsReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                             const ocpp::GetDiagnostics_Req& req) override;
    void OnGetLogReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                     const ocpp::GetLog_Req& req) override;
    void OnFirmwareStatusNotificationConf(ocpp16::ICentralSystemProxy& proxy, const quint64& reqId,
                                          const ocpp16::COcppDatagram& dgram) override;
    // Reports the system controller's update state to the CSMS (held back while offline).
    void sendFirmwareStatusNotification(unsigned int updateState);
    bool firmwareWatch() const { return m_firmwareWatch; }
    bool firmwareFollowUp() const { return m_firmwareFollowUp; }

    // The source of a presented identity (local list, cache, CSMS, Plug and Charge or the
    // offline rules) and the authorization by it; type is an IdTokenType index.
    void RequestAuthorization(const QString& idTag, int type, bool isStop, const QString& certificate);
    // Until the first connection attempt since the start has ended, authorizations wait for it.
    const ocpp::CStartupHold& startupHold() const { return m_startupHold; }

    // The CSMS's factory reset (vendor DataTransfer "FactoryReset"), answered here with one
    // DataTransfer.conf (requests/FactoryReset.cpp).
    void ExecuteFactoryReset(ocpp16::ICentralSystemProxy& proxy, const QString& messageId);

    // The deferred UnlockConnector answer waits for the power board; the handler sets this.
    void setUnlockPending(const QString& messageId);

signals:
    void sigShutdownRequested();
    void sigInternGot15118EVCertificateResponse(QString res);
    void sigNewErrorOccured(ocpp16::ErrorId id, bool isActive);
    void sigGracefulDisconnectFromBackend();
    void sigPersistencyInitialized();
    void sigClockAlignedIntervalChanged(uint nClockAlignedIntervalSeconds);
    void sigStartBackendConnection();
    void sigNoRouteToConnect();
    void sigReadyToConnectToCSMS();
    void sigNotReadyToConnectToCSMS();

public slots:
    // The daemon's full shutdown: the power controller's sleep acknowledged, the connection
    // manager told (requests/Reset.cpp).
    void onShutdownRequest();
    // The reset itself: ShuttingDown and the reboot through the power controller.
    void onRemoteReset();
    void onDatabaseDataUpdated(DatabaseId databaseUpdateId);
    // Takes the state from the store's notice, not from the store: quick changes all reach the CSMS.
    void onUpdateStateChanged(int state);
    void onUpdatedErrorCodeList(QList<ocpp::ErrorPair> nonFatalErrorCodeList);
    void onUpdatedFatalErrorCodeList(QList<ocpp::ErrorPair> fatalErrorCodeList);
    void onPersistancyInitAvailability();
    void onTransactionIdsReset();
    void onSendLedEvent(int ledEvent, QString ledEventName);
    void onPersistenceOverflow(bool isOverflow);
    // Usages as the certificate helper numbers them.
    void onTriggerCSRGen(int usage);
    void onCSRGenerationFinished(QString csr, int usage);
    void onCSRGenerationFailed();
    void onCertificateCheckUpdateHourTimeout();
    void onInvalidCertificate(bool isCSMS);
    void onGet15118EVCertificate(bool isUpdate, QString iso15118SchemaVersion, QString exiRequest,
                                 quint64 extSessionId);
    void onGetPEV2GCertificate(QString iso15118SchemaVersion, QString exiRequest, quint64 extSessionId);
    // The persistency service's re-initialisation after a factory reset.
    void onFactoryReset();
    // A tag of the NFC reader (its id or the reader's JSON record) and Plug and Charge details.
    void onTagInfo(const QString& tagInfo);
    void onNewPnCDetails(const QString& certificate, const QString& idtoken);
    // The SECC daemon's connected-car details as JSON text: the EVCCID sent while EVConnected
    // is set (requests/CarDetails.cpp).
    void onEVCCIDUpdate(QString jsonString);
    // The authorization machine's start and stop.
    void onAuthSM_StartTransaction(ocpp::type::AuthorizationData authData, AuthorizationType authType);
    void onAuthSM_StopTransaction(ocpp::type::IdTokenType tag, ocpp::type::Reason reason);

private slots:
    void onGatewayConnectionStatusChanged(ocpp::WebsocketGatewayConnectionStatus stat);
    void onReceivedResponse(qulonglong reqId, QString sAction, bool bError, ocpp16::COcppDatagram dgram);
    void onReceivedCSMSRequest(ocpp16::COcppDatagram dgram, bool bCSMSExpectsResponse);
    void onRequestTimedOut(qulonglong reqId, QString sAction);
    // A CSMS call the charge point did not answer in time.
    void onResponseTimedOut(qulonglong reqId, QString sAction);
    void onTimer();
    void onConnectorReadyToChargeChanged(int nConnectorId, bool bReadyToCharge);
    void onConnectorStateChanged(int nConnectorId);
    void onNewErrorOccured(ocpp16::ErrorId id, bool isActive);
    void onNewAuthCauseDetected(QString authInfo);
    void onTriggerNginxRestart();
    void onDBusServiceRegistered(const QString& serviceName);
    void onDBusServiceUnregistered(const QString& serviceName);
    void onTransactionFinishedAfterPowerLoss();
    void onNewRouteFound();
    void onNoRouteFound();
    void onGracfullDisconnection();
    void sendSocketOutletState();

private:
    // Registration (Registration.cpp).
    void SwitchState(cp16::eChargePointState to);
    void EnterState(cp16::eChargePointState from, cp16::eChargePointState to);
    void EnterBooting();
    void SendBootNotification();
    void SyncSystemTime(const QDateTime& time);
    // The file's value, 0 when it is missing or holds no number.
    int ReadStatusFile();
    void TickMeterValues(bool offline);

    // Status and availability (requests/Availability.cpp).
    void FillStatusNotificationForConnector(int errorCode, int status, const QString& errorInfo = QString());
    void FillStatusNotificationVendorErrorCode(cp16::ErrorListClassification errorListUsed);
    void CheckAndRunStatusNotificationForEVSE(int status, int errorCode);
    void ProcessV2GState();
    void ReportAbnormalExit();
    // The choice of the source by the state as it is now (requests/Authorization.cpp).
    void JudgeAuthorization(const QString& idTag, int type, bool isStop, const QString& certificate);
    void PersistAvailability(bool operative);

    // Management (requests/Management.cpp).
    void ReportFirmwareAfterBoot();

    // Authorization (requests/Authorization.cpp).
    void BuildAuthorization();
    // Sessions (requests/Sessions.cpp).
    void ConnectSessions();
    // Reset (requests/Reset.cpp): a soft reset that waits for the transaction queue.
    void CheckPendingReset();
    // The connected car to the CSMS (requests/CarDetails.cpp): its details once the start is
    // confirmed, its EVCCID.
    void sendConnectedCarDetailsDataTransfer();
    void sendChargingSessionDetailsDataTransfer();
    // The calibration-law switch of the charge authorization daemon, after a change of the
    // access mode or the fiscal meter's version (requests/CalibrationLaw.cpp).
    void checkEichrechtActivation();
    void SendVendorDataTransfer(const QString& messageId, const QJsonObject& data);
    // Smart charging (requests/SmartCharging.cpp): the profile to the SECC daemon at the time
    // provider's time; false when it is not taken.
    bool HandOverProfile(const ocpp::type::ChargingProfile& profile);

    // Certificates (requests/Certificates.cpp). Starts the store job of the usage and logs
    // it under the name.
    bool storeCertificate(const QString& chain, int usage, const QString& name);
    // Ends the signing request's DataTransfer by its answer, a CALLERROR or a time-out (conf
    // null); false when reqId is not that request's.
    bool EndCsrSigning(quint64 reqId, const ocpp::DataTransfer_Conf* conf);
    // The EV certificate session's end, as EndCsrSigning's.
    bool EndEvCertificate(quint64 reqId, const ocpp::DataTransfer_Conf* conf);
    // The CSMS's EV certificate response (status 0 Accepted) to the SECC daemon.
    void ForwardEvCertificateResponse(int status, const QString& exiResponse);
    // The OCSP status of the first V2G root, asked every five days while in NormalOp.
    void CheckOcspStatus();
    // The OCSP status request's answer; only an answer ends it.
    bool EndOcspStatus(quint64 reqId, const ocpp::DataTransfer_Conf& conf);
    // The certificate helper's and the gateway's certificate signals.
    void ConnectCertificates();
    // Vendor configuration extension (requests/VendorConfig.cpp): a CertificateSignedPEV2G's
    // chain stored; the PE V2G session ended by its answer, CALLERROR or time-out.
    bool installPEV2GCertificate(const QJsonObject& payload);
    void EndPeV2GCertificate(quint64 reqId);

    // Peers (peers/PeerServices.cpp).
    void ConnectParts();
    void WatchPeers(QDBusServiceWatcher& watcher);
    void ReleasePeers();
    void UpdateCloudLed();
    void ServiceLogWarning(const char* text);

    qint64 monotonicMs() const { return m_clocks.monotonicMs(); }
    QDateTime utcNow() const { return m_clocks.utcNow(); }

    // A clock that runs from when it was started; -1 while stopped.
    struct Clock
    {
        qint64 startedMs = -1;
        bool running() const { return startedMs >= 0; }
    };
    void start(Clock& clock) { clock.startedMs = monotonicMs(); }
    qint64 elapsed(const Clock& clock) const { return monotonicMs() - clock.startedMs; }

    struct SentNotification
    {
        ocpp::StatusNotification_Req req;
        quint64 reqId = 0;
        QDateTime sent;
        Clock clock;
    };
    void Send(SentNotification& record);

    ocpp16::CWSGateway& m_gateway;
    ocpp::IChargePointConfiguration& m_configuration;
    IDatabase& m_store;
    QDBusConnection m_bus;
    PersClient::iVaultClient& m_vault;
    Clocks m_clocks;
    std::unique_ptr<cp16::CMeterHub> m_meterHub;
    std::unique_ptr<CEnergyMeterFacade> m_meter;
    ocpp16::CGatewayLink m_gatewayLink;
    std::unique_ptr<ocpp16::CCentralSystemProxy> m_proxy;
    cp16::CChargePointParts m_parts;
    std::unique_ptr<CStoreAuthorizationRecords> m_authRecords;
    std::unique_ptr<CContractChainReader> m_chainReader;
    std::unique_ptr<ocpp::CAuthorizationCache> m_cache;
    std::unique_ptr<ocpp::CLocalAuthorizationList> m_localList;
    std::unique_ptr<CPermiraSM> m_authorization;
    ChargingProfileSourceOcpp1 m_profileSource;

    cp16::eChargePointState m_state = cp16::Offline;
    QTimer m_timer;
    ocpp::BootNotification_Req m_boot;
    quint64 m_bootReqId = 0;
    QDateTime m_lastBoot;
    Clock m_bootClock;
    quint64 m_heartbeatReqId = 0;
    QDateTime m_lastHeartbeat;
    Clock m_heartbeatClock;
    SentNotification m_connectorRecord;
    SentNotification m_evseRecord;
    int m_lastEvseStatus = -1;
    int m_resetType = -1;
    int m_bootInterval = 10;
    QThreadPool m_pool;
    QTimer m_timeSyncGuard;
    int m_connectionAttempts = 0;
    bool m_hasConnected = false;
    ocpp::WebsocketGatewayConnectionStatus m_linkStatus = ocpp::WebsocketGatewayConnectionStatus::Disconnected;
    ocpp::CStartupHold m_startupHold;
    QTimer m_certificateTimer;
    ocpp::TrackedDataTransfer m_csrSession;
    ocpp::TrackedDataTransfer m_evSession;
    quint32 m_externalSessionId = 0;
    ocpp::TrackedDataTransfer m_ocspSession;
    ocpp::TrackedDataTransfer m_peV2GSession;
    ocpp::TrackedDataTransfer m_dischargeSession;
    QDateTime m_ocspDate;
    bool m_ocspDateLoaded = false;
    Clock m_samplingClock;
    Clock m_periodicClock;
    QString m_bootId;
    QString m_statusFilePath;
    bool m_abnormalExitPending = false;
    bool m_operative = true;
    bool m_scheduledInoperative = false;
    // Made inoperative by a ChangeAvailability of the connector alone: the station (connector 0)
    // stays as it was reported.
    bool m_connectorOnlyInoperative = false;
    bool m_v2gReactionPending = false;
    bool m_startupEventPending = true;
    bool m_unlockPending = false;
    // Set by a remote start the CSMS wants authorized: the next tag is its Central token.
    bool m_remoteStartPending = false;
    bool m_isTransactionIdRecieved = false;
    bool m_resetWaitsForQueue = false;
    bool m_firmwareWatch = false;
    bool m_firmwareFollowUp = false;
    QString m_unlockMessageId;
    // The connected car's EVCCID as sent ("VID:" and the id without colons).
    QString m_evccid;
    QList<cp16::ActiveError> m_fatal;
    QList<cp16::ActiveError> m_nonFatal;

    QPointer<iCanDbusInterface> m_pICanIf;
    QPointer<CPermiraBusLink> m_pPermiraIf;
    QPointer<SccDbusInterface> m_pSccIf;
    QPointer<SccDbusInterface> m_pSccCarDetailsIf;
    QPointer<CLEDControllerDBusInterface> m_pLedCtrlIf;
    QPointer<CPowerControllerDBusInterface> m_pPowerCtrlIf;
    QPointer<CUpdateControllerDBusInterface> m_pUpdateCtrlIf;
    QPointer<CTimeSyncDBusInterface> m_pTimeSyncIf;
    QPointer<NetworkControllerDbusInterface> m_pNetworkControllerIf;
    std::shared_ptr<Adaptors::CSysLogManagerDBusInterfaceAdaptor> m_sysLogManager;
};
