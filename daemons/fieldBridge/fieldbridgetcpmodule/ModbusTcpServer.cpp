/*
 * Creates the Modbus TCP server from the configuration and starts it, ending the process if either
 * step fails; CreateModbusTcpServer has to come first, because StartFieldBridge dereferences the
 * server pointer it fills.
 */
#include "fieldbridgetcpmodule/ModbusTcpServer.h"

#include "fieldbridgetcpmodule/FieldBridgeTcpHandler.h"
#include "helper/Exit.h"
#include "logging/Logging.h"

namespace fieldbridge {

std::unique_ptr<ModbusTcpServer> CreateModbusTcpServer(const FieldBridgeConfig& config, FieldBridgeTcpHandler& handler)
{
    auto server = std::make_unique<ModbusTcpServer>();
    // A copy, so StartFieldBridge can log the URL whatever becomes of the caller's configuration.
    server->config = config;
    const Error created = modbustcp::CModbusTcpServer::create({config.URL, config.Timeout, config.MaxClients}, handler,
                                                              server->server);
    if (created) {
        Logger().Errorf("failed to create server: %v", created);
        exitProcess(1);
    }
    return server;
}

void StartFieldBridge(ModbusTcpServer& server)
{
    const Error started = server.server->start();
    if (started) {
        Logger().Errorf("failed to start server: %v", started);
        exitProcess(1);
    }
    Logger().Printf("Fieldbridge started %v", server.config.URL);
}

} // namespace fieldbridge
