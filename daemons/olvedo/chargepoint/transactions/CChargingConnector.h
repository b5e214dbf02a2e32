#pragma once
// The station's one OCPP 1.6 connector: its status, derived from the vehicle's charge state and
// the transaction state through the change rules of ConnectorStatus.h; its reservation; the
// start and stop of transactions through the transaction machine, with the reaction to the
// CSMS's answer; and its meter values (sampled, triggered, clock-aligned and the custom power
// values). Reservation validity reads the UTC clock passed in.

#include "transactions/CustomMeterValue.h"
#include "transactions/IChargingTransactionSM.h"
#include "transactions/IEnergyMeterFacade.h"

#include "config/ConfigurationTypes.h"
#include "link/ErrorId.h"
#include "types/emm/EnergyMeterRecords.h"

#include <QDateTime>
#include <QElapsedTimer>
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

class CChargingConnector : public QObject
{
    Q_OBJECT
public:
    using UtcClock = std::function<QDateTime()>;

    CChargingConnector(ocpp16::ICentralSystemProxy& proxy, int connectorId,
                       ocpp::IChargePointConfiguration& configuration, IDatabase& database, IEnergyMeterFacade& meter,
                       IChargingTransactionSM& transaction, PersClient::iVaultClient& vault,
                       IReservationStore& reservations, UtcClock utc = {}, QObject* parent = nullptr);

    // Start-up: the transaction of the previous run, the cable flag, the stored reservation.
    void Initialize();
    void ApplyMeterAvailability();
    QString GetTransactionStartTime() const { return m_transaction.GetTransactionStartTime(); }
    MeterAvailability GetConfiguredMeterAvailability();
    bool UsesExternalMeter();

    void SetStatus(int status);
    void ApplyRequestedStatus(int requested);
    bool StartTransaction(const ocpp::type::AuthorizationData& authData, bool remoteStart);
    bool StopTransaction(ocpp::type::Reason reason, const ocpp::type::IdTokenType& idToken);
    void MakeUnavailable(ocpp::type::Reason reason);
    void LeaveUnavailable();
    bool IsOperative() const { return m_status != cpstatus::Unavailable; }
    void ProcessV2GData(const V2GStatus& data);
    void OnStartTransactionConf(quint64 requestId, const ocpp::StartTransaction_Conf& conf,
                                ocpp::CAuthorizationCache& cache);
    void OnStopTransactionConf(quint64 requestId, const ocpp::StopTransaction_Conf& conf,
                               ocpp::CAuthorizationCache& cache);
    void OnRequestFailed(quint64 requestId, bool timedOut) { m_transaction.OnRequestFailed(requestId, timedOut); }

    // ReservationStatus: 0 Accepted, 1 Faulted, 2 Occupied, 3 Rejected, 4 Unavailable.
    int ReserveNow(const Reservation& reservation);
    bool CancelReservation(const ocpp::type::OptionalInt& reservationId);
    void CheckReservationExpiry();
    bool HasValidReservation() const;
    bool IsReservedFor(const QString& idTag) const;

    // Meter values. An error text is written only where the caller passes one.
    bool SendMeterValues(int readingContext, QString* error, bool custom);
    bool PrepareSampledMeterValues(int readingContext, ocpp::MeterValues_Req& request, QString* error);
    void SendMeterValuesRequest(const ocpp::MeterValues_Req& request);
    void BuildSampledMeterValue(ocpp::MeterValues_Req& request, int readingContext,
                                const QList<ocpp::type::SampledDataItem>& items);
    void BuildAlignedMeterValue(ocpp::MeterValues_Req& request, int readingContext,
                                const QList<ocpp::type::Measurand>& measurands);
    bool PrepareCustomMeterValue(int readingContext, CustomMeterValue& record, QString* error);
    void BuildCustomMeterValue(CustomMeterValue& record);
    void SendCustomMeterValue(const CustomMeterValue& record);

    int GetConnectorId() const { return m_connectorId; }
    int GetStatus() const { return m_status; }
    const Reservation& GetReservation() const { return m_reservation; }
    const ocpp::type::AuthorizationData& GetAuthData() const { return m_authData; }
    const ocpp::DataTransfer_Req& CustomMeterValueRequest() const { return m_customRequest; }
    QTimer& VehicleConnectionTimer() { return m_vehicleTimer; }

    // The first V2G record after the process started is always evaluated; the flag is the
    // process's, so a second connector object of the same process does not see it again.
    static void RearmFirstRecord();

signals:
    void sigChangedAvailabilityStatus(int nConnectorId);
    void sigChangedReadyToCharge(int nConnectorId, bool bReady);
    void sigNewError(ocpp16::ErrorId id, bool isactive);
    void sigCarIsConnected();
    void sig_RemoveAuthBit(ocpp::type::AuthorizationData ad);

public slots:
    void onClockAlignedFiscalReading(emm::CEnergyMeterSignedSample sample, uint nClockAlignedIntervalSeconds);
    void onTransactionStateChanged();
    void onCarConnected();
    void onOfflineTransactionStarted(qulonglong requestId, ocpp::StartTransaction_Conf conf);
    void setConnectorAuthData(ocpp::type::AuthorizationData d);

private:
    void EvaluateStatus(int chargeState, int transactionState);
    void ReevaluateFromV2GData();
    bool MatchesReservationTag(const ocpp::type::AuthorizationData& authData) const;
    void ClearReservation();
    // Clears it and leaves the Reserved status for what the vehicle and the transaction give.
    void EndReservation();
    void RefreshEnergy();
    // The Energy.Active.Import.Register value of a sampled or clock-aligned meter value.
    struct EnergyReading
    {
        double wh = 0;
        QDateTime time;
    };
    EnergyReading ImportRegister(const V2GStatus& vehicle);
    void BuildMeterValue(ocpp::MeterValues_Req& request, int readingContext, const QList<MeasurandPhases>& items,
                         bool configuredPhases);
    bool IsReservationValid() const { return m_reservation.IsValid(m_utc()); }
    bool IsOngoing() const { return m_transaction.GetState() == int(TxState::Ongoing); }
    // Why no meter value was built outside a transaction.
    QString NoTransactionText() const;
    // Stores the time of the readings that a built meter value carries, and the vehicle's
    // state of charge when it has a measurand besides the energy registers.
    void StoreBuiltValue(const ocpp::type::DateTime& timestamp, bool withSoc, int soc);

    ocpp16::ICentralSystemProxy& m_proxy;
    const int m_connectorId;
    ocpp::IChargePointConfiguration& m_configuration;
    IDatabase& m_database;
    IEnergyMeterFacade& m_meter;
    IChargingTransactionSM& m_transaction;
    PersClient::iVaultClient& m_vault;
    IReservationStore& m_reservations;
    UtcClock m_utc;

    Reservation m_reservation;
    int m_status = cpstatus::Unavailable;
    ocpp::DataTransfer_Req m_customRequest;
    quint64 m_customRequestId = 0;
    QDateTime m_customSentAt;
    QElapsedTimer m_customClock;
    int m_lastChargeState = 0;
    ocpp::type::AuthorizationData m_authData;
    bool m_carCable = false;
    QTimer m_vehicleTimer;
    // The state of charge last stored, so that an unchanged one is not written again.
    int m_storedSoc = -2;
};
