/*
 * Copies the connector's reservation field by field to and from its persisted form, and reads the
 * abnormal-exit flag from the data store.
 */
#include "transactions/TransactionShell.h"

#include "store/IDatabase.h"

bool CTransactionShell::GetAbnormalExitFlag()
{
    return m_store.HasServiceStatus();
}

void CReservationStore::Load(Reservation& reservation)
{
    ocpp16::ReservationData data;
    data.reservationId = reservation.reservationId;
    data.expiryDate = reservation.expiryDate;
    data.idTag = reservation.idTag;
    data.parentIdTag = reservation.parentIdTag;
    // The record was filled with the caller's values first, so a field that load does not touch
    // comes back unchanged.
    data.load(m_vault);
    reservation = Reservation{data.reservationId, data.expiryDate, data.idTag, data.parentIdTag};
}

void CReservationStore::Store(const Reservation& reservation)
{
    ocpp16::ReservationData data;
    data.reservationId = reservation.reservationId;
    data.expiryDate = reservation.expiryDate;
    data.idTag = reservation.idTag;
    data.parentIdTag = reservation.parentIdTag;
    data.store(m_vault);
}

void CReservationStore::Clear()
{
    ocpp16::ReservationData data;
    data.clear(m_vault);
}
