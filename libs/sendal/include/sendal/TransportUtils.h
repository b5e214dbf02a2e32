#pragma once
// Small stateless helpers: big-endian writers for frame headers, milliseconds in calendar
// units, and power <-> current at the nominal voltage.

namespace utils {

void writeBigEndian(void* target, unsigned long long value);
void writeBigEndian(void* target, unsigned int value);
void writeBigEndian(void* target, unsigned short value);

class TimeHelper
{
public:
    struct Duration
    {
        int days;
        int hours;
        int minutes;
        int seconds;
        int milliseconds;
    };

    static int ms_to_sec(int ms) { return ms / 1000; }
    static int ms_to_min(int ms) { return ms / 60000; }
    static int ms_to_hour(int ms) { return ms / 3600000; }
    static int ms_to_day(int ms) { return ms / 86400000; }
    static Duration ms_to_duration(int ms);
};

class PowerHelper
{
public:
    static constexpr int NominalVoltage = 230;

    // 0 when there are no phases.
    static int ConvertPowerToCurrent(int watts, int phases);
    static int ConvertCurrentToPower(int amperes, int phases);
};

} // namespace utils
