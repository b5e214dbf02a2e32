/*
 * Turns the charging profile records into JSON text and back, with one to_json and from_json pair
 * for each type; the JSON library calls the pairs of the nested types itself. Reading starts in a
 * text constructor, where readText catches errors and reports them through ok. Writing starts in a
 * QString conversion, where errors reach the caller as exceptions. Whole numbers are read through
 * int32, so one too large is an error and not a wrong value. Keys without a value are mostly left
 * out when writing, and each reader decides whether a missing key is an error, a reset or no
 * change.
 */
#include "smartcharge/SmartChargingTypes.h"

#include "libCommon/JsonDateTime.h"
#include "libCommon/JsonQt.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <type_traits>

namespace libsmartcharge {

using nlohmann::json;

namespace {

// Any JSON number form, as the JSON library reads it; a number outside the 32-bit range
// is refused rather than cut (a float would not even convert defined).
std::int32_t int32(const json& j)
{
    if (j.is_number_float() || j.is_number_unsigned() || j.is_number_integer()) {
        const double value = j.get<double>();
        // A double holds each 32-bit integer exactly, so the bounds are exact: 2147483647 passes
        // and 2147483648 throws. The negated form also refuses NaN, for which both comparisons are
        // false.
        if (!(value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()))
            throw json::out_of_range::create(406, "number overflow: " + j.dump() + " does not fit 32 bits", &j);
    }
    // A fraction within the range is cut towards zero, 2.7 to 2. A text or a null throws the
    // library's type error here.
    return j.get<std::int32_t>();
}

// The pointer leads into j and is valid only as long as j is. A key that is present with null
// counts as present, so it is handed to the reader and not treated as missing.
const json* optionalKey(const json& j, const char* key)
{
    if (!j.is_object())
        return nullptr;
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

template <typename T>
T read(const json& j)
{
    // 32-bit fields take the checked way; the library's own get would convert a number that is too
    // large without an error.
    if constexpr (std::is_same_v<T, std::int32_t>)
        return int32(j);
    else
        return j.get<T>();
}

template <typename T>
void readOptional(const json& j, const char* key, std::optional<T>& field)
{
    // A missing key empties the field, so a record that is read twice keeps no value from the
    // first text.
    if (const json* value = optionalKey(j, key))
        field = read<T>(*value);
    else
        field.reset();
}

template <typename T>
void writeOptional(json& j, const char* key, const std::optional<T>& field)
{
    // An empty field leaves the key out instead of writing null, which readOptional would try to
    // read as a value.
    if (field)
        j[key] = *field;
}

template <typename Enum>
Enum enumFromNumber(const json& j)
{
    // No range check takes place: -1 for an unset purpose has to survive in a clear filter. For
    // profiles to be set, checkProfile refuses numbers outside the enums.
    return static_cast<Enum>(int32(j));
}

template <typename Enum>
std::int32_t number(Enum value)
{
    return static_cast<std::int32_t>(value);
}

template <typename Enum>
bool intToEnum(int value, int first, int last, Enum& out)
{
    // A number out of range leaves out as it was, so the caller has to look at the result.
    if (value < first || value > last)
        return false;
    out = static_cast<Enum>(value);
    return true;
}

// The position is the enum's number: writing indexes this table and reading searches it, so the
// order must follow CostKindEnum.
const char* const kCostKindNames[] = {"CarbonDioxideEmission", "RelativePricePercentage", "RenewableGenerationPercentage"};

// Parses the text into a default record; every error becomes one warning line.
template <typename Record>
void readText(Record& record, const QString& text, const char* tag, bool* ok)
{
    bool complete = false;
    try {
        const QByteArray utf8 = text.toUtf8();
        // The flags make a syntax error throw, which the catch below relies on, and do not accept
        // comments in the text.
        const json j = json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, true, false);
        from_json(j, record);
        complete = true;
    } catch (const std::exception& e) {
        qWarning("[smart_charging_types %s] JSON exception: %s", tag, e.what());
    }
    // ok may be null. When it is false, the record can be partly filled and should not be taken as
    // the text's content.
    if (ok)
        *ok = complete;
}

template <typename Record>
QString writeText(const Record& record)
{
    json j;
    to_json(j, record);
    // The text is compact, without line breaks. Strict handling throws on invalid UTF-8 instead of
    // replacing it, and nothing here catches that; ChargingProfileSource::toText does.
    return QString::fromStdString(j.dump(-1, ' ', false, json::error_handler_t::strict));
}

} // namespace

bool IntToChargingProfileKindEnum(int value, ChargingProfileKindEnum& out)
{
    return intToEnum(value, 0, 2, out);
}

bool IntToChargingProfilePurposeEnum(int value, ChargingProfilePurposeEnum& out)
{
    return intToEnum(value, 0, 3, out);
}

bool IntToRecurrencyKindEnum(int value, RecurrencyKindEnum& out)
{
    // This range begins at -1, so a recurrency that is not set is accepted as a value.
    return intToEnum(value, -1, 1, out);
}

bool IntToChargingRateUnitEnum(int value, ChargingRateUnitEnum& out)
{
    return intToEnum(value, 0, 1, out);
}

void ChargingSchedule::sortPeriods()
{
    // Periods with the same start may end up in either order, as std::sort does not keep the order
    // of equals.
    std::sort(chargingSchedulePeriod.begin(), chargingSchedulePeriod.end(),
              [](const ChargingSchedulePeriod& a, const ChargingSchedulePeriod& b) { return a.startPeriod < b.startPeriod; });
}

ChargingProfile::ChargingProfile(const QString& text, bool* ok)
{
    readText(*this, text, "ChargingProfile", ok);
}

ChargingProfile::operator const QString() const
{
    return writeText(*this);
}

bool ChargingProfile::matchProfileByCriteria(const ChargingProfile& a, const ChargingProfile& b)
{
    // Two set ids decide alone, whatever the other fields say. An id of 0 counts as set; only a
    // negative one leaves the decision to purpose and stack level.
    if (a.id >= 0 && b.id >= 0)
        return a.id == b.id;
    const auto unsetPurpose = static_cast<ChargingProfilePurposeEnum>(-1);
    const bool levelsSet = a.stackLevel >= 0 && b.stackLevel >= 0;
    // A stack level missing on either side does not count against a match. A filter with id -1,
    // TxProfile and level -1 matches profile 7, a TxProfile at level 2; with level 1 in the filter
    // it does not.
    if (a.chargingProfilePurpose != unsetPurpose && b.chargingProfilePurpose != unsetPurpose)
        return a.chargingProfilePurpose == b.chargingProfilePurpose && (!levelsSet || a.stackLevel == b.stackLevel);
    // Without a purpose on both sides the stack level has to decide, so a filter with nothing set
    // matches no profile.
    return levelsSet && a.stackLevel == b.stackLevel;
}

CompositeSchedule::CompositeSchedule(const QString& text, bool* ok)
{
    readText(*this, text, "CompositeSchedule", ok);
}

CompositeSchedule::operator const QString() const
{
    return writeText(*this);
}

void to_json(json& j, const ChargingProfile& v)
{
    j = json::object();
    j["chargingProfileKind"] = number(v.chargingProfileKind);
    j["chargingProfilePurpose"] = number(v.chargingProfilePurpose);
    j["chargingSchedule"] = v.chargingSchedule;
    // Id and stack level are written even when negative: the reader turns a missing key into 0,
    // which matchProfileByCriteria would take as a set value.
    j["id"] = v.id;
    j["stackLevel"] = v.stackLevel;
    j["recurrencyKind"] = number(v.recurrencyKind);
    if (v.source != -1)
        j["source"] = v.source;
    // 0 is a real target, the station, and is written; only a negative number is left out.
    if (v.evseId >= 0)
        j["evseId"] = v.evseId;
    if (!v.transactionId.isEmpty())
        j["transactionId"] = v.transactionId;
    if (v.validFrom.isValid())
        j["validFrom"] = v.validFrom;
    if (v.validTo.isValid())
        j["validTo"] = v.validTo;
}

// Reads straight into the record, key by key: after an error the record holds what was read.
void from_json(const json& j, ChargingProfile& v)
{
    // A missing kind, purpose, recurrency, date, source or evseId keeps what the record held
    // before, while missing schedules, id, stack level and transaction id are reset. Reading into
    // a used record therefore mixes old and new values.
    if (const json* k = optionalKey(j, "chargingProfileKind"))
        v.chargingProfileKind = enumFromNumber<ChargingProfileKindEnum>(*k);
    if (const json* k = optionalKey(j, "chargingProfilePurpose"))
        v.chargingProfilePurpose = enumFromNumber<ChargingProfilePurposeEnum>(*k);
    if (const json* k = optionalKey(j, "chargingSchedule"))
        v.chargingSchedule = k->get<std::vector<ChargingSchedule>>();
    else
        v.chargingSchedule.clear();
    const json* id = optionalKey(j, "id");
    v.id = id ? int32(*id) : 0;
    const json* stackLevel = optionalKey(j, "stackLevel");
    v.stackLevel = stackLevel ? int32(*stackLevel) : 0;
    if (const json* k = optionalKey(j, "recurrencyKind"))
        v.recurrencyKind = enumFromNumber<RecurrencyKindEnum>(*k);
    const json* transactionId = optionalKey(j, "transactionId");
    v.transactionId = transactionId ? transactionId->get<QString>() : QString();
    if (const json* k = optionalKey(j, "validFrom"))
        v.validFrom = k->get<QDateTime>();
    if (const json* k = optionalKey(j, "validTo"))
        v.validTo = k->get<QDateTime>();
    if (const json* k = optionalKey(j, "source"))
        v.source = int32(*k);
    if (const json* k = optionalKey(j, "evseId"))
        v.evseId = int32(*k);
}

void to_json(json& j, const ChargingSchedule& v)
{
    j = json::object();
    // The unit goes out as a number here, whereas CompositeSchedule writes it as text. The two
    // forms are not interchangeable, and each reader expects its own.
    j["chargingRateUnit"] = number(v.chargingRateUnit);
    j["chargingSchedulePeriod"] = v.chargingSchedulePeriod;
    j["id"] = v.id;
    writeOptional(j, "duration", v.duration);
    writeOptional(j, "minChargingRate", v.minChargingRate);
    writeOptional(j, "salesTariff", v.salesTariff);
    if (v.startSchedule.isValid())
        j["startSchedule"] = v.startSchedule;
}

void from_json(const json& j, ChargingSchedule& v)
{
    // Unlike the profile's enums, the unit is range-checked while reading, and a bad one stops the
    // whole profile. Keys read with at are required and throw when missing.
    if (!IntToChargingRateUnitEnum(int32(j.at("chargingRateUnit")), v.chargingRateUnit))
        throw json::other_error::create(596, "Invalid enum value of ChargingSchedule.chargingRateUnit", &j);
    v.chargingSchedulePeriod = j.at("chargingSchedulePeriod").get<std::vector<ChargingSchedulePeriod>>();
    v.id = int32(j.at("id"));
    readOptional(j, "duration", v.duration);
    readOptional(j, "minChargingRate", v.minChargingRate);
    readOptional(j, "salesTariff", v.salesTariff);
    if (const json* k = optionalKey(j, "startSchedule"))
        v.startSchedule = k->get<QDateTime>();
    // Sorting after reading gives users the periods in time order whatever the text's order was:
    // starts 3600, 0 become 0, 3600. The order check in checkSchedule therefore finds parsed
    // schedules already sorted.
    v.sortPeriods();
}

void to_json(json& j, const ChargingSchedulePeriod& v)
{
    j = json::object();
    j["limit"] = v.limit;
    j["startPeriod"] = v.startPeriod;
    writeOptional(j, "numberPhases", v.numberPhases);
    writeOptional(j, "phaseToUse", v.phaseToUse);
}

void from_json(const json& j, ChargingSchedulePeriod& v)
{
    // The limit may have decimals, while startPeriod goes through the 32-bit check.
    v.limit = j.at("limit").get<double>();
    v.startPeriod = int32(j.at("startPeriod"));
    readOptional(j, "numberPhases", v.numberPhases);
    readOptional(j, "phaseToUse", v.phaseToUse);
}

void to_json(json& j, const CompositeSchedule& v)
{
    j = json::object();
    j["chargingRateUnit"] = v.chargingRateUnit;
    j["chargingSchedulePeriod"] = v.chargingSchedulePeriod;
    // An exception is the only way to stop here, as to_json returns nothing. The half-filled j is
    // dropped with it, so writeText gives no text for an incomplete schedule.
    if (v.chargingSchedulePeriod.empty())
        throw json::other_error::create(
            597, "Empty list in CompositeSchedule.chargingSchedulePeriod, but at least 1 item is required", &j);
    j["duration"] = v.duration;
    j["evseId"] = v.evseId;
    if (!v.scheduleStart.isValid())
        throw json::other_error::create(597, "Invalid date in CompositeSchedule.scheduleStart, but a valid date is required",
                                        &j);
    j["scheduleStart"] = v.scheduleStart;
}

void from_json(const json& j, CompositeSchedule& v)
{
    // The enum's own from_json reads the unit as text; a number here throws.
    v.chargingRateUnit = j.at("chargingRateUnit").get<ChargingRateUnitEnum>();
    v.chargingSchedulePeriod = j.at("chargingSchedulePeriod").get<std::vector<ChargingSchedulePeriod>>();
    v.duration = int32(j.at("duration"));
    v.evseId = int32(j.at("evseId"));
    // Reading accepts a schedule without a start, though writing demands one, so such a record
    // cannot be written back until a start is set.
    if (const json* k = optionalKey(j, "scheduleStart"))
        v.scheduleStart = k->get<QDateTime>();
}

void to_json(json& j, const SalesTariff& v)
{
    j = json::object();
    j["id"] = v.id;
    // The entries are written even when the list is empty, unlike the description, which is left
    // out and reads back as empty.
    j["salesTariffEntry"] = v.salesTariffEntry;
    writeOptional(j, "numEPriceLevels", v.numEPriceLevels);
    if (!v.salesTariffDescription.isEmpty())
        j["salesTariffDescription"] = v.salesTariffDescription;
}

void from_json(const json& j, SalesTariff& v)
{
    v.id = int32(j.at("id"));
    // A missing list is read as an empty one, and the old entries are dropped.
    if (const json* k = optionalKey(j, "salesTariffEntry"))
        v.salesTariffEntry = k->get<std::vector<SalesTariffEntry>>();
    else
        v.salesTariffEntry.clear();
    readOptional(j, "numEPriceLevels", v.numEPriceLevels);
    const json* description = optionalKey(j, "salesTariffDescription");
    v.salesTariffDescription = description ? description->get<QString>() : QString();
}

void to_json(json& j, const SalesTariffEntry& v)
{
    j = json::object();
    j["relativeTimeInterval"] = v.relativeTimeInterval;
    // An empty cost list is left out; the reader clears the list for a missing key, so the round
    // trip gives the same record.
    if (!v.consumptionCost.empty())
        j["consumptionCost"] = v.consumptionCost;
    writeOptional(j, "ePriceLevel", v.ePriceLevel);
}

void from_json(const json& j, SalesTariffEntry& v)
{
    v.relativeTimeInterval = j.at("relativeTimeInterval").get<RelativeTimeInterval>();
    if (const json* k = optionalKey(j, "consumptionCost"))
        v.consumptionCost = k->get<std::vector<ConsumptionCost>>();
    else
        v.consumptionCost.clear();
    readOptional(j, "ePriceLevel", v.ePriceLevel);
}

void to_json(json& j, const ConsumptionCost& v)
{
    j = json::object();
    j["cost"] = v.cost;
    j["startValue"] = v.startValue;
}

void from_json(const json& j, ConsumptionCost& v)
{
    // The start value is required, the list of costs is not.
    v.startValue = j.at("startValue").get<double>();
    if (const json* k = optionalKey(j, "cost"))
        v.cost = k->get<std::vector<Cost>>();
    else
        v.cost.clear();
}

void to_json(json& j, const Cost& v)
{
    j = json::object();
    j["amount"] = v.amount;
    // The kind is written as its name, and an undefined kind throws from its own to_json, which
    // stops the whole text.
    j["costKind"] = v.costKind;
    writeOptional(j, "amountMultiplier", v.amountMultiplier);
}

void from_json(const json& j, Cost& v)
{
    v.amount = int32(j.at("amount"));
    v.costKind = j.at("costKind").get<CostKindEnum>();
    readOptional(j, "amountMultiplier", v.amountMultiplier);
}

void to_json(json& j, const RelativeTimeInterval& v)
{
    j = json::object();
    j["start"] = v.start;
    writeOptional(j, "duration", v.duration);
}

void from_json(const json& j, RelativeTimeInterval& v)
{
    v.start = int32(j.at("start"));
    // The duration may be missing and is then empty, which stays distinct from a duration of 0.
    readOptional(j, "duration", v.duration);
}

void to_json(json& j, const ChargingRateUnitEnum& v)
{
    switch (v) {
    case ChargingRateUnitEnum::W:
        j = "W";
        return;
    case ChargingRateUnitEnum::A:
        j = "A";
        return;
    }
    // Reached only by a number cast into the enum that is neither of its values.
    throw json::other_error::create(595, "Value of ChargingRateEnum is Undefined", &j);
}

void from_json(const json& j, ChargingRateUnitEnum& v)
{
    // Only the text "A" gives A; other texts read as W. A value that is not a text throws in
    // get_ref.
    v = j.get_ref<const std::string&>() == "A" ? ChargingRateUnitEnum::A : ChargingRateUnitEnum::W;
}

void to_json(json& j, const CostKindEnum& v)
{
    const auto n = number(v);
    // The range is tested before the number is used as an index into the name table.
    if (n < 0 || n > 2)
        throw json::other_error::create(595, "Value of CostKindEnum is Undefined", &j);
    j = kCostKindNames[n];
}

void from_json(const json& j, CostKindEnum& v)
{
    const std::string& text = j.get_ref<const std::string&>();
    for (int i = 0; i < 3; ++i) {
        if (text == kCostKindNames[i]) {
            v = static_cast<CostKindEnum>(i);
            return;
        }
    }
    // An unknown name does not stop the reading but leaves -1, which to_json refuses, so such a
    // cost can be read but not written again.
    v = static_cast<CostKindEnum>(-1);
}

} // namespace libsmartcharge
