#include "dbusproperties/MaxCurrentLimit.h"

#include "dbusmodule/CServedObject.h"
#include "dbusmodule/DBus.h"
#include "dbusproperties/DBusProperties.h"
#include "logging/Logging.h"
#include "modbusregisters/HeldLimit.h"

#include <QDBusMessage>

#include <algorithm>
#include <cmath>
#include <thread>

namespace fieldbridge {

MaxCurrentLimit& ModbusMaxCurrentLimit()
{
    // Never destroyed: its tasks run until the process ends.
    static auto* limit = new MaxCurrentLimit;
    return *limit;
}

std::pair<double, Error> MaxCurrentLimit::convertInputValue(double registerValue)
{
    if (!(registerValue >= 0.0 && registerValue <= 65535.0))
        return {0.0, Error::illegalDataValue()};
    return {registerValue / 10.0, {}};
}

std::pair<std::uint16_t, Error> MaxCurrentLimit::convertResultValue(std::uint16_t amperes)
{
    const std::uint32_t scaled = std::uint32_t(amperes) * 10;
    if (scaled > 65535)
        return {0, Error::text("value is out of allowed range [0,...,65535]")};
    return {std::uint16_t(scaled), {}};
}

std::pair<std::uint16_t, Error> MaxCurrentLimit::Get()
{
    const Result read = DBusPropPropConsolidatedMaxCurrentLimit().Get();
    Error error = read.error;
    std::uint16_t value = 0;
    if (!error) {
        const auto [amperes, typeError] = CheckType<std::uint16_t>(read.value);
        error = typeError;
        if (!error)
            std::tie(value, error) = convertResultValue(amperes);
    }
    if (error) {
        reportAuthorizationFailure(error.message());
        return {0, error};
    }
    // The comparison base of Set stays as published: a read changes nothing there.
    return {value, {}};
}

Error MaxCurrentLimit::Set(double registerValue) { return publish(registerValue, false, false); }

Error MaxCurrentLimit::ApplyFailSafe(double registerValue) { return publish(registerValue, true, false); }

Error MaxCurrentLimit::SetByClient(double registerValue) { return publish(registerValue, false, true); }

void MaxCurrentLimit::restoreHeld(double amperes, std::optional<double> ceiling)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_ceiling = ceiling.value_or(amperes);
    amperes = std::min(amperes, *m_ceiling);
    InternalDBus().publish(amperes); // served from the export on
    InternalDBus().publishHeld(true);
    m_internal = amperes;
    m_failSafeHeld = true;
    HeldLimitFile().ceiling(m_ceiling);
    Logger().Printf("Max current limit held since before the restart: %v", amperes);
}

std::uint64_t MaxCurrentLimit::clientWrites() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_clientWrites;
}

Error MaxCurrentLimit::publish(double registerValue, bool failSafe, bool client,
                               std::optional<std::uint64_t> unlessWrittenSince)
{
    auto [amperes, error] = convertInputValue(registerValue);
    if (error)
        return error;
    Logger().Debugf("Converted value: %v", amperes);
    std::lock_guard<std::mutex> lock(m_lock);
    if (unlessWrittenSince && *unlessWrittenSince != m_clientWrites)
        return {};
    if (client) {
        ++m_clientWrites;
        m_failSafeCeiling.reset();
        // Only here does a ceiling end: a crash, a restart or the watchdog switched off keep it.
        HeldLimitFile().ceiling(std::nullopt);
        if (m_ceiling) {
            m_ceiling.reset();
            // Told even when the limit stays: the SECC keeps a fail-safe of its own until then.
            InternalDBus().publishHeld(false);
        }
    } else {
        if (m_ceiling && amperes > *m_ceiling)
            amperes = *m_ceiling;
        // The silent master's fail-safe holds until it writes a limit again: a supervision
        // round (free charging seen on, an authorization) never lifts it.
        if (failSafe) {
            m_failSafeCeiling = amperes;
            HeldLimitFile().ceiling(amperes);
        } else if (m_failSafeCeiling && amperes > *m_failSafeCeiling)
            amperes = *m_failSafeCeiling;
    }
    m_failSafeHeld = failSafe;
    if (amperes == m_internal)
        return {};
    InternalDBus().TryConnect();
    // Kept before anyone can see it: a kill just after the change must not bring back the
    // limit before it (a fail-safe the SECC already follows, lifted by the restart).
    HeldLimitFile().published(amperes);
    // Unpublished, the limit is not taken as set: the next Set of it tries again.
    if (!InternalDBus().publish(amperes)) {
        if (m_internal >= 0.0)
            HeldLimitFile().published(m_internal);
        return Error::text("failed to set property: not connected to D-Bus");
    }
    if (const std::optional<QDBusConnection> connection = InternalDBus().connection()) {
        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/"), CServedObject::interfaceName,
                                                          CServedObject::signalName);
        changed << amperes;
        QDBusConnection(*connection).send(changed); // a failure to emit is not reported
    }
    m_internal = amperes;
    if (amperes != 0.0 && m_authorizationRunning)
        m_authorizationControl->trySend(1);
    if (amperes == 0.0) {
        m_authorizationControl = std::make_shared<ControlQueue>();
        std::thread([this] { RunAuthorizationVerificationProcess(); }).detach();
    }
    return {};
}

