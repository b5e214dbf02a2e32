/*
 * Turns vehicle records, transaction state changes and requests into one connector status, a
 * reservation and ready-to-charge signals. ProcessV2GData and onTransactionStateChanged both lead
 * to EvaluateStatus, whose result passes through SetStatus, where the change rules are applied and
 * listeners are told. A start goes through StartTransaction to the transaction machine, and
 * charging is released later, when OnStartTransactionConf or onOfflineTransactionStarted confirms
 * the same transaction. The reservation is held in memory and in the store, and it influences both
 * status changes and who may start. Initialize loads the persisted state, while the status begins
 * as Unavailable until LeaveUnavailable or an evaluation moves it.
 */
#include "transactions/CChargingConnector.h"

#include "transactions/ConnectorStatus.h"

#include "config/IChargePointConfiguration.h"
#include "setup/CProductSetup.h"
#include "store/IDatabase.h"

using namespace cpstatus;

namespace {

// The process's first V2G record is evaluated even when it repeats the initial charge state.
bool g_firstRecord = true;

constexpr int kFeatureSpecialSocketOutletStateHandling = 44;

} // namespace

void CChargingConnector::RearmFirstRecord()
{
    // Makes the next ProcessV2GData call evaluate the status even if neither charge state nor
    // cable flag has changed.
    g_firstRecord = true;
}

CChargingConnector::CChargingConnector(ocpp16::ICentralSystemProxy& proxy, int connectorId,
                                       ocpp::IChargePointConfiguration& configuration, IDatabase& database,
                                       IEnergyMeterFacade& meter, IChargingTransactionSM& transaction,
                                       PersClient::iVaultClient& vault, IReservationStore& reservations, UtcClock utc,
                                       QObject* parent)
    : QObject(parent), m_proxy(proxy), m_connectorId(connectorId), m_configuration(configuration),
      m_database(database), m_meter(meter), m_transaction(transaction), m_vault(vault), m_reservations(reservations),
      m_utc(utc ? std::move(utc) : [] { return QDateTime::currentDateTimeUtc(); })
{
    m_vehicleTimer.setSingleShot(true);
}

// ---------------------------------------------------------------------------------------------
// Start-up and meter

MeterAvailability CChargingConnector::GetConfiguredMeterAvailability()
{
    // A missing setup record counts as no external meter. The Eichrecht flag matters only once an
    // external meter is enabled: external off with Eichrecht on still gives NoMeter.
    const CProductSetup* setup = m_database.GetProductSetup();
    if (!setup || !setup->getUseExternalEM())
        return MeterAvailability::NoMeter;
    return setup->getRequireEichrechtEM() ? MeterAvailability::OcmfMeter : MeterAvailability::SimpleMeter;
}

bool CChargingConnector::UsesExternalMeter()
{
    const CProductSetup* setup = m_database.GetProductSetup();
    return setup && setup->getUseExternalEM();
}

void CChargingConnector::Initialize()
{
    m_transaction.RestoreTransaction(GetConfiguredMeterAvailability());
    // Seeds the comparison value of ProcessV2GData, so a cable that was already present at
    // start-up does not count as a change.
    m_carCable = m_database.GetCarCableState();
    m_reservations.Load(m_reservation);
}

void CChargingConnector::ApplyMeterAvailability()
{
    m_transaction.SetMeterAvailability(GetConfiguredMeterAvailability());
}

void CChargingConnector::RefreshEnergy()
{
    if (UsesExternalMeter())
        m_meter.RefreshEnergyImported();
}

// ---------------------------------------------------------------------------------------------
// Status

void CChargingConnector::SetStatus(int status)
{
    // A repeated status emits nothing, and a refused change is dropped silently, so callers that
    // depend on the outcome have to read m_status afterwards.
    if (status == m_status || !IsStatusChangeAllowed(m_status, status, IsReservationValid()))
        return;
    // Leaving Reserved drops the reservation, except towards Preparing, Unavailable or Faulted. It
    // therefore survives a fault or an outage and can still restrict who starts afterwards.
    if (m_status == Reserved && status != Preparing && status != Unavailable && status != Faulted)
        ClearReservation();
    // Assigned before the signal, so that a directly connected slot calling GetStatus sees the new
    // value.
    m_status = status;
    emit sigChangedAvailabilityStatus(m_connectorId);
}

