/*
 * Turns the JSON texts of the peers into plain values without keeping any state between calls.
 * Most readers parse through document() and then pick out members, while the current limit and the
 * energy manager's limit are parsed by their own data types. Text that does not fit comes back as
 * an empty optional, a status, a result code or default values, so the caller decides what to do
 * with it.
 */
#include "core/readers/PeerTexts.h"

#include "jsonkeys/jsonkeys_HEMS_Mgr.h"
#include "types/eebus/ActiveLimitValue.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace brannock::peertexts {

namespace {

QJsonDocument document(const QString& text, QJsonParseError* error = nullptr)
{
    return QJsonDocument::fromJson(text.toUtf8(), error);
}

// An entry counts only as an object holding all three keys, with the obligation category, a
// numeric limit and an active flag that is a real true. Anything else, such as a limit sent as
// text, is passed over without a warning.
bool isObligationInForce(const QJsonValue& entry)
{
    namespace keys = jsonkeys_HEMS_Mgr::json_loadLimits;
    if (!entry.isObject())
        return false;
    const QJsonObject limit = entry.toObject();
    if (!limit.contains(keys::jsonkey_LimitCategory) || !limit.contains(keys::jsonkey_Limit)
        || !limit.contains(keys::jsonkey_LimitActive))
        return false;
    const QJsonValue category = limit.value(keys::jsonkey_LimitCategory);
    return category.isString() && category.toString() == keys::category_Obligation
           && limit.value(keys::jsonkey_Limit).isDouble() && limit.value(keys::jsonkey_LimitActive).toBool();
}

// Ask this only for entries that passed isObligationInForce(): a missing or non-numeric limit
// reads as 0 and would count as below the vehicle's minimum.
double limitOf(const QJsonValue& entry)
{
    return entry.toObject().value(jsonkeys_HEMS_Mgr::json_loadLimits::jsonkey_Limit).toDouble();
}

// A missing key and a value that is no boolean both give none, which keeps "not told" apart from
// false.
std::optional<bool> flag(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::vector<int> codesOf(const QJsonArray& list)
{
    // Order and duplicates are kept; an entry that is no number becomes 0 instead of being
    // dropped.
    std::vector<int> codes;
    codes.reserve(std::size_t(list.size()));
    for (const QJsonValue& entry : list)
        codes.push_back(entry.toInt());
    return codes;
}

} // namespace

int readCurrentLimit(const QString& text, ocpp::data::CChargingCurrentLimit& limit)
{
    // Parsed into a local record first, so a text that fails halfway leaves no mixture of old and
    // new members in the caller's record.
    ocpp::data::CChargingCurrentLimit parsed;
    const int result = parsed.DeserializeFromString(text);
    limit = result == 0 ? parsed : ocpp::data::CChargingCurrentLimit();
    return result;
}

bool mergeCarDetails(const QString& text, QJsonObject& details)
{
    const QJsonObject received = document(text).object();
    bool any = false;
    for (const char* key : {"brand", "model", "UserDefinedName"}) {
        const QString value = received.value(QLatin1String(key)).toString();
        if (value.isEmpty())
            continue;
        details.insert(QLatin1String(key), value);
        any = true;
    }
    return any;
}

std::optional<std::optional<double>> readLpcLimit(const QString& text)
{
    EEBus::Data::ActiveLimitValue limit;
    if (!limit.FromString(text))
        return std::nullopt;
    return limit.active ? std::optional<double>(limit.value) : std::optional<double>();
}

std::optional<QJsonArray> readArray(const QString& text)
{
    const QJsonDocument doc = document(text);
    if (!doc.isArray())
        return std::nullopt;
    return doc.array();
}

bool carNeedsWakeUp(const QJsonArray& previous, const QJsonArray& next, double vehicleMinCurrent)
{
    int inForceBefore = 0;
    int belowBefore = 0;
    for (const QJsonValue& entry : previous) {
        if (!isObligationInForce(entry))
            continue;
        ++inForceBefore;
        if (limitOf(entry) < vehicleMinCurrent)
            ++belowBefore;
    }
    int belowNow = 0;
    for (const QJsonValue& entry : next) {
        if (isObligationInForce(entry) && limitOf(entry) < vehicleMinCurrent)
            ++belowNow;
    }
    // With a minimum of 6 A, going from one limit of 5 to one of 8 wakes the car (1 == 1, 1 != 0).
    // Going from 5 and 10 to 8 does not, as one earlier limit already allowed charging (2 != 1).
    // An empty earlier list passes the first test with 0 == 0, so a first limit of 5 wakes it too.
    return inForceBefore == belowBefore && belowBefore != belowNow;
}

UseCases readUseCases(const QString& text)
{
    namespace names = jsonkeys_HEMS_Mgr::json_useCaseInfo;
    UseCases result;
    QJsonParseError error{};
    const QJsonDocument doc = document(text, &error);
    if (error.error != QJsonParseError::NoError) {
        result.status = UseCases::NotJson;
        result.parseError = error.error;
        return result;
    }
    if (!doc.isObject()) {
        result.status = UseCases::NotObject;
        return result;
    }
    const QJsonObject object = doc.object();
    result.selfConsumption = flag(object, names::useCaseNameSelfConsumption);
    result.finalEVCharging = flag(object, names::useCaseNameFinalEVCharging);
    result.coordinatedCharging = flag(object, names::useCaseNameCoordinatedCharging);
    return result;
}

std::optional<std::vector<int>> readDtcList(const QString& text, bool added, bool& notJson)
{
    const QJsonDocument doc = document(text);
    notJson = doc.isNull();
    if (notJson)
        return std::nullopt;
    const QJsonValue list = doc.object().value(QLatin1String(added ? "active_dtcs" : "passive_dtcs"));
    if (!list.isArray())
        return std::nullopt;
    return codesOf(list.toArray());
}

std::optional<int> readDtcClassification(const QString& reply)
{
    const QJsonDocument doc = document(reply);
    if (!doc.isObject() || doc.object().isEmpty())
        return std::nullopt;
    return doc.object().value(QLatin1String("classification")).toInt();
}

std::vector<int> readV2GDtcIds(const QString& reply)
{
    return codesOf(document(reply).object().value(QLatin1String("dtcId")).toArray());
}

} // namespace brannock::peertexts
