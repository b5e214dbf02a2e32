// The documents of the connection and system resources: the behaviour of each class at its
// edges, as one table, and the accessors the REST daemon calls.

#include "EdgeCases.h"

#include "vantor/models/Models.h"

using namespace OpenAPI;

namespace {

class ConnectionDocuments : public ::testing::TestWithParam<EdgeCase>
{};

TEST_P(ConnectionDocuments, FlagsAndWrittenJson)
{
    checkEdgeCase(GetParam());
}

const char kEthernet[] = R"({"dhcpActive": true, "dnsServerAddress": "1.1.1.1", "hostname": "wb", "ipV4": "10.0.0.2",
    "ipV4GatewayAddress": "10.0.0.1", "ipV4Subnetmask": "255.0.0.0", "ipV6": "fd00::2", "ipV6GatewayAddress": "fd00::1",
    "ipV6PrefixLength": 64, "macAddress": "00:11:22:33:44:55"})";
const char kEthernetWritten[] = R"({"dhcpActive": true, "dnsServerAddress": "1.1.1.1", "hostname": "wb", "ipV4": "10.0.0.2",
    "ipV4GatewayAddress": "10.0.0.1", "ipV4Subnetmask": "255.0.0.0", "ipV6": "fd00::2", "ipV6GatewayAddress": "fd00::1",
    "ipV6PrefixLength": "64"})";
const char kOcpp[] = R"({"backendOcppVersion": "ocpp1.6", "backendPassword": "pw", "backendPort": 443,
    "backendTlsEnabled": false, "backendUrl": "wss://x", "backendUsername": "u", "chargePointId": "CP", "evseId": "E"})";
const char kOcppRead[] = R"({"backendOcppVersion": "ocpp1.6", "backendPort": 443, "backendTlsEnabled": false,
    "backendUrl": "wss://x", "backendUsername": "u", "chargePointId": "CP", "evseId": "E"})";

INSTANTIATE_TEST_SUITE_P(
    Locale, ConnectionDocuments,
    ::testing::Values(
        EdgeCase{"OAIDistanceUnit", R"({"value": "miles"})", true, true, R"({"value": "miles"})"},
        EdgeCase{"OAIDistanceUnit", R"({"value": "furlongs"})", true, true, R"({"value": "furlongs"})"},
        EdgeCase{"OAITargetSoCTimeUnit", R"({"value": "sometimes"})", true, true, R"({"value": "sometimes"})"},
        EdgeCase{"OAITemperatureUnit", R"({})", false, false, "{}"},
        EdgeCase{"OAITimeSource", R"({"value": null})", false, false, "{}"},
        EdgeCase{"OAIDateFormat", R"({"value": true})", true, true, R"({"value": "true"})"},
        EdgeCase{"OAICountry", R"({"value": "AT"})", false, false, "{}", "country_code:sv"},
        EdgeCase{"OAISelectedLanguage", R"({"value": "de", "languageCode": "en"})", true, true,
                 R"({"languageCode": "en"})"},
        EdgeCase{"OAIDateTimeInfo", R"({"timeOffsetFromUtc": "+01:00"})", true, false,
                 R"({"timeOffsetFromUtc": "+01:00"})", "date_time:sv"},
        EdgeCase{"OAIDateTimeInfo", R"({"dateTime": "tomorrow", "timeOffsetFromUtc": "+01:00"})", true, false,
                 R"({"timeOffsetFromUtc": "+01:00"})", "date_time:sv time_offset_from_utc:SV"},
        EdgeCase{"OAIDateTimeInfo", R"({"dateTime": "2024-05-01T12:30:00.500Z", "timeOffsetFromUtc": "+00:00"})", true,
                 true, R"({"dateTime": "2024-05-01T12:30:00Z", "timeOffsetFromUtc": "+00:00"})"}));

