#pragma once
// How the relays switch between one and three phases; a plain number on the bus. Only
// manual and automatic are modes, the others mark the ends of the range.

#include <QtCore/qobjectdefs.h>

namespace sysCtrl {
namespace data {
namespace relay {
Q_NAMESPACE

enum class RelayPhaseSwitchMode : int { __NO_MODE = 0, manual = 1, automatic = 2, __MAX_PHASE_SWITCH_MODES = 3 };
Q_ENUM_NS(RelayPhaseSwitchMode)

} // namespace relay
} // namespace data
} // namespace sysCtrl
