/*
 * Writes the shared protocol records as JSON and reads those that need checks of their own. The
 * writers nest: a profile writes its schedule, which writes its periods, and a meter value writes
 * its samples. They insert required keys unconditionally and optional keys only when a value is
 * set. The readers return bool and differ in how they store: IdTagInfo assigns after all checks,
 * while the others fill the target as they go. A network connection profile is read first and then
 * has its TLS flag matched to its URL by checkUrlPrefix.
 */
#include "messages/Types.h"

#include <QJsonArray>
#include "logwell/DLT_Logs.h"

#include <QtDebug>

namespace ocpp::type {

namespace {

// Leaves the key out for a negative index, so an unset enum produces no entry instead of an empty
// text.
void putEnum(QJsonObject& object, const char* key, Enum table, int index)
{
    if (index >= 0)
        object.insert(QLatin1String(key), EnumText(table, index));
}

} // namespace

// An invalid time becomes an empty text. Writers of optional times therefore test isValid() first,
// to omit the key altogether.
QString DateTimeText(const DateTime& time)
{
    return time.isValid() ? time.toString() : QString();
}

QJsonObject SampledValue::toJson() const
{
    // Only value is always written. A sample with just its measurand set gives two keys, value and
    // measurand.
    QJsonObject object{{QStringLiteral("value"), value}};
    putEnum(object, "context", Enum::ReadingContext, context);
    putEnum(object, "format", Enum::ValueFormat, format);
    putEnum(object, "measurand", Enum::Measurand, measurand);
    putEnum(object, "phase", Enum::Phase, phase);
    putEnum(object, "location", Enum::Location, location);
    putEnum(object, "unit", Enum::UnitOfMeasure, unit);
    return object;
}

QJsonObject MeterValue::toJson() const
{
    QJsonArray values;
    for (const SampledValue& value : sampledValue)
        values.append(value.toJson());
    // Both keys are always present: without samples sampledValue is an empty array, and an invalid
    // timestamp is written as an empty text.
    return {{QStringLiteral("timestamp"), DateTimeText(timestamp)}, {QStringLiteral("sampledValue"), values}};
}

QJsonObject ChargingSchedulePeriod::toJson() const
{
    // The required pair is inserted whether set or not, with orNull supplying the value;
    // numberPhases appears only when set.
    QJsonObject object{{QStringLiteral("startPeriod"), startPeriod.orNull()}, {QStringLiteral("limit"), limit.orNull()}};
    if (numberPhases.set)
        object.insert(QStringLiteral("numberPhases"), numberPhases.value);
    return object;
}

QJsonObject ChargingSchedule::toJson() const
{
    QJsonArray periods;
    for (const ChargingSchedulePeriod& period : chargingSchedulePeriod)
        periods.append(period.toJson());
    QJsonObject object{{QStringLiteral("chargingRateUnit"), EnumText(Enum::ChargingRateUnit, chargingRateUnit)},
                       {QStringLiteral("chargingSchedulePeriod"), periods}};
    if (duration.set)
        object.insert(QStringLiteral("duration"), duration.value);
    if (startSchedule.isValid())
        object.insert(QStringLiteral("startSchedule"), DateTimeText(startSchedule));
    if (minChargingRate.set)
        object.insert(QStringLiteral("minChargingRate"), minChargingRate.value);
    return object;
}

// Writes the same keys that ChargingProfile::Deserialize reads, so a key added or renamed here has
// to change there too.
QJsonObject ChargingProfile::toJson() const
{
    QJsonObject object{
        {QStringLiteral("chargingProfileId"), chargingProfileId.orNull()},
        {QStringLiteral("stackLevel"), stackLevel.orNull()},
        {QStringLiteral("chargingProfilePurpose"), EnumText(Enum::ChargingProfilePurpose, chargingProfilePurpose)},
        {QStringLiteral("chargingProfileKind"), EnumText(Enum::ChargingProfileKind, chargingProfileKind)},
        {QStringLiteral("chargingSchedule"), chargingSchedule.toJson()}};
    if (transactionId.set)
        object.insert(QStringLiteral("transactionId"), transactionId.value);
    putEnum(object, "recurrencyKind", Enum::RecurrencyKind, recurrencyKind);
    if (validFrom.isValid())
        object.insert(QStringLiteral("validFrom"), DateTimeText(validFrom));
    if (validTo.isValid())
        object.insert(QStringLiteral("validTo"), DateTimeText(validTo));
    return object;
}

bool IdTagInfo::Deserialize(const QJsonValue& value, IdTagInfo& target)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    const QJsonValue status = object.value(QStringLiteral("status"));
    // A missing status is undefined, not a string, and so ends at -1 like an unknown text; both
    // refuse the whole record.
    const int index = status.isString() ? EnumIndex(Enum::AuthorizationStatus, status.toString()) : -1;
    if (index < 0)
        return false;
    DateTime expiry = DateTime::Invalid();
    if (object.contains(QStringLiteral("expiryDate")) && !expiry.SetValue(object.value(QStringLiteral("expiryDate"))))
        return false;
    QString parent;
    if (object.contains(QStringLiteral("parentIdTag")) && !readString(object.value(QStringLiteral("parentIdTag")), parent))
        return false;
    // Assigned only after every check, so a refused value changes nothing. On success all three
    // fields are replaced: a missing expiryDate resets an earlier date to invalid.
    target.expiryDate = expiry;
    target.parentIdTag = parent;
    target.status = index;
    return true;
}

