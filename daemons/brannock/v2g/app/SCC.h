#pragma once
// The V2G application object: one session attempt per run on its own thread, the stack's
// callbacks, and the slots the daemon and the charging states reach it through. It owns the
// three sockets towards the vehicle, the stack entity and the thread that steps it.

#include "core/errors/cErrorHandler.h"
#include "states/iSCC.h"
#include "v2g/app/SccPeers.h"
#include "v2g/certs/PLACertVerifier.h"
#include "v2g/handlers/MessageHandlers.h"
#include "v2g/plc/cPLCMonitor.h"
#include "v2g/session/SessionAttempt.h"
#include "v2g/session/SessionErrors.h"
#include "v2g/session/SessionState.h"
#include "v2g/transport/V2GTPConnection.h"

#include "norrow/ExiIso.h"
#include "types/scc/VehicleRecords.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class VV2GTPEntity;
struct EvseIdType;
class TLSProxyServer;
class TLSProxyClient;
class cEVCertInstaller;

namespace PersClient {
class iVaultClient;
}
namespace libCommon {
class ITimer;
}

namespace V2G {

class MaxCurrentSheriff;
class SLACConnection;
class SDPConnection;
class SecureStorage;
class VV2GTPEntityMainThread;
class EntityReceiver;
class SlacGate;
namespace Plc {
class EntityModemStack;
class IJournalReader;
}

// What the daemon hands the application; the seams default to the target's parts.
struct SccSetup
{
    PersClient::iVaultClient* vault = nullptr;
    iDatabase* store = nullptr;
    MaxCurrentSheriff* sheriff = nullptr;
    ITariffSheriff* tariffSheriff = nullptr;
    ISessionEnergy* sessionEnergy = nullptr;
    // Receives SetSysCtrlLEDEvent(uint), queued.
    QObject* ledReader = nullptr;
    QString interfaceName;
    QString interfaceMac;
    QString linkLocal;
    bool fixedPort = false;
    // Owned; null: the token-backed storage.
    SecureStorage* secureStorage = nullptr;
    // Not owned; null: the system clock.
    ISessionClock* clock = nullptr;
    // The modem's journal; null: the systemd journal of the host program's unit.
    std::function<std::unique_ptr<Plc::IJournalReader>()> journal;
    TransportTimeouts timeouts;
    // How long the SLAC and SDP threads block in a receive before they look at their stop flag.
    std::chrono::milliseconds socketPoll{1000};
    // Whether the vehicle's chain of trust is checked.
    std::function<bool()> chainCheck;
};

class SCC : public iSCC
{
    Q_OBJECT
public:
    explicit SCC(SccSetup setup, QObject* parent = nullptr);
    ~SCC() override;

    bool init();
    // From the daemon's thread at its stop: the running attempt's waits for the vehicle (its
    // discovery request, its connection and handshake, its next message) end now, and the
    // attempt leaves at once without a reset and without a next one.
    void stop();
    void resetSession(bool fallbackToBC, bool setDTC);
    void shutdownV2GCommunication();

    void raiseSessionError(std::uint64_t sessionId, int errorId);
    bool checkSessionId(std::uint64_t sessionId, bool closeOnMismatch);
    void abortSession(std::uint64_t sessionId, const char* reason);

    // Reads the stored session id (start and reload only: it waits for the service).
    void loadSessionId();
    // Stores the reservation of the next id again, queued.
    void storeNextSessionId();
    // Waits until the queued writes to persistency are done; false when the time ran out.
    bool waitPersistencyWritten(std::chrono::milliseconds timeout);
    std::uint64_t sessionId() const { return m_sessionId; }
    bool sessionPaused() const { return m_attempt.sessionPaused; }
    bool tlsUsed() const { return m_attempt.tlsUsed; }
    int connectionAttemptsFailed() const { return m_attempt.connectionAttemptsFailed; }
    // The two SalesTariff records built by init: the converted one and the default one.
    const Exi_ISO_SalesTariffType* convertedSalesTariff() const { return m_convertedTariff.get(); }
    const Exi_ISO_SalesTariffType* defaultSalesTariff() const { return m_defaultTariff.get(); }
    VV2GTPEntity* entity() const { return m_entity.get(); }
    Plc::cPLCMonitor& modemMonitor() { return *m_plc; }
    // Exit of the last attempt (0 before any).
    int lastExit() const { return m_lastExit; }

