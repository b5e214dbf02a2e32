#pragma once
// The vendor configuration extension of DataTransfer ("de.Velmora.config") without a bus or a
// CSMS: its message ids and the network connection profile a SetNetworkProfileRequest carries.

#include "messages/Types.h"

#include <QJsonObject>
#include <QString>

namespace cp16 {

// The extension's message ids; 0 for a text not recognised (the comparison is exact) and for
// "EVConnected", which the station only sends.
enum VendorMessageId : int {
    VendorUnknown = 0,
    VendorFactoryReset,
    VendorClearDiagnosticEvents,
    VendorSetChargingCurrent,
    VendorConnectedCarDetails,
    VendorTriggerSignPEV2G,
    VendorSignPEV2GCertificate,
    VendorCertificateSignedPEV2G,
    VendorSetNetworkProfileRequest,
    VendorEVConnected,
};
int VendorMessageIdOf(const QString& text);
QString VendorMessageIdText(int id);

// A SetNetworkProfileRequest's profile: every key read, the URL's scheme deciding useTls and
// only the slots 2 and 3 taken; false after the failure's warning on the service log.
bool ReadNetworkProfile(const QJsonObject& payload, ocpp::type::NetworkConnectionProfileType& profile);

} // namespace cp16
