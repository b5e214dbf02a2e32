#pragma once
// The OCPP 1.6 transaction of the station's one connector: the signed start and stop readings
// of a fiscal meter, StartTransaction and StopTransaction with the final reading and the
// transaction data, the transaction kept in the persistency service so that it is finished
// after a power loss or resumed after a restart of the daemon alone, and offline starts with
// the station's own transaction ids. Time comes from the clocks passed in; the 1002 ms tick
// only measures the states' time limits.
//
// Every transaction is persisted from the moment its StartTransaction is queued (with an id of
// the station's own until the CSMS answers), and forgotten once its StopTransaction is in the
// proxy's persisted queue: a restart at any point neither loses a StopTransaction nor sends a
// second one.

#include "transactions/IChargingTransactionSM.h"
#include "transactions/IEnergyMeterFacade.h"
#include "transactions/OcmfIdentification.h"

#include "link/ErrorId.h"
#include "messages/Payloads.h"
#include "types/emm/EnergyMeterRecords.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>

class IDatabase;

namespace PersClient {
class iVaultClient;
}

namespace ocpp {
class IChargePointConfiguration;
}

namespace ocpp16 {
class ICentralSystemProxy;
}

// The machine's clocks: UTC for timestamps, the monotonic clock (ms, the one the energy
// meter's sample times count in seconds) for time limits and the age of samples.
struct TransactionClocks
{
    std::function<QDateTime()> utc;
    std::function<qint64()> monotonicMs;
};

class CChargingTransactionSM : public QObject, public IChargingTransactionSM
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 1002;

    // The cache is the charge point's: the local confirmation of an offline start updates it.
    CChargingTransactionSM(ocpp16::ICentralSystemProxy& proxy, int connectorId,
                           ocpp::IChargePointConfiguration& configuration, IDatabase& database,
                           IEnergyMeterFacade& meter, PersClient::iVaultClient& vault, ITransactionShell& shell,
                           ocpp::CAuthorizationCache& cache, TransactionClocks clocks = {}, QObject* parent = nullptr);
    ~CChargingTransactionSM() override;

    void RestoreTransaction(MeterAvailability availability) override;
    QString GetTransactionStartTime() const override;
    void SetMeterAvailability(MeterAvailability availability) override;
    void ResetLocalTransactionId() override;
    bool StartTransaction(const ocpp::type::IdTokenType& idToken, const ocpp::type::OptionalInt& reservationId,
                          MeterAvailability availability, bool remoteStart) override;
    bool StopTransaction(ocpp::type::Reason reason, const ocpp::type::IdTokenType& idToken) override;
    void OnRequestFailed(quint64 requestId, bool timedOut) override;
    void OnStartTransactionConf(quint64 requestId, const ocpp::StartTransaction_Conf& conf,
                                ocpp::CAuthorizationCache& cache) override;
    void OnStopTransactionConf(quint64 requestId, const ocpp::StopTransaction_Conf& conf,
                               ocpp::CAuthorizationCache& cache) override;
    void OnV2GDataChanged(const V2GStatus& data) override;
    const ocpp::type::OptionalInt& GetTransactionId() const override { return m_transactionId; }
    int GetState() const override { return int(m_state); }
    const QString& GetIdTag() const override { return m_idTag; }

    // What the last requests carried, for the charge point's triggers and for tests.
    const ocpp::StartTransaction_Req& StartRequest() const { return m_startRequest; }
    const ocpp::StopTransaction_Req& StopRequest() const { return m_stopRequest; }
    quint64 StartRequestId() const { return m_startRequestId; }
    quint64 StopRequestId() const { return m_stopRequestId; }
    const OcmfIdentification& StartIdentification() const { return m_startIdentification; }
    const OcmfIdentification& RestoredIdentification() const { return m_restoredIdentification; }
    unsigned SessionId() const { return m_sessionId; }

signals:
    void sigStateChanged();
    void sigStopTransTimeout();
    void sigNewError(ocpp16::ErrorId id, bool isActive);
    void sigStartOfflineTransaction(qulonglong requestId, ocpp::StartTransaction_Conf conf);
    void sigTransactionFinishedAfterPowerLoss();
    void sigSoftResetTransactionTerminate();

public slots:
    void onEMAvailabilityChanged(MeterAvailability availability);
    void onEMIsTimeSynchronized();
    void onOCMFReadingResult(bool success, uint sessionId, emm::CEnergyMeterSignedSample sample);
    // The tick; public so that tests drive it with their clock.
    void onTimer();

private:
    void GoTo(TxState state);
    void Enter(TxState state);
    void EnterStartReading();
    void EnterStartSent();
    void EnterOngoing();
    void EnterWaitToStopCharging();
    void EnterStopReading();
    void EnterPowerLossStop();
    void EnterStopSent();
    void EnterFinished();
    void SetStartIdentification();
    void BuildTransactionData();
    // The vehicle still charges and the proxy's queue has room: the stop waits.
    bool VehicleKeepsCharging();
    bool CurrentSettled();
    void LeaveWaitForVehicle();
    bool IsFiscal();
    bool IsOfflineAuthorization() const;
    void UpdateCache(ocpp::CAuthorizationCache& cache, const QString& idTag, const ocpp::type::IdTagInfo& info);
    void StoreText(const QString& key, const QString& value);
    void StoreInt(const QString& key, int value);
    void StoreTransactionId(int value);
    void ForgetTransaction();
    QDateTime NowUtc() const { return m_clocks.utc(); }
    qint64 NowMs() const { return m_clocks.monotonicMs(); }
    // Wh of the meter's latest sample; stale when it is more than 10 s old.
    int MeterEnergy(bool& stale) const;

    ocpp16::ICentralSystemProxy& m_proxy;
    const int m_connectorId;
    ocpp::IChargePointConfiguration& m_configuration;
    IDatabase& m_database;
    IEnergyMeterFacade& m_meter;
    PersClient::iVaultClient& m_vault;
    ITransactionShell& m_shell;
    ocpp::CAuthorizationCache& m_cache;
    TransactionClocks m_clocks;

    TxState m_state = TxState::Idle;
    QString m_idTag;
    ocpp::type::OptionalInt m_transactionId;
    ocpp::StartTransaction_Req m_startRequest;
    quint64 m_startRequestId = 0;
    QDateTime m_startSentAt;
    ocpp::StopTransaction_Req m_stopRequest;
    quint64 m_stopRequestId = 0;
    QDateTime m_stopSentAt;
    qint64 m_stateEntryMs = 0;
    QDateTime m_startTime;
    QTimer m_tick;
    unsigned m_sessionId = 0;
    MeterAvailability m_availability = MeterAvailability::NoMeter;
    bool m_powerLossStop = false;
    emm::CEnergyMeterSignedSample m_startReading;
    emm::CEnergyMeterSignedSample m_stopReading;
    // The end reading in Wh of meterStop and the time it was taken.
    double m_stopEnergy = 0;
    QDateTime m_stopEnergyTime;
    // While waiting for the vehicle to stop: when the co-processor first read no current, and
    // whether the SECC's end of the charge was logged.
    QDateTime m_currentEndedAt;
    bool m_chargeEndLogged = false;
    OcmfIdentification m_startIdentification;
    OcmfIdentification m_restoredIdentification;
};