    // iSCC
    bool reserveSessionId() override;
    bool isMaxCurrentSheriffEnabled() override;
    void requestPauseEnd() override;
    bool isSccReadyForHlcCommunication() override;
    QString evseStateText(int state) override;
    void stopSLACConnection() override;
    int getSessionStopRetryCountValue() override;
    void resetPrematureSessionStopRetryCountValue() override;
    void setBasicChargingEVDetails() override;
    QString carMacAddress() override;
    void clearCarMacAddress() override;
    void triggerNewLedEvent(int event) override;
    bool isUpdateOn() override;
    QString printTariffSource() override;
    QString* peid() override;
    void resetSessionRelatedV2GErrors() override;
    void resetChargingEVDetails() override;
    // The vehicle's brand and model: as posted to the value-added services, else from the
    // subject of its contract leaf.
    void applyVasBrandAndModel();
    void ResetPauseState() override;
    int retryConnectionRemainingTime() override;
    void requestStopCharging() override;

    // VEnvironment: log sinks, sends and indications.
    void LogMessage(int level, const char* format, int value) override;
    void LogMessage64(int level, const char* format, uint64_t a, uint64_t b) override;
    void LogMessage2(int level, const char* format, const void* a, const void* b) override;
    int GetTimeSyncState() override;
    int SendV2GMessage(VV2GRawMessage* message, bool onV2gtpConnection) override;
    int SendEthernetFrame(int length, const uint8_t* frame) override;
    bool ValidateCertificateChain(uint64_t sessionId, SccCertType* chain, uint8_t count) override;
    void IndSlacStarted(const uint8_t* runId, const uint8_t* pevMac) override;
    void IndVSSetKeyCnf(int result) override;
    void IndCMSetKeyCnf(int result) override;
    void IndStartAttenCharInd(const uint8_t*, const uint8_t*, int, int) override {}
    void IndMNBCSoundInd(const uint8_t*, const uint8_t*, int) override {}
    void IndAttenProfileInd(const uint8_t* pevMac, int numGroups) override;
    void IndAttenCharInd(const uint8_t* runId, int numSounds, int numGroups, const uint8_t* averages) override;
    void IndAttenCharRsp(const uint8_t*, const uint8_t*, int) override {}
    void IndValidateReq(const uint8_t* runId, const uint8_t* pevMac, int timer, int result) override;
    void IndAmpMapReq(const uint8_t* runId, const uint8_t* pevMac, uint16_t length, const uint8_t* map) override;
    void IndAmpMapCnf(const uint8_t*, const uint8_t*, int) override {}
    void IndSlacFinished(const uint8_t* runId, bool matched) override;
    void IndSECCDiscovery(uint8_t security, uint8_t transportProtocol) override;

    // VEnvironment: the vehicle's requests.
    void IndSupportedAppProtocol(int appProtocolCount) override;
    void IndSessionSetup(uint64_t sessionId, const char* evccId) override;
    void IndServiceDiscovery(uint64_t sessionId, bool serviceScopePresent, bool serviceCategoryPresent) override;
    void IndServiceDetail(uint64_t sessionId, uint16_t serviceId) override;
    void IndServicePaymentSelection(uint64_t sessionId, const char* paymentOption, int selectedServiceCount) override;
    void IndPaymentDetails(uint64_t sessionId, const char* eMAID) override;
    void IndContractAuthentication(uint64_t sessionId, bool headerSigned) override;
    void IndChargeParameterDiscoveryAC(uint64_t sessionId, double eAmount, uint32_t departureTime,
                                       int eAmountUnit) override;
    void IndChargeParameterDiscoveryDC(uint64_t sessionId, double first, double second, uint32_t departureTime,
                                       const uint8_t* status, int firstUnit, int secondUnit) override;
    void IndPowerDeliveryAC(uint64_t sessionId, int profileEntryCount, int chargeProgress,
                            uint8_t saScheduleTupleId) override;
    void IndMeteringReceipt(uint64_t sessionId, int saScheduleTupleId, bool headerSigned) override;
    void IndChargingStatus(uint64_t sessionId) override;
    void IndSessionStop(uint64_t sessionId) override;
    void IndCertificateInstallation(uint64_t sessionId, const uint8_t* exi, int length) override;
    void IndCertificateUpdate(uint64_t sessionId, const uint8_t* exi, int length) override;
    void IndV2GSequenceError(uint64_t sessionId, unsigned exiMessageId) override;
    void IndProtocolFinished(uint64_t sessionId) override;

signals:
    void signalSccAppEvent(int event);
    void signalSccPowerEvent(int event);
    void signalChargingEnded();
    void signalEVMaxCurrentReceived(double minCurrentVehicle, double maxCurrentVehicle);
    void signalNewError(cErrorHandler::eErrorId id);
    void resetError(cErrorHandler::eErrorId id);
    void sigResetSessionRelatedV2GErrors();
    void rebootWithPowerBoard();
    void signalVASServerStartEvent(bool enableTLS);
    void signalVASServerStopEvent();
    void signalV2GTimerChargingStateEvent(bool v2gTimerChargingState);

public slots:
    // One session attempt.
    void run();
    void onPLCIsOutOfOperation();
    void onFactoryReset(int method);
    void onReloadPersistency();
    void onDatabaseUpdate(int dataUpdateId);
    int updateQCALinkState();
    void requestRenegotiation();
    void requestRenegotiationDuringPause();
    void requestRenegotiationDuringPauseOrStop();
    // Starts the wait for the V2G server socket to close (100 ms ticks).
    void startSocketCloseWait();

private slots:
    void onV2GServerSocketCloseTimeout();
    void onRetryConnectionTimeout();

private:
    class Glue;
    friend class Glue;
    class Host;
    friend class Host;

