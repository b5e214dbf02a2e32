// The value rules every reader of received payloads shares, and the records read through them
// alone: charging profiles with their schedules and periods, and authorization data.
#include "messages/Types.h"

#include <cmath>
#include <limits>

namespace ocpp::type {

bool readInteger(const QJsonValue& value, OptionalInt& target)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return false;
    target = OptionalInt::of(int(number));
    return true;
}

// Unlike readInteger, fractions pass and no range is applied.
bool readNumber(const QJsonValue& value, OptionalDouble& target)
{
    if (!value.isDouble())
        return false;
    target = OptionalDouble::of(value.toDouble());
    return true;
}

// Gives DateTime::SetValue the same shape as the other readers, so it can be handed to optional().
bool readDateTime(const QJsonValue& value, DateTime& target)
{
    return target.SetValue(value);
}

// Ignores case, unlike the exact comparison used for the certificate extensions. A value that is
// not a string takes the same path as an unknown text: index -1, false, target untouched.
bool readEnum(const QJsonValue& value, Enum table, int& target)
{
    const int index = value.isString() ? EnumIndex(table, value.toString(), Qt::CaseInsensitive) : -1;
    if (index < 0)
        return false;
    target = index;
    return true;
}

bool readChargingProfilePurpose(const QJsonValue& value, int& target)
{
    return readEnum(value, Enum::ChargingProfilePurpose, target);
}

namespace {

// Tests presence only. A key holding null passes here and is refused later by the reader of its
// value.
bool hasAll(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (!object.contains(QLatin1String(key)))
            return false;
    }
    return true;
}

// An optional key: absent leaves the field unset, present must pass (null fails).
template <typename T, typename Read>
bool optional(const QJsonObject& object, const char* key, T& target, Read read)
{
    // value() returns undefined only when the key is absent; an explicit null is a different kind
    // of value and goes on to the reader.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isUndefined() || read(value, target);
}

} // namespace

bool ChargingSchedulePeriod::Deserialize(const QJsonValue& value, ChargingSchedulePeriod& target)
{
    // toObject() gives an empty object for any other kind of value, so it can run before the
    // isObject() check.
    const QJsonObject object = value.toObject();
    if (!value.isObject() || !hasAll(object, {"startPeriod", "limit"}))
        return false;
    // Collects into a local record that is copied to target once everything has passed, so a
    // failure halfway leaves target unchanged.
    ChargingSchedulePeriod read;
    if (!readInteger(object.value(QStringLiteral("startPeriod")), read.startPeriod)
        || !readNumber(object.value(QStringLiteral("limit")), read.limit)
        || !optional(object, "numberPhases", read.numberPhases, readInteger))
        return false;
    target = read;
    return true;
}

bool ChargingSchedule::Deserialize(const QJsonValue& value, ChargingSchedule& target)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject() || !hasAll(object, {"chargingRateUnit", "chargingSchedulePeriod"}))
        return false;
    ChargingSchedule read;
    if (!readEnum(object.value(QStringLiteral("chargingRateUnit")), Enum::ChargingRateUnit, read.chargingRateUnit))
        return false;
    const QJsonValue periods = object.value(QStringLiteral("chargingSchedulePeriod"));
    if (!periods.isArray())
        return false;
    // One bad period refuses the whole schedule. An empty array passes and gives a schedule
    // without periods; array order is kept and not checked against startPeriod.
    for (const QJsonValue& element : periods.toArray()) {
        ChargingSchedulePeriod period;
        if (!ChargingSchedulePeriod::Deserialize(element, period))
            return false;
        read.chargingSchedulePeriod << period;
    }
    if (!optional(object, "duration", read.duration, readInteger)
        || !optional(object, "startSchedule", read.startSchedule, readDateTime)
        || !optional(object, "minChargingRate", read.minChargingRate, readNumber))
        return false;
    target = read;
    return true;
}

