/*
 * Reads tier tables from JSON into prices that can be looked up by power, and takes the cost out
 * of the energy manager's bill text. A tier table fills one cost map per boundary, and a power
 * lookup picks a tier and hands out its absolute cost. Absent costs travel as an invalid price,
 * which arithmetic passes on, whereas the bill reader answers zero.
 */
#include "limits/core/TariffPrice.h"

#include "limits/core/cSalesTariffConverter.h"

#include "jsonkeys/jsonkeys_Brannock.h"
#include "jsonkeys/jsonkeys_HEMS_Mgr.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace Tier = jsonkeys_Brannock::json_TariffTableEntry::json_tierEntry;
namespace Val = jsonkeys_Brannock::json_TariffTableEntry::json_tierEntry::json_valueEntry;

namespace tariff {

// An invalid price equals nothing, not even another invalid one, so != is true for such a pair.
// The tolerance is absolute and tiny: from 1 upwards only identical values compare equal.
bool cPrice::operator==(const cPrice& o) const
{
    return m_valid && o.m_valid && std::fabs(m_value - o.m_value) < std::numeric_limits<double>::epsilon();
}

QDebug operator<<(QDebug d, const cPrice& price)
{
    QDebugStateSaver saver(d);
    d.nospace() << price.get(true);
    return d;
}

eCostKind costKindFromText(const QString& text)
{
    if (text == QLatin1String("relativeCost"))
        return RelativeCost;
    if (text == QLatin1String("renewableEnergyPercentage"))
        return RenewableEnergyPercentage;
    if (text == QLatin1String("co2Emission"))
        return Co2Emission;
    return AbsoluteCost;
}

cPrice cCostMap::absoluteCost() const
{
    const auto it = m_prices.find(AbsoluteCost);
    return it == m_prices.end() ? cPrice::invalid() : it->second;
}

void cCostMap::readJson(const QJsonArray& values)
{
    m_prices.clear();
    for (const QJsonValue& item : values) {
        const QJsonObject v = item.toObject();
        const QJsonValue scale = v.value(Val::jsonkey_valueScale);
        const QJsonValue value = v.value(Val::jsonkey_value);
        const QJsonValue type = v.value(Val::jsonkey_type);
        if (!scale.isDouble() || !value.isDouble() || !type.isString())
            continue;
        // A value of 30 with scale -2 becomes 0.3. A second value of the same kind replaces the
        // first.
        insert(costKindFromText(type.toString()), cPrice(false, fromValueAndScale(value.toInt(), scale.toInt())));
    }
}

bool cTierTable::insert(double boundary, const cCostMap& costs)
{
    // Looked up before the size check, so that a full table still accepts new costs for a boundary
    // it holds.
    const auto it = m_tiers.find(boundary);
    if (it != m_tiers.end()) {
        it->second = costs;
        return true;
    }
    if (m_tiers.size() >= kMaxTiers)
        return false;
    m_tiers.emplace(boundary, costs);
    return true;
}

void cTierTable::readJson(const QJsonArray& tiers)
{
    // Adds to the tiers already held; once three boundaries exist, insert turns a further one away
    // and it is dropped.
    for (const QJsonValue& item : tiers) {
        const QJsonObject tier = item.toObject();
        const QJsonValue scale = tier.value(Tier::jsonkey_boundaryScale);
        const QJsonValue boundary = tier.value(Tier::jsonkey_boundary);
        const QJsonValue values = tier.value(Tier::jsonkey_values);
        if (!scale.isDouble() || !boundary.isDouble() || !values.isArray())
            continue;
        cCostMap costs;
        costs.readJson(values.toArray());
        insert(fromValueAndScale(boundary.toInt(), scale.toInt()), costs);
    }
}

cPrice cTierTable::priceFor(unsigned power) const
{
    if (m_tiers.empty())
        return cPrice::invalid();
    // With boundaries 0 and 5000, a power of 5000 still gets the tier at 0, and 5001 finds no
    // boundary above it and gets the tier at 5000.
    auto it = m_tiers.lower_bound(double(power)); // first boundary at or above the power
    if (it == m_tiers.begin())
        return it->second.absoluteCost();
    return std::prev(it)->second.absoluteCost();
}

cPrice costFromHemsBill(const QString& bill, bool& isObject)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bill.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning().noquote() << "[cTableSourceHandler] Failed to parse HEMS-billing" << bill << error.errorString();
    isObject = doc.isObject();
    if (!isObject) {
        qWarning("[cTableSourceHandler] No JSON from HEMS");
        return cPrice::zero();
    }
    // An object without a numeric cost also gives zero, but isObject stays true, which lets the
    // caller tell it from unreadable text.
    const QJsonValue cost = doc.object().value(jsonkeys_HEMS_Mgr::json_BillListData::jsonkey_Cost);
    return cost.isDouble() ? cPrice(false, cost.toDouble()) : cPrice::zero();
}

} // namespace tariff
