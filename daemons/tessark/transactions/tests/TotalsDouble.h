#pragma once
// The provider-backend reader as far as the hub asks it: the lifetime energy.

#include "core/ProviderTotals.h"

#include <QObject>

#include <optional>

namespace txtest {

class Totals : public QObject, public IProviderTotals
{
    Q_OBJECT
    Q_INTERFACES(IProviderTotals)
public:
    std::optional<double> ReadTotalEnergy() override { return energy; }
    std::optional<double> ReadTotalChargingTime() override { return 0.0; }
    double energy = 0;
};

} // namespace txtest
