#include "modbusregisters/ModbusRegisters.h"

#include "dbusmodule/DBus.h"
#include "dbusproperties/DBusProperties.h"
#include "dbusproperties/MaxCurrentLimit.h"
#include "logging/Logging.h"
#include "modbusregisters/HeldLimit.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace fieldbridge {

ModBusReg257ModbusWatchdogTimeout& VarModbusReg257ModbusWatchdogTimeout()
{
    // Never destroyed: its tasks run until the process ends.
    static auto* r = new ModBusReg257ModbusWatchdogTimeout;
    return *r;
}

ModBusReg262ModbusFailSafeMaxCurrent& VarModBusReg262ModbusFailSafeMaxCurrent()
{
    static ModBusReg262ModbusFailSafeMaxCurrent r;
    return r;
}

ModBusRegModbusEnergySinceInstallation& VarModbusRegModbusEnergySinceInstallation()
{
    static ModBusRegModbusEnergySinceInstallation r;
    return r;
}

ModBusRegModbusEnergySincePowerOn& VarModbusRegModbusEnergySincePowerOn()
{
    // Never destroyed: its start-up task may still be waiting for the source.
    static auto* r = new ModBusRegModbusEnergySincePowerOn;
    return *r;
}

// Watchdog ------------------------------------------------------------------------------------

ModBusReg257ModbusWatchdogTimeout::~ModBusReg257ModbusWatchdogTimeout()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_destroying = true;
    m_end = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_watchdogEnabled; });
}

Error ModBusReg257ModbusWatchdogTimeout::Init()
{
    runLoggerForModbusWatchdog();
    timeoutValue = 15000;
    return {};
}

void ModBusReg257ModbusWatchdogTimeout::runLoggerForModbusWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_logger)
            return;
        m_logger = true;
    }
    std::thread([this] {
        for (;;) {
            Logger().Debug("ModbusWatchdog: Waiting for result...");
            Logger().Debug(m_result.receive());
        }
    }).detach();
}

Error ModBusReg257ModbusWatchdogTimeout::Update()
{
    std::int64_t moment = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!start(std::chrono::milliseconds(0)))
            return {};
        moment = modbuswatchdog::bootClockMs();
    }
    // Kept and told before the request is answered: whoever restarts counts from it.
    HeldLimitFile().fed(moment);
    InternalDBus().publishLastRequest(moment);
    return {};
}

void ModBusReg257ModbusWatchdogTimeout::resume(std::chrono::milliseconds elapsed)
{
    std::lock_guard<std::mutex> lock(m_lock);
    start(elapsed);
}

bool ModBusReg257ModbusWatchdogTimeout::start(std::chrono::milliseconds elapsed)
{
    if (m_destroying || !m_armed)
        return false;
    if (timeoutValue != 0) {
        Logger().Debug("Modbus watchdog started");
        if (m_watchdogEnabled) {
            Logger().Debug("Modbus watchdog already running...");
        } else {
            m_watchdogEnabled = true;
            std::thread([this] { runModbusWatchdog(); }).detach();
        }
        // A reset overrides an end that the run has not taken yet: the count starts anew.
        m_end = false;
        m_reset = true;
        m_elapsedAtReset = elapsed;
        m_changed.notify_all();
        return true;
    }
    if (m_watchdogEnabled) {
        m_end = true;
        m_reset = false;
        m_changed.notify_all();
    }
    return false;
}

void ModBusReg257ModbusWatchdogTimeout::setArmed(bool armed)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_armed = armed;
}

void ModBusReg257ModbusWatchdogTimeout::Stop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_watchdogEnabled) {
        m_end = true;
        m_reset = false;
        m_changed.notify_all();
    }
}

bool ModBusReg257ModbusWatchdogTimeout::running() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_watchdogEnabled;
}

void ModBusReg257ModbusWatchdogTimeout::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return !m_watchdogEnabled; });
}

