#pragma once
// The register objects that do more than pass a value through: the Modbus watchdog of
// holding register 257, the fail-safe current of 262, and the energy counters behind input
// registers 15 to 18.

#include "helper/Channels.h"
#include "helper/Error.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace fieldbridge {

// Once a master has armed the watchdog by writing register 257 or 262, some request is expected
// at least once per time-out; otherwise the fail-safe current of register 262 becomes the
// maximum current limit, again after every further time-out. A master that only reads never
// arms it: its silence must not stop a charge. Commands from the requests are state changes
// under a lock: a request never waits for the watchdog's run.
class ModBusReg257ModbusWatchdogTimeout
{
public:
    ~ModBusReg257ModbusWatchdogTimeout();

    // Starts the logging task and gives the register its start value (15000 ms).
    Error Init();
    std::uint16_t Get() const { return timeoutValue; }
    void Set(std::uint16_t value) { timeoutValue = value; }
    static std::pair<std::uint16_t, Error> convertInputValue(std::uint16_t value) { return {value, {}}; }
    // The watchdog's input, for every request; starts or resets a run only once armed, and
    // then keeps and tells the request's moment.
    Error Update();
    // After a restart: a run as if the last request had come `elapsed` ago.
    void resume(std::chrono::milliseconds elapsed);
    // A master wrote register 257 or 262 (false: back to the start, for tests).
    void setArmed(bool armed);
    // Ends a run, if one is active.
    void Stop();

    bool running() const;
    // Test seam: the length of a tick (a second in the program), and waiting for a run's end.
    void setTickLength(std::chrono::milliseconds tick) { m_tick = tick; }
    void waitIdle();

    std::atomic<std::uint16_t> timeoutValue{0};

private:
    void runModbusWatchdog();
    void runLoggerForModbusWatchdog();
    bool start(std::chrono::milliseconds elapsed); // m_lock held; true when a run counts

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_watchdogEnabled = false;
    bool m_armed = false;
    bool m_reset = false;
    std::chrono::milliseconds m_elapsedAtReset{0};
    bool m_end = false;
    bool m_logger = false;
    bool m_destroying = false;
    ResultQueue m_result;
    std::chrono::milliseconds m_tick{1000};
};

class ModBusReg262ModbusFailSafeMaxCurrent
{
public:
    void Init() { m_value = 0; }
    std::uint16_t Get() const { return m_value; }
    // Below 60 (6.0 A) is stored as 0.
    void Set(std::uint16_t value) { m_value = convertInputValue(value); }
    static std::uint16_t convertInputValue(std::uint16_t value) { return value < 60 ? 0 : value; }

private:
    std::atomic<std::uint16_t> m_value{0};
};

// Energy since installation: the source's total, split over two words.
class ModBusRegModbusEnergySinceInstallation
{
public:
    std::pair<std::uint64_t, Error> getValueFromDbusProperty() const;
    Error updateCurrentValues();
    std::uint16_t GetHighByte() const;
    std::uint16_t GetLowByte() const;
    // Refreshes and takes one word in one step.
    std::pair<std::uint16_t, Error> refreshedWord(bool high);

private:
    mutable std::mutex m_lock;
    std::uint64_t totalValue = 0;
    std::uint16_t highWord = 0;
    std::uint16_t lowWord = 0;
};

// Energy since the server started: the total minus the first total the source gave. A source
// that is not up yet or does not know its total yet gives none: counting from 0 would show the
// whole total as charged since the start.
class ModBusRegModbusEnergySincePowerOn
{
public:
    // Takes the reference, unless one was taken; the read's error otherwise.
    Error Init();
    // Tries Init again on a task of its own until it succeeds, once per retry interval.
    void InitInBackground(std::chrono::milliseconds retry = std::chrono::milliseconds(1000));
    std::pair<std::uint64_t, Error> getInstallationValueFromDbusProperty() const;
    Error updateCurrentValues();
    std::uint16_t GetHighByte() const;
    std::uint16_t GetLowByte() const;
    std::pair<std::uint16_t, Error> refreshedWord(bool high);

private:
    // Takes the reference from the source when none was taken; m_lock held.
    Error takePowerOnValue();

    mutable std::mutex m_lock;
    bool m_hasPowerOnValue = false;
    std::uint64_t powerOnValue = 0;
    std::uint64_t totalValue = 0;
    std::uint64_t sincePowerOnValue = 0;
    std::uint16_t highWord = 0;
    std::uint16_t lowWord = 0;
};

ModBusReg257ModbusWatchdogTimeout& VarModbusReg257ModbusWatchdogTimeout();
ModBusReg262ModbusFailSafeMaxCurrent& VarModBusReg262ModbusFailSafeMaxCurrent();
ModBusRegModbusEnergySinceInstallation& VarModbusRegModbusEnergySinceInstallation();
ModBusRegModbusEnergySincePowerOn& VarModbusRegModbusEnergySincePowerOn();

} // namespace fieldbridge
