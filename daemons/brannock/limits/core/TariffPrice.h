#pragma once
// Prices of the session-cost tables: a price that may be invalid, the prices of one tier by
// cost kind, and up to three power tiers of one time slot.

#include <QDebug>
#include <QJsonArray>

#include <map>

namespace tariff {

class cPrice
{
public:
    cPrice() = default;
    // Scaled prices are hundredths (cents); tables hold unscaled ones.
    cPrice(bool scaled, double x) : m_value(scaled ? x * 100.0 : x), m_valid(true) {}
    static cPrice zero() { return cPrice(false, 0.0); }
    static cPrice invalid() { return cPrice(); }

    double get(bool scaled) const { return scaled ? m_value / 100.0 : m_value; }
    bool isValid() const { return m_valid; }
    bool isNegative() const { return m_value < 0.0; }

    cPrice operator+(const cPrice& o) const { return combine(m_value + o.m_value, m_valid && o.m_valid); }
    cPrice operator-(const cPrice& o) const { return combine(m_value - o.m_value, m_valid && o.m_valid); }
    cPrice& operator+=(const cPrice& o) { return *this = *this + o; }
    cPrice& operator-=(const cPrice& o) { return *this = *this - o; }
    cPrice operator*(double f) const { return combine(m_value * f, m_valid); }
    cPrice operator/(double f) const { return combine(m_value / f, m_valid); }
    bool operator==(const cPrice& o) const;
    bool operator!=(const cPrice& o) const { return !(*this == o); }

private:
    static cPrice combine(double value, bool valid)
    {
        cPrice p;
        p.m_value = value;
        p.m_valid = valid;
        return p;
    }
    double m_value = 0.0;
    bool m_valid = false;
};

QDebug operator<<(QDebug d, const cPrice& price);

enum eCostKind { AbsoluteCost = 1, RelativeCost = 2, RenewableEnergyPercentage = 3, Co2Emission = 4 };
// By exact text; any other text is an absolute cost.
eCostKind costKindFromText(const QString& text);

class cCostMap
{
public:
    void insert(eCostKind kind, const cPrice& price) { m_prices[kind] = price; }
    cPrice absoluteCost() const;
    // Value objects with a numeric value and scale and a type text; others are skipped.
    void readJson(const QJsonArray& values);
    bool isEmpty() const { return m_prices.empty(); }

private:
    std::map<eCostKind, cPrice> m_prices;
};

class cTierTable
{
public:
    static constexpr size_t kMaxTiers = 3;
    // Refused (false) when three other tiers exist; an existing boundary is replaced.
    bool insert(double boundary, const cCostMap& costs);
    void readJson(const QJsonArray& tiers);
    // The absolute cost of the tier with the greatest boundary below the power (the first
    // tier at or below its boundary); invalid without tiers.
    cPrice priceFor(unsigned power) const;
    size_t size() const { return m_tiers.size(); }

private:
    std::map<double, cCostMap> m_tiers;
};

// The cost of the energy manager's bill text as an unscaled price, zero without one; whether
// the text was a JSON object (logged when not).
cPrice costFromHemsBill(const QString& bill, bool& isObject);

} // namespace tariff