INSTANTIATE_TEST_SUITE_P(
    Network, ConnectionDocuments,
    ::testing::Values(
        EdgeCase{"OAIEthernetRead", kEthernet, true, true,
                 R"({"dhcpActive": true, "dnsServerAddress": "1.1.1.1", "hostname": "wb", "ipV4": "10.0.0.2",
                     "ipV4GatewayAddress": "10.0.0.1", "ipV4Subnetmask": "255.0.0.0", "ipV6": "fd00::2",
                     "ipV6GatewayAddress": "fd00::1", "ipV6PrefixLength": "64", "macAddress": "00:11:22:33:44:55"})",
                 "ip_v6_prefix_length:SV"},
        // The write document has no MAC address: it is neither kept nor written.
        EdgeCase{"OAIEthernetWrite", kEthernet, true, true, kEthernetWritten},
        EdgeCase{"OAIEthernetRead", R"({"dhcpActive": true, "hostname": null, "macAddress": "m"})", true, false,
                 R"({"dhcpActive": true, "macAddress": "m"})", "hostname:sv dhcp_active:SV"},
        EdgeCase{"OAIEthernetWrite", R"({"dhcpActive": true, "hostname": null, "macAddress": "m"})", true, true,
                 R"({"dhcpActive": true})", "hostname:sv"},
        EdgeCase{"OAIEthernetWrite", R"({})", false, true, "{}"},
        EdgeCase{"OAIAccessPoint", R"({"macAddress": "m"})", true, true, R"({"macAddress": "m"})"},
        EdgeCase{"OAIAccessPoint", R"({"ssid": "s", "signalStrength": -40, "status": "x"})", true, false,
                 R"({"ssid": "s", "signalStrength": -40, "status": "x"})"},
        EdgeCase{"OAIAccessPoint", R"({"macAddress": "m", "signalStrength": "-40", "hostname": "h"})", true, true,
                 R"({"macAddress": "m"})", "signal_strength:sv"},
        EdgeCase{"OAIAccessPointConnect", R"({"ssid": "s"})", true, true, R"({"ssid": "s"})"},
        EdgeCase{"OAIAccessPointConnect",
                 R"({"password": "p", "dhcpActive": false, "dnsServerAddress": "d", "ipV4": "a", "ipV4GatewayAddress": "g",
                     "ipV4Subnetmask": "m", "ipV6": "b", "ipV6GatewayAddress": "h", "ipV6PrefixLength": "64",
                     "macAddress": "x"})",
                 true, false,
                 R"({"password": "p", "dhcpActive": false, "dnsServerAddress": "d", "ipV4": "a", "ipV4GatewayAddress": "g",
                     "ipV4Subnetmask": "m", "ipV6": "b", "ipV6GatewayAddress": "h", "ipV6PrefixLength": "64"})"},
        EdgeCase{"OAIAccessPointShortConnect", R"({"ssid": "s"})", true, false, R"({"ssid": "s"})"},
        EdgeCase{"OAIAccessPointShortConnect", R"({"password": "p"})", true, false, R"({"password": "p"})"},
        EdgeCase{"OAIAccessPointShortConnect", R"({"password": "p", "ssid": "s"})", true, true,
                 R"({"password": "p", "ssid": "s"})"},
        EdgeCase{"OAIAccessPointShortConnect", R"({"password": 123456789, "ssid": 1e3})", true, true,
                 R"({"password": "123456789", "ssid": "1000"})"},
        EdgeCase{"OAIHotspot", R"({"ssid": "s", "password": "p"})", true, false, R"({"password": "p", "ssid": "s"})",
                 "encryption:sv"},
        EdgeCase{"OAIAccessPointShort", R"({})", false, true, "{}"},
        EdgeCase{"OAIConnectedDevice", R"({"name": ["x"]})", false, true, "{}", "name:sv"}));

INSTANTIATE_TEST_SUITE_P(
    Lte, ConnectionDocuments,
    ::testing::Values(
        EdgeCase{"OAIAccessDataDetail", R"({})", false, true, "{}"},
        EdgeCase{"OAILteConnect", R"({"apnUsername": "u", "password": "p"})", true, false,
                 R"({"apnUsername": "u", "password": "p"})"},
        EdgeCase{"OAILteConnect", R"({"apnName": "apn"})", true, true, R"({"apnName": "apn"})"},
        EdgeCase{"OAIPost_connection_lte_pin_request", R"({"pin": null})", false, false, "{}", "pin:sv"},
        EdgeCase{"OAIPost_connection_lte_pin_request", R"({})", false, false, "{}", "pin:sv"},
        EdgeCase{"OAIPost_connection_lte_pin_request", R"({"pin": 1234})", true, true, R"({"pin": "1234"})", "pin:SV"},
        // A PIN with a leading zero must be sent as text: a number has no leading zero to keep.
        EdgeCase{"OAIPost_connection_lte_pin_request", R"({"pin": "0123"})", true, true, R"({"pin": "0123"})"},
        EdgeCase{"OAINetworkProvider", R"({"name": "n"})", true, false, R"({"name": "n"})"},
        EdgeCase{"OAIConnectedNetworkProvider", R"({"signalStrength": "good"})", true, false,
                 R"({"signalStrength": "good"})"},
        EdgeCase{"OAIConnectedNetworkProvider", R"({"name": "n", "signalStrength": -70})", true, true,
                 R"({"name": "n", "signalStrength": "-70"})"},
        EdgeCase{"OAILteStatus", R"({})", false, false, "{}"},
        EdgeCase{"OAILteNetworkType", R"({"type": "LTE"})", false, false, "{}"}));

