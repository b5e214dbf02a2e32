#pragma once
// The one reservation the connector can carry, kept in the settings so that it survives a
// restart. The OCPP side (ReserveNow, CancelReservation, expiry reports) is the connector's.

#include "messages/Authorization.h"
#include "messages/Transactions.h"

#include <sendal/DateTime.h>

#include <QDateTime>

#include <functional>
#include <optional>

class COcpp2Persistency;

class CReservation
{
public:
    using UtcClock = std::function<QDateTime()>;

    explicit CReservation(UtcClock clock = {});
    CReservation(const ocpp2::message::ReserveNowRequest& request, UtcClock clock = {});

    // False without a reservation; expired (when asked for) tells an outdated one apart.
    bool IsActive(bool* expired = nullptr) const;
    bool MatchesIdToken(const ocpp2::type::AuthorizationData& authorization) const;

    // Drops the reservation and the token texts; token types and the expiry stay.
    void Clear(COcpp2Persistency& persistency);
    void Save(COcpp2Persistency& persistency) const;
    void Load(COcpp2Persistency& persistency);
    const UtcClock& Clock() const { return m_clock; }

    std::optional<std::int32_t> id;
    ocpp::type::DateTime expiryDateTime = ocpp::type::DateTime::Invalid();
    ocpp2::type::IdToken idToken;
    ocpp2::type::IdToken groupIdToken;

private:
    UtcClock m_clock;
};
