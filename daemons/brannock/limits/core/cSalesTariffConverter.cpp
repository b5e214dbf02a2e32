/*
 * Converts JSON tariff tables into linked ISO 15118-2 sales tariff entries, moves them to a later
 * time base, and checks a car's charge plan against a power table. readTariffEntries first turns
 * absolute prices into percentages of the highest one, then builds entries that hold consumption
 * costs, which in turn hold costs. The converter owns this whole chain through m_head. shiftTable
 * edits it in place and returns a pointer into it, shiftedTableToJson only reads it, and both need
 * a table read beforehand. The plan check works on its arguments alone.
 */
#include "limits/core/cSalesTariffConverter.h"

#include "jsonkeys/jsonkeys_Brannock.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace TT = jsonkeys_Brannock::json_TariffTableEntry;
namespace Tier = jsonkeys_Brannock::json_TariffTableEntry::json_tierEntry;
namespace Val = jsonkeys_Brannock::json_TariffTableEntry::json_tierEntry::json_valueEntry;
namespace PT = jsonkeys_Brannock::json_PowerTable;
namespace Plan = jsonkeys_Brannock::json_ChargeDataPowerPlan;

namespace {

constexpr std::int64_t kMaxUInt32 = 4294967295LL;
constexpr int kDefaultWindow = 86400;
// A car entry that ends this close to a power-table slot's end ends with that slot.
constexpr double kSlotTolerance = 90.0;

// ISO 15118-2 unit symbols and cost kinds.
enum : Exi_ISO_unitSymbolType { kUnitH = 0, kUnitM, kUnitS, kUnitA, kUnitV, kUnitW, kUnitWh };
enum : Exi_ISO_costKindType { kRelativePrice = 0, kRenewable = 1, kCo2 = 2 };

// The match is exact, including case. Without a result the caller drops the whole tier, as a
// boundary means nothing without its unit.
std::optional<Exi_ISO_unitSymbolType> unitSymbol(const QString& text)
{
    static const std::pair<const char*, Exi_ISO_unitSymbolType> table[] = {
        {"H", kUnitH}, {"M", kUnitM}, {"S", kUnitS}, {"A", kUnitA}, {"V", kUnitV}, {"W", kUnitW}, {"Wh", kUnitWh}};
    for (const auto& [name, symbol] : table)
        if (text == QLatin1String(name))
            return symbol;
    qCritical("[cSalesTariffConverter] Symbol unknown");
    return std::nullopt;
}

std::optional<Exi_ISO_costKindType> costKind(const QString& text)
{
    if (text == QLatin1String("relativeCost"))
        return kRelativePrice;
    // After the conversion in readTariffEntries, this text is left only on values whose amount or
    // scale is not a number, and readCosts drops those anyway.
    if (text == QLatin1String("absoluteCost")) {
        qWarning("Casting absoluteCost to relative Cost for ISO conformity!!!");
        return kRelativePrice;
    }
    if (text == QLatin1String("renewableEnergyPercentage"))
        return kRenewable;
    if (text == QLatin1String("co2Emission"))
        return kCo2;
    qCritical("[cSalesTariffConverter] Symbol unknown");
    return std::nullopt;
}

// A JSON number rounded to the nearest integer, when that lies in [lo, hi].
std::optional<std::int64_t> roundedIn(double x, double lo, double hi)
{
    const double r = std::round(x);
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(r >= lo && r <= hi))
        return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// Integers read with a default: a number that is not integral (or not an int) reads as 0.
int intOrZero(const QJsonValue& v)
{
    const double d = v.toDouble();
    if (!v.isDouble() || std::trunc(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(d);
}

// The limits are tested before the cast because converting an out-of-range double to an integer is
// undefined. The 64-bit maximum rounds up as a double, which is why the test includes equality.
template <typename T> T saturate(double x)
{
    if (std::isnan(x))
        return 0;
    if (x <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (x >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(x);
}

double powerOfTen(int exponent)
{
    return std::pow(10.0, exponent);
}

// Start values: below 32768, the exponent counting the divisions (not corrected above 3).
void fitToInt16(std::uint64_t magnitude, std::int64_t& exponent, std::int16_t& value)
{
    // Each step cuts one digit and raises the exponent: 50000 with exponent 0 becomes 5000 with
    // exponent 1.
    while (magnitude >= 32768) {
        magnitude /= 10;
        ++exponent;
    }
    if (exponent > 3)
        qCritical("[cSalesTariffConverter] Exponent is bigger than ISO allows...");
    value = static_cast<std::int16_t>(magnitude);
}

// Shrinks an amount until it fits 32 bits: 5000000000 with exponent -3 becomes 500000000 with
// exponent -2. Zero and negative amounts pass through unchanged, and normalizeAmount decides about
// them.
void fitToUInt32(std::int64_t& value, std::int64_t& exponent)
{
    if (value == 0)
        return;
    if (value < 0) {
        qCritical("[cSalesTariffConverter] Could not cast to UInt32");
        return;
    }
    while (value > kMaxUInt32) {
        value /= 10;
        ++exponent;
    }
}

// Brings an amount to an exponent from -3 to 3 by moving digits between the two numbers, and
// returns false when no such form exists. Both arguments are changed even on failure, so the
// caller logs its own copy of the input.
bool normalizeAmount(std::int64_t& value, std::int64_t& exponent)
{
    fitToUInt32(value, exponent);
    if (value == 0) {
        exponent = 0;
        return true;
    }
    if (value < 0) {
        qWarning("[cSalesTariffConverter] negative Value - not allowed");
        exponent = 0;
        return false;
    }
    // Too fine a scale loses digits: 12345 with exponent -5 becomes 123 with exponent -3. An
    // amount of 5 with exponent -5 shrinks to 0 and is refused by the final check instead of
    // passing as a free price.
    while (exponent < -3) {
        value /= 10;
        ++exponent;
        if (value == 0)
            exponent = -3; // nothing left to divide
    }
    // Past the largest amount the result fails anyway; stop before the value overflows.
    while (exponent > 3 && value <= kMaxUInt32) {
        // Too large an exponent is paid for with zeros: 12 with exponent 5 becomes 1200 with
        // exponent 3.
        value *= 10;
        --exponent;
    }
    return value >= 1 && value <= kMaxUInt32 - 1 && exponent >= -3 && exponent <= 3;
}

// Links the usable costs of one tier in their order and returns whether there was at least one. A
// faulty cost is dropped on its own and the others stay.
bool readCosts(Exi_ISO_ConsumptionCostType& consumption, const QJsonArray& values)
{
    bool added = false;
    // Points at the pointer that the next node goes into, first the head and then the last node's
    // link, so dropped nodes leave no gap.
    Exi_ISO_CostType** tail = &consumption.Cost;
    for (const QJsonValue& item : values) {
        const QJsonObject value = item.toObject();
        auto* cost = new Exi_ISO_CostType{};
        // Type and amount are both examined before the cost is dropped, so that the log names each
        // problem.
        bool flawed = false;
        const QJsonValue type = value.value(Val::jsonkey_type);
        if (type.isString()) {
            if (const auto kind = costKind(type.toString()))
                cost->costKind = *kind;
            else {
                qCritical("[cSalesTariffConverter] Could not get Cost Type");
                flawed = true;
            }
        } else {
            qCritical("[cSalesTariffConverter] could not find cost type key");
            flawed = true;
        }
        bool complete = false;
        const QJsonValue amount = value.value(Val::jsonkey_value);
        const QJsonValue scale = value.value(Val::jsonkey_valueScale);
        if (!amount.isDouble() || !scale.isDouble()) {
            qCritical("[cSalesTariffConverter] Could not get valueEntry values");
        } else if (const auto whole = roundedIn(amount.toDouble(), -9.2e18, 9.2e18); !whole) {
            qCritical("[cSalesTariffConverter] Could not convert amount to UINT");
        } else {
            std::int64_t v = *whole;
            std::int64_t exponent = intOrZero(scale);
            if (normalizeAmount(v, exponent)) {
                cost->amount = static_cast<std::uint32_t>(v);
                cost->amountMultiplier = static_cast<std::int8_t>(exponent);
                // An exponent of 0 is left out, and shiftedTableToJson reads the multiplier only
                // when this flag is set.
                cost->amountMultiplierFlag = exponent != 0 ? 1 : 0;
                complete = true;
            } else {
                qCritical().noquote() << "[cSalesTariffConverter] Could not fix boundary offset for " << *whole
                                      << intOrZero(scale);
            }
        }
        if (!complete || flawed) {
            qCritical("[cSalesTariffConverter] Did not get a complete value - skip this element");
            delete cost;
            continue;
        }
        *tail = cost;
        tail = &cost->NextCostPtr;
        added = true;
    }
    return added;
}

// Frees one consumption cost with its start value and cost chain, but does not follow the link to
// the next one. It must therefore be given a node that is not linked yet, or be called while the
// list is being taken down, as freeEntry does.
void freeCosts(Exi_ISO_ConsumptionCostType* consumption)
{
    for (Exi_ISO_CostType* cost = consumption->Cost; cost != nullptr;) {
        Exi_ISO_CostType* next = cost->NextCostPtr;
        delete cost;
        cost = next;
    }
    delete consumption->startValue;
    delete consumption;
}

void freeEntry(Exi_ISO_SalesTariffEntryType* entry)
{
    for (Exi_ISO_ConsumptionCostType* c = entry->ConsumptionCost; c != nullptr;) {
        // The link is read first, because the node is gone after the next call.
        Exi_ISO_ConsumptionCostType* next = c->NextConsumptionCostPtr;
        freeCosts(c);
        c = next;
    }
    // Has to be cast back to the type it was created with before it is deleted.
    delete static_cast<Exi_ISO_RelativeTimeIntervalType*>(entry->TimeInterval);
    delete entry;
}

bool readConsumptionCosts(Exi_ISO_SalesTariffEntryType& entry, const QJsonArray& tiers)
{
    bool result = false;
    Exi_ISO_ConsumptionCostType** tail = &entry.ConsumptionCost;
    for (const QJsonValue& item : tiers) {
        const QJsonObject tier = item.toObject();
        auto* consumption = new Exi_ISO_ConsumptionCostType{};
        // Allocated for every tier, because shiftedTableToJson reads the start value without a
        // null check.
        consumption->startValue = new Exi_ISO_PhysicalValueType{};
        bool flawed = false;

        const QJsonValue unit = tier.value(Tier::jsonkey_boundaryUnit);
        if (unit.isString()) {
            if (const auto symbol = unitSymbol(unit.toString()))
                consumption->startValue->Unit = *symbol;
            else {
                qCritical("[cSalesTariffConverter] Unknown Unit received");
                flawed = true;
            }
        } else {
            qCritical("[cSalesTariffConverter] Could not find Unit");
            flawed = true;
        }

        const QJsonValue boundary = tier.value(Tier::jsonkey_boundary);
        const QJsonValue boundaryScale = tier.value(Tier::jsonkey_boundaryScale);
        if (boundary.isDouble() && boundaryScale.isDouble()) {
            auto magnitude = roundedIn(boundary.toDouble(), 0.0, 1.8e19);
            if (!magnitude) {
                qWarning("[cSalesTariffConverter] Could not convert Boundary to long value");
                // A boundary that cannot be used, such as a negative one, counts as 0 and the tier
                // is kept; only an absent boundary drops it.
                magnitude = 0;
            }
            std::int64_t exponent = intOrZero(boundaryScale);
            fitToInt16(static_cast<std::uint64_t>(*magnitude), exponent, consumption->startValue->Value);
            // The multiplier field has 8 bits, so an extreme scale is held at its limit instead of
            // wrapping to another sign.
            consumption->startValue->Multiplier = static_cast<std::int8_t>(std::clamp<std::int64_t>(exponent, -128, 127));
        } else {
            qCritical("[cSalesTariffConverter] Could not find boundary");
            flawed = true;
        }

        const QJsonValue values = tier.value(Tier::jsonkey_values);
        if (!values.isArray()) {
            qCritical("[cSalesTariffConverter] Boundaries contains no values! Skipping");
            qCritical("[cSalesTariffConverter] Incomplete Boundaries! Skipping");
            freeCosts(consumption);
            continue;
        }
        const bool added = readCosts(*consumption, values.toArray());
        result = added;
        if (!added || flawed) {
            qCritical("[cSalesTariffConverter] Incomplete Boundaries! Skipping");
            freeCosts(consumption);
            continue;
        }
        *tail = consumption;
        tail = &consumption->NextConsumptionCostPtr;
    }
    return result;
}

// Relies on readTariffEntries giving every entry a time interval of this type. The reference is
// writable even through a const entry, which shiftTable uses to move the times.
Exi_ISO_RelativeTimeIntervalType& timeOf(const Exi_ISO_SalesTariffEntryType* entry)
{
    return *static_cast<Exi_ISO_RelativeTimeIntervalType*>(entry->TimeInterval);
}

} // namespace

// Splits a number into a whole value and a power of ten. Whole numbers keep scale 0, so 12 gives
// 12 and 0; others are cut to thousandths, so 12.3456 gives 12345 and -3. Anything within 1e-12 of
// zero becomes plain 0.
void toValueAndScale(double x, int& value, int& scale)
{
    if (std::fabs(x) <= 1e-12) {
        value = 0;
        scale = 0;
        return;
    }
    const double whole = std::trunc(x);
    // The distance to the whole part is measured relative to the number. Below 1 the whole part is
    // 0 and the test fails, which sends fractions on to the thousandths.
    if (std::fabs(whole - x) * 1e12 <= std::min(std::fabs(x), std::fabs(whole))) {
        value = saturate<int>(whole);
        scale = 0;
        return;
    }
    scale = -3;
    double scaled = x * 1000.0;
    value = saturate<int>(std::trunc(scaled));
    // Numbers under a thousandth are scaled further until one digit shows: 0.00025 gives 2 with
    // scale -4. The lower limit on the scale ends the loop for NaN, which reads as 0 each time.
    while (value == 0 && scale > -32767) {
        scaled *= 10.0;
        --scale;
        value = saturate<int>(std::trunc(scaled));
    }
}

double fromValueAndScale(std::int64_t value, int scale)
{
    // Returned early because a huge scale makes the power infinite, and zero times infinity is
    // NaN.
    if (value == 0)
        return 0.0;
    // Negative scales divide, since 1000 is exact as a double and 0.001 is not: 300 with scale -3
    // gives exactly the double nearest to 0.3.
    return scale >= 0 ? double(value) * powerOfTen(scale) : double(value) / powerOfTen(-scale);
}

// Works in two passes, because no percentage can be computed before the highest price of the whole
// table is known. That one maximum serves all entries and tiers, so percentages stay comparable
// between them. With prices 0.25 and 0.5 the results are 50 and 100.
void castAbsolutePriceToRelativePrice(QJsonArray& table)
{
    auto isAbsolute = [](const QJsonObject& v) {
        return v.value(Val::jsonkey_type).toString() == QLatin1String("absoluteCost")
               && v.value(Val::jsonkey_value).isDouble() && v.value(Val::jsonkey_valueScale).isDouble();
    };
    auto price = [](const QJsonObject& v) {
        return fromValueAndScale(saturate<std::int64_t>(std::trunc(v.value(Val::jsonkey_value).toDouble())),
                                 saturate<int>(std::trunc(v.value(Val::jsonkey_valueScale).toDouble())));
    };
    // Starts at 0, so a table without a positive price keeps a maximum of 0 and all its absolute
    // prices become 0 percent, with no division by zero.
    double maximum = 0.0;
    bool found = false;
    for (const QJsonValue& entry : table)
        for (const QJsonValue& tier : entry.toObject().value(TT::jsonkey_tiers).toArray())
            for (const QJsonValue& value : tier.toObject().value(Tier::jsonkey_values).toArray())
                if (isAbsolute(value.toObject())) {
                    maximum = std::max(maximum, price(value.toObject()));
                    found = true;
                }
    qWarning().noquote() << "[castAbsolutePriceToRelativePrice] Found Max of Tariff: " << maximum;
    if (!found)
        return;

    for (int e = 0; e < table.size(); ++e) {
        QJsonObject entry = table[e].toObject();
        QJsonArray tiers = entry.value(TT::jsonkey_tiers).toArray();
        bool changed = false;
        for (int t = 0; t < tiers.size(); ++t) {
            QJsonObject tier = tiers[t].toObject();
            QJsonArray values = tier.value(Tier::jsonkey_values).toArray();
            bool tierChanged = false;
            for (int v = 0; v < values.size(); ++v) {
                QJsonObject value = values[v].toObject();
                if (!isAbsolute(value))
                    continue;
                const double p = price(value);
                // A negative price beside a positive maximum gives a negative percentage, which
                // normalizeAmount refuses later on.
                double relative = p == 0.0 || maximum == 0.0 ? 0.0 : p * 100.0 / maximum;
                // 0.30 of 0.40 is 75 %, not 74.999...: whole percentages stay whole.
                const double nearest = std::round(relative);
                if (std::fabs(nearest - relative) * 1e12 <= std::fabs(relative))
                    relative = nearest;
                int relValue = 0;
                int relScale = 0;
                toValueAndScale(relative, relValue, relScale);
                value[Val::jsonkey_value] = relValue;
                value[Val::jsonkey_valueScale] = relScale;
                // The new type keeps a second run from converting the value again.
                value[Val::jsonkey_type] = QStringLiteral("relativeCost");
                values[v] = value;
                tierChanged = true;
            }
            if (tierChanged) {
                // Qt hands out JSON objects and arrays as copies, so a change has to be stored
                // back level by level: value, tier, then entry.
                tier[Tier::jsonkey_values] = values;
                tiers[t] = tier;
                changed = true;
            }
        }
        if (changed) {
            entry[TT::jsonkey_tiers] = tiers;
            table[e] = entry;
        }
    }
}

cSalesTariffConverter::~cSalesTariffConverter()
{
    freeEntries();
}

// Pointers returned by shiftTable are dangling after this call, and thus also after the next
// readTariffEntries.
void cSalesTariffConverter::freeEntries()
{
    for (Exi_ISO_SalesTariffEntryType* entry = m_head; entry != nullptr;) {
        Exi_ISO_SalesTariffEntryType* next = entry->NextSalesTariffEntryPtr;
        freeEntry(entry);
        entry = next;
    }
    m_head = nullptr;
}

// Replaces the held list with the entries of the table. The caller's table is changed as well: its
// absolute prices come back as percentages.
bool cSalesTariffConverter::readTariffEntries(QJsonArray& table)
{
    freeEntries();
    castAbsolutePriceToRelativePrice(table);
    bool result = false;
    Exi_ISO_SalesTariffEntryType** tail = &m_head;
    for (const QJsonValue& item : table) {
        const QJsonObject element = item.toObject();
        auto* entry = new Exi_ISO_SalesTariffEntryType{};
        auto* time = new Exi_ISO_RelativeTimeIntervalType{};
        entry->TimeInterval = time;
        bool complete = true;

        const QJsonValue start = element.value(TT::jsonkey_startTime);
        // Without a numeric start the entry begins at 0 and still counts as complete; a number
        // outside 32 bits drops it.
        if (start.isDouble()) {
            if (const auto s = roundedIn(start.toDouble(), 0.0, double(kMaxUInt32)))
                time->start = static_cast<std::uint32_t>(*s);
            else {
                qCritical("[cSalesTariffConverter] Could not convert to int");
                complete = false;
            }
        }
        const QJsonValue end = element.value(TT::jsonkey_endTime);
        if (end.isDouble()) {
            const auto e = roundedIn(end.toDouble(), 0.0, double(kMaxUInt32));
            if (!e) {
                qCritical("[cSalesTariffConverter] Could not convert to int");
                complete = false;
            } else if (complete && *e < time->start) {
                // An unsigned duration would wrap to about 136 years.
                qCritical().noquote() << "[cSalesTariffConverter] End before start:" << *e << "<" << time->start;
                complete = false;
            } else {
                // A start of 3600 and an end of 7200 give a duration of 3600. Without a numeric
                // end the flag stays 0, which marks the entry as open-ended.
                time->duration = static_cast<std::uint32_t>(*e - time->start);
                time->durationFlag = 1;
            }
        }
        entry->TimeIntervalElementId = EXI_ISO_RELATIVE_TIME_INTERVAL_ID;
        entry->ConsumptionCostFlag = 1;

        result = readConsumptionCosts(*entry, element.value(TT::jsonkey_tiers).toArray());
        if (!complete) {
            qCritical("[cSalesTariffConverter] Incomplete element - skipping");
            // The costs are already attached at this point, so the entry is freed with everything
            // below it.
            freeEntry(entry);
            continue;
        }
        *tail = entry;
        tail = &entry->NextSalesTariffEntryPtr;
    }
    return result;
}

// Finds the last entry that has begun after the given seconds. With starts 0, 3600 and 7200, a
// duration of 4000 gives the second. If even the first begins later, that first one is returned,
// so null means an empty list. The search stops at the first later start and so needs entries in
// order of time.
Exi_ISO_SalesTariffEntryType* cSalesTariffConverter::activeEntry(int chargeDuration) const
{
    Exi_ISO_SalesTariffEntryType* active = m_head;
    for (Exi_ISO_SalesTariffEntryType* e = m_head; e != nullptr; e = e->NextSalesTariffEntryPtr) {
        if (std::int64_t(timeOf(e).start) > chargeDuration)
            break;
        active = e;
    }
    return active;
}

// Moves the time base forward by the given seconds and returns the entry then in force, or null
// when nothing is left. Entries before it are passed over but stay in the list, so the caller must
// not free the result.
Exi_ISO_SalesTariffEntryType* cSalesTariffConverter::shiftTable(int chargeDuration)
{
    if (m_head == nullptr) {
        qWarning("[cSalesTariffConverter] No valid ChargePlan to shift");
        return nullptr;
    }
    if (chargeDuration < 0) {
        qWarning("[cSalesTariffConverter] ChargeDuration is smaller than 0 - can't compute shifted table");
        return nullptr;
    }
    const auto duration = static_cast<std::uint32_t>(chargeDuration);
    Exi_ISO_SalesTariffEntryType* active = activeEntry(chargeDuration);
    if (active->NextSalesTariffEntryPtr != nullptr) {
        for (Exi_ISO_SalesTariffEntryType* e = active; e != nullptr; e = e->NextSalesTariffEntryPtr) {
            auto& time = timeOf(e);
            // After 4000 seconds, starts of 3600 and 7200 become 0 and 3200. The active entry has
            // usually begun already, so its start is held at 0 because an unsigned difference
            // would wrap.
            time.start = time.start > duration ? time.start - duration : 0;
            // An entry with a successor ends where that one starts, so its own duration, now out
            // of date, is removed. The last entry keeps its duration, as nothing else bounds it.
            if (e->NextSalesTariffEntryPtr != nullptr) {
                time.duration = 0;
                time.durationFlag = 0;
            }
        }
        return active;
    }
    auto& time = timeOf(active);
    // Can only be true for a single entry that has not begun yet: a start of 5000 after 2000
    // seconds becomes 3000, with its duration unchanged.
    if (duration < time.start) {
        time.start -= duration;
    } else if (time.durationFlag == 0) {
        qWarning("[cSalesTariffConverter] Last entry durationFlag is 0. Return last entry with duraion is 0 and start is 0");
        time.duration = 0;
        time.start = 0;
    } else if (std::uint64_t(duration) < std::uint64_t(time.start) + time.duration) {
        // Keeps what remains of the running entry: start 3600 and duration 7200 after 5000 seconds
        // leave 5800. The sum is formed in 64 bits because two 32-bit values could wrap.
        time.duration = static_cast<std::uint32_t>(std::uint64_t(time.start) + time.duration - duration);
        time.start = 0;
    } else {
        qWarning().noquote() << "[cSalesTariffConverter] No slot available for pauseDuration:" << chargeDuration;
        return nullptr;
    }
    return active;
}

// Lists the boundaries and relative prices of the entry in force after the given seconds; later
// entries are not written. The list itself is unchanged. Unlike shiftTable, a duration of 0 is
// refused here and gives an empty text.
QString cSalesTariffConverter::shiftedTableToJson(int chargeDuration) const
{
    if (m_head == nullptr) {
        qWarning("[cSalesTariffConverter] No valid ChargePlan to shift");
        return QString();
    }
    if (chargeDuration <= 0) {
        qWarning("[cSalesTariffConverter] ChargeDuration is 0 or smaller - cant compute shifted table");
        return QString();
    }
    const Exi_ISO_SalesTariffEntryType* active = activeEntry(chargeDuration);
    QJsonArray out;
    QJsonObject price;
    bool priced = false;
    for (const Exi_ISO_ConsumptionCostType* c = active->ConsumptionCost; c != nullptr; c = c->NextConsumptionCostPtr) {
        for (const Exi_ISO_CostType* cost = c->Cost; cost != nullptr; cost = cost->NextCostPtr) {
            if (cost->costKind != kRelativePrice)
                continue;
            if (cost->amountMultiplierFlag != 0)
                price[Val::jsonkey_value] = fromValueAndScale(cost->amount, cost->amountMultiplier);
            else
                price[Val::jsonkey_value] = static_cast<qint64>(cost->amount);
            priced = true;
            break;
        }
        if (!priced)
            continue;
        // Undoes the split made on reading: a value of 5000 with multiplier 1 is written as 50000.
        price[Tier::jsonkey_boundary] = fromValueAndScale(c->startValue->Value, c->startValue->Multiplier);
        out.append(price);
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

// Walks the car's entries and the power table's slots side by side and fails as soon as the car
// wants more power than a slot allows. Both outputs are filled along the way, so after false they
// may hold only the beginning of the plan. An empty power table sets no limits: the result is true
// and the outputs stay untouched.
bool cSalesTariffConverter::evaluateConvertCarPowerPlan(const std::vector<CarProfileEntry>& carProfile,
                                                        const QJsonArray& powerTable, QJsonArray& powerPlan,
                                                        libsmartcharge::ChargingSchedule& schedule, int departure,
                                                        int scheduleId) const
{
    if (powerTable.isEmpty())
        return true;
    schedule.id = scheduleId;
    schedule.chargingRateUnit = libsmartcharge::ChargingRateUnitEnum::W;
    powerPlan.append(QJsonObject{{QStringLiteral("start"), 0}});
    if (carProfile.empty()) {
        qCritical("[cSalesTariffConverter] evaluateConvertCarPowerPlan called with an invalid CarPlan");
        return false;
    }

    const int lastSlot = int(powerTable.size()) - 1;
    auto slot = [&](int h) { return powerTable.at(h).toObject(); };
    auto tooHigh = [](const char* tag, double max, double power) {
        return QStringLiteral("[cSalesTariffConverter] %1%2 is smaller than %3").arg(QLatin1String(tag)).arg(max).arg(power);
    };
    int k = 0;
    auto emitEntry = [&](const CarProfileEntry& entry, double duration) {
        powerPlan.append(QJsonObject{{Plan::jsonkey_slotID, k},
                                     {Plan::jsonkey_startTime, entry.start},
                                     {Plan::jsonkey_duration, duration},
                                     {Plan::jsonkey_Value, entry.maxPower}});
        libsmartcharge::ChargingSchedulePeriod period;
        period.limit = entry.maxPower;
        period.startPeriod = saturate<std::int32_t>(std::trunc(entry.start));
        schedule.chargingSchedulePeriod.push_back(period);
        ++k;
    };

    size_t cur = 0;
    int h = 0;
    // Slots carry durations, not start times, so their ends are summed from 0 as the walk goes on.
    double slotEnd = intOrZero(slot(0).value(PT::jsonkey_duration));
    // Handles every car entry except the last, since an entry's length comes from its successor's
    // start. The index moves only when an entry is finished; an entry reaching past its slot stays
    // for another round.
    for (size_t next = 1; next < carProfile.size();) {
        const CarProfileEntry& c = carProfile[cur];
        const double nextStart = carProfile[next].start;
        const double diff = nextStart - c.start;
        if (diff < 0) {
            qWarning("[cSalesTariffConverter] Next Start Time is smaller than current Start Time - error in Car Plan");
            return false;
        }
        const QJsonValue maxValue = slot(h).value(PT::jsonkey_Max);
        if (!maxValue.isDouble()) {
            qCritical("[SCC] Could not compare Plan - found an empty slot!");
            return false;
        }
        const double max = maxValue.toDouble();
        // With a slot end of 3600, a next start of 3650 counts as the same moment. The entry is
        // then held against this slot only, not against the one it overlaps by 50 seconds.
        if (slotEnd - kSlotTolerance < nextStart && nextStart < slotEnd + kSlotTolerance) {
            if (c.maxPower > max) {
                qCritical().noquote() << tooHigh("", max, c.maxPower) + QStringLiteral(" for slot time %1").arg(nextStart);
                return false;
            }
            emitEntry(c, diff);
            cur = next++;
            // next already points past the new current entry, so its start is where that entry
            // ends. The slot advances only if this end lies beyond it; several short entries can
            // thus share one slot.
            if (next < carProfile.size() && slotEnd < carProfile[next].start) {
                h = std::min(h + 1, lastSlot);
                slotEnd += intOrZero(slot(h).value(PT::jsonkey_duration));
            }
        } else if (slotEnd < nextStart) {
            // The entry outlasts this slot, so it is checked here and then again in the next one.
            // An entry from 0 to 7200 over two slots of 3600 meets both limits before it is
            // emitted once.
            if (c.maxPower > max) {
                qCritical().noquote() << tooHigh("0 ", max, c.maxPower) + QStringLiteral(" for slot time %1").arg(nextStart);
                return false;
            }
            if (h == lastSlot) {
                qWarning("[cSalesTariffConverter] Reached end of HEMS Plan before car Plan was finished - not valid!");
                return false;
            }
            ++h;
            slotEnd += intOrZero(slot(h).value(PT::jsonkey_duration));
        } else {
            // The entry ends well inside the slot, so the slot stays current for the next one.
            if (c.maxPower > max) {
                qCritical().noquote() << tooHigh("1 ", max, c.maxPower) + QStringLiteral(" for slot time %1").arg(nextStart);
                return false;
            }
            emitEntry(c, diff);
            cur = next++;
        }
    }

    const CarProfileEntry& last = carProfile[cur];
    const std::int64_t lastStart = saturate<std::int64_t>(std::trunc(last.start));
    std::int64_t lastDuration = kDefaultWindow;
    // The last entry has no successor and runs until departure: a start of 7200 and a departure at
    // 10000 give 2800. A departure not after the start falls back to a full day.
    if (departure > lastStart)
        lastDuration = departure - lastStart;
    else
        qCritical().noquote() << "[SCC] DepartureTime is smaller than last slots start time - use " << 24 << "h";
    emitEntry(last, double(lastDuration));
    schedule.duration = departure > 0 ? departure : kDefaultWindow;

    // A slot without a numeric maximum reads as 0 here, so any positive power in the last entry
    // fails.
    const double max = slot(h).value(PT::jsonkey_Max).toDouble();
    if (last.maxPower > max) {
        qCritical().noquote() << tooHigh("2 ", max, last.maxPower);
        return false;
    }
    // The last entry is held against all remaining slots, including those that begin after
    // departure.
    for (int j = h + 1; j <= lastSlot; ++j) {
        const double later = slot(j).value(PT::jsonkey_Max).toDouble();
        if (last.maxPower > later) {
            qCritical().noquote() << tooHigh("3 ", later, last.maxPower);
            return false;
        }
    }
    return true;
}
