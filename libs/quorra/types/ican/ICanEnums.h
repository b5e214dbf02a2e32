#pragma once
// Value names of the cable data of the power board. The records keep these values in plain
// int fields; the names exist for logs and tools that want them by name.

#include <QObject>

namespace iCan {
namespace data {
Q_NAMESPACE

// Grid net selection ("NetSelection" of "GridCable").
enum class PhaseTypeSelected : int {
    onePhase = 5,
    threePhase = 7,
    resetValue = 253,
    initValue = 254,
    errorValue = 255,
};
Q_ENUM_NS(PhaseTypeSelected)

// Range of the selected grid current in amperes ("CurrentSelection" of "GridCable");
// 253 to 255 are markers, not currents.
enum class CurrentSelection : int {
    minValue = 6,
    maxValue = 15,
    resetValue = 253,
    initValue = 254,
    errorValue = 255,
};
Q_ENUM_NS(CurrentSelection)

} // namespace data
} // namespace iCan
