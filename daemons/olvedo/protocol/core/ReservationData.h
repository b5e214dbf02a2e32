#pragma once
// The connector's reservation as the CSMS made it with ReserveNow, kept in the persistency
// service under "ReservationTag" as one compact JSON object.

#include "messages/Types.h"

#include <QDateTime>
#include <QString>

namespace PersClient {
class iVaultClient;
}

namespace ocpp {
struct ReserveNow_Req;
}

namespace ocpp16 {

struct ReservationData
{
    ReservationData() = default;
    explicit ReservationData(const ocpp::ReserveNow_Req& req);

    // Leaves the record as it is when nothing usable is stored.
    void load(PersClient::iVaultClient& vault);
    void store(PersClient::iVaultClient& vault) const;
    // Forgets the id and both tags (the expiry date stays) and removes the key.
    void clear(PersClient::iVaultClient& vault);

    // The stored text: reservationId (null when absent), IdTag, parentIdTag, expiryDate ("" when invalid).
    QByteArray toJson() const;

    ocpp::type::OptionalInt reservationId;
    QDateTime expiryDate;
    QString idTag;
    QString parentIdTag;
};

// The 64-bit counter of the station's own transaction ids, kept under "localTransactionId".
class LocalTransactionId
{
public:
    explicit LocalTransactionId(PersClient::iVaultClient& vault) : m_vault(vault) {}

    void load();
    // Advances, stores and returns the new value; a failed store is logged, the value holds.
    quint64 next();
    void reset();
    quint64 value() const { return m_counter; }

private:
    void persist();

    PersClient::iVaultClient& m_vault;
    quint64 m_counter = 0;
};

} // namespace ocpp16
