#pragma once
// What the grid-settings manager asks of the MQTT link to the provider backend.

namespace V2G {
namespace GridSettings {

class iGridSettingsMQTT
{
public:
    virtual ~iGridSettingsMQTT() = default;
    // (Re)connects with the current identification and settings.
    virtual void setupMQTT() = 0;
    // Announces the current settings.
    virtual void publishGridCodeSettings() = 0;
};

} // namespace GridSettings
} // namespace V2G
