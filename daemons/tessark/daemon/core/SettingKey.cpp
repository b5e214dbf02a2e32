/*
 * Finds the name of a numbered setting by scanning a constant table, with a fixed text for numbers
 * it lacks.
 */
#include "core/SettingKey.h"

namespace ocpp2 {

namespace {

struct SettingEntry
{
    int key;
    const char* name;
};

// Must be kept in step with SettingKey: a key added only there would get the unknown text as its
// name.
constexpr SettingEntry kSettings[] = {
    {2, "seq"},
    {3, "BootReason"},
    {11, "SecurityProfile"},
    {12, "EnableConnectionProfileSwitching"},
    {13, "RunningTransaction"},
    {15, "MonitoringSeverity"},
    {22, "AlternativeConnectionProfile_A"},
    {23, "AlternativeConnectionProfile_B"},
    {31, "Connector1Reservation"},
    {40, "FirmwareStatusNotificationRequest"},
    {41, "ChargingProfilesStack"},
    {50, "MonitoringBase"},
    {91, "LocalAuthList"},
};

} // namespace

const char* SettingName(int key)
{
    for (const SettingEntry& entry : kSettings) {
        if (entry.key == key)
            return entry.name;
    }
    return "<unknown key>";
}

} // namespace ocpp2