void CChargingConnector::EvaluateStatus(int chargeState, int transactionState)
{
    // Readiness is withdrawn before the status is worked out, and even if the status then stays
    // the same.
    if (IsNotChargingState(transactionState))
        emit sigChangedReadyToCharge(m_connectorId, false);
    StatusInputs inputs;
    inputs.current = m_status;
    inputs.reservationValid = IsReservationValid();
    // The cable counts only when all three conditions hold: lock configuration 2, a cable present,
    // and the branding feature enabled.
    inputs.cableInSocket = m_configuration.GetSocketLockConfig() == 2 && m_database.GetCarCableState()
                           && m_database.CheckBrandingFeature(kFeatureSpecialSocketOutletStateHandling);
    inputs.suspendEVSE = m_database.IsSuspendEVSE();
    const StatusEvaluation evaluation = EvaluateStatusFor(chargeState, transactionState, inputs);
    if (evaluation.suspended) {
        if (evaluation.status == SuspendedEVSE)
            qInfo("[CChargingConnector] Going to state SuspendedEVSE");
        else
            qInfo("[CChargingConnector] Going to state SuspendedEV");
    }
    SetStatus(evaluation.status);
    if (evaluation.unplugged) {
        qInfo("switch the StartTransactionRefused to passive");
        emit sigNewError(ocpp16::StartRefused, false);
    }
}

void CChargingConnector::onTransactionStateChanged()
{
    // The signal carries no vehicle data, so the last stored V2G record is combined with the
    // machine's current state.
    EvaluateStatus(m_database.GetV2GStatus().ChargeState, m_transaction.GetState());
}

void CChargingConnector::ProcessV2GData(const V2GStatus& data)
{
    const bool cable = m_database.GetCarCableState();
    // Compared before the two members are overwritten below; afterwards the difference would be
    // lost.
    const bool changed = data.ChargeState != m_lastChargeState || cable != m_carCable;
    m_lastChargeState = data.ChargeState;
    m_carCable = cable;
    // Depends on the current value, not on a change: each record with charge state 0 requests a
    // stop while the transaction is not Idle. It runs before the machine sees the record, and the
    // evaluation below reads the transaction state afresh.
    if (data.ChargeState == 0 && m_transaction.GetState() != int(TxState::Idle))
        StopTransaction(ocpp::type::Reason{ocpp::type::reason::EVDisconnected}, ocpp::type::IdTokenType());
    m_transaction.OnV2GDataChanged(data);
    if (data.ChargeState != 0)
        emit sigCarIsConnected();
    // Example: m_lastChargeState starts at 0, so a first record with charge state 0 and an
    // unchanged cable gives changed == false, and only the flag gets it evaluated.
    if (changed || g_firstRecord) {
        g_firstRecord = false;
        EvaluateStatus(data.ChargeState, m_transaction.GetState());
    }
}

void CChargingConnector::ReevaluateFromV2GData()
{
    ProcessV2GData(m_database.GetV2GStatus());
    // ProcessV2GData skips the evaluation for an unchanged record, which can leave the Undefined
    // set by the caller in place. The reservation then decides the status.
    if (m_status == Undefined)
        SetStatus(IsReservationValid() ? Reserved : Available);
}

void CChargingConnector::MakeUnavailable(ocpp::type::Reason reason)
{
    // A repeated call returns here, so it does not request a second stop.
    if (m_status == Unavailable)
        return;
    StopTransaction(reason, ocpp::type::IdTokenType());
    SetStatus(Unavailable);
}

void CChargingConnector::LeaveUnavailable()
{
    if (m_status != Unavailable)
        return;
    // Undefined is a stepping stone: it tells ReevaluateFromV2GData whether the evaluation
    // produced a status or the fallback is needed. A reservation still valid after the outage
    // leads back to Reserved there.
    SetStatus(Undefined);
    ReevaluateFromV2GData();
}

