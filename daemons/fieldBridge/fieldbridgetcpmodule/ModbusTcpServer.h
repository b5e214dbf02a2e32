#pragma once
// The Modbus TCP server of the process with the configuration it was created with.

#include "fieldbridgetcpmodule/FieldBridgeConfig.h"
#include "modbustcp/CModbusTcpServer.h"

#include <memory>

namespace fieldbridge {

class FieldBridgeTcpHandler;

struct ModbusTcpServer
{
    std::unique_ptr<modbustcp::CModbusTcpServer> server;
    FieldBridgeConfig config;
};

// Ends the process with status 1 when the server cannot be created ("failed to create server: %v").
std::unique_ptr<ModbusTcpServer> CreateModbusTcpServer(const FieldBridgeConfig& config, FieldBridgeTcpHandler& handler);
// Ends the process with status 1 when it cannot listen ("failed to start server: %v").
void StartFieldBridge(ModbusTcpServer& server);

} // namespace fieldbridge
