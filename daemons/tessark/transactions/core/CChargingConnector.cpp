/*
 * Combines the device model's Available and Enabled, the vehicle state, the reservation and the
 * transaction into one connector status. Status changes go through SetStatus, which may correct
 * the requested value and reports only the final one. Transaction calls are checked against
 * reservation and status here and then passed to m_sm, whose state changes come back through
 * onTransactionStateChanged as the ready-to-charge signal. Methods that depend on the reservation
 * call CheckReservationExpiry first, so that an expired one neither blocks a token nor counts as
 * held. Init has to run before the connector is used, to take up a saved transaction and
 * reservation.
 */
#include "core/CChargingConnector.h"

#include "core/COcpp2Persistency.h"
#include "core/ConnectorStatus.h"
#include "core/IDatabase.h"
#include "core/SettingKey.h"

#include "devicemodel/AuthTxControllers.h"
#include "devicemodel/StationComponents.h"

#include <nlohmann/json.hpp>

namespace {

using Status = ocpp2_enum_decl::ConnectorStatusEnum;
using ReserveStatus = ocpp2_enum_decl::ReserveNowStatusEnum;
using UpdateStatus = ocpp2_enum_decl::ReservationUpdateStatusEnum;

bool is(const ocpp2::type::ConnectorStatusEnum& status, Status value)
{
    return status.number() == static_cast<int>(value);
}

} // namespace

CChargingConnector::CChargingConnector(ocpp2::CCentralSystemProxy& proxy, COcpp2Persistency& persistency,
                                       const TransactionComponents& components,
                                       devicemodel::CReservationCtrlr& reservationCtrlr, IDatabase& hub,
                                       CEnergyMeterFacade& facade, ISequenceNumberSource& sequence,
                                       CChargingTransactionSM::Clocks clocks, QObject* parent)
    : QObject(parent), m_persistency(persistency), m_components(components), m_reservationCtrlr(reservationCtrlr),
      m_hub(hub), m_reservation(clocks.utc), m_sm(proxy, persistency, components, hub, facade, sequence, clocks)
{
    // Direct, so the ready-to-charge signal goes out inside the state change, before the state
    // machine carries on with its next step.
    connect(&m_sm, &CChargingTransactionSM::sigStateChanged, this, &CChargingConnector::onTransactionStateChanged,
            Qt::DirectConnection);
}

int CChargingConnector::GetConnectorId() const
{
    return m_components.connector.GetConnectorId();
}

bool CChargingConnector::IsOperative() const
{
    return m_components.connector.Available.Value() && m_components.connector.Enabled.Value();
}

// Sets the status and lets conditions override it by calling itself again. Example: Available with
// an active reservation first stores Available, then the inner call stores and reports Reserved.
void CChargingConnector::SetStatus(ocpp2::type::ConnectorStatusEnum status)
{
    // An inoperative connector can take no status but Unavailable, whatever the caller asks for.
    if (!IsOperative())
        status = Status::Unavailable;
    if (status == m_status)
        return;
    const ocpp2::type::ConnectorStatusEnum old = m_status;
    qInfo("[Connector%u] Switch availability to %s (old %s)", unsigned(GetConnectorId()),
          qUtf8Printable(ConnectorStatusText(status)), qUtf8Printable(ConnectorStatusText(old)));
    m_status = status;
    // A status change never ends a reservation: only its use, its cancellation or its expiry do,
    // so a vehicle plugged in does not free the connector for another token.
    if (is(old, Status::Reserved) && m_reservation.IsActive())
        qInfo("[Connector%d] The pending reservation will be kept in state %s until it is used or it expires",
              GetConnectorId(), qUtf8Printable(ConnectorStatusText(status, true)));
    // The error is looked at for Available and Occupied only. It comes before the reservation, so
    // a faulted vehicle shows Faulted even on a reserved connector.
    const bool vehicleError = m_hub.GetV2GStatus().v2gState == static_cast<int>(VehicleChargeState::Error);
    if (is(status, Status::Available)) {
        if (vehicleError)
            SetStatus(Status::Faulted);
        else if (m_reservation.IsActive())
            SetStatus(Status::Reserved);
    } else if (is(status, Status::Occupied) && vehicleError) {
        SetStatus(Status::Faulted);
    }
    // After a nested call m_status differs from status, and the inner call has already reported.
    // Without this test listeners would get two signals for one change.
    if (m_status == status)
        Q_EMIT sigChangedAvailabilityStatus(GetConnectorId());
}

