/*
 * Writes integers in network byte order and converts between units of time and of electrical
 * power.
 */
#include "sendal/TransportUtils.h"

#include <QDebug>

namespace utils {

namespace {

// Fills the target from its last byte backwards, so the host's byte order and the target's
// alignment don't matter: 0x0102 as unsigned short becomes 01 02. The target must have room for
// sizeof(T) bytes.
template <typename T>
void writeBytes(void* target, T value)
{
    unsigned char* out = static_cast<unsigned char*>(target);
    for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(value & 0xFF);
        value = static_cast<T>(value >> 8);
    }
}

} // namespace

void writeBigEndian(void* target, unsigned long long value)
{
    writeBytes(target, value);
}

void writeBigEndian(void* target, unsigned int value)
{
    writeBytes(target, value);
}

void writeBigEndian(void* target, unsigned short value)
{
    writeBytes(target, value);
}

TimeHelper::Duration TimeHelper::ms_to_duration(int ms)
{
    Duration d;
    d.days = ms_to_day(ms) % 365;
    d.hours = ms_to_hour(ms) % 24;
    d.minutes = ms_to_min(ms) % 60;
    d.seconds = ms_to_sec(ms) % 60;
    d.milliseconds = ms % 1000;
    return d;
}

int PowerHelper::ConvertPowerToCurrent(int watts, int phases)
{
    const int divisor = phases * NominalVoltage;
    // Zero phases give 0 instead of a division by zero; fractions of an ampere are cut off.
    return divisor == 0 ? 0 : watts / divisor;
}

int PowerHelper::ConvertCurrentToPower(int amperes, int phases)
{
    return amperes * phases * NominalVoltage;
}

} // namespace utils
