#pragma once
// The shapes of a CSMS that falls silent on a live link while a vehicle charges: for 180 s
// during a charge, for 120 s across the unplug, and for 150 s from 30 s into a 40 s charge, in
// multiples of the link's time-out T (30 s on the station), so that a test can run them short.

namespace stationtest {

struct SilenceShape
{
    const char* name;
    double charge;  // T from the start of the charge to its end
    double start;   // T into the charge
    double length;  // T of silence
    bool overEnded; // the charge ends during the silence
};

inline constexpr SilenceShape kSilenceShapes[] = {
    {"during a charge", 10, 2, 6, false},
    {"across the unplug", 6, 4, 4, true},
    {"from 30 s into a 40 s charge", 4.0 / 3, 1, 5, true},
};

} // namespace stationtest