void CChargingConnector::ApplyRequestedStatus(int requested)
{
    if (m_status == Available && requested == Preparing) {
        SetStatus(Preparing);
        m_vehicleTimer.setSingleShot(true);
        // The configured timeout is multiplied by 1000 because QTimer counts milliseconds: 60
        // becomes 60000. onCarConnected stops the timer.
        m_vehicleTimer.start(m_configuration.GetConnectionTimeOut() * 1000);
        qInfo("[Connector%d] waiting to plug the connector able to start transaction", m_connectorId);
    } else if (m_status == Reserved && requested == Preparing) {
        // Checks the data last given to setConnectorAuthData, so that slot has to run before the
        // request for Preparing.
        if (MatchesReservationTag(m_authData)) {
            SetStatus(Preparing);
        } else {
            qInfo("Cannot start transaction because there is a reservation with a different tag");
            emit sig_RemoveAuthBit(m_authData);
        }
    } else if (m_status == Preparing && requested == Available) {
        SetStatus(Available);
    }
}

void CChargingConnector::onCarConnected()
{
    qInfo("[Connector%d] The car is Plugged before the timeout", m_connectorId);
    m_vehicleTimer.stop();
}

void CChargingConnector::setConnectorAuthData(ocpp::type::AuthorizationData d)
{
    m_authData = d;
}

// ---------------------------------------------------------------------------------------------
// Reservations

bool CChargingConnector::MatchesReservationTag(const ocpp::type::AuthorizationData& authData) const
{
    using ocpp::type::SameIdentifier;
    // A remote start names its idTag as the token only.
    const QString& tag = authData.idTag.isEmpty() ? authData.idToken : authData.idTag;
    // A card also matches through its group. With a reservation for tag A and parent P, card B
    // matches if its parentIdTag is P, and so does a card whose own tag is P. The empty check
    // keeps a reservation without a parent from matching cards that have none.
    const QString& parent = m_reservation.parentIdTag;
    return SameIdentifier(m_reservation.idTag, tag)
           || (!parent.isEmpty() && (SameIdentifier(parent, tag) || SameIdentifier(parent, authData.parentIdTag)));
}

void CChargingConnector::ClearReservation()
{
    // Memory and store are cleared together; a stored copy left behind would be loaded again by
    // Initialize.
    m_reservation = Reservation();
    m_reservations.Clear();
}

void CChargingConnector::EndReservation()
{
    ClearReservation();
    // Only the Reserved status came from the reservation.
    if (m_status != Reserved)
        return;
    // The reservation is already gone at this point, so the fallback in ReevaluateFromV2GData
    // gives Available and not Reserved.
    SetStatus(Undefined);
    ReevaluateFromV2GData();
}

void CChargingConnector::CheckReservationExpiry()
{
    // The id check limits this to a reservation that is held but no longer valid; without one,
    // nothing is cleared or re-evaluated.
    if (m_reservation.reservationId.set && !IsReservationValid())
        EndReservation();
}

static bool sameId(const ocpp::type::OptionalInt& a, const ocpp::type::OptionalInt& b)
{
    return a == b;
}

int CChargingConnector::ReserveNow(const Reservation& reservation)
{
    // Runs first so that an expired reservation neither answers Occupied nor passes as the one to
    // be replaced.
    CheckReservationExpiry();
    // The same id replaces the reservation held, whatever the status.
    if (IsReservationValid() && sameId(reservation.reservationId, m_reservation.reservationId)) {
        m_reservation = reservation;
        m_reservations.Store(m_reservation);
        return 0;
    }
    switch (m_status) {
    case Available:
        if (!reservation.IsValid(m_utc()))
            return 3;
        // Set before SetStatus, which passes the reservation's validity to the change rules.
        m_reservation = reservation;
        SetStatus(Reserved);
        m_reservations.Store(m_reservation);
        return 0;
    case Reserved:
    case Preparing:
    case Charging:
    case SuspendedEVSE:
    case SuspendedEV:
    case Finishing:
        return 2;
    case Unavailable:
        return 4;
    default:
        return 1;
    }
}

bool CChargingConnector::CancelReservation(const ocpp::type::OptionalInt& reservationId)
{
    // Whatever the connector's status (a car plugged in, a passing fault), the reservation
    // exists until cancelled: kept, it would survive a restart and refuse the next card.
    const bool exists = reservationId.set && IsReservationValid() && sameId(reservationId, m_reservation.reservationId);
    // The result was taken beforehand because EndReservation wipes the id it is compared with.
    if (exists)
        EndReservation();
    // An expired reservation is reported as not existing, yet it is still removed here.
    CheckReservationExpiry();
    return exists;
}

