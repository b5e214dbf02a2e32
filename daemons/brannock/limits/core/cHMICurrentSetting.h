#pragma once
// The range in which the user may set the charging current on the HMI, and the chosen
// current; kept in persistency as compact JSON.

#include <QJsonObject>

class cHMICurrentSetting
{
public:
    cHMICurrentSetting() = default;
    // Read back from persistency; clamps the current into the range.
    explicit cHMICurrentSetting(const QJsonObject& json);
    // The range of the power board's rotary switch and hardware variant limits.
    cHMICurrentSetting(int rotarySwitchLimit, int hardwareVariantLimit, int current, int minimum);

    void setCurrent(int value);
    QJsonObject toJson() const;

    int getMin() const { return m_min; }
    int getMax() const { return m_max; }
    int getCurrent() const { return m_current; }
    bool isValid() const { return m_valid; }

private:
    int m_min = 0;
    int m_max = 0;
    int m_current = 0;
    bool m_valid = false;
};