void ModBusReg257ModbusWatchdogTimeout::runModbusWatchdog()
{
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds tick = m_tick;
    std::unique_lock<std::mutex> lock(m_lock);
    std::chrono::milliseconds limit(timeoutValue.load());
    std::chrono::milliseconds elapsed(0);
    Clock::time_point start = Clock::now();
    long long ticks = 0;
    for (;;) {
        const Clock::time_point next = start + (ticks + 1) * tick;
        m_changed.wait_until(lock, next, [this] { return m_reset || m_end; });
        if (m_end) {
            Logger().Debug("Modbus watchdog ended by controller");
            m_end = false;
            m_watchdogEnabled = false;
            m_changed.notify_all();
            return;
        }
        if (m_reset) {
            // The count starts anew; the timer keeps its phase.
            Logger().Debug("Modbus watchdog has been reset by controller");
            m_reset = false;
            limit = std::chrono::milliseconds(timeoutValue.load());
            elapsed = std::chrono::milliseconds(0);
            const std::chrono::milliseconds resumed = std::exchange(m_elapsedAtReset, std::chrono::milliseconds(0));
            if (resumed > std::chrono::milliseconds(0)) {
                // Resumed after a restart: the ticks move so that one falls on the moment the
                // time-out from the last request runs out (at once when it has).
                const std::chrono::milliseconds left = std::max(limit - resumed, std::chrono::milliseconds(0));
                const std::chrono::milliseconds first = left > std::chrono::milliseconds(0) && left % tick == std::chrono::milliseconds(0) ? tick : left % tick;
                elapsed = limit - ((left - first) / tick + 1) * tick;
                start = Clock::now() + first - tick;
                ticks = 0;
            }
            continue;
        }
        // Ticks missed while the fail-safe write took long are dropped, as a ticker does.
        ticks = std::max<long long>(ticks + 1, (Clock::now() - start) / tick);
        Logger().Debug("Notifying modbus watchdog");
        if (elapsed + tick < limit) {
            elapsed += tick;
            continue;
        }
        elapsed = std::chrono::milliseconds(0);
        Logger().Debug("Modbus watchdog timeout occurred");
        const double failSafe = double(VarModBusReg262ModbusFailSafeMaxCurrent().Get());
        // The write may wait for the bus: commands meanwhile are kept as state.
        lock.unlock();
        const Error error = ModbusMaxCurrentLimit().ApplyFailSafe(failSafe);
        if (error)
            m_result.send(error.message());
        else
            Logger().Debug("Modbus: Max current limit is set to failsafe value");
        lock.lock();
    }
}

// Energy counters -----------------------------------------------------------------------------

namespace {
std::pair<std::uint64_t, Error> totalEnergy()
{
    const Result read = DBusPropCumulativeChargingDetails().Get();
    if (read.error)
        return {0, read.error};
    return CheckType<std::uint64_t>(read.value);
}

// Logs the low 32 bits as bytes and as words, and gives the words.
std::pair<std::uint16_t, std::uint16_t> splitLogged(std::uint64_t value)
{
    const std::uint32_t low32 = std::uint32_t(value);
    const std::vector<std::uint8_t> bytes{std::uint8_t(low32 >> 24), std::uint8_t(low32 >> 16), std::uint8_t(low32 >> 8),
                                          std::uint8_t(low32)};
    Logger().Debug(bytes);
    const std::uint16_t high = std::uint16_t(bytes[0] << 8 | bytes[1]);
    const std::uint16_t low = std::uint16_t(bytes[2] << 8 | bytes[3]);
    Logger().Debug(std::vector<std::uint16_t>{high, low});
    return {high, low};
}
} // namespace

std::pair<std::uint64_t, Error> ModBusRegModbusEnergySinceInstallation::getValueFromDbusProperty() const
{
    return totalEnergy();
}

Error ModBusRegModbusEnergySinceInstallation::updateCurrentValues()
{
    return refreshedWord(true).second;
}

std::uint16_t ModBusRegModbusEnergySinceInstallation::GetHighByte() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return highWord;
}

std::uint16_t ModBusRegModbusEnergySinceInstallation::GetLowByte() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return lowWord;
}

std::pair<std::uint16_t, Error> ModBusRegModbusEnergySinceInstallation::refreshedWord(bool high)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto [value, error] = getValueFromDbusProperty();
    if (error)
        return {0, error};
    const auto [h, l] = splitLogged(value);
    totalValue = value;
    highWord = h;
    lowWord = l;
    return {high ? highWord : lowWord, {}};
}

Error ModBusRegModbusEnergySincePowerOn::Init()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return takePowerOnValue();
}

Error ModBusRegModbusEnergySincePowerOn::takePowerOnValue()
{
    if (m_hasPowerOnValue)
        return {};
    const auto [value, error] = getInstallationValueFromDbusProperty();
    if (error)
        return error;
    powerOnValue = value;
    m_hasPowerOnValue = true;
    Logger().Info("Modbus energy since power on (registers 15 + 16) counts from ", value);
    return {};
}

void ModBusRegModbusEnergySincePowerOn::InitInBackground(std::chrono::milliseconds retry)
{
    std::thread([this, retry] {
        while (Init())
            std::this_thread::sleep_for(retry);
    }).detach();
}

std::pair<std::uint64_t, Error> ModBusRegModbusEnergySincePowerOn::getInstallationValueFromDbusProperty() const
{
    return totalEnergy();
}

Error ModBusRegModbusEnergySincePowerOn::updateCurrentValues()
{
    return refreshedWord(true).second;
}

std::uint16_t ModBusRegModbusEnergySincePowerOn::GetHighByte() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return highWord;
}

std::uint16_t ModBusRegModbusEnergySincePowerOn::GetLowByte() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return lowWord;
}

std::pair<std::uint16_t, Error> ModBusRegModbusEnergySincePowerOn::refreshedWord(bool high)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A request before the background start-up read got the first total takes it itself.
    if (const Error error = takePowerOnValue())
        return {0, error};
    const auto [value, error] = getInstallationValueFromDbusProperty();
    if (error)
        return {0, error};
    totalValue = value;
    sincePowerOnValue = value - powerOnValue; // wraps modulo 2^64 when the total fell
    const auto [h, l] = splitLogged(sincePowerOnValue);
    highWord = h;
    lowWord = l;
    return {high ? highWord : lowWord, {}};
}

} // namespace fieldbridge