INSTANTIATE_TEST_SUITE_P(
    Backend, ConnectionDocuments,
    ::testing::Values(
        EdgeCase{"OAIOcppConnectionWrite", kOcpp, true, true, kOcpp, "backend_password:SV"},
        // The read document has no password: the key is not read and never written back.
        EdgeCase{"OAIOcppConnectionRead", kOcpp, true, true, kOcppRead},
        EdgeCase{"OAIOcppConnectionWrite",
                 R"({"backendOcppVersion": "v", "backendPort": 80, "backendTlsEnabled": true, "backendUrl": "u",
                     "chargePointId": "c", "evseId": "e"})",
                 true, true,
                 R"({"backendOcppVersion": "v", "backendPort": 80, "backendTlsEnabled": true, "backendUrl": "u",
                     "chargePointId": "c", "evseId": "e"})"},
        EdgeCase{"OAIOcppConnectionWrite",
                 R"({"backendOcppVersion": "v", "backendPort": null, "backendTlsEnabled": true, "backendUrl": "u",
                     "chargePointId": "c", "evseId": "e"})",
                 true, false,
                 R"({"backendOcppVersion": "v", "backendTlsEnabled": true, "backendUrl": "u", "chargePointId": "c",
                     "evseId": "e"})",
                 "backend_port:sv"},
        EdgeCase{"OAIOcppConnectionWrite",
                 R"({"backendOcppVersion": "v", "backendPort": "443", "backendTlsEnabled": false, "backendUrl": "u",
                     "chargePointId": "c", "evseId": "e"})",
                 true, false,
                 R"({"backendOcppVersion": "v", "backendTlsEnabled": false, "backendUrl": "u", "chargePointId": "c",
                     "evseId": "e"})",
                 "backend_port:sv backend_tls_enabled:SV"},
        EdgeCase{"OAIOcppConnectionRead", R"({"backendUrl": "u", "chargePointId": "c"})", true, false,
                 R"({"backendUrl": "u", "chargePointId": "c"})", "evse_id:sv"},
        EdgeCase{"OAIEEBUSDevice", R"({"name": "n", "ski": "s"})", true, true, R"({"name": "n", "ski": "s"})"},
        EdgeCase{"OAIPairedEEBUSDevice", R"({"name": "n", "ski": "s"})", true, false, R"({"name": "n", "ski": "s"})",
                 "connected:sv error:sv"},
        EdgeCase{"OAIPairedEEBUSDevice", R"({"name": "n", "ski": "s", "connected": false})", true, true,
                 R"({"connected": false, "name": "n", "ski": "s"})", "error:sv"},
        EdgeCase{"OAIPairedEEBUSDevice", R"({"name": "n", "ski": "s", "connected": "yes"})", true, false,
                 R"({"name": "n", "ski": "s"})"}));

