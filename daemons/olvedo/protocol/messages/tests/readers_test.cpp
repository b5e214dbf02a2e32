// Readers of received payloads: payload -> code tables for every message, what the records
// hold after a read, and the valid request payloads checked against the official schemas.
#include "messages/Iso15118Ext.h"
#include "messages/Received.h"

#include "SchemaCheck.h"
#include "stationtest/LogCapture.h"

#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using namespace ocpp;
using Code = ocpp::ErrorCode;

// Reads into a new record and gives back the code alone, so that readers of different record types
// fit one function signature. A type used here needs a default constructor and a static
// Deserialize that takes the payload and the record.
template <typename Record>
Code readAs(const QJsonObject& payload)
{
    Record record;
    return Record::Deserialize(payload, record);
}

// Maps the message names used in the cases to their readers. The "oca:" and "vxb:" prefixes keep
// apart records with the same message name: InstallCertificate.req occurs three times, with
// different accepted certificate types.
const std::map<QString, std::function<Code(const QJsonObject&)>>& readers()
{
    namespace oca = type::iso15118ext;
    namespace vxb = type::vxbiso15118ext;
    // Built once, at the first call, and returned by reference. The test compares an iterator from
    // one call with end() from another, which is valid only because both calls give the same map.
    static const std::map<QString, std::function<Code(const QJsonObject&)>> table = {
        // The data of the ISO 15118 DataTransfer extensions (no official schema).
        {"oca:SignCertificate.conf", readAs<oca::SignCertificate_Conf>},
        {"oca:InstallCertificate.req", readAs<oca::InstallCertificate_Req>},
        {"oca:Get15118EVCertificate.conf", readAs<oca::Get15118EVCertificate_Conf>},
        {"oca:GetCertificateStatus.conf", readAs<oca::GetCertificateStatus_Conf>},
        {"vxb:TriggerMessage.req", readAs<vxb::TriggerMessage_Req>},
        {"vxb:CertificateSigned.req", readAs<vxb::CertificateSigned_Req>},
        {"vxb:InstallCertificate.req", readAs<vxb::InstallCertificate_Req>},
        {"Reset.req", readAs<Reset_Req>},
        {"GetConfiguration.req", readAs<GetConfiguration_Req>},
        {"GetDiagnostics.req", readAs<GetDiagnostics_Req>},
        {"TriggerMessage.req", readAs<TriggerMessage_Req>},
        {"ChangeAvailability.req", readAs<ChangeAvailability_Req>},
        {"ChangeConfiguration.req", readAs<ChangeConfiguration_Req>},
        {"SendLocalList.req", readAs<SendLocalList_Req>},
        {"CancelReservation.req", readAs<CancelReservation_Req>},
        {"ClearChargingProfile.req", readAs<ClearChargingProfile_Req>},
        {"GetCompositeSchedule.req", readAs<GetCompositeSchedule_Req>},
        {"RemoteStartTransaction.req", readAs<RemoteStartTransaction_Req>},
        {"RemoteStopTransaction.req", readAs<RemoteStopTransaction_Req>},
        {"ReserveNow.req", readAs<ReserveNow_Req>},
        {"SetChargingProfile.req", readAs<SetChargingProfile_Req>},
        {"UnlockConnector.req", readAs<UnlockConnector_Req>},
        {"UpdateFirmware.req", readAs<UpdateFirmware_Req>},
        {"DataTransfer.req", readAs<DataTransfer_Req>},
        {"ExtendedTriggerMessage.req", readAs<ExtendedTriggerMessage_Req>},
        {"CertificateSigned.req", readAs<CertificateSigned_Req>},
        {"InstallCertificate.req", readAs<InstallCertificate_Req>},
        {"GetLog.req", readAs<GetLog_Req>},
        {"Authorize.conf", readAs<Authorize_Conf>},
        {"BootNotification.conf", readAs<BootNotification_Conf>},
        {"DataTransfer.conf", readAs<DataTransfer_Conf>},
        {"Heartbeat.conf", readAs<Heartbeat_Conf>},
        {"StartTransaction.conf", readAs<StartTransaction_Conf>},
        {"StopTransaction.conf", readAs<StopTransaction_Conf>},
        {"SignCertificate.conf", readAs<SignCertificate_Conf>},
        {"InstallCertificate.conf", readAs<InstallCertificate_Conf>},
    };
    return table;
}

