#pragma once
// One load-control limit per phase, as the HEMS manager hands them to their users.

#include <QString>

#include <array>

namespace Hems::data {

struct Limit
{
    double value = 0.0;
    bool active = false;
    QString scopeType;
    QString category;
    QString phaseName;
    bool valid = false;
};

// L1, L2 and L3 in this order.
struct PhaseLimits
{
    std::array<Limit, 3> phase;
};

} // namespace Hems::data
