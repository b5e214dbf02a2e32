/*
 * Translates message names to ids and back through one table, and accepts a network profile only
 * after its content, URL and slot have passed.
 */
#include "requests/VendorConfigRules.h"

#include "logwell/DLT_Logs.h"

namespace cp16 {

namespace {

// The order must follow VendorMessageId, since id n is found at index n - 1.
const char* const kVendorIds[] = {
    "FactoryReset",         "ClearDiagnosticEvents",  "SetChargingCurrent",
    "ConnectedCarDetails",  "TriggerSignPEV2G",       "SignPEV2GCertificate",
    "CertificateSignedPEV2G", "SetNetworkProfileRequest", "EVConnected",
};

} // namespace

int VendorMessageIdOf(const QString& text)
{
    for (int id = VendorFactoryReset; id < VendorEVConnected; ++id)
        if (text == QLatin1String(kVendorIds[id - 1]))
            return id;
    return VendorUnknown;
}

QString VendorMessageIdText(int id)
{
    // Id 4 reads index 3, "ConnectedCarDetails"; 0 or 10 gives an empty string instead of reading
    // outside the table.
    return id >= VendorFactoryReset && id <= VendorEVConnected ? QString::fromLatin1(kVendorIds[id - 1]) : QString();
}

bool ReadNetworkProfile(const QJsonObject& payload, ocpp::type::NetworkConnectionProfileType& profile)
{
    // The URL check works on the profile that Deserialize has just filled, so it must come second.
    if (!ocpp::type::NetworkConnectionProfileType::Deserialize(payload, profile) || !profile.checkUrlPrefix())
        return false;
    if (profile.configurationSlot != 2 && profile.configurationSlot != 3) {
        qCWarning(svc, "[NetworkConnectionProfileType] configuration slot is not in range!");
        return false;
    }
    return true;
}

} // namespace cp16