// One payload and the code its reader must return. The texts are held as bare pointers, so
// whatever they point to must outlive the table.
struct ReadCase
{
    const char* message;
    const char* payload;
    // 0 is None and 12 is TypeConstraintViolation. 7 mostly answers a missing required key, such
    // as Reset.req without a type, whereas a key present with null or the wrong type gives 12.
    int code;   // 0, 7 or 12
    // Independent of the code. UnlockConnector with connector 0 satisfies the schema but gives 12,
    // and Reset with "soft" is read with 0 but is not valid by the schema. The rows for the
    // extensions are all false, as there is no schema to ask.
    bool valid; // a payload the official schema takes (checked by ajv)
};

// A minimal complete profile, shared by the RemoteStartTransaction and SetChargingProfile rows,
// which embed it under different keys.
const char kProfile[] = R"({"chargingProfileId":1,"stackLevel":0,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Absolute","chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":16}]}})";

std::vector<ReadCase> readCases()
{
    const std::string remote = std::string(R"({"idTag":"T","chargingProfile":)") + kProfile + "}";
    const std::string set = std::string(R"({"connectorId":1,"csChargingProfiles":)") + kProfile + "}";
    // The rows keep c_str() pointers, and the two local strings end with this function. The static
    // copies are made on the first call and not changed later, so pointers from any call stay
    // valid. Changing this vector after the rows are built could leave them pointing at freed
    // text.
    static std::vector<std::string> keep{remote, set};
    // Numbers must be whole and fit an int: 1.0 passes, 1.5 and 4294967296, which is 2 to the
    // power 32, do not. Some messages depart from the usual codes and are listed for that reason.
    // CertificateSigned.req takes an empty object but refuses one with only an unknown key, and
    // oca:InstallCertificate.req answers 12, not 7, to a missing key. An empty location is refused
    // in GetDiagnostics.req, while an empty remoteLocation passes in GetLog.req. For
    // oca:Get15118EVCertificate.conf the status "Rejected" fails alone but passes with a
    // statusInfo.
    return {
        {"Reset.req", R"({"type":"soft"})", 0, false},
        {"Reset.req", R"({"type":"Hard"})", 0, true},
        {"Reset.req", R"({"type":""})", 12, false},
        {"Reset.req", R"({"type":null})", 12, false},
        {"Reset.req", R"({})", 7, false},
        {"ChangeAvailability.req", R"({"connectorId":1.0,"type":"Operative"})", 0, true},
        {"ChangeAvailability.req", R"({"connectorId":"1","type":"Operative"})", 12, false},
        {"ChangeAvailability.req", R"({"type":"Operative"})", 7, false},
        {"ChangeAvailability.req", R"({"connectorId":4294967296,"type":"Operative"})", 12, false},
        {"UnlockConnector.req", R"({"connectorId":0})", 12, true},
        {"UnlockConnector.req", R"({"connectorId":-1})", 12, false},
        {"UnlockConnector.req", R"({"connectorId":1})", 0, true},
        {"UnlockConnector.req", R"({"connectorId":1.5})", 12, false},
        {"ChangeConfiguration.req", R"({"key":"HeartbeatInterval","value":60})", 12, false},
        {"ChangeConfiguration.req", R"({"key":"HeartbeatInterval","value":""})", 0, true},
        {"GetConfiguration.req", R"({})", 0, true},
        {"GetConfiguration.req", R"({"key":"HeartbeatInterval"})", 12, false},
        {"GetConfiguration.req", R"({"key":["A",1]})", 12, false},
        {"GetConfiguration.req", R"({"key":["A","B"]})", 0, true},
        {"GetDiagnostics.req", R"({})", 7, false},
        {"GetDiagnostics.req", R"({"location":""})", 12, false},
        {"GetDiagnostics.req", R"({"location":5})", 12, false},
        {"GetDiagnostics.req", R"({"location":"ftp://host/dir","retries":2,"startTime":"2024-05-01T10:00:00Z"})", 0, true},
        {"GetDiagnostics.req", R"({"location":"ftp://host/dir","stopTime":"yesterday"})", 12, false},
        {"TriggerMessage.req", R"({"requestedMessage":"StatusNotification","connectorId":1})", 0, true},
        {"TriggerMessage.req", R"({"requestedMessage":"SignChargePointCertificate"})", 12, false},
        {"ExtendedTriggerMessage.req", R"({"requestedMessage":"SignChargePointCertificate"})", 0, true},
        {"SendLocalList.req", R"({"listVersion":2,"updateType":"Full"})", 0, true},
        {"SendLocalList.req", R"({"listVersion":2,"updateType":"Full","localAuthorizationList":[{"idTag":"A","idTagInfo":{"status":"Accepted"}},{"idTagInfo":{"status":"Accepted"}}]})", 12, false},
        {"SendLocalList.req", R"({"listVersion":2,"updateType":"Differential","localAuthorizationList":[{"idTag":"A","idTagInfo":{"status":"Blocked"}}]})", 0, true},
        {"CancelReservation.req", R"({"reservationId":null})", 12, false},
        {"ClearChargingProfile.req", R"({})", 0, true},
        {"ClearChargingProfile.req", R"({"chargingProfilePurpose":"txprofile","stackLevel":2})", 0, false},
        {"ClearChargingProfile.req", R"({"id":null})", 12, false},
        {"GetCompositeSchedule.req", R"({"connectorId":1,"duration":3600,"chargingRateUnit":"W"})", 0, true},
        {"GetCompositeSchedule.req", R"({"connectorId":1})", 7, false},
        {"RemoteStartTransaction.req", keep[0].c_str(), 0, true},
        {"RemoteStartTransaction.req", R"({"idTag":"T","chargingProfile":{}})", 12, false},
        {"RemoteStartTransaction.req", R"({"connectorId":1})", 7, false},
        {"RemoteStopTransaction.req", R"({"transactionId":7})", 0, true},
        {"ReserveNow.req", R"({"connectorId":1,"expiryDate":"2024-05-01T10:00:00Z","idTag":"T","reservationId":3,"parentIdTag":"P"})", 0, true},
        {"ReserveNow.req", R"({"connectorId":1,"expiryDate":"2024-05-01T10:00:00Z","idTag":"T"})", 7, false},
        {"SetChargingProfile.req", keep[1].c_str(), 0, true},
        {"SetChargingProfile.req", R"({"connectorId":1,"csChargingProfiles":null})", 12, false},
        {"UpdateFirmware.req", R"({"location":"https://fw/img","retrieveDate":"2024-05-01T10:00:00Z","retries":1})", 0, true},
        {"UpdateFirmware.req", R"({"location":"https://fw/img"})", 7, false},
        {"DataTransfer.req", R"({"vendorId":"x","data":{"a":1}})", 12, false},
        {"DataTransfer.req", R"({"vendorId":3})", 12, false},
        {"DataTransfer.req", R"({})", 7, false},
        {"DataTransfer.req", R"({"vendorId":"x","messageId":"m","data":"d"})", 0, true},
        {"CertificateSigned.req", R"({})", 0, false},
        {"CertificateSigned.req", R"({"other":1})", 12, false},
        {"CertificateSigned.req", R"({"certificateChain":"-----BEGIN CERTIFICATE-----"})", 0, true},
        {"InstallCertificate.req", R"({"certificateType":"ManufacturerRootCertificate","certificate":"C"})", 0, true},
        {"InstallCertificate.req", R"({"certificateType":"CSMSRootCertificate","certificate":"C"})", 12, false},
        {"GetLog.req", R"({"requestId":1,"logType":"SecurityLog"})", 7, false},
        {"GetLog.req", R"({"requestId":1,"logType":"SecurityLog","log":{"remoteLocation":5}})", 12, false},
        {"GetLog.req", R"({"requestId":1,"logType":"SecurityLog","log":{"remoteLocation":""}})", 0, false},
        {"GetLog.req", R"({"requestId":1,"logType":"DiagnosticsLog","log":{"remoteLocation":"ftp://h/","oldestTimestamp":"2024-05-01T10:00:00Z"}})", 0, true},
        {"BootNotification.conf", R"({"currentTime":"2024-05-01T10:00:00Z","interval":-1,"status":"Accepted"})", 12, false},
        {"BootNotification.conf", R"({"currentTime":"2024-05-01T10:00:00Z","interval":0,"status":"Accepted"})", 0, true},
        {"BootNotification.conf", R"({"currentTime":"never","interval":0})", 7, false},
        {"Authorize.conf", R"({"idTagInfo":{"status":"accepted"}})", 12, false},
        {"Authorize.conf", R"({"idTagInfo":{"status":"Accepted","expiryDate":"x"}})", 12, false},
        {"StartTransaction.conf", R"({"idTagInfo":{"status":"Accepted"}})", 7, false},
        {"StartTransaction.conf", R"({"idTagInfo":{"status":"Accepted"},"transactionId":12})", 0, true},
        {"StopTransaction.conf", R"({})", 0, true},
        {"StopTransaction.conf", R"({"idTagInfo":{}})", 12, false},
        {"SignCertificate.conf", R"({})", 0, false},
        {"SignCertificate.conf", R"({"status":"Failed"})", 12, false},
        {"SignCertificate.conf", R"({"status":"Rejected"})", 0, true},
        {"Heartbeat.conf", R"({"currentTime":"2024-05-01T10:00:00Z"})", 0, true},
        {"DataTransfer.conf", R"({"status":"UnknownVendorId","data":"x"})", 0, true},
        {"InstallCertificate.conf", R"({})", 7, false},
        {"oca:SignCertificate.conf", R"({})", 7, false},
        {"oca:SignCertificate.conf", R"({"status":"accepted"})", 12, false},
        {"oca:SignCertificate.conf", R"({"status":null})", 12, false},
        {"oca:SignCertificate.conf", R"({"status":"Rejected"})", 0, false},
        {"oca:InstallCertificate.req", R"({})", 12, false},
        {"oca:InstallCertificate.req", R"({"certificate":5,"certificateType":"MORootCertificate"})", 12, false},
        {"oca:InstallCertificate.req", R"({"certificate":"C","certificateType":"CSMSRootCertificate"})", 12, false},
        {"oca:InstallCertificate.req", R"({"certificate":"C"})", 12, false},
        {"oca:InstallCertificate.req", R"({"certificate":"C","certificateType":"CentralSystemRootCertificate"})", 0, false},
        {"oca:Get15118EVCertificate.conf", R"({})", 0, false},
        {"oca:Get15118EVCertificate.conf", R"({"status":"Failed"})", 0, false},
        {"oca:Get15118EVCertificate.conf", R"({"exiResponse":"AAEC"})", 0, false},
        {"oca:Get15118EVCertificate.conf", R"({"status":"Rejected"})", 12, false},
        {"oca:Get15118EVCertificate.conf", R"({"status":"Rejected","statusInfo":{"reasonCode":"NoCert"}})", 0, false},
        {"oca:GetCertificateStatus.conf", R"({"ocspResult":7,"statusInfo":{}})", 12, false},
        {"oca:GetCertificateStatus.conf", R"({"status":"Accepted","ocspResult":"MIIB"})", 0, false},
        {"vxb:TriggerMessage.req", R"({})", 7, false},
        {"vxb:TriggerMessage.req", R"({"requestedMessage":"BootNotification"})", 12, false},
        {"vxb:TriggerMessage.req", R"({"requestedMessage":"SignV2GCertificate"})", 0, false},
        {"vxb:CertificateSigned.req", R"({})", 7, false},
        {"vxb:CertificateSigned.req", R"({"typeOfCertificate":"V2GCertificate"})", 7, false},
        {"vxb:CertificateSigned.req", R"({"cert":null})", 12, false},
        {"vxb:CertificateSigned.req", R"({"cert":"C","typeOfCertificate":""})", 12, false},
        {"vxb:CertificateSigned.req", R"({"cert":"C"})", 0, false},
        {"vxb:CertificateSigned.req", R"({"cert":"C","typeOfCertificate":"V2GCertificate"})", 0, false},
        {"vxb:InstallCertificate.req", R"({"certificate":"C","certificateType":"CentralSystemRootCertificate"})", 12, false},
        {"vxb:InstallCertificate.req", R"({"certificate":"C","certificateType":"CSMSRootCertificate"})", 0, false},
    };
}

// Checks codes only; the contents of the records are the subject of the later tests.
TEST(OlvedoPayloadReaders, EveryMessageGivesItsCode)
{
    for (const ReadCase& c : readCases()) {
        const auto reader = readers().find(QString::fromLatin1(c.message));
        // A message name without a reader ends the test here, because the next statement would
        // otherwise dereference end(). A new message therefore needs an entry in readers() before
        // it can have rows.
        ASSERT_NE(reader, readers().end()) << c.message;
        // The payload is parsed without a check for syntax errors, and text that does not parse
        // becomes an empty object. A typing error in a row can then pass unnoticed where the
        // expected code is also the one for {}. The cast lets the code be compared with the plain
        // number in the row.
        EXPECT_EQ(int(reader->second(QJsonDocument::fromJson(c.payload).object())), c.code)
            << c.message << " " << c.payload;
    }
}

// Guards the cases themselves: a payload marked valid must really be one that OCPP 1.6 allows, so
// the reader is not tested against a mistaken idea of the message.
TEST(OlvedoPayloadReaders, ValidPayloadsAreValidForTheOfficialSchemas)
{
    std::vector<std::pair<QString, QJsonObject>> payloads;
    for (const ReadCase& c : readCases()) {
        // Chosen by the valid flag and not by the code, so a payload that the reader refuses can
        // still be sent to the schema check.
        if (c.valid)
            payloads.emplace_back(QString::fromLatin1(c.message), QJsonDocument::fromJson(c.payload).object());
    }
    // The message name doubles as the schema name, which is why a prefixed row must not be marked
    // valid.
    olvedotest::expectSchemasTake(payloads);
}

// The stored indexes matter to the code that uses these records, and a correct return code would
// not reveal a wrong one.
TEST(OlvedoPayloadReaders, RecordsHoldWhatWasRead)
{
    TriggerMessage_Req trigger;
    ASSERT_EQ(TriggerMessage_Req::Deserialize(QJsonDocument::fromJson(R"({"requestedMessage":"statusnotification"})").object(), trigger), Code::None);
    // The same text, StatusNotification, is 5 in TriggerMessage and 6 in ExtendedTriggerMessage.
    // The two requests have separate tables, so an index must not be carried from one record to
    // the other.
    EXPECT_EQ(trigger.requestedMessage, 5);
    EXPECT_FALSE(trigger.connectorId.set);
    ExtendedTriggerMessage_Req extended;
    ASSERT_EQ(ExtendedTriggerMessage_Req::Deserialize(QJsonDocument::fromJson(R"({"requestedMessage":"StatusNotification","connectorId":1})").object(), extended), Code::None);
    EXPECT_EQ(extended.requestedMessage, 6);
    EXPECT_EQ(extended.connectorId, type::OptionalInt::of(1));

    // The list entries come in two forms: a plain idTag, or an idToken object with its own type.
    // An entry may also lack idTagInfo, as the first one does.
    SendLocalList_Req list;
    ASSERT_EQ(SendLocalList_Req::Deserialize(QJsonDocument::fromJson(R"({"listVersion":3,"updateType":"full","localAuthorizationList":[{"idTag":"A"},{"idToken":{"idToken":"E1","type":"emaid"},"idTagInfo":{"status":"Blocked","parentIdTag":"P"}}]})").object(), list), Code::None);
    // Ends the test on a wrong count, before at(1) is used on a shorter list.
    ASSERT_EQ(list.localAuthorizationList.size(), 2);
    EXPECT_EQ(list.localAuthorizationList.at(1).idTokenType, 1);
    EXPECT_EQ(list.localAuthorizationList.at(1).status, 1);
    // Writing the entry back gives the nested idToken form again, with "emaid" now spelled
    // "eMAID", because only the index was stored. The keys come out sorted, so idTagInfo precedes
    // idToken.
    EXPECT_EQ(QJsonDocument(list.localAuthorizationList.at(1).toJson()).toJson(QJsonDocument::Compact),
              R"({"idTagInfo":{"parentIdTag":"P","status":"Blocked"},"idToken":{"idToken":"E1","type":"eMAID"}})");
    // No idTagInfo was read, so none is written; the entry does not gain an empty object or a
    // made-up status.
    EXPECT_EQ(QJsonDocument(list.localAuthorizationList.at(0).toJson()).toJson(QJsonDocument::Compact), R"({"idTag":"A"})");

    GetDiagnostics_Req diagnostics;
    // The address has a user name and an unescaped space in the path. Both must be tolerated, and
    // the host must still be separated correctly from the user.
    ASSERT_EQ(GetDiagnostics_Req::Deserialize(QJsonDocument::fromJson(R"({"location":"ftp://user@host/dir a"})").object(), diagnostics), Code::None);
    EXPECT_EQ(diagnostics.location.host(), "host");

    // Must exist before the read below, since the log lines expected here are written during it.
    stationtest::LogCapture log;
    InstallCertificate_Req install;
    EXPECT_EQ(InstallCertificate_Req::Deserialize(QJsonDocument::fromJson(R"({"certificateType":"MORootCertificate","certificate":"PEM"})").object(), install), Code::None);
    EXPECT_EQ(install.certificateType, 1);
    // Matched as literal text: it names one parameter although the call above passes two. Renaming
    // the method or its class does not change this string, so the log text and the expectation
    // have to be kept equal by hand.
    const QString signature = "ocpp::ErrorCode ocpp::InstallCertificate_Req::Deserialize(const QJsonObject&)";
    // Two entries in total, one ending in the certificate text and one in its type. The count of
    // two also rules out any further line with this prefix.
    EXPECT_EQ(log.count(signature), 2);
    EXPECT_EQ(log.count(signature + " PEM"), 1) << log.dump().toStdString();
    EXPECT_EQ(log.count(signature + " MORootCertificate"), 1) << log.dump().toStdString();
}

// The extension readers have optional parts that depend on each other, so this test follows single
// records through several reads. Reusing a record shows what a later read leaves alone.
TEST(OlvedoPayloadReaders, ExtensionRecordsHoldWhatWasReadAndNothingOnRefusal)
{
    namespace oca = type::iso15118ext;
    namespace vxb = type::vxbiso15118ext;
    const auto object = [](const char* text) { return QJsonDocument::fromJson(text).object(); };

    // Status and response text both, and no status info read then.
    oca::GetCertificateStatus_Conf ocsp;
    // The statusInfo of 5 would be a type error if it were read. The result None proves that the
    // reader is finished once it has both of the other values.
    ASSERT_EQ(oca::GetCertificateStatus_Conf::Deserialize(object(R"({"status":"Accepted","ocspResult":"MIIB","statusInfo":5})"), ocsp),
              Code::None);
    EXPECT_EQ(ocsp.status, 0);
    EXPECT_EQ(ocsp.ocspResult, "MIIB");
    oca::Get15118EVCertificate_Conf ev;
    // A recognised status is enough here: the statusInfo is well formed, but it is not stored, and
    // its reason code stays empty.
    ASSERT_EQ(oca::Get15118EVCertificate_Conf::Deserialize(object(R"({"status":"Failed","statusInfo":{"reasonCode":"R","additionalInfo":"I"}})"), ev),
              Code::None);
    EXPECT_EQ(ev.status, 1);
    EXPECT_TRUE(ev.statusInfo.reasonCode.isEmpty());
    // The same payload without the status now fills statusInfo. The reader turns to it only when
    // no usable status was found, which also explains why "Rejected" needs a statusInfo in the
    // table above.
    ASSERT_EQ(oca::Get15118EVCertificate_Conf::Deserialize(object(R"({"statusInfo":{"reasonCode":"R","additionalInfo":"I"}})"), ev),
              Code::None);
    EXPECT_EQ(ev.statusInfo.reasonCode, "R");
    EXPECT_EQ(ev.statusInfo.additionalInfo, "I");

    // An absent signing use keeps the one before.
    vxb::CertificateSigned_Req signedReq;
    // Preset to a value other than a fresh read would supply, so that a reader which resets the
    // field is caught.
    signedReq.typeOfCertificate = 1;
    ASSERT_EQ(vxb::CertificateSigned_Req::Deserialize(object(R"({"cert":"PEM"})"), signedReq), Code::None);
    EXPECT_EQ(signedReq.cert, "PEM");
    EXPECT_EQ(signedReq.typeOfCertificate, 1);
    // The signing use must match in letter case, so "v2gcertificate" is refused. The new cert text
    // was acceptable by itself, but it must not be stored: the old "PEM" stays, and the record
    // never mixes two payloads.
    ASSERT_EQ(vxb::CertificateSigned_Req::Deserialize(object(R"({"cert":"NEW","typeOfCertificate":"v2gcertificate"})"), signedReq),
              Code::TypeConstraintViolation);
    EXPECT_EQ(signedReq.cert, "PEM");

    // A refused certificate type leaves the certificate text as it was.
    vxb::InstallCertificate_Req install;
    ASSERT_EQ(vxb::InstallCertificate_Req::Deserialize(object(R"({"certificate":"C","certificateType":"CSMSRootCertificate"})"), install),
              Code::None);
    // "CSMSRootCertificate" is index 2 here. The oca request of the same name refuses this text
    // and takes "CentralSystemRootCertificate" instead.
    EXPECT_EQ(install.certificateType, 2);
    ASSERT_EQ(vxb::InstallCertificate_Req::Deserialize(object(R"({"certificate":"D","certificateType":"Other"})"), install),
              Code::TypeConstraintViolation);
    EXPECT_EQ(install.certificate, "C");

    vxb::TriggerMessage_Req trigger;
    ASSERT_EQ(vxb::TriggerMessage_Req::Deserialize(object(R"({"requestedMessage":"SignV2GCertificate"})"), trigger), Code::None);
    // "SignV2GCertificate" is 1 in this message's own table; "BootNotification", known to the
    // standard trigger, is refused.
    EXPECT_EQ(trigger.requestedMessage, 1);

    int use = -1;
    // This function accepts the names of the vxb request, not those of the oca request, although
    // it is in the oca namespace. It cannot be used directly on the certificateType of
    // oca:InstallCertificate.req.
    EXPECT_FALSE(oca::readInstallCertificateUse(QJsonValue("CentralSystemRootCertificate"), use));
    EXPECT_TRUE(oca::readInstallCertificateUse(QJsonValue("CSMSRootCertificate"), use));
    EXPECT_EQ(use, 2);
    // Empty text counts as a wrong value and not as an absent one. The variable still holds 2 from
    // the call before, so the 0 expected at the end must come from the successful read.
    EXPECT_FALSE(oca::readCertificateSigningUse(QJsonValue(""), use));
    EXPECT_TRUE(oca::readCertificateSigningUse(QJsonValue("ChargingStationCertificate"), use));
    EXPECT_EQ(use, 0);
}

// These answers keep certificateHashData even when nothing was found, as an empty array. This
// differs from the charging schedule writers, which drop an object with an empty list.
TEST(OlvedoPayloadReaders, ExtensionAnswersAreWrittenWithEveryKey)
{
    type::iso15118ext::GetInstalledCertificateIds_Conf none;
    // Status 1 is "NotFound" here and "Rejected" in the StatusAnswer at the end of this test,
    // while 0 is "Accepted" for the found certificates.
    none.status = 1;
    EXPECT_EQ(QJsonDocument(none.toJson()).toJson(QJsonDocument::Compact), R"({"certificateHashData":[],"status":"NotFound"})");
    type::vxbiso15118ext::GetInstalledCertificateIds_Conf found;
    found.status = 0;
    // All four fields are set, and the expected text orders them by key, so issuerKeyHash comes
    // before issuerNameHash although it is assigned after it. Algorithm 0 is written "SHA256".
    type::CertificateHashData hash;
    hash.hashAlgorithm = 0;
    hash.issuerNameHash = "N";
    hash.issuerKeyHash = "K";
    hash.serialNumber = "S";
    found.certificateHashData = {hash};
    EXPECT_EQ(QJsonDocument(found.toJson()).toJson(QJsonDocument::Compact),
              R"({"certificateHashData":[{"hashAlgorithm":"SHA256","issuerKeyHash":"K","issuerNameHash":"N","serialNumber":"S"}],"status":"Accepted"})");
    type::iso15118ext::StatusAnswer answer;
    answer.status = 1;
    EXPECT_EQ(QJsonDocument(answer.toJson()).toJson(QJsonDocument::Compact), R"({"status":"Rejected"})");
}

} // namespace