    void createEntity();
    // Reads the PEID from the certificate once, at its first use: reading it loads OpenSSL.
    const QString& resolvePeid();
    // The EVSE ID of a session, formed from the PEID and the KORAM identification.
    EvseIdType evseIds();
    void buildSalesTariffs();
    void writeConnectedCar();
    void stopConnections();

    SccSetup m_setup;
    std::unique_ptr<ISessionClock> m_ownClock;
    ISessionClock* m_clock;
    iDatabase* m_store;

    // Flags of the session that the message handlers set and resetSession clears.
    MessageState m_messages;
    // Set by the discovery indication on the SDP thread, cleared by the reset.
    std::atomic<bool> m_listenSocketPrepared{false};

    // The EV MAC text, the connected car and the run ids are written by the socket threads'
    // callbacks and read by the attempt and the states.
    mutable QMutex m_vehicleMutex;
    scc::data::CConnectedCarDetails m_connectedCar;
    QString m_evMac;
    SlacRunIds m_runIds;

    PLACertVerifier m_verifier;
    SecureStorage* m_storage; // owned by the V2GTP connection
    std::unique_ptr<V2GTPConnection> m_v2gtp;
    std::unique_ptr<SLACConnection> m_slac;
    std::unique_ptr<SDPConnection> m_sdp;
    TLSProxyServer* m_proxyServer;
    TLSProxyClient* m_proxyClient;
    std::unique_ptr<Plc::cPLCMonitor> m_plc;
    std::unique_ptr<cEVCertInstaller> m_installer;
    std::unique_ptr<VV2GTPEntityMainThread> m_entityThread;
    // Written once under the flag, then only read; known tells readers it is written.
    std::once_flag m_peidOnce;
    std::atomic<bool> m_peidKnown{false};
    QString m_peid;
    std::unique_ptr<VV2GTPEntity> m_entity;
    std::unique_ptr<EntityReceiver> m_receiver;
    std::unique_ptr<SlacGate> m_slacGate;
    std::unique_ptr<Plc::EntityModemStack> m_modemStack;
    std::uint8_t m_interfaceMac[6] = {};

    struct TariffDeleter
    {
        void operator()(Exi_ISO_SalesTariffType* tariff) const;
    };
    // Its entries belong to the converter.
    std::unique_ptr<Exi_ISO_SalesTariffType> m_convertedTariff;
    std::unique_ptr<cSalesTariffConverter> m_tariffConverter;
    std::unique_ptr<Exi_ISO_SalesTariffType, TariffDeleter> m_defaultTariff;

    std::uint64_t m_sessionId = 1;
    std::unique_ptr<SessionPersistency> m_persistency;
    std::unique_ptr<Glue> m_glue;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<MessageHandlers> m_handlers;
    SessionAttempt m_attempt;
    SessionErrors m_errors;
    libCommon::ITimer* m_retryTimer = nullptr;
    std::atomic<std::int64_t> m_retryStart{0};
    SocketCloseWait m_closeWait;
    QPointer<QTimer> m_closeWaitTimer;
    int m_lastExit = 0;
};

} // namespace V2G
