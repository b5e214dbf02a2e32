#include "errors/ErrorTables.h"

#include <iterator>
#include <utility>

namespace errortables {

namespace {

// ChargePointErrorCode indexes of the OCPP 1.6 list.
enum Code : int {
    ConnectorLockFailure = 0,
    EVCommunicationError = 1,
    GroundFailure = 2,
    HighTemperature = 3,
    InternalError = 4,
    OverCurrentFailure = 8,
    OverVoltage = 9,
    PowerMeterFailure = 10,
    PowerSwitchFailure = 11,
    UnderVoltage = 14,
};

constexpr int kEventCodes[] = {0x402000, 0x402001, 0x402002, 0x402003, 0x402004, 0x402005, 0x402006, 0x300400};

constexpr std::pair<int, Code> kFatal[] = {
    // power-board and controller self-tests, internal communication, watchdogs, software,
    // co-processor system call, permanent CAN failure, LED temperature, EEPROM, RAM, eMMC
    {0x100000, InternalError}, {0x100002, InternalError}, {0x100003, InternalError}, {0x100004, InternalError},
    {0x10000E, InternalError}, {0x10000F, InternalError}, {0x100010, InternalError}, {0x100020, InternalError},
    {0x100023, InternalError}, {0x100025, InternalError}, {0x100026, InternalError}, {0x100027, InternalError},
    {0x100028, InternalError},
    // unrecognised hardware/software combination
    {0x300006, InternalError}, {0x30000F, InternalError},
    // OCPP configuration not readable; OCPP certificate missing or corrupted
    {0x402000, InternalError}, {0x402001, InternalError},
    // LED driver, iCAN communication, software versions, identification, peripheral, cable coding
    {0x500001, InternalError}, {0xC00201, InternalError}, {0xC00304, InternalError}, {0xD20002, InternalError},
    {0xE102A0, InternalError}, {0xFF000D, InternalError}, {0xFF000E, InternalError},
    // residual current and ground monitor
    {0x100100, GroundFailure}, {0x100101, GroundFailure}, {0x100102, GroundFailure}, {0x100103, GroundFailure},
    {0x100104, GroundFailure},
    // relays and phase switching
    {0x100106, PowerSwitchFailure}, {0x100107, PowerSwitchFailure}, {0x100110, PowerSwitchFailure},
    {0x401100, PowerSwitchFailure}, {0x401101, PowerSwitchFailure},
    // socket-outlet lock
    {0x100120, ConnectorLockFailure}, {0x100121, ConnectorLockFailure},
    // metering device
    {0x300400, PowerMeterFailure}, {0x300401, PowerMeterFailure},
    // relay and output-connection temperatures
    {0xFF0203, HighTemperature}, {0xFF0303, HighTemperature}, {0xFF0403, HighTemperature}, {0xFF0504, HighTemperature},
};

constexpr std::pair<int, Code> kNonFatal[] = {
    // control-pilot voltage; ventilation
    {0x200200, EVCommunicationError}, {0x200201, EVCommunicationError},
    // iCAN communication, message link, bus off, grid frequency
    {0xC00201, InternalError}, {0xD1210A, InternalError}, {0xD20001, InternalError}, {0xE10300, InternalError},
    // temperature shutdowns and limits of the internal sensors
    {0xFF0101, InternalError}, {0xFF0201, InternalError}, {0xFF0301, InternalError}, {0xFF0401, InternalError},
    {0xFF0501, InternalError},
    {0xE10202, OverVoltage}, {0xE10212, OverVoltage}, {0xE10222, OverVoltage},
    {0xE10203, UnderVoltage}, {0xE10213, UnderVoltage}, {0xE10223, UnderVoltage},
    {0xE10231, OverCurrentFailure}, {0xE10241, OverCurrentFailure}, {0xE10251, OverCurrentFailure},
    // microcontroller, relay, cable, output connection, relay 2 and CPU temperatures
    {0xFF0103, HighTemperature}, {0xFF0104, HighTemperature}, {0xFF0204, HighTemperature}, {0xFF0304, HighTemperature},
    {0xFF0404, HighTemperature}, {0xFF0503, HighTemperature}, {0xFF0903, HighTemperature},
};

template <size_t N>
QMap<int, int> mapOf(const std::pair<int, Code> (&rows)[N])
{
    QMap<int, int> map;
    for (const auto& [dtc, code] : rows)
        map.insert(dtc, code);
    return map;
}

} // namespace

int TroubleCodeOf(int errorId)
{
    return errorId >= 0 && errorId < int(std::size(kEventCodes)) ? kEventCodes[errorId] : 0;
}

const QMap<int, int>& FatalMap()
{
    static const QMap<int, int> map = mapOf(kFatal);
    return map;
}

const QMap<int, int>& NonFatalMap()
{
    static const QMap<int, int> map = mapOf(kNonFatal);
    return map;
}

} // namespace errortables