INSTANTIATE_TEST_SUITE_P(
    Device, ConnectionDocuments,
    ::testing::Values(
        EdgeCase{"OAIElectronicTypeplate",
                 R"({"brand": "b", "bundleVersion": "1", "commControllerSoftwareVersion": "2", "hardwareVersion": "3",
                     "partNumber": null, "powerControllerSoftwareVersion": "4", "serialNumber": "5"})",
                 true, false,
                 R"({"brand": "b", "bundleVersion": "1", "commControllerSoftwareVersion": "2", "hardwareVersion": "3",
                     "powerControllerSoftwareVersion": "4", "serialNumber": "5"})",
                 "part_number:sv"},
        EdgeCase{"OAIEnergyMeter", R"({"status": "ok"})", true, true, R"({"status": "ok"})"},
        EdgeCase{"OAIEnergyMeter",
                 R"({"calibrationDate": "2020-01-01T00:00:00Z", "energyAmount": 1.5, "hardwareVersion": "h",
                     "manufacturer": "m", "operatingHours": 7, "publicKey": "k", "serialNumber": "s",
                     "softwareVersion": "v", "status": null})",
                 true, false,
                 R"({"calibrationDate": "2020-01-01T00:00:00Z", "energyAmount": 1.5, "hardwareVersion": "h",
                     "manufacturer": "m", "operatingHours": 7, "publicKey": "k", "serialNumber": "s",
                     "softwareVersion": "v"})"},
        EdgeCase{"OAIEnergyMeter", R"({"status": "ok", "calibrationDate": "last year"})", true, true,
                 R"({"status": "ok"})", "calibration_date:sv"},
        EdgeCase{"OAIEnergyMeter", R"({"status": "ok", "operatingHours": 12.5})", true, true, R"({"status": "ok"})",
                 "operating_hours:sv"},
        EdgeCase{"OAIDeviceTemperatures",
                 R"({"communicationControllerTemperature": "41.5", "eMmcTemperature": 40, "inputPathTemperature": 30,
                     "outputPathTemperature": 31, "powerControllerTemperature": 32, "relayTemperature": 33})",
                 true, false,
                 R"({"eMmcTemperature": 40, "inputPathTemperature": 30, "outputPathTemperature": 31,
                     "powerControllerTemperature": 32, "relayTemperature": 33})",
                 "communication_controller_temperature:sv e_mmc_temperature:SV"},
        EdgeCase{"OAIDeviceTemperatures",
                 R"({"communicationControllerTemperature": 41.5, "eMmcTemperature": 40, "inputPathTemperature": 30,
                     "outputPathTemperature": 31, "powerControllerTemperature": 32, "relayTemperature": 33})",
                 true, true,
                 R"({"communicationControllerTemperature": 41.5, "eMmcTemperature": 40, "inputPathTemperature": 30,
                     "outputPathTemperature": 31, "powerControllerTemperature": 32, "relayTemperature": 33})"},
        EdgeCase{"OAIDeviceState", R"({"availableRom": 1, "systemState": "s", "usedRom": 2})", true, false,
                 R"({"availableRom": 1, "systemState": "s", "usedRom": 2})", "elapsed_time_since_start:sv"},
        EdgeCase{"OAIGridInformation",
                 R"({"gridType": "onePhase", "maximumCurrentCapability": 32, "minimumCurrentCapability": 6})", true,
                 false, R"({"gridType": "onePhase", "maximumCurrentCapability": 32, "minimumCurrentCapability": 6})",
                 "norm_domain:sv"}));

INSTANTIATE_TEST_SUITE_P(
    Events, ConnectionDocuments,
    ::testing::Values(
        EdgeCase{"OAIError", R"({"category": "c", "dtc": "0x1", "status": "PASSIVE", "timestamp": "2024-01-01T00:00:00Z"})",
                 true, true, R"({"category": "c", "dtc": "0x1", "status": "passive", "timestamp": "2024-01-01T00:00:00Z"})"},
        EdgeCase{"OAIError", R"({"category": "c", "dtc": "0x1", "status": "gone", "timestamp": "2024-01-01T00:00:00Z"})",
                 true, true, R"({"category": "c", "dtc": "0x1", "timestamp": "2024-01-01T00:00:00Z"})", "status:SV"},
        EdgeCase{"OAIError", R"({"category": "c", "dtc": "0x1", "status": 1, "timestamp": "2024-01-01T00:00:00Z"})",
                 true, true, R"({"category": "c", "dtc": "0x1", "timestamp": "2024-01-01T00:00:00Z"})", "status:SV"},
        EdgeCase{"OAIError", R"({"category": "c", "dtc": "0x1", "timestamp": "2024-01-01T00:00:00Z"})", true, true,
                 R"({"category": "c", "dtc": "0x1", "timestamp": "2024-01-01T00:00:00Z"})", "status:sV"},
        EdgeCase{"OAIError", R"({"category": "c", "dtc": "0x1", "status": "active"})", true, false,
                 R"({"category": "c", "dtc": "0x1", "status": "active"})", "timestamp:sv"},
        EdgeCase{"OAIError", R"({"category": "c", "dtc": "0x1", "status": "active", "timestamp": "noon"})", true, false,
                 R"({"category": "c", "dtc": "0x1", "status": "active"})", "timestamp:sv"},
        EdgeCase{"OAIValidationError", R"({"error": "e", "property": "p", "parameters": "x"})", true, true,
                 R"({"error": "e", "property": "p"})", "parameters:sv"},
        EdgeCase{"OAIValidationError", R"({"error": "e", "property": "p", "parameters": ["a", 2, true, null, {}]})", true,
                 true, R"({"error": "e", "property": "p", "parameters": ["a", "2", "true", "", ""]})", "parameters:sv"},
        EdgeCase{"OAIValidationError", R"({"parameters": []})", false, false, "{}", "parameters:SV"},
        EdgeCase{"OAIEvents_200_response", R"({"data": "text", "event": "e"})", true, true, R"({"event": "e"})",
                 "data:sv"},
        EdgeCase{"OAIEvents_200_response", R"({"data": {}})", true, true, R"({"data": {}})", "data:SV"},
        EdgeCase{"OAIEvents_200_response", R"({"data": [1]})", false, true, "{}"}));

