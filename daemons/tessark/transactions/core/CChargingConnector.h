/*
 * Declares the connector as the outer face of the transaction state machine: callers start, stop
 * and reserve here, and answers to state questions are read straight from m_sm or m_reservation.
 * Results that come later are reported by the four signals, each with the connector id first.
 */
#pragma once
// The station's one charging connector: its availability status from the device model, the
// vehicle, the reservation and faults; it owns the transaction and the reservation.

#include "core/CChargingTransactionSM.h"
#include "core/CReservation.h"
#include "core/IChargingConnector.h"

#include <QObject>

namespace devicemodel {
class CReservationCtrlr;
}

class CChargingConnector : public QObject, public IChargingConnector
{
    Q_OBJECT
public:
    // The references to persistency, reservationCtrlr and hub are kept, so these objects must
    // outlive the connector. Clocks left empty are replaced in the state machine by the system's.
    CChargingConnector(ocpp2::CCentralSystemProxy& proxy, COcpp2Persistency& persistency,
                       const TransactionComponents& components, devicemodel::CReservationCtrlr& reservationCtrlr,
                       IDatabase& hub, CEnergyMeterFacade& facade, ISequenceNumberSource& sequence,
                       CChargingTransactionSM::Clocks clocks = {}, QObject* parent = nullptr);

    void Init() override;
    bool UpdateAvailability() override;
    bool StartTransaction(const ocpp2::type::AuthorizationData& authorization, ocpp2::type::TriggerReasonEnum trigger,
                          std::optional<int> remoteStartId) override;
    bool IsTransactionIdToken(const ocpp2::type::AuthorizationData& authorization) const override;
    bool StopTransaction(ocpp2::type::TriggerReasonEnum trigger, ocpp2::type::ReasonEnum reason,
                         const std::optional<ocpp2::type::IdToken>& idToken) override;
    bool OnTransactionEventResponse(const QString& messageId, const ocpp2::message::TransactionEventResponse& response,
                                    ocpp2::CAuthorizationCache& cache) override;
    void CheckReservationExpiry() override;
    void OnV2GStateChanged(int vehicleChargeState) override;
    void Enable() override;
    void Disable(ocpp2::type::TriggerReasonEnum trigger, ocpp2::type::ReasonEnum reason) override;
    bool IsOperative() const override;
    // A reference into the state machine: its content changes with the next start or a later
    // authorization, so copy it to keep it.
    const ocpp2::type::AuthorizationData& GetAuthorizationData() const override { return m_sm.GetAuthorization(); }
    int GetConnectorId() const override;
    const CReservation& GetReservation() const override { return m_reservation; }
    bool CancelReservation(int reservationId) override;
    ocpp2::type::ReserveNowStatusEnum ReserveNow(const ocpp2::message::ReserveNowRequest& request) override;
    // The last status set, not a fresh evaluation: a change of Available or Enabled shows only
    // after the next status update.
    ocpp2::type::ConnectorStatusEnum GetStatus() const override { return m_status; }
    // True in each state but Idle, so also while the start or end reading is still awaited.
    bool HasTransaction() const override { return m_sm.GetState() != TransactionState::Idle; }
    TransactionState GetTransactionState() const override { return m_sm.GetState(); }
    const ocpp2::type::IdentifierString& GetTransactionId() const override { return m_sm.GetTransactionId(); }
    void TriggerChargingRateChanged() override;

    bool IsOwnTransactionEvent(const QString& messageId) const { return m_sm.IsOwnMessage(messageId); }
    // Ends whatever reservation is held, without asking for its id; false when none is left after
    // the expiry check.
    bool EndReservation();
    // Only stores the flag. It takes effect with the next OnV2GStateChanged, not at once.
    void SetConnectingFlag(bool connecting) { m_connecting = connecting; }
    CChargingTransactionSM& Transaction() { return m_sm; }

Q_SIGNALS:
    void sigChangedAvailabilityStatus(int nConnectorId);
    void sigChangedReadyToCharge(int nConnectorId, bool bReady);
    void sigTransactionStateChanged(int nConnectorId, TransactionState tstate,
                                    ocpp2::type::IdentifierString transactionId);
    // Sent after the reservation is cleared, so GetReservation no longer shows it and the id has
    // to come from the argument.
    void sigReservationEnded(int nConnectorId, ocpp2::type::ReservationUpdateStatusEnum status, int reservationId);

public Q_SLOTS:
    void onTransactionStateChanged(TransactionState newState, ocpp2::type::IdentifierString transactionId);

private:
    void SetStatus(ocpp2::type::ConnectorStatusEnum status);
    // Clears the reservation, leaves the Reserved status for Available and reports how it ended.
    void EndReservationWith(std::optional<ocpp2_enum_decl::ReservationUpdateStatusEnum> status);

    COcpp2Persistency& m_persistency;
    TransactionComponents m_components;
    devicemodel::CReservationCtrlr& m_reservationCtrlr;
    IDatabase& m_hub;
    CReservation m_reservation;
    // Starting as Unavailable lets the first UpdateAvailability or Enable bring an operative
    // connector into service.
    ocpp2::type::ConnectorStatusEnum m_status = ocpp2_enum_decl::ConnectorStatusEnum::Unavailable;
    CChargingTransactionSM m_sm;
    bool m_connecting = false;
};
