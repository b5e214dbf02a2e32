/*
 * Joins a transaction machine and a charging connector behind the single connector interface the
 * charge point uses. Calls go down to the connector, converted to its types where the interface
 * carries plainer ones. Signals come back up, the machine's through the view and the connector's
 * through this object, while the error ids of both leave through the view.
 */
#include "peers/CTransactionConnector.h"

#include "transactions/TransactionWiring.h"

#include "core/ReservationData.h"

namespace cp16 {

QDateTime CTransactionView::GetTransactionStartTime() const
{
    // A text that is not an ISO date, including an empty one, gives an invalid QDateTime, which
    // ClockBehind takes as no transaction.
    return QDateTime::fromString(m_machine.GetTransactionStartTime(), Qt::ISODate);
}

// Members are built in the order the class declares them, whatever this list says. The machine is
// handed the meter, shell and cache, and the connector the machine and reservations, so the
// declarations must keep those dependencies first.
CTransactionConnector::CTransactionConnector(ocpp16::ICentralSystemProxy& proxy,
                                             ocpp::IChargePointConfiguration& configuration, IDatabase& store,
                                             CEnergyMeterFacade& facade, PersClient::iVaultClient& vault,
                                             ocpp::CAuthorizationCache& cache)
    : m_meter(facade)
    , m_shell(store, vault)
    , m_reservations(vault)
    , m_cache(cache)
    , m_machine(proxy, 1, configuration, store, m_meter, vault, m_shell, m_cache)
    , m_view(m_machine)
    , m_connector(proxy, 1, configuration, store, m_meter, m_machine, vault, m_reservations)
{
    WireTransaction(m_machine, m_connector, m_meter);
    // The state change reaches the charge point inside the machine's step, as it reaches the
    // connector; the error ids of both go to the charge point's error handler.
    connect(&m_machine, &CChargingTransactionSM::sigStateChanged, &m_view,
            [this] { emit m_view.sigStateChanged(m_machine.GetState()); }, Qt::DirectConnection);
    connect(&m_machine, &CChargingTransactionSM::sigTransactionFinishedAfterPowerLoss, &m_view,
            &ITransactionMachine::sigTransactionFinishedAfterPowerLoss, Qt::DirectConnection);
    // No connection type is given, so the error arrives directly only if it is emitted in the
    // thread m_view lives in; otherwise it is queued. The id is passed on as a plain int, as the
    // view's signal carries it.
    connect(&m_machine, &CChargingTransactionSM::sigNewError, &m_view,
            [this](ocpp16::ErrorId id, bool isActive) { emit m_view.sigNewError(int(id), isActive); });
    connect(&m_connector, &CChargingConnector::sigNewError, &m_view,
            [this](ocpp16::ErrorId id, bool isActive) { emit m_view.sigNewError(int(id), isActive); });
    connect(&m_connector, &CChargingConnector::sigChangedAvailabilityStatus, this,
            &IConnector::sigChangedAvailabilityStatus, Qt::DirectConnection);
    connect(&m_connector, &CChargingConnector::sigChangedReadyToCharge, this, &IConnector::sigChangedReadyToCharge,
            Qt::DirectConnection);
    connect(&m_connector, &CChargingConnector::sig_RemoveAuthBit, this, &IConnector::sig_RemoveAuthBit,
            Qt::DirectConnection);
}

bool CTransactionConnector::IsReservedFor(const QString& idTag) const
{
    const QString& parent = m_connector.GetReservation().parentIdTag;
    // The parent tag counts only while the reservation is valid, and an empty parent is skipped so
    // that it cannot match an empty idTag.
    return m_connector.IsReservedFor(idTag)
           || (m_connector.HasValidReservation() && !parent.isEmpty() && ocpp::type::SameIdentifier(parent, idTag));
}

int CTransactionConnector::ReserveNow(const ocpp::ReserveNow_Req& req)
{
    const ocpp16::ReservationData data(req);
    Reservation reservation;
    reservation.reservationId = data.reservationId;
    reservation.expiryDate = data.expiryDate;
    reservation.idTag = data.idTag;
    reservation.parentIdTag = data.parentIdTag;
    return m_connector.ReserveNow(reservation);
}

void CTransactionConnector::SendMeterValues(int readingContext, const QString&, bool custom)
{
    // The error text is dropped: the connector gets a null pointer in its place.
    m_connector.SendMeterValues(readingContext, nullptr, custom);
}

bool CTransactionConnector::StopTransaction(int reason, const ocpp::type::IdTokenType& idToken)
{
    // The number is wrapped without a range check, so callers must pass a valid index of the
    // Reason table, such as ReasonHardReset (3).
    return m_connector.StopTransaction(ocpp::type::Reason{reason}, idToken);
}

void CTransactionConnector::OnStartTransactionConf(quint64 reqId, const ocpp::StartTransaction_Conf& conf)
{
    // Hands over the same cache the machine was built with, so both work on one set of entries.
    m_connector.OnStartTransactionConf(reqId, conf, m_cache);
}

void CTransactionConnector::OnStopTransactionConf(quint64 reqId, const ocpp::type::IdTagInfo& idTagInfo)
{
    // The interface carries only the tag info, so a confirmation is rebuilt around it for the
    // connector.
    ocpp::StopTransaction_Conf conf;
    conf.idTagInfo = idTagInfo;
    m_connector.OnStopTransactionConf(reqId, conf, m_cache);
}

} // namespace cp16