bool ChargingProfile::Deserialize(const QJsonValue& value, ChargingProfile& target)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject()
        || !hasAll(object, {"chargingProfileId", "stackLevel", "chargingProfilePurpose", "chargingProfileKind",
                            "chargingSchedule"}))
        return false;
    ChargingProfile read;
    // optional() calls its reader with a value and a target only, so this lambda supplies the
    // table that readEnum also needs.
    const auto recurrency = [](const QJsonValue& v, int& t) { return readEnum(v, Enum::RecurrencyKind, t); };
    // The chain stops at the first failure. The nested schedule is read by its own Deserialize, so
    // a fault in a single period refuses the profile too.
    if (!readInteger(object.value(QStringLiteral("chargingProfileId")), read.chargingProfileId)
        || !readInteger(object.value(QStringLiteral("stackLevel")), read.stackLevel)
        || !readChargingProfilePurpose(object.value(QStringLiteral("chargingProfilePurpose")), read.chargingProfilePurpose)
        || !readEnum(object.value(QStringLiteral("chargingProfileKind")), Enum::ChargingProfileKind, read.chargingProfileKind)
        || !ChargingSchedule::Deserialize(object.value(QStringLiteral("chargingSchedule")), read.chargingSchedule)
        || !optional(object, "transactionId", read.transactionId, readInteger)
        || !optional(object, "recurrencyKind", read.recurrencyKind, recurrency)
        || !optional(object, "validFrom", read.validFrom, readDateTime)
        || !optional(object, "validTo", read.validTo, readDateTime))
        return false;
    target = read;
    return true;
}

// Writes one form of identification: the typed idToken when both its text and type are set,
// otherwise idTag, even if that is empty. Expiry date and parent tag live inside idTagInfo, so
// they are dropped when status is -1.
QJsonObject AuthorizationData::toJson() const
{
    QJsonObject object;
    if (!idToken.isEmpty() && idTokenType != -1) {
        QJsonObject token{{QStringLiteral("type"), EnumText(Enum::IdTokenType, idTokenType)}};
        token.insert(QStringLiteral("idToken"), idToken);
        object.insert(QStringLiteral("idToken"), token);
    } else {
        object.insert(QStringLiteral("idTag"), idTag);
    }
    if (status != -1) {
        QJsonObject info{{QStringLiteral("status"), EnumText(Enum::AuthorizationStatus, status)}};
        if (expiryDate.isValid())
            info.insert(QStringLiteral("expiryDate"), DateTimeText(expiryDate));
        if (!parentIdTag.isEmpty())
            info.insert(QStringLiteral("parentIdTag"), parentIdTag);
        object.insert(QStringLiteral("idTagInfo"), info);
    }
    return object;
}

bool AuthorizationData::Deserialize(const QJsonValue& value, AuthorizationData& target)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    AuthorizationData read;
    // idTag wins when both forms are present, and idToken is then not examined. With neither key,
    // the idToken value is undefined, fails isObject() and the entry is refused.
    if (object.contains(QStringLiteral("idTag"))) {
        if (!readString(object.value(QStringLiteral("idTag")), read.idTag))
            return false;
    } else {
        const QJsonObject token = object.value(QStringLiteral("idToken")).toObject();
        if (!object.value(QStringLiteral("idToken")).isObject() || !readString(token.value(QStringLiteral("idToken")), read.idToken)
            || !readEnum(token.value(QStringLiteral("type")), Enum::IdTokenType, read.idTokenType))
            return false;
    }
    // The info is optional as a whole, but once the key is present it must be readable, which
    // includes a known status.
    if (object.contains(QStringLiteral("idTagInfo"))) {
        IdTagInfo info;
        if (!IdTagInfo::Deserialize(object.value(QStringLiteral("idTagInfo")), info))
            return false;
        read.expiryDate = info.expiryDate;
        read.parentIdTag = info.parentIdTag;
        read.status = info.status;
    }
    target = read;
    return true;
}

} // namespace ocpp::type
