/*
 * Builds the range and the chosen current either from stored JSON or from the hardware limits, and
 * keeps later choices inside that range. Validity is decided in the constructors alone, so callers
 * check isValid before using the numbers. toJson writes the same keys that the JSON constructor
 * reads, but not the validity, which is worked out again on reading.
 */
#include "limits/core/cHMICurrentSetting.h"

#include "limits/core/LimitMath.h"

#include "jsonkeys/jsonkeys_Brannock.h"

#include <QDebug>

#include <algorithm>
#include <optional>

namespace {

namespace keys = jsonkeys_Brannock::json_currentHMILimitSetting;

constexpr int kHighestHardwareVariant = 6533;

std::optional<int> readInt(const QJsonObject& json, const QString& key)
{
    const QJsonValue value = json.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return V2G::saturatingInt(value.toDouble(), 0);
}

} // namespace

cHMICurrentSetting::cHMICurrentSetting(const QJsonObject& json)
{
    // A missing bound is only noted here, so the remaining values are still read and each gap is
    // logged.
    bool complete = true;
    if (const auto max = readInt(json, keys::jsonkey_maxValue)) {
        m_max = *max;
    } else {
        qWarning().noquote() << "[cHMICurrentSetting] Could not read max value";
        complete = false;
    }
    if (const auto min = readInt(json, keys::jsonkey_minValue)) {
        m_min = *min;
    } else {
        qWarning().noquote() << "[cHMICurrentSetting] Could not read min value";
        complete = false;
    }
    const auto current = readInt(json, keys::jsonkey_currentValue);
    if (!current) {
        qWarning().noquote() << "[cHMICurrentSetting] Could not read current value";
        return;
    }
    m_current = *current;
    if (!complete)
        return;
    m_valid = true;
    if (m_max < m_min) {
        qWarning().noquote() << "[cHMICurrentSetting] Max Value smaller than Min - Use Min 0";
        // A reversed range collapses to 0 and stays valid: minimum 6, maximum 4 and current 5 end
        // as three zeros after the clamps below.
        m_min = m_max = 0;
    }
    if (m_current > m_max) {
        qWarning().noquote() << "[cHMICurrentSetting] Current Value is bigger than Max - limit";
        m_current = m_max;
    }
    if (m_current < m_min) {
        qWarning().noquote() << "[cHMICurrentSetting] Current Value is smaller than Min - limit";
        m_current = m_min;
    }
}

cHMICurrentSetting::cHMICurrentSetting(int rotarySwitchLimit, int hardwareVariantLimit, int current, int minimum)
    : m_min(minimum), m_current(current)
{
    // A limit outside its range leaves the object invalid, with a maximum of 0.
    if (hardwareVariantLimit < 1 || hardwareVariantLimit > kHighestHardwareVariant || rotarySwitchLimit <= 0)
        return;
    // The stricter limit wins: a switch at 16 and a variant of 32 give 16.
    m_max = std::min(rotarySwitchLimit, hardwareVariantLimit);
    if (m_max < m_min) {
        qWarning().noquote() << "[cHMICurrentSetting] Max Value smaller than Min - Use Min 0";
        m_min = m_max = 0;
    }
    m_valid = true;
}

void cHMICurrentSetting::setCurrent(int value)
{
    m_current = value < m_min ? m_min : std::min(m_max, value);
}

QJsonObject cHMICurrentSetting::toJson() const
{
    return QJsonObject{{keys::jsonkey_maxValue, m_max}, {keys::jsonkey_minValue, m_min}, {keys::jsonkey_currentValue, m_current}};
}
