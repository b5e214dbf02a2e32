/*
 * Keeps the configuration keys in one static array and hands out pointers into it, by position, by
 * id or by name. The three ways lead to the same rows, so a flag written through one pointer shows
 * in later lookups of that key. Position and id are different numbers: they agree from 0 to 48,
 * but position 49 holds id 53, and id 49 sits at position 64. The array's size comes from
 * kConfigurationKeyCount, so a row too many does not compile, while a row too few leaves a
 * zero-filled one at the end.
 */
#include "config/KeyTable.h"

namespace ocpp::config {

namespace {

// id, name, read-only, enabled, persistent; kind, rule, min, max, file default, fraction as 0, default.
KeyRow g_rows[kConfigurationKeyCount] = {
    {{0, "AllowOfflineTxForUnknownId", false, true, true}, Kind::Bool, Rule::Any, 0, 0, true, false, "false"},
    {{1, "AuthorizationCacheEnabled", false, true, true}, Kind::Bool, Rule::Any, 0, 0, true, false, "true"},
    {{2, "AuthorizeRemoteTxRequests", false, true, true}, Kind::Bool, Rule::Any, 0, 0, true, false, "true"},
    {{3, "BlinkRepeat", false, true, true}, Kind::Int, Rule::Any, 0, 0, true, false, "3"},
    {{4, "ClockAlignedDataInterval", false, true, true}, Kind::Int, Rule::Any, 0, 0, true, false, "900"},
    {{5, "ConnectionTimeOut", false, true, true}, Kind::Int, Rule::Range, 15, 180, true, false, "45"},
    {{6, "ConnectorPhaseRotation", false, true, true}, Kind::Rotations, Rule::Any, 0, 0, true, false, "0.Unknown"},
    {{7, "ConnectorPhaseRotationMaxLength", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "1"},
    {{8, "GetConfigurationMaxKeys", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "100"},
    {{9, "HeartbeatInterval", false, true, true}, Kind::Int, Rule::Any, 0, 0, true, false, "60"},
    {{10, "LocalAuthorizeOffline", false, true, true}, Kind::Bool, Rule::Any, 0, 0, true, false, "true"},
    {{11, "LocalPreAuthorize", false, true, true}, Kind::Bool, Rule::Any, 0, 0, true, false, "true"},
    {{12, "MaxEnergyOnInvalidId", false, true, true}, Kind::Int, Rule::Any, 0, 0, true, false, "0"},
    {{13, "MeterValuesAlignedData", false, true, true}, Kind::Measurands, Rule::Any, 0, 0, true, false, "Energy.Active.Import.Register"},
    {{14, "MeterValuesAlignedDataMaxLength", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "22"},
    {{15, "MeterValuesSampledData", false, true, true}, Kind::Sampled, Rule::Any, 0, 0, true, false, "Energy.Active.Import.Register, Energy.Active.Export.Register, SoC, Current.Import, Current.Export, Voltage, Temperature, Frequency, Current.Offered, Power.Offered, Power.Active.Import"},
    {{16, "MeterValuesSampledDataMaxLength", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "66"},
    {{17, "MeterValueSampleInterval", false, true, true}, Kind::Int, Rule::Range, 0, 2147483647, true, false, "60"},
    {{18, "MinimumStatusDuration", false, true, true}, Kind::Int, Rule::Any, 0, 0, true, false, "1"},
    {{19, "NumberOfConnectors", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "1"},
    {{20, "ResetRetries", false, true, true}, Kind::Int, Rule::Any, 0, 0, true, false, "3"},
    {{21, "StopTransactionOnEVSideDisconnect", false, true, true}, Kind::Bool, Rule::Any, 0, 0, true, false, "true"},
    {{22, "StopTransactionOnInvalidId", false, true, true}, Kind::Bool, Rule::Any, 0, 0, true, false, "true"},
    {{23, "StopTxnAlignedData", false, true, true}, Kind::Measurands, Rule::Any, 0, 0, true, false, "Energy.Active.Import.Register, SoC, Current.Import, Voltage, Temperature, Frequency"},
    {{24, "StopTxnAlignedDataMaxLength", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "22"},
    {{25, "StopTxnSampledData", false, true, true}, Kind::Measurands, Rule::Any, 0, 0, true, false, "Energy.Active.Import.Register, SoC, Current.Import, Voltage, Temperature, Frequency"},
    {{26, "StopTxnSampledDataMaxLength", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "66"},
    {{27, "SupportedFeatureProfiles", true, true, true}, Kind::Features, Rule::None, 0, 0, false, false, "Core, FirmwareManagement, LocalAuthListManagement, Reservation, SmartCharging, RemoteTrigger"},
    {{28, "SupportedFeatureProfilesMaxLength", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "6"},
    {{29, "TransactionMessageAttempts", false, true, true}, Kind::Int, Rule::Any, 0, 0, true, false, "3"},
    {{30, "TransactionMessageRetryInterval", false, true, true}, Kind::Int, Rule::Any, 0, 0, true, false, "10"},
    {{31, "UnlockConnectorOnEVSideDisconnect", false, true, true}, Kind::Bool, Rule::Any, 0, 0, true, false, "false"},
    {{32, "WebSocketPingInterval", false, true, true}, Kind::Int, Rule::Any, 0, 0, true, false, "10"},
    {{33, "LocalAuthListEnabled", false, true, true}, Kind::Bool, Rule::Any, 0, 0, true, false, "true"},
    {{34, "LocalAuthListMaxLength", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "100"},
    {{35, "SendLocalListMaxLength", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "100"},
    {{36, "ReserveConnectorZeroSupported", true, true, true}, Kind::Bool, Rule::None, 0, 0, true, false, "false"},
    {{37, "ChargeProfileMaxStackLevel", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "10"},
    {{38, "ChargingScheduleAllowedChargingRateUnit", true, true, true}, Kind::Text, Rule::None, 0, 0, true, false, "Power"},
    {{39, "ChargingScheduleMaxPeriods", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "128"},
    {{40, "ConnectorSwitch3to1PhaseSupported", true, true, true}, Kind::Bool, Rule::None, 0, 0, true, false, "false"},
    {{41, "MaxChargingProfilesInstalled", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "1000"},
    {{42, "CentralContractValidationAllowed", false, true, true}, Kind::Bool, Rule::Any, 0, 0, true, false, "false"},
    {{43, "CertificateSignedMaxChainSize", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "5600"},
    {{44, "CertSigningWaitMinimum", false, true, true}, Kind::Int, Rule::Any, 0, 0, true, true, "0"},
    {{45, "CertSigningRepeatTimes", false, true, true}, Kind::Int, Rule::Any, 0, 0, true, true, "0"},
    {{46, "CertificateStoreMaxLength", true, true, true}, Kind::Int, Rule::None, 0, 0, true, false, "1"},
    {{47, "ContractValidationOffline", false, true, true}, Kind::Bool, Rule::Any, 0, 0, true, false, "true"},
    {{48, "ISO15118PnCEnabled", false, true, false}, Kind::Bool, Rule::Any, 0, 0, false, false, "true"},
    {{53, "ISO15118PnCExtension", false, true, true}, Kind::Extension, Rule::Any, 0, 0, true, false, "org.openchargealliance.iso15118pnc"},
    {{54, "evse_publickey_01", true, true, false}, Kind::Text, Rule::None, 0, 0, false, false, ""},
    {{55, "UserMaxCurrentSelection", false, true, false}, Kind::Int, Rule::Any, 0, 0, false, true, "0"},
    {{56, "NetSelection", true, true, false}, Kind::Int, Rule::None, 0, 0, false, false, "0"},
    {{57, "CurrentSelection", true, true, false}, Kind::Int, Rule::None, 0, 0, false, false, "0"},
    {{58, "CountryCode", false, true, false}, Kind::Text, Rule::NewText, 0, 0, false, false, "DE"},
    {{59, "IsOnboarding", false, true, false}, Kind::Bool, Rule::OnlyFalse, 0, 0, false, false, "true"},
    {{60, "PowerSavingEnabled", false, true, false}, Kind::Bool, Rule::Any, 0, 0, false, false, "true"},
    {{61, "AccessMode", false, true, true}, Kind::Int, Rule::Range, 1, 3, true, true, "3"},
    {{62, "OcppCSMSUrl", true, true, false}, Kind::Text, Rule::None, 0, 0, false, false, ""},
    {{63, "SocketLockConfig", false, true, false}, Kind::UInt, Rule::SocketLock, 1, 2, false, false, "2"},
    {{69, "PeriodicMeasurementsEnabled", false, false, true}, Kind::Bool, Rule::Any, 0, 0, true, false, "false"},
    {{70, "PeriodicMeasurementsInterval", false, false, true}, Kind::Int, Rule::Range, 1, 360, true, true, "1"},
    {{64, "EichrechtEnabled", true, true, false}, Kind::Bool, Rule::None, 0, 0, false, false, "false"},
    {{65, "PVChargingMode", false, true, false}, Kind::Int, Rule::Range, 0, 2, false, true, "0"},
    {{49, "ConnectorEvseIds", false, true, true}, Kind::Text, Rule::EvseId, 0, 0, false, false, ""},
    {{50, "SeccLeafSubjectCommonName", false, true, true}, Kind::Text, Rule::CommonName, 39, 255, false, false, ""},
    {{51, "SeccLeafSubjectCountry", false, true, false}, Kind::Text, Rule::Length, 2, 2, false, false, ""},
    {{66, "NetworkConfigurationPriority", false, true, true}, Kind::IntList, Rule::Any, 0, 0, false, false, "{0, 1, 2, 3}"},
    {{52, "SeccLeafSubjectOrganization", false, true, false}, Kind::Text, Rule::Length, 1, 50, false, false, ""},
    {{67, "AutoDownloadEnabled", false, true, false}, Kind::Bool, Rule::Any, 0, 0, false, false, "false"},
    {{68, "AutoUpdateEnabled", false, true, false}, Kind::Bool, Rule::Any, 0, 0, false, false, "false"},
    {{71, "EVConnected", false, false, false}, Kind::Bool, Rule::Any, 0, 0, true, false, "false"},
    {{72, "MeterValuesStartFromZero", false, true, true}, Kind::Bool, Rule::Any, 0, 0, true, false, "false"},
};

} // namespace

// The result is indexed by row position, from 0 to kConfigurationKeyCount - 1, and not by key id:
// keyRows()[49] is ISO15118PnCExtension with id 53, while rowOfId(49) is ConnectorEvseIds. A row
// put in the middle moves the position of every row after it, and so the order seen by callers
// that walk the table. The rows are writable and shared, so a flag must not be written while
// another thread reads it.
KeyRow* keyRows()
{
    // The array decays to a pointer here and its length is lost, so callers bring the count
    // themselves. The storage is static: the pointer stays valid until the process ends and is
    // never freed.
    return g_rows;
}

// Searches by the id stored in the row, since the id cannot serve as an index: id 69 is found at
// position 60 and id 64 at position 62. The ids 0 to 72 occur once each, so the order of the
// search does not affect the result. Hidden keys are found too; the enabled flag is left for the
// caller to check.
KeyRow* rowOfId(int id)
{
    // The loop variable has to be a reference: the address returned below must be that of the
    // table's row and not of a copy that ends with the loop.
    for (KeyRow& row : g_rows) {
        if (row.info.id == id)
            return &row;
    }
    // Ids outside the table, such as -1 or 73, end here, so a caller with an unchecked id has to
    // test for null before using the row.
    return nullptr;
}

// Finds a key by its whole name, so that "heartbeatinterval" gives the HeartbeatInterval row but
// "Heartbeat" gives none. The row carries the table's own spelling; a caller that must answer with
// the spelling it was asked for has to keep its own text. As with rowOfId, a hidden key is
// returned like any other.
KeyRow* rowOfName(const QString& name)
{
    // No two names in the table differ by case alone, which a new key must keep up: the first
    // match wins, and a second such row could not be reached by name.
    for (KeyRow& row : g_rows) {
        // The table's names are plain Latin-1 literals, so they are compared in place, without
        // building a QString for each row.
        if (name.compare(QLatin1String(row.info.name), Qt::CaseInsensitive) == 0)
            return &row;
    }
    // An empty name ends here as well, because every row has a name that is not empty.
    return nullptr;
}

} // namespace ocpp::config
