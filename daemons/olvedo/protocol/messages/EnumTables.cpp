// Every OCPP 1.6 text table of the daemon's records, by index.
#include "messages/Types.h"

#include <initializer_list>
#include <vector>

namespace ocpp::type {

namespace {

using Table = std::vector<const char*>;

// Picks the row whose position equals the numeric value of the enum, so the rows must stand in the
// order of Enum's values. A row put in or taken out in the middle shifts every later table to the
// wrong texts without a compile error.
const Table& tableOf(Enum table)
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The position of a text inside its row is its index: a new text at the end
    // leaves the others alone, while one in the middle renumbers those after it. Rows with equal
    // texts stay separate because each answers for its own enum value.
    static const std::vector<Table> tables = {
        {"Central", "eMAID", "ISO14443", "ISO15693", "KeyCode", "Local", "MacAddress", "NoAuthorization", "RFID", "PCID",
         "MAC"},
        {"Accepted", "Blocked", "Expired", "Invalid", "ConcurrentTx"},
        {"DeAuthorized", "EmergencyStop", "EVDisconnected", "HardReset", "Local", "Other", "PowerLoss", "Reboot",
         "Remote", "SoftReset", "UnlockCommand"},
        {"Available", "Preparing", "Charging", "SuspendedEVSE", "SuspendedEV", "Finishing", "Reserved", "Unavailable",
         "Faulted"},
        {"ConnectorLockFailure", "EVCommunicationError", "GroundFailure", "HighTemperature", "InternalError",
         "LocalListConflict", "NoError", "OtherError", "OverCurrentFailure", "OverVoltage", "PowerMeterFailure",
         "PowerSwitchFailure", "ReaderFailure", "ResetFailure", "UnderVoltage", "WeakSignal"},
        {"Idle", "Uploaded", "UploadFailed", "Uploading"},
        {"Downloaded", "DownloadFailed", "Downloading", "Idle", "InstallationFailed", "Installing", "Installed"},
        {"BadMessage", "Idle", "NotSupportedOperation", "PermissionDenied", "Uploaded", "UploadFailure", "Uploading",
         "AcceptedCanceled"},
        {"Interruption.Begin", "Interruption.End", "Other", "Sample.Clock", "Sample.Periodic", "Transaction.Begin",
         "Transaction.End", "Trigger"},
        {"Raw", "SignedData"},
        {"Current.Export", "Current.Import", "Current.Offered", "Energy.Active.Export.Register",
         "Energy.Active.Import.Register", "Energy.Reactive.Export.Register", "Energy.Reactive.Import.Register",
         "Energy.Active.Export.Interval", "Energy.Active.Import.Interval", "Energy.Reactive.Export.Interval",
         "Energy.Reactive.Import.Interval", "Frequency", "Power.Active.Export", "Power.Active.Import", "Power.Factor",
         "Power.Offered", "Power.Reactive.Export", "Power.Reactive.Import", "RPM", "SoC", "Temperature", "Voltage"},
        {"L1", "L2", "L3", "N", "L1-N", "L2-N", "L3-N", "L1-L2", "L2-L3", "L3-L1"},
        {"Body", "Cable", "EV", "Inlet", "Outlet"},
        {"Wh", "kWh", "varh", "kvarh", "W", "kW", "VA", "kVA", "var", "kvar", "A", "V", "Celsius", "Fahrenheit", "K",
         "Percent"},
        {"ChargePointMaxProfile", "TxDefaultProfile", "TxProfile"},
        {"Absolute", "Recurring", "Relative"},
        {"Daily", "Weekly"},
        {"W", "A"},
        {"SHA256", "SHA384", "SHA512"},
        {"V2GRootCertificate", "MORootCertificate", "CSMSRootCertificate"},
        {"V2GRootCertificate", "MORootCertificate", "CentralSystemRootCertificate", "ManufacturerRootCertificate"},
        {"ChargingStationCertificate", "V2GCertificate"},
        {"Hard", "Soft"},
        {"BootNotification", "DiagnosticsStatusNotification", "FirmwareStatusNotification", "Heartbeat", "MeterValues",
         "StatusNotification"},
        {"Inoperative", "Operative"},
        {"Differential", "Full"},
        {"BootNotification", "LogStatusNotification", "FirmwareStatusNotification", "Heartbeat", "MeterValues",
         "SignChargePointCertificate", "StatusNotification"},
        {"DiagnosticsLog", "SecurityLog"},
        {"Accepted", "Pending", "Rejected"},
        {"Accepted", "Rejected"},
        {"Accepted", "Rejected", "NotImplemented"},
        {"Accepted", "Rejected"},
        {"Accepted", "Rejected", "Scheduled"},
        {"Accepted", "Rejected", "RebootRequired", "NotSupported"},
        {"Accepted", "Failed", "NotSupported", "VersionMismatch"},
        {"Accepted", "Rejected"},
        {"Accepted", "Unknown"},
        {"Accepted", "Rejected"},
        {"Accepted", "Faulted", "Occupied", "Rejected", "Unavailable"},
        {"Accepted", "Rejected", "NotSupported"},
        {"Unlocked", "UnlockFailed", "NotSupported"},
        {"Accepted", "Rejected", "UnknownMessageId", "UnknownVendorId"},
        {"Accepted", "Rejected"},
        {"Accepted", "Rejected"},
        {"Accepted", "Rejected", "AcceptedCanceled"},
        {"Accepted", "Rejected"},
        {"V2GRootCertificate", "MORootCertificate", "CSMSRootCertificate", "ManufacturerRootCertificate"},
        {"SignChargePointCertificate", "SignV2GCertificate"},
        {"Accepted", "NotFound"},
        {"Accepted", "Rejected"},
        {"Accepted", "Failed"},
    };
    // at() throws std::out_of_range for a value beyond the last row; a negative one becomes a huge
    // size_t and throws too.
    return tables.at(size_t(table));
}

} // namespace

// Turns an index into its text: in the second row, table value 1, index 2 gives "Expired". An
// index outside the row gives a null QString, so the -1 that EnumIndex returns for an unknown text
// comes back as an empty one.
QString EnumText(Enum table, int index)
{
    const Table& texts = tableOf(table);
    // The size is cast to int to keep the comparison signed; against an unsigned size a negative
    // index would turn into a large number.
    return index >= 0 && index < int(texts.size()) ? QString::fromLatin1(texts[size_t(index)]) : QString();
}

// The way back from text to index, by a linear search through one row. The same text can have
// another index elsewhere: "W" is 4 in the row that starts with "Wh" and 0 in the row {"W", "A"},
// so an index means something only together with its table.
int EnumIndex(Enum table, const QString& text, Qt::CaseSensitivity cs)
{
    // No row holds an empty text, so the answer would be -1 anyway; returning here skips the
    // lookup, and with it the throw for a bad table value.
    if (text.isEmpty())
        return -1;
    const Table& texts = tableOf(table);
    for (size_t i = 0; i < texts.size(); ++i) {
        // The whole text must match, with no trimming or prefix match. The caller's cs decides
        // whether "accepted" finds "Accepted"; the first match in row order wins.
        if (text.compare(QLatin1String(texts[i]), cs) == 0)
            return int(i);
    }
    return -1;
}

} // namespace ocpp::type
