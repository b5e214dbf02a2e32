#include "main/Startup.h"

#include "dbusmodule/DBus.h"
#include "fieldbridgetcpmodule/FieldBridgeConfig.h"
#include "fieldbridgetcpmodule/FieldBridgeTcpHandler.h"
#include "fieldbridgetcpmodule/ModbusTcpServer.h"
#include "logging/Logging.h"
#include "sdDaemon/SdDaemonHandler.h"

#include <memory>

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
    InternalDBus().TryConnect(); // start-up goes on without the bus

    config = ReadFieldBridgeConfig();
    handler = CreateFieldBridgeTcpHandler(config.RegisterVersion, sdDaemonHandler, {});
    server = CreateModbusTcpServer(config, *handler);
    StartFieldBridge(*server);

    sdDaemonHandler->WatchDogNotifyRoutine();
}

} // namespace fieldbridge