INSTANTIATE_TEST_SUITE_P(
    Hardware, ConnectionDocuments,
    ::testing::Values(
        EdgeCase{"OAIRelaisSwitchStateRead", R"({"currentState": "onePhase"})", true, false,
                 R"({"currentState": "onePhase"})"},
        EdgeCase{"OAIRelaisSwitchStateWrite", R"({"value": null})", false, false, "{}"},
        EdgeCase{"OAIRelaisSwitchStateWrite", R"({"value": "onePhase", "mode": "manual"})", true, true,
                 R"({"value": "onePhase"})"},
        EdgeCase{"OAISocketOutletWrite", R"({"lockActivation": "DURINGCHARGING"})", true, true,
                 R"({"lockActivation": "duringCharging"})"},
        EdgeCase{"OAISocketOutletWrite", R"({"lockActivation": "always"})", false, true, "{}", "lock_activation:SV"},
        EdgeCase{"OAISocketOutletWrite", R"({"lockActivation": 1})", false, true, "{}", "lock_activation:SV"},
        EdgeCase{"OAISocketOutletWrite", R"({})", false, true, "{}", "lock_activation:sV"},
        EdgeCase{"OAISocketOutletWrite", R"({"lockActivation": "duringCharging", "lockStatus": "locked"})", true, true,
                 R"({"lockActivation": "duringCharging"})"},
        EdgeCase{"OAISocketOutletRead", R"({"lockStatus": "locked"})", true, true, R"({"lockStatus": "locked"})"},
        EdgeCase{"OAISocketOutletRead", R"({"lockActivation": "whencabledetected"})", true, false,
                 R"({"lockActivation": "whenCableDetected"})", "lock_status:sv"}));

INSTANTIATE_TEST_SUITE_P(
    Update, ConnectionDocuments,
    ::testing::Values(
        // A nested document without its required key is still written; the outer flags stay off.
        EdgeCase{"OAIUpdateInfo", R"({"lastUpdate": {"changelog": "c"}})", true, true,
                 R"({"lastUpdate": {"changelog": "c"}})", "last_update:sv"},
        EdgeCase{"OAIUpdateInfo", R"({})", false, true, "{}"},
        EdgeCase{"OAIUpdateInfo", R"({"availableUpdate": "3.0", "runningUpdate": {"version": "3.1"}})", true, true,
                 R"({"runningUpdate": {"version": "3.1"}})", "available_update:sv running_update:SV"},
        EdgeCase{"OAIUpdateInfo_lastUpdate", R"({"dateTime": "2024-01-01T00:00:00Z", "version": "1"})", true, true,
                 R"({"dateTime": "2024-01-01T00:00:00Z", "version": "1"})"},
        EdgeCase{"OAIUpdateProgress", R"({"state": "installing"})", true, true, R"({"state": "installing"})"},
        EdgeCase{"OAIUpdateProgress", R"({"progress": 40})", true, false, R"({"progress": 40})"},
        EdgeCase{"OAIUpdateProgress", R"({"progress": "40", "state": "pending"})", true, true,
                 R"({"state": "pending"})", "progress:sv"},
        EdgeCase{"OAICertificates", R"({"ocpp": {"rootCA": {"decoded": "r"}}})", true, true,
                 R"({"ocpp": {"rootCA": {"decoded": "r"}}})", "ocpp:SV device:sv"},
        EdgeCase{"OAIContextCertificates", R"({"subCAs": {"decoded": "x"}})", false, true, "{}", "sub_cas:sv"},
        EdgeCase{"OAIContextCertificates", R"({"subCAs": [{"decoded": "a"}, "b", {"x": 1}]})", true, true,
                 R"({"subCAs": [{"decoded": "a"}, {}, {}]})", "sub_cas:sv"},
        EdgeCase{"OAIContextCertificates", R"({"subCAs": []})", false, true, "{}", "sub_cas:SV"},
        EdgeCase{"OAICertificate", R"({"decoded": 5})", true, true, R"({"decoded": "5"})"},
        EdgeCase{"OAIEncryptionPassword", R"({"encryptionPassword": ""})", true, true, R"({"encryptionPassword": ""})"},
        // A date alone is midnight local time, written with its offset (the test runs in UTC).
        EdgeCase{"OAILastImport", R"({"lastImport": "2024-01-01"})", true, true,
                 R"({"lastImport": "2024-01-01T00:00:00Z"})"},
        EdgeCase{"OAILastImport", R"({"lastImport": 1704067200})", false, false, "{}"}));

