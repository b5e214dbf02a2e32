// Provisioning, availability, remote control and data transfer; the device model's variables
// and reports.
#include "PayloadCases.h"
#include "messages/DeviceModel.h"
#include "messages/Provisioning.h"

#include <QJsonArray>

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace ocpp2;
using ocpp2test::PayloadCase;

namespace {

const std::string kProfile = R"("messageTimeout":30,"ocppCsmsUrl":"wss://csms/ocpp","ocppInterface":"Wireless0",)"
                             R"("ocppTransport":"JSON","ocppVersion":"OCPP20","securityProfile":2)";

TEST(TessarkMessagesProvisioning, Payloads)
{
    const PayloadCase cases[] = {
        {"BootNotificationRequest", R"({"reason":"PowerUp","chargingStation":{"model":"M","vendorName":"V","firmwareVersion":"","serialNumber":""}})",
         R"({"chargingStation":{"model":"M","vendorName":"V"},"reason":"PowerUp"})"},
        {"BootNotificationRequest", R"({"reason":"PowerUp","chargingStation":{"model":"M","vendorName":"V","modem":{}}})",
         R"({"chargingStation":{"model":"M","modem":{},"vendorName":"V"},"reason":"PowerUp"})"},
        {"BootNotificationRequest",
         R"({"reason":"watchdog","chargingStation":{"model":"M","vendorName":"V","firmwareVersion":"1.2","serialNumber":"S1","modem":{"iccid":"8949"}}})",
         R"({"chargingStation":{"firmwareVersion":"1.2","model":"M","modem":{"iccid":"8949"},"serialNumber":"S1","vendorName":"V"},"reason":"Watchdog"})"},
        {"BootNotificationRequest", R"({"reason":"PowerUp","chargingStation":{"model":"M","vendorName":"V","modem":{"imsi":262}}})",
         "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is number"},
        {"BootNotificationRequest", R"({"chargingStation":{"vendorName":"V"}})", "[json.exception.out_of_range.403] key 'model' not found"},
        {"BootNotificationResponse", R"({"currentTime":"2026-03-01T10:15:30Z","interval":300,"status":"accepted"})",
         R"({"currentTime":"2026-03-01T10:15:30Z","interval":300,"status":"Accepted"})"},
        {"BootNotificationResponse", R"({"currentTime":"2026-03-01T10:15:30Z","interval":300,"status":"Later"})",
         "[json.exception.other_error.595] Invalid enum value of RegistrationStatusEnum: Later"},
        {"HeartbeatRequest", R"({"x":1})", R"({})"},
        {"HeartbeatResponse", R"({"currentTime":"2026-03-01T10:15:30+01:00"})", R"({"currentTime":"2026-03-01T10:15:30+01:00"})"},
        {"HeartbeatResponse", R"({})", "[json.exception.out_of_range.403] key 'currentTime' not found"},
        {"StatusNotificationRequest", R"({"connectorId":1.9,"connectorStatus":"occupied","evseId":true,"timestamp":"2026-03-01T10:15:30Z"})",
         R"({"connectorId":1,"connectorStatus":"Occupied","evseId":1,"timestamp":"2026-03-01T10:15:30Z"})"},
        {"StatusNotificationResponse", R"(null)", R"({})"},
        {"ResetRequest", R"({"type":"Immediate"})", R"({"type":"Immediate"})"},
        {"ResetRequest", R"({"type":"OnIdle","evseId":2})", R"({"evseId":2,"type":"OnIdle"})"},
        {"ResetRequest", R"({"type":"Hard"})", "[json.exception.other_error.595] Invalid enum value of ResetEnum: Hard"},
        {"ResetResponse", R"({"status":"Scheduled"})", R"({"status":"Scheduled"})"},
        {"ChangeAvailabilityRequest", R"({"operationalStatus":"Inoperative","evse":{"id":1}})",
         R"({"evse":{"id":1},"operationalStatus":"Inoperative"})"},
        {"ChangeAvailabilityResponse", R"({"status":"Scheduled","statusInfo":{"reasonCode":"TxOngoing"}})",
         R"({"status":"Scheduled","statusInfo":{"reasonCode":"TxOngoing"}})"},
        {"SetNetworkProfileRequest", R"({"configurationSlot":1,"connectionData":{)" + kProfile + "}}",
         R"({"configurationSlot":1,"connectionData":{)" + kProfile + "}}"},
        {"SetNetworkProfileRequest",
         R"({"configurationSlot":1,"connectionData":{)" + kProfile +
             R"(,"apn":{"apn":"internet","apnAuthentication":"auto","simPin":1234,"useOnlyPreferredNetwork":false},)"
             R"("vpn":{"key":"k","password":"p","server":"s","type":"IPSec","user":"u","group":"g"}}})",
         R"({"configurationSlot":1,"connectionData":{"apn":{"apn":"internet","apnAuthentication":"AUTO","simPin":1234,"useOnlyPreferredNetwork":false},)" +
             kProfile + R"(,"vpn":{"group":"g","key":"k","password":"p","server":"s","type":"IPSec","user":"u"}}})"},
        {"SetNetworkProfileRequest", R"({"configurationSlot":1,"connectionData":{)" + kProfile + R"(,"apn":{"apn":"internet"}}})",
         "[json.exception.out_of_range.403] key 'apnAuthentication' not found"},
        {"SetNetworkProfileRequest",
         R"({"configurationSlot":1,"connectionData":{)" + kProfile + R"(,"apn":{"apn":"a","apnAuthentication":"PAP","useOnlyPreferredNetwork":"yes"}}})",
         "[json.exception.type_error.302] type must be boolean, but is string"},
        {"SetNetworkProfileRequest", R"({"connectionData":{}})", "[json.exception.out_of_range.403] key 'configurationSlot' not found"},
        {"SetNetworkProfileResponse", R"({"status":"Failed"})", R"({"status":"Failed"})"},
        {"TriggerMessageRequest", R"({"requestedMessage":"signTavoPECertificate","evse":{"id":1,"connectorId":2}})",
         R"({"evse":{"connectorId":2,"id":1},"requestedMessage":"SignTavoPECertificate"})"},
        {"TriggerMessageResponse", R"({"status":"NotImplemented"})", R"({"status":"NotImplemented"})"},
        {"UnlockConnectorRequest", R"({"connectorId":0,"evseId":0})", R"({"connectorId":0,"evseId":0})"},
        {"UnlockConnectorRequest", R"({"connectorId":1})", "[json.exception.out_of_range.403] key 'evseId' not found"},
        {"UnlockConnectorResponse", R"({"status":"UnlockFailed"})", R"({"status":"UnlockFailed"})"},
        {"DataTransferRequest", R"({"vendorId":"V","data":{},"messageId":""})", R"({"vendorId":"V"})"},
        {"DataTransferRequest", R"({"vendorId":"V","messageId":"M","data":{"a":[1,"x"],"b":{"c":null}}})",
         R"({"data":{"a":[1,"x"],"b":{"c":null}},"messageId":"M","vendorId":"V"})"},
        // Data of any JSON type, null too.
        {"DataTransferRequest", R"({"vendorId":"V","data":"text"})", R"({"data":"text","vendorId":"V"})"},
        {"DataTransferRequest", R"({"vendorId":"V","data":[1]})", R"({"data":[1],"vendorId":"V"})"},
        {"DataTransferRequest", R"({"vendorId":"V","data":-2.5})", R"({"data":-2.5,"vendorId":"V"})"},
        {"DataTransferRequest", R"({"vendorId":"V","data":false})", R"({"data":false,"vendorId":"V"})"},
        {"DataTransferRequest", R"({"vendorId":"V","data":null})", R"({"data":null,"vendorId":"V"})"},
        {"DataTransferRequest", R"({"vendorId":"V","messageId":5,"data":[1]})", "[json.exception.type_error.302] type must be string, but is number"},
        {"DataTransferResponse", R"({"status":"Accepted"})", R"({"status":"Accepted"})"},
        {"DataTransferResponse", R"({"status":"UnknownVendorId","data":"any value","statusInfo":{"reasonCode":"r"}})",
         R"({"status":"UnknownVendorId","statusInfo":{"reasonCode":"r"}})"},
    };
    ocpp2test::checkCases(cases);
}

TEST(TessarkMessagesProvisioning, AbsentKeys)
{
    type::Modem modem{QStringLiteral("A"), QStringLiteral("B")};
    from_json(json::parse(R"({"iccid":"C"})"), modem);
    EXPECT_EQ(modem, (type::Modem{QStringLiteral("C"), QStringLiteral("B")})) << "an absent imsi is left as it was";

    const type::ChargingStation station =
        json::parse(R"({"model":"M","vendorName":"V","modem":{"iccid":"C"}})").get<type::ChargingStation>();
    ASSERT_TRUE(station.modem);
    EXPECT_TRUE(station.modem->imsi.isEmpty()) << "a modem is read into a fresh value";

    type::NetworkConnectionProfile profile;
    profile.vpn = type::VPN();
    profile.apn = type::APN();
    profile.apn->preferredNetwork = QStringLiteral("26201");
    profile.apn->useOnlyPreferredNetwork = true;
    from_json(json::parse("{" + kProfile + R"(,"apn":{"apn":"a","apnAuthentication":"CHAP"}})"), profile);
    EXPECT_FALSE(profile.vpn);
    ASSERT_TRUE(profile.apn);
    EXPECT_TRUE(profile.apn->preferredNetwork.isEmpty()) << "the apn is read into a fresh value";
    EXPECT_FALSE(profile.apn->useOnlyPreferredNetwork);

    type::APN apn;
    apn.preferredNetwork = QStringLiteral("26201");
    apn.useOnlyPreferredNetwork = true;
    from_json(json::parse(R"({"apn":"a","apnAuthentication":"CHAP"})"), apn);
    EXPECT_EQ(apn.preferredNetwork, type::IdentifierString("26201"));
    EXPECT_FALSE(apn.useOnlyPreferredNetwork);

    // A nested record that fails leaves the outer member as it was.
    type::ChargingStation kept;
    kept.modem = type::Modem{QStringLiteral("old"), QString()};
    EXPECT_THROW(from_json(json::parse(R"({"model":"M","vendorName":"V","modem":{"iccid":1}})"), kept), json::type_error);
    EXPECT_EQ(kept.modem->iccid, type::IdentifierString("old"));

    message::DataTransferRequest transfer;
    transfer.data = QJsonObject{{QStringLiteral("kept"), 1}};
    from_json(json::parse(R"({"vendorId":"V"})"), transfer);
    EXPECT_EQ(transfer.data[QStringLiteral("kept")].toInt(), 1);
}

TEST(TessarkMessagesProvisioning, Writers)
{
    message::BootNotificationRequest boot;
    boot.reason = ocpp2_enum_decl::BootReasonEnum::PowerUp;
    boot.chargingStation.model = QStringLiteral("M");
    boot.chargingStation.vendorName = QStringLiteral("V");
    EXPECT_EQ(json(boot).dump(), R"({"chargingStation":{"model":"M","vendorName":"V"},"reason":"PowerUp"})");
    boot.chargingStation.modem = type::Modem();
    EXPECT_EQ(json(boot).dump(), R"({"chargingStation":{"model":"M","modem":{},"vendorName":"V"},"reason":"PowerUp"})");
    EXPECT_EQ(json(boot).get<message::BootNotificationRequest>(), boot);

    type::NetworkConnectionProfile profile = json::parse("{" + kProfile + "}").get<type::NetworkConnectionProfile>();
    profile.ocppTransport = type::OCPPTransportEnum();
    try {
        json j = profile;
        ADD_FAILURE() << j.dump();
    } catch (const json::other_error& e) {
        EXPECT_STREQ(e.what(), "[json.exception.other_error.595] Missing required value of OCPPTransportEnum");
    }
    EXPECT_THROW({ json j = message::ResetResponse(); }, json::other_error);
}

TEST(TessarkMessagesDeviceModel, Payloads)
{
    const std::string cv = R"("component":{"name":"OCPPCommCtrlr"},"variable":{"name":"HeartbeatInterval"})";
    const std::string longName(60, 'c');
    const std::string longValue(3000, 'v');
    const PayloadCase cases[] = {
        {"GetVariablesRequest", R"({})", R"({"getVariableData":[]})"},
        {"GetVariablesResponse", R"({})", R"({"getVariableResult":[]})"},
        {"SetVariablesRequest", R"({})", R"({"setVariableData":[]})"},
        {"SetVariablesResponse", R"(null)", R"({"setVariableResult":[]})"},
        {"GetVariablesRequest",
         R"({"getVariableData":[{)" + cv + R"(},{"component":{"name":"EVSE","evse":{"id":1},"instance":""},"variable":{"name":"Power","instance":"L1"},"attributeType":"target"}]})",
         R"({"getVariableData":[{)" + cv +
             R"(},{"attributeType":"Target","component":{"evse":{"id":1},"name":"EVSE"},"variable":{"instance":"L1","name":"Power"}}]})"},
        {"GetVariablesRequest", R"({"getVariableData":[{"variable":{"name":"x"}}]})", "[json.exception.out_of_range.403] key 'component' not found"},
        {"GetVariablesRequest", R"({"getVariableData":[{"component":{"name":"x"}}]})", "[json.exception.out_of_range.403] key 'variable' not found"},
        {"GetVariablesRequest", R"({"getVariableData":[{"component":{"name":"x","instance":7},"variable":{"name":"y"}}]})",
         "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is number"},
        {"GetVariablesResponse", R"({"getVariableResult":[{"attributeStatus":"Accepted",)" + cv + R"(,"attributeValue":""}]})",
         R"({"getVariableResult":[{"attributeStatus":"Accepted",)" + cv + "}]}"},
        {"GetVariablesResponse",
         R"({"getVariableResult":[{"attributeStatus":"UnknownVariable",)" + cv + R"(,"attributeType":"MaxSet","attributeStatusInfo":{"reasonCode":"r"},"attributeValue":"60"}]})",
         R"({"getVariableResult":[{"attributeStatus":"UnknownVariable","attributeStatusInfo":{"reasonCode":"r"},"attributeType":"MaxSet","attributeValue":"60",)" +
             cv + "}]}"},
        {"SetVariablesRequest", R"({"setVariableData":[{"attributeValue":"",)" + cv + "}]}",
         R"({"setVariableData":[{"attributeValue":"",)" + cv + "}]}"},
        {"SetVariablesRequest", R"({"setVariableData":[{)" + cv + "}]}", "[json.exception.out_of_range.403] key 'attributeValue' not found"},
        {"SetVariablesRequest",
         R"({"setVariableData":[{"attributeValue":")" + longValue + R"(","component":{"name":")" + longName + R"("},"variable":{"name":"v"}}]})",
         R"({"setVariableData":[{"attributeValue":")" + longValue + R"(","component":{"name":")" + longName + R"("},"variable":{"name":"v"}}]})"},
        {"SetVariablesResponse", R"({"setVariableResult":[{"attributeStatus":"RebootRequired",)" + cv + R"(,"attributeType":"Actual"}]})",
         R"({"setVariableResult":[{"attributeStatus":"RebootRequired","attributeType":"Actual",)" + cv + "}]}"},
        {"SetVariablesResponse", R"({"setVariableResult":[{"attributeStatus":"Maybe",)" + cv + "}]}",
         "[json.exception.other_error.595] Invalid enum value of SetVariableStatusEnum: Maybe"},
        {"GetBaseReportRequest", R"({"reportBase":"FullInventory","requestId":3})", R"({"reportBase":"FullInventory","requestId":3})"},
        {"GetBaseReportRequest", R"({})", "[json.exception.out_of_range.403] key 'reportBase' not found"},
        {"GetBaseReportResponse", R"({"status":"EmptyResultSet"})", R"({"status":"EmptyResultSet"})"},
        {"GetReportRequest", R"({"requestId":1,"componentCriteria":[],"componentVariable":[]})", R"({"requestId":1})"},
        {"GetReportRequest", R"({"requestId":1,"componentCriteria":["active","Problem"],"componentVariable":[{"component":{"name":"EVSE"}}]})",
         R"({"componentCriteria":["Active","Problem"],"componentVariable":[{"component":{"name":"EVSE"}}],"requestId":1})"},
        {"GetReportResponse", R"({"status":"NotSupported"})", R"({"status":"NotSupported"})"},
        {"NotifyReportRequest", R"({"generatedAt":"2026-03-01T10:15:30Z","requestId":1,"seqNo":0,"reportData":[]})",
         R"({"generatedAt":"2026-03-01T10:15:30Z","requestId":1,"seqNo":0})"},
        {"NotifyReportRequest", R"({"generatedAt":"2026-03-01T10:15:30Z","requestId":1,"seqNo":0,"tbc":false})",
         R"({"generatedAt":"2026-03-01T10:15:30Z","requestId":1,"seqNo":0,"tbc":false})"},
        {"NotifyReportRequest",
         R"({"generatedAt":"2026-03-01T10:15:30Z","requestId":1,"seqNo":2,"reportData":[{)" + cv +
             R"(},{)" + cv + R"(,"variableAttribute":[{},{"constant":false,"persistent":false},{"type":"Target"},{"value":"x","mutability":"ReadOnly"},{"value":""}],)"
             R"("variableCharacteristics":{"dataType":"integer","supportsMonitoring":false,"maxLimit":16,"minLimit":-1.5,"unit":"s","valuesList":"a,b"}}]})",
         R"({"generatedAt":"2026-03-01T10:15:30Z","reportData":[{)" + cv + R"(,"variableAttribute":[]},{)" + cv +
             R"(,"variableAttribute":[{},{"constant":false,"persistent":false},{"type":"Target"},{"mutability":"ReadOnly","value":"x"},{}],)"
             R"("variableCharacteristics":{"dataType":"integer","maxLimit":16.0,"minLimit":-1.5,"supportsMonitoring":false,"unit":"s","valuesList":"a,b"}}],"requestId":1,"seqNo":2})"},
        {"NotifyReportRequest",
         R"({"generatedAt":"2026-03-01T10:15:30Z","requestId":1,"seqNo":2,"reportData":[{)" + cv + R"(,"variableCharacteristics":{"dataType":"integer"}}]})",
         "[json.exception.out_of_range.403] key 'supportsMonitoring' not found"},
        {"NotifyReportResponse", R"([])", R"({})"},
    };
    ocpp2test::checkCases(cases);
}

TEST(TessarkMessagesDeviceModel, Writers)
{
    type::SetVariableData set;
    set.component.name = QStringLiteral("C");
    set.variable.name = QStringLiteral("HeartbeatInterval");
    EXPECT_EQ(json(set).dump(), R"({"attributeValue":"","component":{"name":"C"},"variable":{"name":"HeartbeatInterval"}})");
    type::GetVariableResult result;
    result.attributeStatus = ocpp2_enum_decl::GetVariableStatusEnum::Accepted;
    result.component = set.component;
    result.variable = set.variable;
    EXPECT_EQ(json(result).dump(), R"({"attributeStatus":"Accepted","component":{"name":"C"},"variable":{"name":"HeartbeatInterval"}})");

    type::Variable variable;
    variable.name = QStringLiteral("V");
    variable.instance = QStringLiteral("kept");
    from_json(json::parse(R"({"name":"W"})"), variable);
    EXPECT_EQ(variable.instance, type::IdentifierString("kept"));
}

} // namespace