// Brings a connector back once the device model makes it operative again. Returns true only if the
// status really left Unavailable, which may be to Reserved or Faulted as well as to Available.
bool CChargingConnector::UpdateAvailability()
{
    if (!IsOperative() || !is(m_status, Status::Unavailable))
        return false;
    const auto before = m_status;
    SetStatus(Status::Available);
    // An expired reservation is reported once, and gone with its report.
    CheckReservationExpiry();
    return m_status != before;
}

void CChargingConnector::Enable()
{
    qInfo("[Connector%u] Enable connector in state %s", unsigned(GetConnectorId()),
          qUtf8Printable(ConnectorStatusText(m_status)));
    if (is(m_status, Status::Unavailable))
        SetStatus(Status::Available);
}

void CChargingConnector::Disable(ocpp2::type::TriggerReasonEnum trigger, ocpp2::type::ReasonEnum reason)
{
    qInfo("[Connector%u] Disable connector in state %s", unsigned(GetConnectorId()),
          qUtf8Printable(ConnectorStatusText(m_status)));
    // A connector already Unavailable is left alone, so no second stop is tried and no signal is
    // sent.
    if (is(m_status, Status::Unavailable))
        return;
    // The transaction is stopped before the status changes. Its end runs on asynchronously in
    // m_sm, so it may still be metering when the connector is already Unavailable.
    StopTransaction(trigger, reason, std::nullopt);
    // A disable for a reset keeps the status while the station goes down.
    if (trigger.number() != static_cast<int>(ocpp2_enum_decl::TriggerReasonEnum::ResetCommand))
        SetStatus(Status::Unavailable);
}

void CChargingConnector::OnV2GStateChanged(int vehicleChargeState)
{
    // The transaction hears of the vehicle first and even on an inoperative connector, since it
    // must be able to finish there. Only the status update is skipped.
    m_sm.OnV2GStateChanged(vehicleChargeState);
    if (!IsOperative())
        return;
    // An empty result means that this vehicle state does not change the status.
    if (const auto status = StatusForVehicleState(vehicleChargeState, m_reservation.IsActive(), m_connecting))
        SetStatus(*status);
}

bool CChargingConnector::StartTransaction(const ocpp2::type::AuthorizationData& authorization,
                                          ocpp2::type::TriggerReasonEnum trigger, std::optional<int> remoteStartId)
{
    // An expired reservation is ended here first; otherwise it could refuse a token it no longer
    // has a claim against.
    CheckReservationExpiry();
    if (m_reservation.IsActive() && !m_reservation.MatchesIdToken(authorization)) {
        qInfo("[Connector%d] Cannot start transaction with this token because a reservation was made for another "
              "token",
              GetConnectorId());
        return false;
    }
    if (is(m_status, Status::Unavailable) || is(m_status, Status::Faulted)) {
        qInfo("[Connector%d] Cannot start transaction while connector state is %s", GetConnectorId(),
              qUtf8Printable(ConnectorStatusText(m_status)));
        return false;
    }
    // The id is handed to the state machine before the reservation is cleared, so the Started
    // event can name the reservation it used.
    const std::optional<int> reservationId = m_reservation.IsActive() ? m_reservation.id : std::nullopt;
    if (!m_sm.Start(authorization, reservationId, trigger, remoteStartId)) {
        qInfo("[Connector%d] Cannot start transaction in transaction state %s", GetConnectorId(),
              TransactionStateText(m_sm.GetState()));
        return false;
    }
    // Reached only after a successful start: a refused one leaves the reservation and the status
    // as they were.
    m_reservation.Clear(m_persistency);
    SetStatus(Status::Occupied);
    return true;
}

