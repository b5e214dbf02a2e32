#pragma once
// The daemon shell as the transaction machine and the connector see it: the abnormal-exit flag
// the charge point put into the data store from "/run/OCPP.status", the persisted counter of
// the station's own transaction ids, and the reservation kept under "ReservationTag".

#include "transactions/TransactionTypes.h"

#include "core/ReservationData.h"

class IDatabase;

class CTransactionShell : public ITransactionShell
{
public:
    CTransactionShell(IDatabase& store, PersClient::iVaultClient& vault) : m_store(store), m_counter(vault) {}

    bool GetAbnormalExitFlag() override;
    void LoadLocalTransactionId() override { m_counter.load(); }
    int NextLocalTransactionId() override { return int(m_counter.next()); }
    void ResetLocalTransactionId() override { m_counter.reset(); }

private:
    IDatabase& m_store;
    ocpp16::LocalTransactionId m_counter;
};

class CReservationStore : public IReservationStore
{
public:
    explicit CReservationStore(PersClient::iVaultClient& vault) : m_vault(vault) {}

    void Load(Reservation& reservation) override;
    void Store(const Reservation& reservation) override;
    void Clear() override;

private:
    PersClient::iVaultClient& m_vault;
};
