#pragma once
// The limits the home energy manager imposes on charging: per-phase discharge (V2G),
// charge (G2V) and self-consumption limits, and one self-consumption limit in watt.
// Results: 0 success, 1 unknown scope type, 2 unknown phase, 3 negative limit,
// 4 an array element that is not an object.

#include <QList>

#include <array>
#include <optional>

class QJsonArray;
class QJsonObject;
class QString;

namespace Hems {
namespace data {

class HemsLimitsInterface
{
public:
    using PhaseLimits = std::array<std::optional<double>, 3>; // L1, L2, L3

    HemsLimitsInterface() {}
    ~HemsLimitsInterface() {}

    // Stores the magnitude; negative values are accepted.
    int setV2GLimit(const QString& phase, const double& value, const bool& set);
    int setG2VLimit(const QString& phase, const double& value, const bool& set);
    int setSelfConsumptionLimit(const QString& phase, const double& value, const bool& set);
    int setSelfConsumptionLimitInWatt(const double& value, const bool& set);

    void resetV2GValues();
    void resetG2VValues();
    void resetSelfConsumtptionValues();
    // The nine per-phase limits; the limit in watt is kept.
    void resetAllValues();

    PhaseLimits GetV2GLimits() const { return m_v2g; }
    PhaseLimits GetG2VLimits() const { return m_g2v; }
    PhaseLimits GetSelfConsumptionLimits() const { return m_selfConsumption; }
    std::optional<double> GetSelfConsumptionLimitInWatt() const { return m_selfConsumptionInWatt; }

    // Applies limit objects in order; the first failure ends it after clearing its group.
    int checkScopeTypeToSetLimits(const QList<QJsonObject>& limits);
    int FromJson(const QJsonArray& limits);
    // A text that is no JSON array reads as an empty array.
    int FromString(const QString& text);

private:
    PhaseLimits m_v2g;
    PhaseLimits m_g2v;
    PhaseLimits m_selfConsumption;
    std::optional<double> m_selfConsumptionInWatt;
};

} // namespace data
} // namespace Hems
