/*
 * Holds one reservation, tests it against the clock and a presented token, and keeps it as JSON
 * under a single setting. The id decides whether there is a reservation at all: the tests and Save
 * look at it first, and the other fields mean nothing without it. Changing the fields stores
 * nothing until Save is called.
 */
#include "core/CReservation.h"

#include "core/COcpp2Persistency.h"
#include "core/SettingKey.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace {

// The type number -1 marks a token as absent, which is how a reservation without a group is told
// apart.
ocpp2::type::IdToken unsetToken()
{
    ocpp2::type::IdToken token;
    token.type.setNumber(-1);
    return token;
}

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

CReservation::CReservation(UtcClock clock)
    : idToken(unsetToken()), groupIdToken(unsetToken()),
      m_clock(clock ? std::move(clock) : UtcClock(&QDateTime::currentDateTimeUtc))
{
}

// The delegated constructor has already marked both tokens as absent, so a request without a group
// leaves the group that way.
CReservation::CReservation(const ocpp2::message::ReserveNowRequest& request, UtcClock clock)
    : CReservation(std::move(clock))
{
    id = request.id;
    expiryDateTime = request.expiryDateTime;
    idToken = request.idToken;
    if (request.groupIdToken)
        groupIdToken = *request.groupIdToken;
}

bool CReservation::IsActive(bool* expired) const
{
    if (expired)
        *expired = false;
    if (!id)
        return false;
    // An invalid expiry counts as passed, and so does one equal to now.
    const bool passed = !expiryDateTime.isValid() || m_clock() >= expiryDateTime.m_time;
    if (expired)
        *expired = passed;
    return !passed;
}

// Matches the reserved token itself or its group. With "ab12" reserved for group G, a card "AB12"
// of the same type matches directly, and another card matches if its info names G. Expiry is not
// looked at; that is IsActive's part.
bool CReservation::MatchesIdToken(const ocpp2::type::AuthorizationData& authorization) const
{
    if (!id)
        return false;
    const auto& token = authorization.idToken;
    if (token.IsValid() && token.type == idToken.type && sameText(token.idToken, idToken.idToken))
        return true;
    // Two empty group texts would compare as equal, so a reservation without a group text stops
    // here.
    if (!groupIdToken.type.isSet() || groupIdToken.idToken.isEmpty())
        return false;
    if (!authorization.idTokenInfo || !authorization.idTokenInfo->groupIdToken)
        return false;
    const auto& group = *authorization.idTokenInfo->groupIdToken;
    return group.type == groupIdToken.type && sameText(group.idToken, groupIdToken.idToken);
}

void CReservation::Clear(COcpp2Persistency& persistency)
{
    if (id) {
        persistency.RemoveSetting(static_cast<int>(ocpp2::SettingKey::Connector1Reservation));
        id.reset();
    }
    idToken.idToken.clear();
    idToken.additionalInfo.clear();
    groupIdToken.idToken.clear();
    groupIdToken.additionalInfo.clear();
}

void CReservation::Save(COcpp2Persistency& persistency) const
{
    const int key = static_cast<int>(ocpp2::SettingKey::Connector1Reservation);
    // Saving without a reservation removes the setting, so that the next Load does not bring an
    // old one back.
    if (!id) {
        persistency.RemoveSetting(key);
        return;
    }
    QByteArray text;
    // If serializing throws, the function returns before StoreSetting and the setting keeps its
    // former content.
    try {
        // nlohmann's object keeps its keys sorted, which gives the stored order.
        nlohmann::json j = nlohmann::json::object();
        j["expData"] = expiryDateTime;
        if (groupIdToken.IsValid())
            j["groupIdToken"] = groupIdToken;
        j["id"] = *id;
        j["idToken"] = idToken;
        const std::string dumped = j.dump();
        text = QByteArray(dumped.data(), static_cast<int>(dumped.size()));
    } catch (const nlohmann::json::exception& e) {
        qCritical("[Reservation] Failed to serialize reservation to JSON: %s. In %s", e.what(),
                  "void CReservation::Save(COcpp2Persistency&)");
        return;
    }
    persistency.StoreSetting(key, text, 0);
}

void CReservation::Load(COcpp2Persistency& persistency)
{
    QByteArray text;
    std::int64_t number = 0;
    // With nothing stored the object keeps what it held, its id included, because the reset comes
    // only after this return.
    if (!persistency.ReadSetting(static_cast<int>(ocpp2::SettingKey::Connector1Reservation), text, number) ||
        text.isEmpty())
        return;
    id.reset();
    try {
        const nlohmann::json j = nlohmann::json::parse(text.constData(), text.constData() + text.size());
        // The unsigned case needs its own comparison: 18446744073709551615 read as a signed 64-bit
        // number becomes -1 and would pass both signed limits.
        const nlohmann::json& jsonId = j.at("id");
        // A fraction or an id beyond 32 bits would not convert safely.
        if (!jsonId.is_number_integer() || jsonId.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
            (jsonId.is_number_unsigned() ? jsonId.get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()
                                         : jsonId.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()))
            throw nlohmann::json::type_error::create(302, "\"id\" is no 32-bit integer", &jsonId);
        const std::int32_t readId = static_cast<std::int32_t>(jsonId.get<std::int64_t>());
        j.at("expData").get_to(expiryDateTime);
        j.at("idToken").get_to(idToken);
        groupIdToken = unsetToken();
        if (j.contains("groupIdToken"))
            j.at("groupIdToken").get_to(groupIdToken);
        // The id is set last, so a failure in an earlier field leaves no reservation, even though
        // some fields may already be overwritten.
        id = readId;
    } catch (const nlohmann::json::exception& e) {
        qCritical("[Reservation] Failed to deserialize reservation from JSON: %s. In %s", e.what(),
                  "void CReservation::Load(COcpp2Persistency&)");
        id.reset();
    }
}
