#pragma once
// The section `fieldBridgeConfig` of "config.yaml": where the Modbus server listens, its idle
// time-out, its client limit and the register layout it presents.

#include <cstdint>
#include <string>

namespace fieldbridge {

struct FieldBridgeConfig
{
    std::string URL;
    std::uint32_t Timeout = 0;
    std::uint32_t MaxClients = 0;
    std::int32_t RegisterVersion = 0;
};

// Never fails: a missing file gives the defaults; a file that cannot be read or parsed gives
// what was decoded, without defaults (logged).
FieldBridgeConfig ReadFieldBridgeConfig();
// Fills the zero fields with "tcp://0.0.0.0:502", 15, 15 and 108, logging each.
void setDefaultConfigValues(FieldBridgeConfig& config);

} // namespace fieldbridge
