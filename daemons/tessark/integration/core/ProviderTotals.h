#pragma once
// What the hub asks of the provider-backend reader: the client daemon's cumulative charging
// totals, each read blocking in the caller's thread with the bus link's short time-out.

#include <QtPlugin>

#include <optional>

class IProviderTotals
{
public:
    virtual ~IProviderTotals() = default;
    // Nothing when the client is absent or the value unreadable.
    virtual std::optional<double> ReadTotalEnergy() = 0;
    virtual std::optional<double> ReadTotalChargingTime() = 0;
};

Q_DECLARE_INTERFACE(IProviderTotals, "IProviderTotals")
