#pragma once
// What the D-Bus application object may do with the HMI current setting.

#include <QJsonObject>

class iSystemLimits
{
public:
    virtual ~iSystemLimits() = default;
    virtual bool init() = 0;
    virtual void setHMILimit(int limit) = 0;
    // The chosen current, -2 while no valid range is known.
    virtual int getCurrentLimit() = 0;
    virtual QJsonObject getLimitsJson() = 0;
    virtual void factoryReset() = 0;
};