// Decides whether a token belongs to the running transaction. It does when type and text match the
// own token, when the transaction has no authorization yet, or when both tokens share a group.
// Without a running transaction or with an invalid token the answer is false.
bool CChargingConnector::IsTransactionIdToken(const ocpp2::type::AuthorizationData& authorization) const
{
    if (!IsTransactionRunning(m_sm.GetState()) || !authorization.idToken.IsValid())
        return false;
    const auto& own = m_sm.GetAuthorization();
    if (authorization.idToken.type == own.idToken.type &&
        authorization.idToken.idToken.compare(own.idToken.idToken, Qt::CaseInsensitive) == 0)
        return true;
    // A transaction started without authorization has no owner to compare with, so a valid token
    // of any kind matches.
    if (own.idToken.type.number() == static_cast<int>(ocpp2_enum_decl::IdTokenEnum::NoAuthorization))
        return true;
    if (!authorization.idTokenInfo || !authorization.idTokenInfo->groupIdToken || !own.idTokenInfo ||
        !own.idTokenInfo->groupIdToken)
        return false;
    // The group counts only for a token the CSMS accepted; a blocked card of the same group does
    // not match. The own token needs no such check here.
    if (authorization.idTokenInfo->status.number() !=
        static_cast<int>(ocpp2_enum_decl::AuthorizationStatusEnum::Accepted))
        return false;
    const auto& a = *authorization.idTokenInfo->groupIdToken;
    const auto& b = *own.idTokenInfo->groupIdToken;
    return a.type == b.type && a.idToken.compare(b.idToken, Qt::CaseInsensitive) == 0;
}

bool CChargingConnector::StopTransaction(ocpp2::type::TriggerReasonEnum trigger, ocpp2::type::ReasonEnum reason,
                                         const std::optional<ocpp2::type::IdToken>& idToken)
{
    // Charging is withdrawn before the stop is tried, and also when Stop then returns false
    // because there is nothing to stop.
    Q_EMIT sigChangedReadyToCharge(GetConnectorId(), false);
    return m_sm.Stop(trigger, reason, idToken);
}

bool CChargingConnector::OnTransactionEventResponse(const QString& messageId,
                                                    const ocpp2::message::TransactionEventResponse& response,
                                                    ocpp2::CAuthorizationCache& cache)
{
    const bool result = m_sm.OnTransactionEventResponse(messageId, response, cache);
    // The state is read after the call, because a refused token makes the state machine stop the
    // transaction inside it. The ready signal is then not repeated.
    if (IsOperative() && m_sm.GetState() == TransactionState::TransactionOngoingCarPluggedIn) {
        Q_EMIT sigChangedReadyToCharge(GetConnectorId(), true);
        return true;
    }
    return result;
}

void CChargingConnector::onTransactionStateChanged(TransactionState newState,
                                                   ocpp2::type::IdentifierString transactionId)
{
    // Ready means both a plugged-in ongoing transaction and an operative connector; each other
    // state sends false, so charging is withdrawn as soon as the transaction leaves that state.
    Q_EMIT sigChangedReadyToCharge(GetConnectorId(),
                                   newState == TransactionState::TransactionOngoingCarPluggedIn && IsOperative());
    Q_EMIT sigTransactionStateChanged(GetConnectorId(), newState, transactionId);
}

void CChargingConnector::TriggerChargingRateChanged()
{
    m_sm.TriggerTransactionEventAndRestoreTriggerReason(ocpp2_enum_decl::TriggerReasonEnum::ChargingRateChanged);
}

void CChargingConnector::EndReservationWith(std::optional<ocpp2_enum_decl::ReservationUpdateStatusEnum> status)
{
    // The id is copied first, as it is still needed for the signal after Clear. Clear must come
    // before SetStatus, which would turn Available back into Reserved while the reservation is
    // active.
    const std::optional<int> id = m_reservation.id;
    m_reservation.Clear(m_persistency);
    // Only the Reserved status came from the reservation; a plugged-in vehicle, a fault or a
    // disabled connector keep theirs.
    if (is(m_status, Status::Reserved))
        SetStatus(Status::Available);
    // Without a status the reservation goes silently; without an id there was none to report.
    if (status && id)
        Q_EMIT sigReservationEnded(GetConnectorId(), *status, *id);
}

