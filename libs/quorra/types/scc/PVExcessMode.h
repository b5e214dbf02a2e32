#pragma once
// The SECC daemon's PV surplus charging mode ("propPVExcessMode"); 0 is off.

namespace scc::data {

class PVExcessMode
{
public:
    PVExcessMode() = default;
    explicit PVExcessMode(int mode) : value(mode) {}
    int value = 0;
    bool operator==(const PVExcessMode& other) const { return value == other.value; }
    bool operator!=(const PVExcessMode& other) const { return value != other.value; }
};

} // namespace scc::data
