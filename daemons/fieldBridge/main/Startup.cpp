#include "main/Startup.h"

#include "dbusmodule/DBus.h"
#include "fieldbridgetcpmodule/FieldBridgeConfig.h"
#include "fieldbridgetcpmodule/FieldBridgeTcpHandler.h"
#include "fieldbridgetcpmodule/ModbusTcpServer.h"
#include "dbusproperties/MaxCurrentLimit.h"
#include "logging/Logging.h"
#include "modbusregisters/HeldLimit.h"
#include "modbusregisters/ModbusRegisters.h"
#include "sdDaemon/SdDaemonHandler.h"

#include "station/runtime.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace fieldbridge {

void runStartup()
{
    // The objects of the process live until it ends.
    static logging::ConsoleLogger console;
    static logging::DltLogger relay;
    static std::shared_ptr<SdDaemonHandler> sdDaemonHandler;
    static FieldBridgeConfig config;
    static std::unique_ptr<FieldBridgeTcpHandler> handler;
    static std::unique_ptr<ModbusTcpServer> server;

    logging::ReadLoggerConfig();
    Logger().Init({&console, &relay});
    Logger().Info("Starting application FieldBridge...");

    // Readiness goes out before the bus and the server exist.
    sdDaemonHandler = SdDaemonHandler::Init();

    InternalDBus().reset();
    InternalDBus().Init();

    // Registers 257 and 262 hold their start values before the first client can write them,
    // and nothing resets them later (a fail-safe current already written stays). After a crash
    // they hold what a master running the watchdog left, and from the first export on the
    // limit it left is served, or its fail-safe once the time-out from its last request has
    // run out meanwhile. A spoiled file gives the worst case it can hide: its fail-safe at once.
    ModBusReg257ModbusWatchdogTimeout& watchdog = VarModbusReg257ModbusWatchdogTimeout();
    watchdog.Init();
    VarModBusReg262ModbusFailSafeMaxCurrent().Init();
    bool spoiled = false;
    const std::optional<HeldLimitState> held = HeldLimitFile().enable(station::path(HeldLimit::kFile), &spoiled);
    std::int64_t silentFor = 0;
    if (held) {
        watchdog.timeoutValue = held->timeout;
        watchdog.setArmed(true);
        VarModBusReg262ModbusFailSafeMaxCurrent().Set(held->failSafe);
        InternalDBus().publishWatchdog(held->timeout, VarModBusReg262ModbusFailSafeMaxCurrent().Get());
        InternalDBus().publishLastRequest(held->lastRequest);
        const std::int64_t now = modbuswatchdog::bootClockMs();
        // A kept moment never lies ahead of now: the file gave the worst case then.
        silentFor = std::max<std::int64_t>(0, now - held->lastRequest);
        const std::optional<std::uint16_t> served = modbuswatchdog::servedAfterRestart(*held, now);
        if (!spoiled && held->timeout != 0 && silentFor >= held->timeout)
            Logger().Printf("Modbus watchdog ran out while the server was away, %v ms ago: fail-safe current in force",
                            silentFor - held->timeout);
        // Without a watchdog the record holds a fail-safe the master never ended: its ceiling.
        const std::optional<std::uint16_t> ceiling = modbuswatchdog::heldAfterRestart(*held, now);
        if (served)
            ModbusMaxCurrentLimit().restoreHeld(*served / 10.0, ceiling ? std::optional<double>(*ceiling / 10.0) : std::nullopt);
        // The count goes on from here, on its own thread: the start-up below (the bus, the
        // configuration, the listener) can take seconds on a loaded station, and the limit
        // served meanwhile must not outlast the time-out from the master's last request. A
        // fail-safe due before the bus is up connects it itself when it is published.
        watchdog.resume(std::chrono::milliseconds(std::max<std::int64_t>(0, modbuswatchdog::bootClockMs() - held->lastRequest)));
    }

    InternalDBus().TryConnect(); // start-up goes on without the bus

    config = ReadFieldBridgeConfig();
    handler = CreateFieldBridgeTcpHandler(config.RegisterVersion, sdDaemonHandler,
                                          [] { VarModbusReg257ModbusWatchdogTimeout().Update(); });

    server = CreateModbusTcpServer(config, *handler);
    StartFieldBridge(*server);

    sdDaemonHandler->WatchDogNotifyRoutine();

    // Without the total (the provider backend not up yet, or its external meter not read yet)
    // the reference is the first total it gives; registers 15 and 16 answer the error meanwhile.
    if (const Error error = VarModbusRegModbusEnergySincePowerOn().Init()) {
        Logger().Debug("Initialization of modbus energy since power on (registers 15 + 16) failed: ", error);
        VarModbusRegModbusEnergySincePowerOn().InitInBackground();
    }
    // Holds start-up here, while requests are served, until the free-charging supervision ends.
    ModbusMaxCurrentLimit().InitReg261MaxCurrent();
}

} // namespace fieldbridge
