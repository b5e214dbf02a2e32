#pragma once
// The maximum current limit of holding register 261: published on the bus as the server's
// own property (amperes), read back as the SECC daemon's consolidated limit, and kept in step
// with the authorization daemon by two supervision tasks.

#include "helper/Channels.h"
#include "helper/Error.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace fieldbridge {

class MaxCurrentLimit
{
public:
    // The consolidated limit in register scale (tenths of an ampere).
    std::pair<std::uint16_t, Error> Get();
    // Publishes a value in register scale (0 to 65535) as amperes, with its signal, when it
    // differs from the last one published. 0 starts the authorization task; another value
    // ends a running one.
    Error Set(double registerValue);
    // The watchdog's fail-safe: published as Set does, and the ceiling of every Set until a
    // master writes register 261: neither an authorization nor free charging seen meanwhile
    // raises it.
    Error ApplyFailSafe(double registerValue);
    // A master's write of register 261: Set, and the end of a held ceiling.
    Error SetByClient(double registerValue);
    // Start-up after a crash, before the bus: the limit a master left in force is served again
    // and, until a master writes register 261, nothing publishes more than the ceiling
    // (amperes; the limit itself when none is given).
    void restoreHeld(double amperes, std::optional<double> ceiling = std::nullopt);

    // Register scale to bus scale; "illegal data value" outside 0 to 65535.
    static std::pair<double, Error> convertInputValue(double registerValue);
    // Amperes to register scale; "value is out of allowed range [0,...,65535]" beyond 16 bits.
    static std::pair<std::uint16_t, Error> convertResultValue(std::uint16_t amperes);

    Error RunAuthorizationVerificationProcess();
    Error RunFreeChargingVerificationProcess();
    void RunLoggerForAuthorizationVerificationProcess();
    void RunLoggerForFreeChargingVerificationProcess();
    void StopAuthorizationVerificationProcess();
    void StopFreeChargingVerificationProcess();
    // Runs the free-charging supervision in the calling task until it ends.
    Error InitReg261MaxCurrent();

    bool authorizationRunning() const;
    bool freeChargingRunning() const;
    // The last limit published, in amperes (-1 before the first).
    double internal() const;

    // Test seam: the supervision tasks' tick (a second in the program).
    void setTickLength(std::chrono::milliseconds tick) { m_tick = tick; }

private:
    // Hands the text to the authorization logger task (waiting until it takes it).
    void reportAuthorizationFailure(const std::string& text);
    Error publish(double registerValue, bool failSafe, bool client,
                  std::optional<std::uint64_t> unlessWrittenSince = std::nullopt);
    // A supervision round's Set: none when a master wrote register 261 since the round began
    // (its reads are older than the master's limit).
    Error setFromRound(double registerValue, std::uint64_t roundBegan) { return publish(registerValue, false, false, roundBegan); }
    std::uint64_t clientWrites() const;
    // Waits for a command of the queue the global refers to, or the tick.
    std::optional<int> waitCommand(bool authorization, Ticker& ticker);

    mutable std::mutex m_lock; // compare, publish, signal, store and control as one step
    double m_internal = -1.0;
    std::uint64_t m_clientWrites = 0; // writes of register 261 by a master
    bool m_failSafeHeld = false;
    std::optional<double> m_ceiling;         // amperes, held since before a restart
    std::optional<double> m_failSafeCeiling; // amperes, the fail-safe in force
    bool m_authorizationRunning = false;
    bool m_freeChargingRunning = false;
    std::shared_ptr<ControlQueue> m_authorizationControl = std::make_shared<ControlQueue>();
    std::shared_ptr<ControlQueue> m_freeChargingControl = std::make_shared<ControlQueue>();
    ResultQueue m_authorizationResult;
    ResultQueue m_freeChargingResult;
    bool m_authorizationLogger = false;
    bool m_freeChargingLogger = false;
    std::chrono::milliseconds m_tick{1000};
};

// The process-wide one (`DBusPropModbusMaxCurrentLimit`'s operations).
MaxCurrentLimit& ModbusMaxCurrentLimit();

} // namespace fieldbridge