INSTANTIATE_TEST_SUITE_P(
    Access, ConnectionDocuments,
    ::testing::Values(
        EdgeCase{"OAIPasswordChange", R"({"password": "new"})", true, false, R"({"password": "new"})",
                 "old_password:sv"},
        EdgeCase{"OAIAuthenticationFail", R"({"attempt": 1, "maxAttempts": 3})", true, true,
                 R"({"attempt": 1, "maxAttempts": 3})", "remaining_penalty_time:sv"},
        EdgeCase{"OAIAuthenticationFail", R"({"attempt": 1, "maxAttempts": 3.5})", true, false, R"({"attempt": 1})"},
        EdgeCase{"OAIRfidCardLastRead", R"({"uuid": "u"})", true, true, R"({"uuid": "u"})", "id:sv"},
        EdgeCase{"OAIRfidCardKnown", R"({"uuid": "u"})", true, false, R"({"uuid": "u"})"},
        EdgeCase{"OAIRfidCardKnown", R"({"id": 12, "shortName": "a", "uuid": "u"})", true, true,
                 R"({"id": "12", "shortName": "a", "uuid": "u"})"},
        EdgeCase{"OAIRfidCardNew", R"({"id": "9", "shortName": "a", "uuid": "u"})", true, true,
                 R"({"shortName": "a", "uuid": "u"})"},
        EdgeCase{"OAIRfidCardWrite", R"({"id": "9", "shortName": "a", "uuid": "u"})", true, true,
                 R"({"shortName": "a", "uuid": "u"})"},
        EdgeCase{"OAIRfidCardWrite", R"({"shortName": "a"})", true, false, R"({"shortName": "a"})", "uuid:sv"},
        EdgeCase{"OAIPost_rfid_cards_200_response", R"({"shortName": "a"})", false, false, "{}"},
        EdgeCase{"OAIRfidCardsReadingUpdate", R"({"progress": null, "state": "reading"})", true, false,
                 R"({"state": "reading"})"}));

// Nested and list members are values: getters copy, setters replace the whole member with
// its own flags and turn on only the containing field's set flag.
TEST(ConnectionModels, NestedMembersAreCopiedWhole)
{
    OAIUpdateInfo info(QStringLiteral(R"({"lastUpdate": {"changelog": "c"}})"));
    OAIUpdateInfo_lastUpdate last = info.getLastUpdate();
    EXPECT_TRUE(last.is_changelog_Set());
    EXPECT_FALSE(last.isValid());
    last.fromJsonObject(QJsonObject{{"version", "2"}});
    EXPECT_EQ(info.getLastUpdate().getChangelog(), QStringLiteral("c"));

    OAIUpdateInfo other;
    other.setLastUpdate(last);
    EXPECT_TRUE(other.is_last_update_Set());
    EXPECT_FALSE(other.is_last_update_Valid());
    EXPECT_TRUE(other.getLastUpdate().isValid());
    // That read recomputed the changelog's flags too: absent, so no longer written.
    EXPECT_EQ(other.asJsonObject(), (QJsonObject{{"lastUpdate", QJsonObject{{"version", "2"}}}}));

    OAIContextCertificates chain;
    OAICertificate certificate;
    certificate.setDecoded(QStringLiteral("CN=x"));
    chain.setSubCas({certificate, certificate});
    EXPECT_TRUE(chain.is_sub_cas_Set());
    QList<OAICertificate> copy = chain.getSubCas();
    copy[0].setDecoded(QStringLiteral("changed"));
    EXPECT_EQ(chain.getSubCas()[0].getDecoded(), QStringLiteral("CN=x"));
    // An empty list is not written, whatever its set flag.
    chain.setSubCas({});
    EXPECT_FALSE(chain.isSet());

    OAIEvents_200_response event;
    event.setEvent(QStringLiteral("e"));
    EXPECT_EQ(event.asJsonObject(), (QJsonObject{{"event", "e"}}));
    OAIObject data;
    data.fromJsonObject(QJsonObject{{"k", 1}});
    event.setData(data);
    EXPECT_EQ(event.getData().asJsonObject(), (QJsonObject{{"k", 1}}));
    EXPECT_EQ(event.asJsonObject(), (QJsonObject{{"data", QJsonObject{{"k", 1}}}, {"event", "e"}}));
}