void MaxCurrentLimit::StopAuthorizationVerificationProcess()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_authorizationRunning)
        m_authorizationControl->trySend(1);
}

void MaxCurrentLimit::StopFreeChargingVerificationProcess()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_freeChargingRunning)
        m_freeChargingControl->trySend(1);
}

bool MaxCurrentLimit::authorizationRunning() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_authorizationRunning;
}

bool MaxCurrentLimit::freeChargingRunning() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_freeChargingRunning;
}

double MaxCurrentLimit::internal() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_internal;
}

void MaxCurrentLimit::reportAuthorizationFailure(const std::string& text)
{
    bool logger;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        logger = m_authorizationLogger;
    }
    // Without its logger task a hand-over would never complete: the line is written here.
    if (logger)
        m_authorizationResult.send(text);
    else
        Logger().Debug("AuthorizationVerificationProcess failed: ", text);
}

std::optional<int> MaxCurrentLimit::waitCommand(bool authorization, Ticker& ticker)
{
    std::shared_ptr<ControlQueue> queue;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        queue = authorization ? m_authorizationControl : m_freeChargingControl;
    }
    const std::optional<int> command = queue->receiveUntil(ticker.next());
    if (!command)
        ticker.take();
    return command;
}

Error MaxCurrentLimit::RunAuthorizationVerificationProcess()
{
    Logger().Debug("Authorization Verification Process started");
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_authorizationRunning) {
            Logger().Debug("Authorization Verification Process already running...");
            return {};
        }
        m_authorizationRunning = true;
    }
    Ticker ticker(m_tick);
    Error error;
    for (;;) {
        const std::optional<int> command = waitCommand(true, ticker);
        if (command) {
            if (*command != 1)
                continue;
            Logger().Debug("Authorization Verification Process ended by controller");
            std::lock_guard<std::mutex> lock(m_lock);
            m_authorizationRunning = false;
            m_authorizationControl->close();
            return {};
        }
        Logger().Debug("Notifying Authorization Verification Process");
        const Result read = DBusPropIsAuthorized().Get();
        bool authorized = false;
        error = read.error;
        if (!error)
            std::tie(authorized, error) = CheckType<bool>(read.value);
        // The authorization daemon away (not started yet, or restarting) is asked again at the
        // next tick: ending here would hold the limit at 0 for good.
        if (error) {
            reportAuthorizationFailure(error.message());
            error = {};
            continue;
        }
        if (authorized)
            break;
    }
    {
        // The flag goes first: no command is sent to a queue nobody reads any more.
        std::lock_guard<std::mutex> lock(m_lock);
        m_authorizationRunning = false;
        m_authorizationControl->close();
    }
    if (error) {
        reportAuthorizationFailure(error.message());
        return error;
    }
    bool raise = false;
    std::uint64_t roundBegan = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        raise = m_internal == 0.0 && !m_failSafeHeld;
        roundBegan = m_clientWrites;
    }
    if (raise) {
        Logger().Debug("Authorization Verification Process: Max current limit = 0");
        const Result read = DBusPropPropjIcanCurrentLimit().Get();
        std::uint16_t systemLimit = 0;
        error = read.error;
        if (!error)
            std::tie(systemLimit, error) = CheckType<std::uint16_t>(read.value);
        if (error) {
            reportAuthorizationFailure(error.message());
            return error;
        }
        if (const Error set = setFromRound(double(systemLimit) * 10.0, roundBegan))
            return set;
    }
    Logger().Debug("Authorization Verification Process ended");
    return {};
}

