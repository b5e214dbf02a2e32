/*
 * Loads the server's settings from config.yaml and fills the gaps with defaults.
 * ReadFieldBridgeConfig turns the outcome of readConfigFile into either a defaulted or a bare
 * configuration. setDefaultConfigValues takes an empty URL or a zero number as unset, so an
 * explicit 0 in the file becomes the default too.
 */
#include "fieldbridgetcpmodule/FieldBridgeConfig.h"

#include "helper/ConfigFile.h"
#include "logging/Logging.h"

namespace fieldbridge {

void setDefaultConfigValues(FieldBridgeConfig& config)
{
    if (config.URL.empty()) {
        config.URL = "tcp://0.0.0.0:502";
        Logger().Debug("Modbus URL not set, using default value tcp://0.0.0.0:502");
    }
    if (config.Timeout == 0) {
        config.Timeout = 15;
        Logger().Debug("Timeout not set, using default value 15");
    }
    if (config.MaxClients == 0) {
        config.MaxClients = 15;
        Logger().Debug("MaxClients not set, using default value 15");
    }
    // Other values pass unchecked, negative ones included; FieldBridgeTcpHandler tests the range
    // 100 to 108 on each register request.
    if (config.RegisterVersion == 0) {
        config.RegisterVersion = 108;
        Logger().Debug("RegisterVersion not set, using default value 108");
    }
}

FieldBridgeConfig ReadFieldBridgeConfig()
{
    FieldBridgeConfig config;
    const ConfigFile file = readConfigFile();
    switch (file.state) {
    case ConfigFile::State::Missing:
        Logger().Debug("config.yaml file not found");
        setDefaultConfigValues(config);
        return config;
    case ConfigFile::State::ReadFailed:
        Logger().Error("Error reading config.yaml file:", file.error);
        return config;
    case ConfigFile::State::ParseFailed:
        Logger().Error("Error unmarshaling config.yaml:", file.error);
        return config;
    case ConfigFile::State::Parsed:
        break;
    }
    YAML::Node own;
    std::string error;
    // The chain stops at the first failure: a bad maxClients leaves url and timeout as decoded and
    // registerVersion still 0.
    if (!section(file.root, "fieldBridgeConfig", own, &error) || !decodeField(own, "url", config.URL, &error)
        || !decodeField(own, "timeout", config.Timeout, &error)
        || !decodeField(own, "maxClients", config.MaxClients, &error)
        || !decodeField(own, "registerVersion", config.RegisterVersion, &error)) {
        Logger().Error("Error unmarshaling config.yaml:", error);
        return config;
    }
    setDefaultConfigValues(config);
    return config;
}

} // namespace fieldbridge