bool CChargingConnector::HasValidReservation() const
{
    return IsReservationValid();
}

bool CChargingConnector::IsReservedFor(const QString& idTag) const
{
    // Compares the reservation's own tag only; unlike MatchesReservationTag, a parent tag does not
    // count.
    return IsReservationValid() && ocpp::type::SameIdentifier(m_reservation.idTag, idTag);
}

// ---------------------------------------------------------------------------------------------
// Transactions

bool CChargingConnector::StartTransaction(const ocpp::type::AuthorizationData& authData, bool remoteStart)
{
    CheckReservationExpiry();
    // Whatever the status, only the reservation's own tag or its parent starts on it.
    if (IsReservationValid() && !MatchesReservationTag(authData)) {
        if (m_status == Reserved)
            qInfo("Cannot start transaction because there is a reservation with a different tag");
        else
            qInfo("[Connector%d] Cannot start transaction because there is a reservation with a different tag",
                  m_connectorId);
        // Tells listeners to drop the authorization of the refused card.
        emit sig_RemoveAuthBit(authData);
        return false;
    }
    switch (m_status) {
    case Available:
    case Preparing:
    case Reserved:
        break;
    default:
        qInfo("[Connector%d] Cannot start transaction while connector state is %s", m_connectorId,
              ChargePointStatusName(m_status));
        return false;
    }
    const ocpp::type::IdTokenType token{authData.idToken, authData.idTokenType};
    // The reservation id is handed to the machine here, so ClearReservation must not run earlier.
    // If the machine refuses, the reservation and the status stay as they are.
    if (!m_transaction.StartTransaction(token, m_reservation.reservationId, GetConfiguredMeterAvailability(),
                                        remoteStart)) {
        const ocpp::type::OptionalInt& id = m_transaction.GetTransactionId();
        qInfo("[Connector%d] Cannot start transaction in transaction state %s, id=%d", m_connectorId,
              TransactionStateName(m_transaction.GetState()), id.set ? id.value : 0);
        return false;
    }
    ClearReservation();
    SetStatus(Preparing);
    return true;
}

bool CChargingConnector::StopTransaction(ocpp::type::Reason reason, const ocpp::type::IdTokenType& idToken)
{
    // Sent before the machine is asked and whatever it answers, so readiness is withdrawn even
    // when the stop returns false.
    emit sigChangedReadyToCharge(m_connectorId, false);
    return m_transaction.StopTransaction(reason, idToken);
}

void CChargingConnector::OnStartTransactionConf(quint64 requestId, const ocpp::StartTransaction_Conf& conf,
                                                ocpp::CAuthorizationCache& cache)
{
    m_transaction.OnStartTransactionConf(requestId, conf, cache);
    // The machine handles the answer first, and only then are its state and id compared. If it is
    // ongoing with id 15 and the answer names 12, nothing further happens here.
    if (!IsOngoing() || !(m_transaction.GetTransactionId() == conf.transactionId))
        return;
    ClearReservation();
    // Any status other than Accepted ends the transaction and drops the stored authorization,
    // returning before charging is released. The reservation is used up either way.
    if (conf.idTagInfo.status != ocpp::type::status::Accepted) {
        m_transaction.StopTransaction(ocpp::type::Reason{0}, ocpp::type::IdTokenType());
        emit sig_RemoveAuthBit(m_authData);
        return;
    }
    // The meter refresh is requested before the vehicle is released to charge.
    RefreshEnergy();
    emit sigChangedReadyToCharge(m_connectorId, true);
}

void CChargingConnector::OnStopTransactionConf(quint64 requestId, const ocpp::StopTransaction_Conf& conf,
                                               ocpp::CAuthorizationCache& cache)
{
    m_transaction.OnStopTransactionConf(requestId, conf, cache);
}

void CChargingConnector::onOfflineTransactionStarted(qulonglong, ocpp::StartTransaction_Conf conf)
{
    // The same id check as for an online answer, but idTagInfo is not examined here: a matching
    // ongoing transaction is released directly.
    if (!IsOngoing() || !(m_transaction.GetTransactionId() == conf.transactionId))
        return;
    ClearReservation();
    RefreshEnergy();
    emit sigChangedReadyToCharge(m_connectorId, true);
}