QJsonObject CertificateHashData::toJson() const
{
    return {{QStringLiteral("hashAlgorithm"), EnumText(Enum::HashAlgorithm, hashAlgorithm)},
            {QStringLiteral("issuerNameHash"), issuerNameHash},
            {QStringLiteral("issuerKeyHash"), issuerKeyHash},
            {QStringLiteral("serialNumber"), serialNumber}};
}

// The result depends only on the four keys being present. A value of the wrong type or an unknown
// algorithm leaves that field as it was in target and still returns true.
bool CertificateHashData::Deserialize(const QJsonValue& value, CertificateHashData& target)
{
    const QJsonObject object = value.toObject();
    for (const char* key : {"hashAlgorithm", "issuerNameHash", "issuerKeyHash", "serialNumber"}) {
        if (!value.isObject() || !object.contains(QLatin1String(key)))
            return false;
    }
    const QJsonValue algorithm = object.value(QStringLiteral("hashAlgorithm"));
    const int index = algorithm.isString() ? EnumIndex(Enum::HashAlgorithm, algorithm.toString()) : -1;
    if (index >= 0)
        target.hashAlgorithm = index;
    readString(object.value(QStringLiteral("issuerNameHash")), target.issuerNameHash);
    readString(object.value(QStringLiteral("issuerKeyHash")), target.issuerKeyHash);
    readString(object.value(QStringLiteral("serialNumber")), target.serialNumber);
    return true;
}

// Only the presence of reasonCode decides the result. Fields go straight into target, which suits
// readCertificateAnswer, as it passes in its own working copy.
bool StatusInfo::Deserialize(const QJsonValue& value, StatusInfo& target)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject() || !object.contains(QStringLiteral("reasonCode")))
        return false;
    readString(object.value(QStringLiteral("reasonCode")), target.reasonCode);
    if (object.contains(QStringLiteral("additionalInfo")))
        target.additionalInfo = object.value(QStringLiteral("additionalInfo")).toString();
    return true;
}

// The basic text rule for the readers: null, numbers and missing keys fail and leave target
// untouched, while an empty string passes. Callers that need some text must test for emptiness
// themselves.
bool readString(const QJsonValue& value, QString& target)
{
    if (!value.isString())
        return false;
    target = value.toString();
    return true;
}

bool NetworkConnectionProfileType::Deserialize(const QJsonObject& object, NetworkConnectionProfileType& target)
{
    // Service-log warnings: the profile comes from the operator's backend.
    const auto warn = [](const char* text) {
        // Logs and returns false, so each check can fail in one statement. The texts are fixed and
        // name only the key, so no profile value, password included, reaches the log.
        qCWarning(svc).noquote() << text;
        return false;
    };
    const QJsonValue slot = object.value(QStringLiteral("configurationSlot"));
    if (!slot.isDouble())
        return warn("[NetworkConnectionProfileType] configurationSlot is not in json or is no integer!");
    // Each field is stored as soon as it passes. After a false return, target may hold new values
    // for the earlier keys and old ones for the rest, so it should not be used.
    target.configurationSlot = slot.toInt();
    const QJsonValue url = object.value(QStringLiteral("ocppCsmsUrl"));
    if (!url.isString() || url.toString().isEmpty())
        return warn("[NetworkConnectionProfileType] ocppCsmsUrl is not in json or is no string or empty!");
    target.ocppCsmsUrl = url.toString();
    const QJsonValue version = object.value(QStringLiteral("ocppVersion"));
    if (!version.isString() || version.toString().isEmpty())
        return warn("[NetworkConnectionProfileType] ocppVersion is not in json or is no string!");
    // Only these two texts are supported, compared exactly, and they are stored as the numbers 2
    // and 3.
    if (version.toString() == QLatin1String("OCPP16"))
        target.ocppVersion = 2;
    else if (version.toString() == QLatin1String("OCPP20"))
        target.ocppVersion = 3;
    else
        return warn("[NetworkConnectionProfileType] given ocpp version which should be used is not supported!");
    // User and password must be present as strings but may be empty, unlike the URL and the
    // version above.
    const QJsonValue user = object.value(QStringLiteral("user"));
    if (!user.isString())
        return warn("[NetworkConnectionProfileType] username is not in json or is no string!");
    target.user = user.toString();
    const QJsonValue password = object.value(QStringLiteral("password"));
    if (!password.isString())
        return warn("[NetworkConnectionProfileType] password is not in json or is no string!");
    target.password = password.toString();
    const QJsonValue tls = object.value(QStringLiteral("useTls"));
    if (!tls.isBool())
        return warn("[NetworkConnectionProfileType] useTls is not in json or is no bool!");
    target.useTls = tls.toBool();
    return true;
}

// Makes useTls agree with the URL scheme, so it has to run after both fields are filled. An
// unknown prefix returns false and leaves useTls alone.
bool NetworkConnectionProfileType::checkUrlPrefix()
{
    bool tls = false;
    // The TLS schemes must be tested first, because "https" also starts with "http" and "wss" with
    // "ws"; in the other order they would count as plain.
    if (ocppCsmsUrl.startsWith(QLatin1String("https")) || ocppCsmsUrl.startsWith(QLatin1String("wss"))) {
        tls = true;
    } else if (ocppCsmsUrl.startsWith(QLatin1String("http")) || ocppCsmsUrl.startsWith(QLatin1String("ws"))) {
        tls = false;
    } else {
        qCWarning(svc).noquote() << "[NetworkConnectionProfileType] URL prefix check failed!";
        return false;
    }
    if (tls != useTls)
        qCWarning(svc).noquote() << QStringLiteral("[NetworkConnectionProfileType] changed useTls from %1 to %2 because of URL prefix")
                                        .arg(useTls ? "true" : "false", tls ? "true" : "false");
    useTls = tls;
    return true;
}

} // namespace ocpp::type
