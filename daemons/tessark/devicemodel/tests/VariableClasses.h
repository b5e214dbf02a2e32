#pragma once
// The variable classes the station declares, for tests, the fuzz target and benchmarks.

#include "devicemodel/VariableTypes.h"

namespace dmtest {

using namespace ocpp2;
using namespace ocpp2::cmodel;

template <typename E>
E Option(int number)
{
    return E::fromNumber(number);
}

} // namespace dmtest