Error MaxCurrentLimit::RunFreeChargingVerificationProcess()
{
    Logger().Debug("FreeCharging Verification Process started");
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_freeChargingRunning) {
            Logger().Debug("FreeCharging Verification Process already running...");
            return {};
        }
        m_freeChargingRunning = true;
    }
    Ticker ticker(m_tick);
    std::optional<bool> previous;
    const auto end = [this] {
        std::lock_guard<std::mutex> lock(m_lock);
        m_freeChargingRunning = false;
        m_freeChargingControl->close();
    };
    for (;;) {
        const std::optional<int> command = waitCommand(false, ticker);
        if (command) {
            if (*command != 1)
                continue;
            end();
            Logger().Debug("FreeCharging Verification Process ended by controller");
            return {};
        }
        Logger().Debug("Notifying FreeCharging Verification Process");
        const std::uint64_t roundBegan = clientWrites();
        const Result read = DBusPropIsFreeChargingEnabled().Get();
        Error error = read.error;
        bool enabled = false;
        if (!error)
            std::tie(enabled, error) = CheckType<bool>(read.value);
        if (!error && previous != enabled) {
            if (enabled) {
                Logger().Debug("Notifying FreeCharging Verification Process: Free charging enabled");
                const Result limit = DBusPropPropjIcanCurrentLimit().Get();
                std::uint16_t systemLimit = 0;
                error = limit.error;
                if (!error)
                    std::tie(systemLimit, error) = CheckType<std::uint16_t>(limit.value);
                if (error) {
                    Logger().Debug("FreeChargingVerificationProcess failed: ", error.message());
                    continue;
                }
                error = setFromRound(double(systemLimit) * 10.0, roundBegan);
            } else {
                Logger().Debug("Notifying FreeCharging Verification Process: Free charging disabled");
                error = setFromRound(0.0, roundBegan);
            }
            if (!error)
                previous = enabled;
        } else if (error) {
            // A peer not on the bus yet (or restarting) is read again at the next tick: ending
            // here would leave the limit where start-up found it, 0 A on a fresh station.
            Logger().Debug("FreeChargingVerificationProcess failed: ", error.message());
            continue;
        }
        if (error) {
            end();
            return error;
        }
    }
}

void MaxCurrentLimit::RunLoggerForAuthorizationVerificationProcess()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_authorizationLogger)
            return;
        m_authorizationLogger = true;
    }
    std::thread([this] {
        for (;;) {
            Logger().Debug("AuthorizationVerificationProcess: Waiting for result...");
            Logger().Debug("AuthorizationVerificationProcess failed: ", m_authorizationResult.receive());
        }
    }).detach();
}

void MaxCurrentLimit::RunLoggerForFreeChargingVerificationProcess()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_freeChargingLogger)
            return;
        m_freeChargingLogger = true;
    }
    std::thread([this] {
        for (;;) {
            Logger().Debug("FreeChargingVerificationProcess: Waiting for result...");
            Logger().Debug("FreeChargingVerificationProcess failed: ", m_freeChargingResult.receive());
        }
    }).detach();
}

Error MaxCurrentLimit::InitReg261MaxCurrent()
{
    RunLoggerForAuthorizationVerificationProcess();
    RunLoggerForFreeChargingVerificationProcess();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_freeChargingControl = std::make_shared<ControlQueue>();
    }
    RunFreeChargingVerificationProcess(); // its error is dropped: the converters logged it
    return {};
}

} // namespace fieldbridge
