#pragma once
// The numbered settings of the charge point in tbl_setting and the name stored with each.

namespace ocpp2 {

enum class SettingKey : int
{
    SequenceNumber = 2,
    BootReason = 3,
    SecurityProfile = 11,
    EnableConnectionProfileSwitching = 12,
    RunningTransaction = 13,
    MonitoringSeverity = 15,
    AlternativeConnectionProfile_A = 22,
    AlternativeConnectionProfile_B = 23,
    Connector1Reservation = 31,
    FirmwareStatusNotificationRequest = 40,
    ChargingProfilesStack = 41,
    MonitoringBase = 50,
    LocalAuthList = 91,
};

// The key's name, "<unknown key>" for a key outside the set. The text is static.
const char* SettingName(int key);

} // namespace ocpp2
