#include "ican/ciCanSignalMap.h"

namespace {

constexpr bool U = false; // unsigned mode
constexpr bool S = true;  // signed mode

// Signals 34 and 103 are the ISO-TP frames and carry no value.
const std::vector<ciCanSignalCoding> kCoding = {
    // first last width signed factor offset marker1 marker2 notify
    {1, 1, 1, U, 1.0, 0, 0, 0, false},                       // own Factory_Reset
    {2, 2, 4, U, 1.0, 0, 0, 0, true},                        // own HeartBeat counter
    {3, 14, 4, U, 1.0, 0, 0, 0, false},                      // own HeartBeat flags
    {15, 18, 4, U, 1.0, 0, 0, 0, true},                      // HMI_SUPPORT
    {19, 19, 4, U, 1.0, 0, 3, 0, true},                      // phase-switch request
    {20, 33, 4, U, 1.0, 0, 0, 0, true},                      // own Ident_HW, Ident_SW
    {35, 36, 4, U, 1.0, 0, 0xFE, 0, true},                   // OnBoarding
    {37, 38, 2, U, 0.1, 0, 0, 0, false},                     // SensorInfo temperatures
    {39, 39, 1, U, 1.0, 0, 0, 0, false},                     // SensorInfo third value
    {40, 42, 4, U, 0.1, 0, 0, 0xFFFF, false},                // SetCurrentMax
    {43, 45, 4, U, 1.0, 0, 0xFE, 0, false},                  // SetGridParameter
    {46, 47, 1, U, 0.15, -19, 0xFE, 0xFF, true},             // CP low and high level
    {48, 48, 4, U, 1.0, 0, 0x7E, 0x7F, true},                // CP PWM duty
    {49, 51, 4, U, 0.1, 0, 0xFFFE, 0xFFFF, true},            // CurrentLimit
    {52, 52, 2, S, 0.1, 0, 0x7FFE, 0x7FFF, true},            // Energy_L1 current
    {53, 53, 2, U, 0.1, 0, 0xFFFE, 0xFFFF, true},            // Energy_L1 voltage
    {54, 54, 4, S, 0.1, 0, 0x7FFFFFFE, 0x7FFFFFFF, true},    // Energy_L1 active power
    {55, 55, 2, S, 0.1, 0, 0x7FFE, 0x7FFF, true},            // Energy_L2 current
    {56, 56, 2, U, 0.1, 0, 0xFFFE, 0xFFFF, true},            // Energy_L2 voltage
    {57, 57, 4, S, 0.1, 0, 0x7FFFFFFE, 0x7FFFFFFF, true},    // Energy_L2 active power
    {58, 58, 2, S, 0.1, 0, 0x7FFE, 0x7FFF, true},            // Energy_L3 current
    {59, 59, 2, U, 0.1, 0, 0xFFFE, 0xFFFF, true},            // Energy_L3 voltage
    {60, 60, 4, S, 0.1, 0, 0x7FFFFFFE, 0x7FFFFFFF, true},    // Energy_L3 active power
    {61, 61, 4, U, 1.0, 0, 0, 0, true},                      // power board Factory_Reset
    {62, 64, 4, U, 0.01, 0, 0, 0, true},                     // Frequency
    {65, 66, 4, U, 1.0, 0, 0, 0, true},                      // GridCable
    {67, 69, 4, U, 1.0, 0, 0xFE, 0, true},                   // GridParameter
    {70, 80, 4, U, 1.0, 0, 0, 0, true},                      // GridSelection, power board HeartBeat
    {81, 81, 4, U, 0.1, 0, 0, 0, true},                      // hardware current limit
    {82, 82, 4, U, 0.1, 0, 0xFFFE, 0xFFFF, true},            // power class in ampere
    {83, 102, 4, U, 1.0, 0, 0, 0, true},                     // power class, Ident_BTL, Ident_HW, Ident_SW
    {104, 133, 4, U, 1.0, 0, 0, 0, true},                    // Meter_L1..Meter_SUM, OTP, State_Charging
    {134, 134, 4, U, 1.0, 0, 1, 0, true},                    // ground-monitor state
    {135, 135, 4, U, 1.0, 0, 0, 0, true},                    // PE/grid state
    {136, 140, 2, U, 0.1, -55, 0xFFFE, 0xFFFF, true},        // Temperature, Temperature_2
};

const ciCanSignalCoding kErrorCoding = {ciCanSignalMap::kFirstErrorSignal, ICAN_SIGNAL_LAST, 4, U, 1.0, 0, 0, 0, true};

} // namespace

const std::vector<ciCanSignalCoding>& ciCanSignalMap::codingTable()
{
    return kCoding;
}

ciCanSignalMap::ciCanSignalMap()
    : m_storage(std::make_shared<std::vector<std::optional<cIcanSignalValue>>>(ICAN_SIGNAL_LAST + 1)),
      m_index(ICAN_SIGNAL_LAST + 1)
{
    for (const ciCanSignalCoding& row : kCoding) {
        for (quint32 signal = row.first; signal <= row.last; ++signal)
            add(signal, row);
    }
    for (quint32 signal = kFirstErrorSignal; signal <= ICAN_SIGNAL_LAST; ++signal)
        add(signal, kErrorCoding);
}

void ciCanSignalMap::add(quint32 signal, const ciCanSignalCoding& coding)
{
    // The first flag is the notify flag; the value starts as its first marker.
    (*m_storage)[signal].emplace(quint8(coding.notify ? 1 : 0), coding.marker1, coding.marker2, coding.factor,
                                 coding.offset, quint8(0), coding.width, coding.isSigned ? 0 : 1);
    m_index[signal] = std::shared_ptr<cIcanSignalValue>(m_storage, &*(*m_storage)[signal]);
    ++m_count;
}

std::shared_ptr<cIcanSignalValue> ciCanSignalMap::value(quint32 signal) const
{
    return signal < m_index.size() ? m_index[signal] : nullptr;
}

cIcanSignalValue* ciCanSignalMap::find(quint32 signal) const
{
    return signal < m_index.size() ? m_index[signal].get() : nullptr;
}

bool ciCanSignalMap::notifies(quint32 signal) const
{
    const cIcanSignalValue* v = find(signal);
    return v && v->setting1() != 0;
}

bool ciCanSignalMap::store(quint32 signal, const QByteArray& bytes) const
{
    cIcanSignalValue* v = find(signal);
    if (!v)
        return false;
    v->setRaw(bytes);
    return true;
}

quint32 ciCanSignalMap::uintValue(quint32 signal) const
{
    const cIcanSignalValue* v = find(signal);
    return v ? v->uintValue() : 0;
}

qint32 ciCanSignalMap::intValue(quint32 signal) const
{
    const cIcanSignalValue* v = find(signal);
    return v ? v->intValue() : 0;
}

double ciCanSignalMap::doubleValue(quint32 signal) const
{
    const cIcanSignalValue* v = find(signal);
    return v ? v->doubleValue() : 0.0;
}