TEST(ConnectionModels, SetterBuiltDocumentsAreWrittenButNotValid)
{
    OAIError error;
    error.setCategory(QStringLiteral("critical"));
    error.setDtc(QStringLiteral("0x1"));
    OAIErrorStatus status;
    status.setValue(OAIErrorStatus::ACTIVE);
    error.setStatus(status);
    error.setTimestamp(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(error.asJsonObject(), (QJsonObject{{"category", "critical"}, {"dtc", "0x1"}, {"status", "active"},
                                                 {"timestamp", "2024-01-01T00:00:00Z"}}));
    EXPECT_FALSE(error.isValid());

    // A date-time set while invalid is written all the same, as an empty text.
    OAILastImport last;
    last.setLastImport(QDateTime());
    EXPECT_EQ(last.asJsonObject(), (QJsonObject{{"lastImport", ""}}));

    OAIHotspot hotspot;
    hotspot.setSsid(QStringLiteral("s"));
    hotspot.setPassword(QStringLiteral("p"));
    hotspot.setEncryption(QStringLiteral("e"));
    EXPECT_TRUE(hotspot.isSet());
    EXPECT_FALSE(hotspot.isValid());

    OAISocketOutletRead socket;
    OAISocketOutletLockActivation lock;
    lock.setValue(OAISocketOutletLockActivation::INVALID);
    socket.setLockActivation(lock);
    EXPECT_EQ(socket.asJsonObject(), (QJsonObject{{"lockActivation", ""}}));
}

// The names of the REST daemon's calls, and the password that can be set but never read back.
TEST(ConnectionModels, AccessorsTheDaemonUses)
{
    OAIEthernetWrite ethernet(QStringLiteral(R"({"dhcpActive": false, "ipV4": "10.0.0.9"})"));
    EXPECT_TRUE(ethernet.is_dhcp_active_Set() && !ethernet.isDhcpActive());
    EXPECT_EQ(ethernet.getIpV4(), QStringLiteral("10.0.0.9"));
    EXPECT_TRUE(ethernet.is_ip_v4_Set() && !ethernet.is_ip_v6_Set() && !ethernet.is_hostname_Set());
    EXPECT_TRUE(ethernet.getIpV4Subnetmask().isEmpty() && ethernet.getIpV4GatewayAddress().isEmpty()
                && ethernet.getIpV6PrefixLength().isEmpty() && ethernet.getDnsServerAddress().isEmpty()
                && ethernet.getIpV6GatewayAddress().isEmpty() && ethernet.getHostname().isEmpty()
                && ethernet.getIpV6().isEmpty());

    const QString body = QString::fromLatin1(kOcpp);
    OAIOcppConnectionWrite write(body);
    EXPECT_EQ(write.getBackendPassword(), QStringLiteral("pw"));
    EXPECT_EQ(write.getBackendPort(), 443);
    EXPECT_TRUE(write.is_backend_port_Valid() && write.is_backend_port_Set() && write.is_backend_url_Valid()
                && write.is_backend_url_Set() && write.is_backend_ocpp_version_Set()
                && write.is_backend_ocpp_version_Valid() && write.is_charge_point_id_Set()
                && write.is_charge_point_id_Valid() && write.is_backend_tls_enabled_Set()
                && write.is_backend_tls_enabled_Valid());
    EXPECT_FALSE(write.isBackendTlsEnabled());
    EXPECT_EQ(write.getChargePointId(), QStringLiteral("CP"));
    EXPECT_EQ(write.getEvseId(), QStringLiteral("E"));
    EXPECT_EQ(write.getBackendUrl(), QStringLiteral("wss://x"));
    EXPECT_EQ(write.getBackendOcppVersion(), QStringLiteral("ocpp1.6"));
    EXPECT_EQ(write.getBackendUsername(), QStringLiteral("u"));
    EXPECT_TRUE(write.asJson().contains(QStringLiteral("\"backendPassword\": \"pw\"")));
    OAIOcppConnectionRead read(body);
    EXPECT_FALSE(read.asJson().contains(QStringLiteral("backendPassword")));
    EXPECT_FALSE(read.asJson().contains(QStringLiteral("\"pw\"")));

    OAIPost_connection_lte_pin_request pin(QStringLiteral(R"({"pin": "0000"})"));
    EXPECT_TRUE(pin.is_pin_Set() && pin.is_pin_Valid() && pin.getPin() == QStringLiteral("0000"));
    OAIAccessPointShort ap;
    ap.setSignalStrength(-50);
    ap.setSsid(QStringLiteral("s"));
    EXPECT_TRUE(ap.is_signal_strength_Set() && ap.getSignalStrength() == -50);
    OAIConnectedNetworkProvider provider;
    provider.setSignalStrength(QStringLiteral("excellent"));
    EXPECT_EQ(provider.getSignalStrength(), QStringLiteral("excellent"));
    OAISocketOutletWrite socket(QStringLiteral(R"({"lockActivation": "whenCableDetected"})"));
    EXPECT_EQ(socket.getLockActivation().asJson(), QStringLiteral("whenCableDetected"));
    OAIPasswordChange change(QStringLiteral(R"({"oldPassword": "o", "password": "n"})"));
    EXPECT_TRUE(change.getOldPassword() == QStringLiteral("o") && change.is_old_password_Set()
                && change.getPassword() == QStringLiteral("n") && change.is_password_Set());
    OAIRfidCardWrite card(QStringLiteral(R"({"shortName": "a", "uuid": "u"})"));
    EXPECT_TRUE(card.is_short_name_Valid() && card.is_short_name_Set() && card.is_uuid_Valid() && card.is_uuid_Set());
    EXPECT_EQ(card.getShortName(), QStringLiteral("a"));
    EXPECT_EQ(card.getUuid(), QStringLiteral("u"));
    OAIRfidCardKnown known;
    known.setId(QStringLiteral("1"));
    known.setShortName(QStringLiteral("a"));
    known.setUuid(QStringLiteral("u"));
    OAIPost_rfid_cards_200_response added;
    added.setId(QStringLiteral("4"));
    OAIConfirmed confirmed;
    confirmed.setConfirmed(true);
    OAIDateTimeInfo dateTime(QStringLiteral(R"({"dateTime": "2024-05-01T12:00:00Z", "timeOffsetFromUtc": "+00:00"})"));
    EXPECT_EQ(dateTime.getDateTime(), QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(dateTime.getTimeOffsetFromUtc(), QStringLiteral("+00:00"));
    OAICountry country(QStringLiteral(R"({"countryCode": "AT"})"));
    OAISelectedLanguage language(QStringLiteral(R"({"languageCode": "de"})"));
    EXPECT_EQ(country.getCountryCode() + language.getLanguageCode(), QStringLiteral("ATde"));
    OAIHotspot hotspot(QStringLiteral(R"({"encryption": "e", "password": "p", "ssid": "s"})"));
    EXPECT_EQ(hotspot.getEncryption() + hotspot.getPassword() + hotspot.getSsid(), QStringLiteral("eps"));
    OAILteConnect lte(QStringLiteral(R"({"apnName": "a", "apnUsername": "u", "password": "p"})"));
    EXPECT_EQ(lte.getApnName() + lte.getApnUsername() + lte.getPassword(), QStringLiteral("aup"));
    OAINetworkProvider network;
    network.setName(QStringLiteral("n"));
    network.setType(QStringLiteral("4G"));
    EXPECT_EQ(network.getName() + network.getType(), QStringLiteral("n4G"));
    OAIPairedEEBUSDevice paired(QStringLiteral(R"({"connected": true, "error": false, "name": "n", "ski": "s"})"));
    EXPECT_TRUE(paired.isConnected() && !paired.isError() && paired.is_error_Set());
}

} // namespace
