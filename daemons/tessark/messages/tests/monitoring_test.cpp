// Monitors, events and the predefined-monitor records; firmware, logs and customer
// information; display messages.
#include "PayloadCases.h"
#include "messages/DisplayMessages.h"
#include "messages/Firmware.h"
#include "messages/Monitoring.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

using nlohmann::json;
using namespace ocpp2;
using ocpp2test::PayloadCase;

namespace {

// Parses the text, reads it as a T and returns the message of the JSON exception that this raises.
// Malformed text is reported the same way as a missing key or a wrong type, since the library's
// exceptions share the base class caught here. Another kind of exception passes through and fails
// the test.
template <typename T>
std::string readError(const std::string& text)
{
    try {
        T value = json::parse(text).get<T>();
        (void)value;
    } catch (const json::exception& e) {
        return e.what();
    }
    // Returned rather than reported as a failure, because it equals none of the expected library
    // messages and so makes the caller's comparison fail with a readable text.
    return "no exception";
}

// Two members without the enclosing braces, so that the cases can splice them between other keys
// of a larger object. An object built only from these and a few scalars keeps the raw strings
// below short.
const std::string kCv = R"("component":{"name":"EVSE","evse":{"id":1}},"variable":{"name":"Power"})";
// The same content as kCv after a round trip: inside the component, evse comes before name,
// because the library keeps object keys sorted.
const std::string kCvWritten = R"("component":{"evse":{"id":1},"name":"EVSE"},"variable":{"name":"Power"})";

// All of the keys tried here are required: leaving out transaction or value is an error, not a
// default. That differs from the entries of SetVariableMonitoringRequest in the next test, which
// are accepted without transaction. The value is a floating-point number, so 5 is read and 5.0 is
// written, but the text "5" is not converted.
TEST(TessarkMessagesMonitoring, VariableMonitoringIsStoredWithFiveKeys)
{
    const type::VariableMonitoring monitor =
        json::parse(R"({"id":1,"severity":2,"transaction":false,"type":"Delta","value":5})").get<type::VariableMonitoring>();
    EXPECT_EQ(json(monitor).dump(), R"({"id":1,"severity":2,"transaction":false,"type":"Delta","value":5.0})");
    // Compares the records and not the texts, so a member that is written but not read back would
    // show here too.
    EXPECT_EQ(json(monitor).get<type::VariableMonitoring>(), monitor);
    EXPECT_EQ(readError<type::VariableMonitoring>(R"({"id":1,"severity":2,"type":"Delta","value":5})"),
              "[json.exception.out_of_range.403] key 'transaction' not found");
    EXPECT_EQ(readError<type::VariableMonitoring>(R"({"id":1,"severity":2,"transaction":false,"type":"Delta","value":"5"})"),
              "[json.exception.type_error.302] type must be number, but is string");
    EXPECT_EQ(readError<type::VariableMonitoring>(R"({"id":1,"severity":2,"transaction":false,"type":"Delta"})"),
              "[json.exception.out_of_range.403] key 'value' not found");
}

// Covers how the monitoring payloads treat input that is absent, empty, oddly cased or wrong.
// Empty required lists are written while empty optional ones disappear:
// SetVariableMonitoringRequest turns {} into "setMonitoringData":[], whereas
// GetMonitoringReportRequest drops an empty componentVariable and monitoringCriteria.
TEST(TessarkMessagesMonitoring, Payloads)
{
    // An event without its component and variable. Joined with kCv it is complete; used alone it
    // gives the case where 'component' is reported missing. Its empty actualValue is written back
    // as "", while empty techCode, techInfo and transactionId are left out.
    const std::string event = R"("actualValue":"","eventId":7,"eventNotificationType":"CustomMonitor","timestamp":"2026-03-01T10:15:30Z","trigger":"Alerting")";
    // A row holds the payload name, the text to read, and either the text expected after writing
    // or the message of the expected exception. Enumeration texts may start in lower case and are
    // written in their own spelling, so "upperThreshold" becomes "UpperThreshold", but an unknown
    // text such as "Spike" is refused with the enumeration's name. Integers in a list lose their
    // fraction, [1,2.5] becoming [1,2]. A payload without members takes any JSON value, so 7 is
    // read and {} is written.
    const PayloadCase cases[] = {
        {"SetVariableMonitoringRequest", R"({})", R"({"setMonitoringData":[]})"},
        {"SetVariableMonitoringRequest", R"({"setMonitoringData":[{)" + kCv + R"(,"severity":3,"type":"upperThreshold","value":10}]})",
         R"({"setMonitoringData":[{)" + kCvWritten + R"(,"severity":3,"type":"UpperThreshold","value":10.0}]})"},
        {"SetVariableMonitoringRequest", R"({"setMonitoringData":[{)" + kCv + R"(,"severity":3,"type":"Delta","value":1,"id":0,"transaction":false}]})",
         R"({"setMonitoringData":[{)" + kCvWritten + R"(,"id":0,"severity":3,"transaction":false,"type":"Delta","value":1.0}]})"},
        {"SetVariableMonitoringRequest", R"({"setMonitoringData":[{)" + kCv + R"(,"severity":3,"type":"Spike","value":1}]})",
         "[json.exception.other_error.595] Invalid enum value of MonitorEnum: Spike"},
        {"SetVariableMonitoringResponse",
         R"({"setMonitoringResult":[{)" + kCv + R"(,"severity":3,"status":"Duplicate","type":"Delta","id":4,"statusInfo":{"reasonCode":"r"}}]})",
         R"({"setMonitoringResult":[{)" + kCvWritten + R"(,"id":4,"severity":3,"status":"Duplicate","statusInfo":{"reasonCode":"r"},"type":"Delta"}]})"},
        {"ClearVariableMonitoringRequest", R"({})", R"({"id":[]})"},
        {"ClearVariableMonitoringRequest", R"({"id":[1,2.5]})", R"({"id":[1,2]})"},
        {"ClearVariableMonitoringRequest", R"({"id":1})", "[json.exception.type_error.302] type must be array, but is number"},
        {"ClearVariableMonitoringResponse", R"({"clearMonitoringResult":[{"id":1,"status":"NotFound"}]})",
         R"({"clearMonitoringResult":[{"id":1,"status":"NotFound"}]})"},
        {"ClearVariableMonitoringResponse", R"({"clearMonitoringResult":[{"id":1}]})", "[json.exception.out_of_range.403] key 'status' not found"},
        {"SetMonitoringBaseRequest", R"({"monitoringBase":"factoryDefault"})", R"({"monitoringBase":"FactoryDefault"})"},
        {"SetMonitoringBaseResponse", R"({"status":"Rejected"})", R"({"status":"Rejected"})"},
        {"SetMonitoringLevelRequest", R"({"severity":12})", R"({"severity":12})"},
        {"SetMonitoringLevelResponse", R"({"status":"Accepted"})", R"({"status":"Accepted"})"},
        {"GetMonitoringReportRequest", R"({"requestId":1,"componentVariable":[],"monitoringCriteria":[]})", R"({"requestId":1})"},
        {"GetMonitoringReportRequest", R"({"requestId":1,"monitoringCriteria":["ThresholdMonitoring","DeltaMonitoring","PeriodicMonitoring"]})",
         R"({"monitoringCriteria":["ThresholdMonitoring","DeltaMonitoring","PeriodicMonitoring"],"requestId":1})"},
        {"GetMonitoringReportResponse", R"({"status":"NotSupported"})", R"({"status":"NotSupported"})"},
        {"NotifyMonitoringReportRequest", R"({"generatedAt":"2026-03-01T10:15:30Z","requestId":1,"seqNo":0,"monitor":[]})",
         R"({"generatedAt":"2026-03-01T10:15:30Z","requestId":1,"seqNo":0})"},
        {"NotifyMonitoringReportRequest", R"({"generatedAt":"2026-03-01T10:15:30Z","requestId":1,"seqNo":0,"tbc":true,"monitor":[{)" + kCv + "}]}",
         R"({"generatedAt":"2026-03-01T10:15:30Z","monitor":[{)" + kCvWritten + R"(,"variableMonitoring":[]}],"requestId":1,"seqNo":0,"tbc":true})"},
        {"NotifyEventRequest", R"({"generatedAt":"2026-03-01T10:15:30Z","seqNo":0})", R"({"eventData":[],"generatedAt":"2026-03-01T10:15:30Z","seqNo":0})"},
        {"NotifyEventRequest", R"({"generatedAt":"2026-03-01T10:15:30Z","seqNo":0,"eventData":[{)" + event + "," + kCv + R"(,"techCode":"","techInfo":"","transactionId":""}]})",
         R"({"eventData":[{"actualValue":"",)" + kCvWritten + R"(,"eventId":7,"eventNotificationType":"CustomMonitor","timestamp":"2026-03-01T10:15:30Z","trigger":"Alerting"}],)"
         R"("generatedAt":"2026-03-01T10:15:30Z","seqNo":0})"},
        {"NotifyEventRequest",
         R"({"generatedAt":"2026-03-01T10:15:30Z","seqNo":0,"tbc":false,"eventData":[{)" + event + "," + kCv +
             R"(,"cause":3,"cleared":false,"techCode":"E1","techInfo":"i","transactionId":"T1","variableMonitoringId":9}]})",
         R"({"eventData":[{"actualValue":"","cause":3,"cleared":false,)" + kCvWritten +
             R"(,"eventId":7,"eventNotificationType":"CustomMonitor","techCode":"E1","techInfo":"i","timestamp":"2026-03-01T10:15:30Z",)"
             R"("transactionId":"T1","trigger":"Alerting","variableMonitoringId":9}],"generatedAt":"2026-03-01T10:15:30Z","seqNo":0,"tbc":false})"},
        {"NotifyEventRequest", R"({"generatedAt":"2026-03-01T10:15:30Z","seqNo":0,"eventData":[{)" + event + "}]}",
         "[json.exception.out_of_range.403] key 'component' not found"},
        {"NotifyEventResponse", R"({})", R"({})"},
        {"NotifyMonitoringReportResponse", R"(7)", R"({})"},
    };
    ocpp2test::checkCases(cases);
}

// Reads the stored monitor records from the source tree, which is why the environment has to give
// its root. The checks go by position in the file, so reordering or adding entries in its lists
// breaks them.
TEST(TessarkMessagesMonitoring, PreDefinedMonitorsFile)
{
    const char* source = std::getenv("STATION_SOURCE_DIR");
    // Has to stop the test here: building a std::string from a null pointer in the next statement
    // is undefined behaviour.
    ASSERT_NE(source, nullptr);
    std::ifstream file(std::string(source) + "/daemons/tessark/messages/tests/data/predefined_monitors.json");
    // Also stops the test, so that a missing data file is reported as such and not as a parse
    // error from an empty stream.
    ASSERT_TRUE(file.good());
    const json monitors = json::parse(file);
    std::vector<cmodel::PreDefinedMonitorRecord> all;
    // get() fills a fresh record for each element, so an instance left out in one entry cannot be
    // inherited from the entry before it. The case with a reused record below shows that this
    // matters.
    for (const json& element : monitors.at("All"))
        all.push_back(element.get<cmodel::PreDefinedMonitorRecord>());
    std::vector<cmodel::PreDefinedMonitorRecord> factory;
    for (const json& element : monitors.at("FactoryDefault"))
        factory.push_back(element.get<cmodel::PreDefinedMonitorRecord>());
    // The sizes are asserted, not merely expected, because the lines below index into both lists
    // and would read past the end of a shorter one.
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(factory.size(), 1u);

    EXPECT_EQ(all[0].value, 12) << "a fraction is cut off";
    EXPECT_EQ(all[0].monitorType, ocpp2_enum_decl::MonitorEnum::UpperThreshold);
    EXPECT_EQ(all[0].eventNotificationType, ocpp2_enum_decl::EventNotificationEnum::PreconfiguredMonitor);
    // The value of this record is an integer and is written as 12, while the value of
    // VariableMonitoring is written with a decimal point. The flag's key differs as well,
    // transactional here and transaction there. The empty variableInstance gets no key.
    EXPECT_EQ(json(all[0]).dump(),
              R"({"component":"EVSE","componentInstance":"1","eventNotificationType":"PreconfiguredMonitor","id":1,"monitorType":"UpperThreshold",)"
              R"("severity":4,"transactional":false,"value":12,"variable":"Power"})");
    EXPECT_EQ(all[1].monitorType, ocpp2_enum_decl::MonitorEnum::Periodic);
    EXPECT_TRUE(all[1].componentInstance.isEmpty());
    // The mirror image of the first record: componentInstance is empty and has no key, while
    // variableInstance is set and has one.
    EXPECT_EQ(json(all[1]).dump(),
              R"({"component":"OCPPCommCtrlr","eventNotificationType":"HardWiredMonitor","id":2,"monitorType":"Periodic","severity":8,)"
              R"("transactional":true,"value":60,"variable":"HeartbeatInterval","variableInstance":"Actual"})");
    EXPECT_TRUE(factory[0].componentInstance.isEmpty());
    EXPECT_TRUE(factory[0].variableInstance.isEmpty());
    // Record 0 carries only a component instance and record 1 only a variable instance, so the
    // round trip covers both kinds of omitted key.
    for (const auto& record : all)
        EXPECT_EQ(json(record).get<cmodel::PreDefinedMonitorRecord>(), record);

    // Reads into a record that already holds data. The absent componentInstance does not clear the
    // old "2", so code that reuses a record has to reset it first or use get(), which starts from
    // a default one.
    cmodel::PreDefinedMonitorRecord kept;
    kept.componentInstance = QStringLiteral("2");
    from_json(monitors.at("FactoryDefault").at(0), kept);
    EXPECT_EQ(kept.componentInstance, QStringLiteral("2")) << "an absent instance is left as it was";

    // Works on a copy of the first entry and removes keys one after another. Once both monitorType
    // and id are gone the message names id, which fixes the reading order: id is looked up before
    // monitorType.
    json missing = monitors.at("All").at(0);
    missing.erase("monitorType");
    EXPECT_EQ(readError<cmodel::PreDefinedMonitorRecord>(missing.dump()), "[json.exception.out_of_range.403] key 'monitorType' not found");
    missing.erase("id");
    EXPECT_EQ(readError<cmodel::PreDefinedMonitorRecord>(missing.dump()), "[json.exception.out_of_range.403] key 'id' not found");
}

// Covers firmware, log and customer information payloads, above all where a wrong value is an
// error and where it is not. A required time that cannot be parsed is accepted: "soon" is read
// without an exception and written as "". Leaving the same key out throws.
TEST(TessarkMessagesFirmware, Payloads)
{
    // A number in place of a text is refused with one of two messages: location gives
    // type_error.302 and checksum gives type_error.303 from get_ref, so changing how a member is
    // read changes its message. Optional members are type-checked when present, as the tbc "no"
    // shows. An empty filename or location list is dropped, but a zero is a real value:
    // "retries":0 is written back. The statusInfo given to UnpublishFirmwareResponse is not
    // written.
    const PayloadCase cases[] = {
        {"UpdateFirmwareRequest", R"({"requestId":1,"firmware":{"location":"https://fw","retrieveDateTime":"2026-03-01T10:15:30Z"}})",
         R"({"firmware":{"location":"https://fw","retrieveDateTime":"2026-03-01T10:15:30Z"},"requestId":1})"},
        {"UpdateFirmwareRequest",
         R"({"requestId":1,"retries":3,"retryInterval":60,"firmware":{"location":"l","retrieveDateTime":"2026-03-01T10:15:30Z",)"
         R"("installDateTime":"2026-03-02T00:00:00Z","signature":"sig","signingCertificate":"cert"}})",
         R"({"firmware":{"installDateTime":"2026-03-02T00:00:00Z","location":"l","retrieveDateTime":"2026-03-01T10:15:30Z",)"
         R"("signature":"sig","signingCertificate":"cert"},"requestId":1,"retries":3,"retryInterval":60})"},
        {"UpdateFirmwareRequest", R"({"requestId":1,"firmware":{"location":"l","retrieveDateTime":"soon"}})",
         R"({"firmware":{"location":"l","retrieveDateTime":""},"requestId":1})"},
        {"UpdateFirmwareRequest", R"({"requestId":1,"firmware":{"location":"l"}})", "[json.exception.out_of_range.403] key 'retrieveDateTime' not found"},
        {"UpdateFirmwareRequest", R"({"requestId":1,"firmware":{"location":5,"retrieveDateTime":"2026-03-01T10:15:30Z"}})",
         "[json.exception.type_error.302] type must be string, but is number"},
        {"UpdateFirmwareResponse", R"({"status":"InvalidCertificate"})", R"({"status":"InvalidCertificate"})"},
        {"FirmwareStatusNotificationRequest", R"({"status":"downloading","requestId":7})", R"({"requestId":7,"status":"Downloading"})"},
        {"FirmwareStatusNotificationRequest", R"({"status":"Idle"})", R"({"status":"Idle"})"},
        {"FirmwareStatusNotificationResponse", R"({})", R"({})"},
        {"PublishFirmwareRequest", R"({"checksum":"abc","location":"l","requestId":2,"retries":1})",
         R"({"checksum":"abc","location":"l","requestId":2,"retries":1})"},
        {"PublishFirmwareRequest", R"({"checksum":123,"location":"l","requestId":2})",
         "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is number"},
        {"PublishFirmwareResponse", R"({"status":"Rejected"})", R"({"status":"Rejected"})"},
        {"PublishFirmwareStatusNotificationRequest", R"({"status":"Published","location":[]})", R"({"status":"Published"})"},
        {"PublishFirmwareStatusNotificationRequest", R"({"status":"Published","location":["a","b"],"requestId":3})",
         R"({"location":["a","b"],"requestId":3,"status":"Published"})"},
        {"PublishFirmwareStatusNotificationRequest", R"({"status":"Published","location":"a"})",
         "[json.exception.type_error.302] type must be array, but is string"},
        {"PublishFirmwareStatusNotificationResponse", R"(null)", R"({})"},
        {"UnpublishFirmwareRequest", R"({"checksum":"abc"})", R"({"checksum":"abc"})"},
        {"UnpublishFirmwareResponse", R"({"status":"NoFirmware","statusInfo":{"reasonCode":"r"}})", R"({"status":"NoFirmware"})"},
        {"GetLogRequest", R"({"logType":"securityLog","requestId":1,"log":{"remoteLocation":"ftp://x"}})",
         R"({"log":{"remoteLocation":"ftp://x"},"logType":"SecurityLog","requestId":1})"},
        {"GetLogRequest",
         R"({"logType":"DiagnosticsLog","requestId":1,"retries":0,"retryInterval":5,"log":{"remoteLocation":"r","oldestTimestamp":"2026-01-01T00:00:00Z","latestTimestamp":"2026-02-01T00:00:00Z"}})",
         R"({"log":{"latestTimestamp":"2026-02-01T00:00:00Z","oldestTimestamp":"2026-01-01T00:00:00Z","remoteLocation":"r"},"logType":"DiagnosticsLog","requestId":1,"retries":0,"retryInterval":5})"},
        {"GetLogRequest", R"({"log":{"remoteLocation":"r"},"requestId":1})", "[json.exception.out_of_range.403] key 'logType' not found"},
        {"GetLogResponse", R"({"status":"Accepted","filename":""})", R"({"status":"Accepted"})"},
        {"GetLogResponse", R"({"status":"AcceptedCanceled","filename":"log.tar"})", R"({"filename":"log.tar","status":"AcceptedCanceled"})"},
        {"LogStatusNotificationRequest", R"({"status":"Uploaded","requestId":4})", R"({"requestId":4,"status":"Uploaded"})"},
        {"LogStatusNotificationResponse", R"({})", R"({})"},
        {"CustomerInformationRequest", R"({"clear":true,"report":false,"requestId":1})", R"({"clear":true,"report":false,"requestId":1})"},
        {"CustomerInformationRequest",
         R"({"clear":false,"report":true,"requestId":1,"customerIdentifier":"c","idToken":{"idToken":"A","type":"Local"},)"
         R"("customerCertificate":{"hashAlgorithm":"SHA256","issuerKeyHash":"k","issuerNameHash":"n","serialNumber":"s"}})",
         R"({"clear":false,"customerCertificate":{"hashAlgorithm":"SHA256","issuerKeyHash":"k","issuerNameHash":"n","serialNumber":"s"},)"
         R"("customerIdentifier":"c","idToken":{"idToken":"A","type":"Local"},"report":true,"requestId":1})"},
        {"CustomerInformationRequest", R"({"clear":1,"report":false,"requestId":1})", "[json.exception.type_error.302] type must be boolean, but is number"},
        {"CustomerInformationResponse", R"({"status":"Invalid"})", R"({"status":"Invalid"})"},
        {"NotifyCustomerInformationRequest", R"({"data":"d","generatedAt":"2026-03-01T10:15:30Z","requestId":1,"seqNo":0,"tbc":false})",
         R"({"data":"d","generatedAt":"2026-03-01T10:15:30Z","requestId":1,"seqNo":0,"tbc":false})"},
        {"NotifyCustomerInformationRequest", R"({"data":"d","generatedAt":"2026-03-01T10:15:30Z","requestId":1,"seqNo":0,"tbc":"no"})",
         "[json.exception.type_error.302] type must be boolean, but is string"},
        {"NotifyCustomerInformationResponse", R"({})", R"({})"},
    };
    ocpp2test::checkCases(cases);
}

// Shows what reading into an object that is already filled does to absent keys. Members held in an
// optional are emptied, whereas a plain time keeps its old value, so the outcome depends on how
// the member is declared.
TEST(TessarkMessagesFirmware, StoredStatusAndAbsentKeys)
{
    message::FirmwareStatusNotificationRequest status;
    status.status = ocpp2_enum_decl::FirmwareStatusEnum::Downloading;
    status.requestId = 7;
    EXPECT_EQ(json(status).dump(), R"({"requestId":7,"status":"Downloading"})");
    EXPECT_EQ(json::parse(json(status).dump()).get<message::FirmwareStatusNotificationRequest>(), status);
    // The copy must be taken before the reset below, so that engaged still holds request id 7.
    // Reading the record without an id into it then has to remove that 7, or the two would not
    // compare equal.
    message::FirmwareStatusNotificationRequest engaged = status;
    status.requestId.reset();
    from_json(json(status), engaged);
    EXPECT_EQ(engaged, status) << "a disengaged request id is stored and read back disengaged";
    try {
        // The conversion itself should throw, because a default record has no status. The next
        // line is reached only if it did not, and then prints what was written instead.
        json j = message::FirmwareStatusNotificationRequest();
        ADD_FAILURE() << j.dump();
    } catch (const json::other_error& e) {
        EXPECT_STREQ(e.what(), "[json.exception.other_error.595] Missing required value of FirmwareStatusEnum");
    }

    type::LogParameters log;
    log.oldestTimestamp = ocpp::type::DateTime::FromString(QStringLiteral("2026-01-01T00:00:00Z"));
    // The JSON has no oldestTimestamp, and the time set before the call is still valid afterwards.
    from_json(json::parse(R"({"remoteLocation":"r"})"), log);
    EXPECT_TRUE(log.oldestTimestamp.isValid());
    message::GetLogRequest request;
    // The counterpart to the time above: retries is an optional, so the absent key disengages it
    // and the 3 is gone.
    request.retries = 3;
    from_json(json::parse(R"({"log":{"remoteLocation":"r"},"logType":"SecurityLog","requestId":1})"), request);
    EXPECT_FALSE(request.retries);

    type::Firmware firmware;
    firmware.location = QStringLiteral("l");
    // The record has two times that were not set. The required retrieveDateTime is written as an
    // empty text, while the optional installDateTime is left out.
    EXPECT_EQ(json(firmware).dump(), R"({"location":"l","retrieveDateTime":""})") << "a required time is written also when invalid";

    // A failed read must not damage a token that is already there. The JSON token brings the text
    // "A" but no type, so reading throws, and the old token still says "kept" instead of being
    // half replaced. The other members are not checked, so nothing is promised about them after a
    // failure.
    message::CustomerInformationRequest customer;
    customer.idToken = type::IdToken();
    customer.idToken->idToken = QStringLiteral("kept");
    EXPECT_THROW(from_json(json::parse(R"({"clear":true,"report":true,"requestId":1,"idToken":{"idToken":"A"}})"), customer),
                 json::out_of_range);
    EXPECT_EQ(customer.idToken->idToken, type::IdentifierString("kept"));
}

// Covers the display message payloads. The key message occurs on two levels, as the request's only
// member and, inside it, as the content; the error "key 'message' not found" for
// {"message":{"id":1}} is about the inner one.
TEST(TessarkMessagesDisplay, Payloads)
{
    // Serves for input and expected output alike, because its keys are already sorted and its
    // values come back unchanged.
    const std::string content = R"("message":{"content":"Hallo","format":"UTF8"})";
    // The first two missing-key rows fix the reading order: with both content and priority absent
    // the message names the content, and priority is named once the content is there. An empty id
    // list is dropped here, unlike in ClearVariableMonitoringRequest, where it is written as [].
    // One incomplete element spoils a whole list: in NotifyDisplayMessagesRequest the first entry
    // is complete, but the bare {"id":2} after it makes the read throw.
    const PayloadCase cases[] = {
        {"SetDisplayMessageRequest", R"({"message":{"id":1,)" + content + R"(,"priority":"inFront","transactionId":""}})",
         R"({"message":{"id":1,)" + content + R"(,"priority":"InFront"}})"},
        {"SetDisplayMessageRequest",
         R"({"message":{"id":1,)" + content + R"(,"priority":"AlwaysFront","display":{"name":"Display","instance":"1"},"state":"idle",)"
         R"("startDateTime":"2026-03-01T10:00:00Z","endDateTime":"2026-03-01T12:00:00Z","transactionId":"T1"}})",
         R"({"message":{"display":{"instance":"1","name":"Display"},"endDateTime":"2026-03-01T12:00:00Z","id":1,)" + content +
             R"(,"priority":"AlwaysFront","startDateTime":"2026-03-01T10:00:00Z","state":"Idle","transactionId":"T1"}})"},
        {"SetDisplayMessageRequest", R"({"message":{"id":1}})", "[json.exception.out_of_range.403] key 'message' not found"},
        {"SetDisplayMessageRequest", R"({"message":{"id":1,)" + content + "}}", "[json.exception.out_of_range.403] key 'priority' not found"},
        {"SetDisplayMessageRequest", R"({"message":{"id":1,)" + content + R"(,"priority":"Top"}})",
         "[json.exception.other_error.595] Invalid enum value of MessagePriorityEnum: Top"},
        {"SetDisplayMessageRequest", R"({"message":{"id":1,)" + content + R"(,"priority":"InFront","state":"Sleeping"}})",
         "[json.exception.other_error.595] Invalid enum value of MessageStateEnum: Sleeping"},
        {"SetDisplayMessageRequest", R"({"message":{"id":1,)" + content + R"(,"priority":"InFront","transactionId":4}})",
         "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is number"},
        {"SetDisplayMessageResponse", R"({"status":"NotSupportedMessageFormat"})", R"({"status":"NotSupportedMessageFormat"})"},
        {"GetDisplayMessagesRequest", R"({"requestId":5})", R"({"requestId":5})"},
        {"GetDisplayMessagesRequest", R"({"requestId":5,"id":[]})", R"({"requestId":5})"},
        {"GetDisplayMessagesRequest", R"({"requestId":5,"id":[1,2],"priority":"NormalCycle","state":"Charging"})",
         R"({"id":[1,2],"priority":"NormalCycle","requestId":5,"state":"Charging"})"},
        {"GetDisplayMessagesResponse", R"({"status":"Unknown"})", R"({"status":"Unknown"})"},
        {"ClearDisplayMessageRequest", R"({"id":3})", R"({"id":3})"},
        {"ClearDisplayMessageResponse", R"({"status":"Accepted"})", R"({"status":"Accepted"})"},
        {"NotifyDisplayMessagesRequest", R"({"requestId":5})", R"({"requestId":5})"},
        {"NotifyDisplayMessagesRequest", R"({"requestId":5,"tbc":false,"messageInfo":[{"id":1,)" + content + R"(,"priority":"NormalCycle"}]})",
         R"({"messageInfo":[{"id":1,)" + content + R"(,"priority":"NormalCycle"}],"requestId":5,"tbc":false})"},
        {"NotifyDisplayMessagesRequest", R"({"requestId":5,"messageInfo":[{"id":1,)" + content + R"(,"priority":"NormalCycle"},{"id":2}]})",
         "[json.exception.out_of_range.403] key 'message' not found"},
        {"NotifyDisplayMessagesResponse", R"({})", R"({})"},
    };
    ocpp2test::checkCases(cases);
}

// The same split for absent keys as in the firmware records, here within one record, followed by
// the required enumerations that refuse to be written while unset.
TEST(TessarkMessagesDisplay, AbsentKeysAndWriters)
{
    // Four members are filled that the JSON below does not mention. The plain ones, transactionId
    // and startDateTime, keep their values; the optional ones, display and state, end up empty. A
    // reused MessageInfo can therefore mix an old transaction with new content.
    type::MessageInfo info;
    info.transactionId = QStringLiteral("T1");
    info.startDateTime = ocpp::type::DateTime::FromString(QStringLiteral("2026-03-01T10:00:00Z"));
    info.display = type::Component();
    info.state = ocpp2_enum_decl::MessageStateEnum::Faulted;
    from_json(json::parse(R"({"id":1,"message":{"content":"c","format":"ASCII"},"priority":"InFront"})"), info);
    EXPECT_EQ(info.transactionId, type::IdentifierString("T1"));
    EXPECT_TRUE(info.startDateTime.isValid());
    EXPECT_FALSE(info.display);
    EXPECT_FALSE(info.state);

    type::MessageInfo unset;
    // The format is a required enumeration too, so it is set here to leave the priority as the
    // missing one that the message names.
    unset.message.format = ocpp2_enum_decl::MessageFormatEnum::ASCII;
    try {
        json j = unset;
        ADD_FAILURE() << j.dump();
    } catch (const json::other_error& e) {
        EXPECT_STREQ(e.what(), "[json.exception.other_error.595] Missing required value of MessagePriorityEnum");
    }
    // The status of a default response is unset, so the conversion throws. The braces make the
    // declaration a block, which the macro takes as its statement.
    EXPECT_THROW({ json j = message::GetDisplayMessagesResponse(); }, json::other_error);
}

} // namespace