bool CChargingConnector::CancelReservation(int reservationId)
{
    // If the reservation has just expired, it is reported as Expired and the cancellation finds
    // nothing, so one reservation does not end with two reports.
    CheckReservationExpiry();
    if (!m_reservation.id || *m_reservation.id != reservationId)
        return false;
    EndReservationWith(UpdateStatus::Removed);
    return true;
}

void CChargingConnector::CheckReservationExpiry()
{
    if (!m_reservation.id)
        return;
    bool expired = false;
    // An inactive reservation is removed in any case. Only one whose time ran out is reported as
    // Expired; another cause ends it without a signal.
    if (m_reservation.IsActive(&expired))
        return;
    EndReservationWith(expired ? std::optional<UpdateStatus>(UpdateStatus::Expired) : std::nullopt);
}

bool CChargingConnector::EndReservation()
{
    CheckReservationExpiry();
    if (!m_reservation.id)
        return false;
    EndReservationWith(UpdateStatus::Removed);
    return true;
}

// Answers a reservation request: first the controller's settings, then the connector type, then
// the reservation held, and last the status. A request without evseId passes only if
// NonEvseSpecific is set.
ocpp2::type::ReserveNowStatusEnum CChargingConnector::ReserveNow(const ocpp2::message::ReserveNowRequest& request)
{
    CheckReservationExpiry();
    if (!m_reservationCtrlr.Available.Value() || !m_reservationCtrlr.Enabled.Value() ||
        (!m_reservationCtrlr.NonEvseSpecific.Value() && !request.evseId))
        return ReserveStatus::Rejected;
    const QString supported = m_components.connector.ConnectorType.Value();
    if (request.connectorType && request.connectorType->toString().compare(supported, Qt::CaseInsensitive) != 0) {
        qWarning("[Connector%d] Reject reservation for vehicle with unsupported connector %s. This charging station "
                 "supports a connector of type %s",
                 GetConnectorId(), qUtf8Printable(request.connectorType->toString()), qUtf8Printable(supported));
        return ReserveStatus::Rejected;
    }
    // The new reservation takes over the clock of the old one, because the assignments below
    // replace the whole object.
    CReservation reservation(request, m_reservation.Clock());
    // The same id replaces the reservation held, whatever the status.
    if (m_reservation.id && *m_reservation.id == request.id) {
        m_reservation = reservation;
        m_reservation.Save(m_persistency);
        return ReserveStatus::Accepted;
    }
    switch (static_cast<Status>(m_status.number())) {
    case Status::Available:
        m_reservation = reservation;
        m_reservation.Save(m_persistency);
        if (!m_reservation.IsActive())
            return ReserveStatus::Rejected;
        // The reservation is stored in m_reservation before this call; SetStatus looks at it when
        // deciding about Reserved.
        SetStatus(Status::Reserved);
        return ReserveStatus::Accepted;
    case Status::Reserved:
    case Status::Occupied:
        return ReserveStatus::Occupied;
    case Status::Faulted:
        return ReserveStatus::Faulted;
    default:
        return ReserveStatus::Unavailable;
    }
}

void CChargingConnector::Init()
{
    qInfo("[Connector%u] Initialize connector", unsigned(GetConnectorId()));
    QByteArray text;
    std::int64_t number = 0;
    if (m_persistency.ReadSetting(static_cast<int>(ocpp2::SettingKey::RunningTransaction), text, number)) {
        try {
            ocpp2::message::TransactionEventRequest saved;
            nlohmann::json::parse(text.constData(), text.constData() + text.size()).get_to(saved);
            // The restart flag must be read here, before m_sm.Init, which clears it when it
            // continues the transaction. Without the flag the old transaction is finished instead
            // of continued, and the connector is not shown as Occupied.
            if (!saved.transactionInfo.transactionId.isEmpty() && m_hub.IsServiceRestarted())
                SetStatus(Status::Occupied);
        } catch (const nlohmann::json::exception& e) {
            // Unreadable text only costs the Occupied status; the initialization goes on.
            qCritical("[Connector%d] A previous transaction didn't finish and its deserialization failed: %s",
                      GetConnectorId(), e.what());
        }
    }
    m_sm.Init();
    m_reservation.Load(m_persistency);
}
