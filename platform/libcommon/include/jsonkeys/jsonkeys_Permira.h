#pragma once
// Keys of the charge authorization daemon's white-list records. The vehicle keys shared with
// the SECC daemon's connected-car record carry that record's texts, so its JSON reads as an entry.

#include <QString>

#ifndef STATION_JSONKEY
#define STATION_JSONKEY(name, text) inline const QString name = QStringLiteral(text)
#endif

namespace jsonkeys_Permira {
namespace json_NFCWhitelistItem {
namespace json_NFCCardInfo {
STATION_JSONKEY(jsonkey_Name, "Name");
STATION_JSONKEY(jsonkey_UUID, "UUID");
STATION_JSONKEY(jsonkey_ID, "ID");
} // namespace json_NFCCardInfo
} // namespace json_NFCWhitelistItem

namespace json_WhitelistItem {
namespace json_ConnectedCarInfo {
STATION_JSONKEY(jsonkey_ID, "ID");
STATION_JSONKEY(jsonkey_Brand, "brand");
STATION_JSONKEY(jsonkey_Model, "model");
STATION_JSONKEY(jsonkey_Image, "Image");
STATION_JSONKEY(jsonkey_PCID, "pcid");
STATION_JSONKEY(jsonkey_UserDefinedName, "UserDefinedName");
STATION_JSONKEY(jsonkey_isInWhitelist, "isInWhitelist");
} // namespace json_ConnectedCarInfo
STATION_JSONKEY(jsonkey_EVCCID, "EVCCID");
STATION_JSONKEY(jsonkey_CertificateSignature, "CertificateSignature");
STATION_JSONKEY(jsonkey_AutoChargeEnabled, "AutoChargeEnabled");
} // namespace json_WhitelistItem
} // namespace jsonkeys_Permira
