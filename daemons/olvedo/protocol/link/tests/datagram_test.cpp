/*
 * Checks the datagram reader and writer, the name tables for error codes and actions, and the
 * metatype registration. Malformed and unusual frames run through one table that pins the error
 * code and the exact text of the first failed check. Further tests cover the fields kept after a
 * read, byte-identical rewriting, and both directions of each name lookup. The last test sends a
 * datagram to an object in another thread through a queued connection, which needs the type to be
 * registered. DatagramRelay is a QObject declared in this source file, so its generated code is
 * included at the end.
 */
#include "link/CWSGateway.h"
#include "link/Metatypes.h"
#include "link/OcppDatagram.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>

#include <gtest/gtest.h>

// Carries a datagram through a queued connection by the name the daemon's signals use.
class DatagramRelay : public QObject
{
    Q_OBJECT
signals:
    void sigDatagram(ocpp16::COcppDatagram datagram);
};

namespace {

using ocpp16::COcppDatagram;
using ocpp16::ErrorCode;
using ocpp16::MessageType;

// One received text with its complete outcome. Rows that read successfully expect None and "", the
// values set before the call, which shows that success leaves both outputs untouched.
struct ReadCase
{
    const char* name;
    const char* text;
    bool ok;
    ErrorCode code;
    const char* reason;
};

// A separate copy of the reader's text, so that a changed wording there makes the test fail.
const char* const kInvalidArray = "Invalid JSON array. Expected OCPP-datagram to be a valid JSON array.";

// The rows mark the borders of each check. huge_type is 2^32 + 2, which would pass as a CALL if it
// were cut down to 32 bits. both_wrong differs from action_number only in its payload and so pins
// which of the two errors wins. The call_three, two_elements and error_four rows pin the minimum
// counts of 4, 3 and 5 elements.
const ReadCase kReadCases[] = {
    {"call", R"([2,"a1","Reset",{"type":"Hard"}])", true, ErrorCode::None, ""},
    {"result", R"([3,"a1",{}])", true, ErrorCode::None, ""},
    {"error_any_code", R"([4,"a1","NoSuchCode","x",{}])", true, ErrorCode::None, ""},
    {"whole_float_type", R"([2.0,"a","Reset",{}])", true, ErrorCode::None, ""},
    {"result_extra_elements", R"([3,"a",{},1,2])", true, ErrorCode::None, ""},
    {"padded_action", R"([2,"a"," Reset ",{}])", true, ErrorCode::None, ""},
    {"numeric_id", R"([3,17,{}])", false, ErrorCode::GenericError, "Empty messag id"},
    {"blank_id", R"([3,"  ",{}])", false, ErrorCode::GenericError, "Empty messag id"},
    {"fraction_type", R"([2.5,"a","Reset",{}])", false, ErrorCode::GenericError, "Invalid message type -1"},
    {"text_type", R"(["2","a","Reset",{}])", false, ErrorCode::GenericError, "Invalid message type -1"},
    {"type_five", R"([5,"a",{}])", false, ErrorCode::GenericError, "Invalid message type 5"},
    {"huge_type", R"([4294967298,"a",{}])", false, ErrorCode::GenericError, "Invalid message type -1"},
    {"call_three", R"([2,"a","Reset"])", false, ErrorCode::GenericError,
     "Incomplete CALLERROR message. Expected 4 array elements, but 3 received"},
    {"two_elements", R"([2,"a"])", false, ErrorCode::GenericError,
     "Incomplete CALLERROR message. Expected at least 3 array elements, but 2 received"},
    {"action_number", R"([2,"a",7,{}])", false, ErrorCode::GenericError,
     "Invalid format of the action field. Must be a string."},
    {"payload_text", R"([2,"a","Reset","x"])", false, ErrorCode::FormationViolation, "Payload is not a valid JSON object"},
    {"both_wrong", R"([2,"a",7,"x"])", false, ErrorCode::FormationViolation, "Payload is not a valid JSON object"},
    {"blank_action", R"([2,"a","   ",{}])", false, ErrorCode::NotImplemented, "Empty action field"},
    {"result_array_payload", R"([3,"a",[]])", false, ErrorCode::FormationViolation,
     "Payload is not a valid JSON object"},
    {"error_four", R"([4,"a","GenericError","x"])", false, ErrorCode::GenericError,
     "Incomplete CALLERROR message. Expected 5 array elements, but 4 received"},
    {"error_null_details", R"([4,"a","GenericError","x",null])", false, ErrorCode::GenericError, kInvalidArray},
    {"error_numeric_code", R"([4,"a",3,"x",{}])", false, ErrorCode::GenericError, kInvalidArray},
    {"error_blank_code", R"([4,"a"," ","x",{}])", false, ErrorCode::GenericError,
     "Empty errorCode. The error code is a required field."},
    {"object", R"({"a":1})", false, ErrorCode::GenericError, kInvalidArray},
    {"not_json", "hello", false, ErrorCode::GenericError, kInvalidArray},
    {"empty", "", false, ErrorCode::GenericError, kInvalidArray},
};

TEST(OlvedoDatagram, ReadsAndRefusesAsTabled)
{
    for (const ReadCase& c : kReadCases) {
        // A new datagram for each row, so that no field of an earlier row can influence the next.
        // The expectations do not stop the loop, and the row name in the output tells which one
        // failed.
        COcppDatagram datagram;
        ErrorCode code = ErrorCode::None;
        QString reason;
        EXPECT_EQ(datagram.Deserialize(QByteArray(c.text), &code, &reason), c.ok) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(reason, QString::fromUtf8(c.reason)) << c.name;
    }
}

TEST(OlvedoDatagram, KeepsFieldsAsReceived)
{
    // The blanks around the id survive although the check for an empty id trims. The null outputs
    // show that a caller may leave out code and text.
    COcppDatagram call;
    ASSERT_TRUE(call.Deserialize(R"([2," id ","Reset",{"type":"Hard"}])", nullptr, nullptr));
    EXPECT_EQ(call.GetMessageType(), MessageType::Call);
    EXPECT_EQ(call.messageId, " id ");
    EXPECT_EQ(call.GetAction(), "Reset");
    EXPECT_EQ(call.GetPayload().value("type").toString(), "Hard");

    // Reading accepts the padded action because it is not blank; the exact lookup then finds no
    // row. The caller therefore sees Unknown and not Reset.
    COcppDatagram padded;
    ASSERT_TRUE(padded.Deserialize(R"([2,"a"," Reset",{}])", nullptr, nullptr));
    EXPECT_EQ(padded.action, " Reset");
    EXPECT_EQ(ocpp16::CallActionFromString(padded.action), ocpp16::CallAction::Unknown);

    // The code text is kept as received, even though ErrorCodeToString would never write this
    // spelling. The details are reachable through the payload member only, since GetPayload
    // answers with the shared empty object.
    COcppDatagram error;
    ASSERT_TRUE(error.Deserialize(R"([4,"e","FormatViolation","bad",{"why":1}])", nullptr, nullptr));
    EXPECT_EQ(error.errorCode, "FormatViolation");
    EXPECT_EQ(error.errorDescription, "bad");
    EXPECT_TRUE(error.GetAction().isEmpty());
    EXPECT_TRUE(error.GetPayload().isEmpty());
    EXPECT_EQ(error.payload.value("why").toInt(), 1);

    // A failed read keeps the message id, so that the caller could still answer it.
    COcppDatagram failed;
    // Three elements pass the general minimum, so the id is stored before the CALL case asks for a
    // fourth element and fails.
    EXPECT_FALSE(failed.Deserialize(R"([2,"kept","Reset"])", nullptr, nullptr));
    EXPECT_EQ(failed.messageId, "kept");
}

TEST(OlvedoDatagram, RoundTripsAreByteIdentical)
{
    // Identity holds only for frames that are compact and have their keys in sorted order, because
    // the writer produces exactly that. A frame added here has to follow both, in nested objects
    // too. The DataTransfer row covers escaped quotes and text beyond ASCII.
    const char* const frames[] = {
        R"([2,"a1","Reset",{"type":"Hard"}])",
        R"([3,"a1",{}])",
        R"([3,"19",{"currentTime":"2024-05-01T10:00:00Z","interval":300,"status":"Accepted"}])",
        R"([4,"x","OccurenceConstraintViolation","Failed to deserialize payload",{}])",
        R"([2,"7","DataTransfer",{"data":"ä€ \"q\"","messageId":"m","vendorId":"v"}])",
        R"([2,"8","MeterValues",{"connectorId":1,"meterValue":[{"sampledValue":[{"value":"12.5"}],"timestamp":"2024-05-01T10:00:00Z"}]}])",
    };
    for (const char* frame : frames) {
        COcppDatagram datagram;
        ASSERT_TRUE(datagram.Deserialize(frame, nullptr, nullptr)) << frame;
        QByteArray written;
        datagram.Serialize(written);
        EXPECT_EQ(written, QByteArray(frame));
    }
    // A default datagram is a CALL with empty texts and an empty object. It can be written, but
    // Deserialize would refuse the result because of its empty id.
    COcppDatagram fresh;
    QByteArray written;
    fresh.Serialize(written);
    EXPECT_EQ(written, QByteArray(R"([2,"","",{}])"));
}

TEST(OlvedoDatagram, ErrorCodeTextsAndReadings)
{
    // The numbers are written out so that a reordered ErrorCode enum is noticed. 13 and -1 lie one
    // step beyond either end.
    const struct
    {
        int code;
        const char* text;
    } written[] = {{0, ""},
                   {1, "FormationViolation"},
                   {2, "GenericError"},
                   {3, "InternalError"},
                   {4, "MessageTypeNotSupported"},
                   {5, "NotImplemented"},
                   {6, "NotSupported"},
                   {7, "OccurenceConstraintViolation"},
                   {8, "PropertyConstraintViolation"},
                   {9, "ProtocolError"},
                   {10, "RpcFrameworkError"},
                   {11, "SecurityError"},
                   {12, "TypeConstraintViolation"},
                   {13, "<UnknownErrorCode>"},
                   {-1, "<UnknownErrorCode>"}};
    for (const auto& entry : written)
        EXPECT_STREQ(ocpp16::ErrorCodeToString(ErrorCode(entry.code)), entry.text) << entry.code;

    // Reading is more lenient than writing: two spellings lead to 1 and two lead to 7, while
    // ErrorCodeToString knows one of each. Letter case still matters, and a text that is not
    // recognised must leave None in code.
    const struct
    {
        const char* text;
        bool ok;
        int code;
    } read[] = {{"FormatViolation", true, 1},         {"FormationViolation", true, 1},
                {"OccurrenceConstraintViolation", true, 7}, {"OccurenceConstraintViolation", true, 7},
                {"TypeConstraintViolation", true, 12}, {"formationviolation", false, 0},
                {"", false, 0},                        {"<UnknownErrorCode>", false, 0}};
    for (const auto& entry : read) {
        ErrorCode code = ErrorCode::None;
        EXPECT_EQ(ocpp16::ErrorCodeFromString(QString::fromUtf8(entry.text), code), entry.ok) << entry.text;
        EXPECT_EQ(int(code), entry.code) << entry.text;
    }
}

TEST(OlvedoDatagram, ActionTableHasThirtyFiveNamesInOrder)
{
    // The order is that of the enum values and not alphabetical: CertificateSigned has 6, GetLog
    // 33. The name of a value stands at index value - 1.
    const char* const names[] = {"Authorize", "BootNotification", "CancelReservation", "ChangeAvailability",
                                 "ChangeConfiguration", "CertificateSigned", "ClearCache", "ClearChargingProfile",
                                 "DataTransfer", "DiagnosticsStatusNotification", "ExtendedTriggerMessage",
                                 "FirmwareStatusNotification", "GetCompositeSchedule", "GetConfiguration",
                                 "GetDiagnostics", "GetLocalListVersion", "Heartbeat", "InstallCertificate",
                                 "MeterValues", "RemoteStartTransaction", "RemoteStopTransaction", "ReserveNow",
                                 "Reset", "SendLocalList", "SetChargingProfile", "SignCertificate",
                                 "StartTransaction", "StatusNotification", "StopTransaction", "TriggerMessage",
                                 "UnlockConnector", "UpdateFirmware", "GetLog", "SecurityEventNotification",
                                 "LogStatusNotification"};
    for (int value = 1; value <= 35; ++value) {
        EXPECT_STREQ(ocpp16::CallActionToString(ocpp16::CallAction(value)), names[value - 1]);
        EXPECT_EQ(int(ocpp16::CallActionFromString(QString::fromLatin1(names[value - 1]))), value);
    }
    // 0 and 36 are the direct neighbours of the table's range 1 to 35.
    EXPECT_STREQ(ocpp16::CallActionToString(ocpp16::CallAction(0)), "");
    EXPECT_STREQ(ocpp16::CallActionToString(ocpp16::CallAction(36)), "");
    EXPECT_EQ(ocpp16::CallActionFromString("reset"), ocpp16::CallAction::Unknown);
    EXPECT_EQ(ocpp16::CallActionFromString(" Reset"), ocpp16::CallAction::Unknown);
}

TEST(OlvedoMetatypes, AliasesShareTheFullNamesIdAndDatagramsCrossThreads)
{
    ocpp16::RegisterMetatypes();
    ocpp16::RegisterMetatypes(); // a second registration is harmless
    const struct
    {
        const char* full;
        const char* alias;
    } pairs[] = {{"ocpp::WebsocketGatewayStatus", "WebsocketGatewayStatus"},
                 {"ocpp::WebsocketGatewayConnectionStatus", "WebsocketGatewayConnectionStatus"},
                 {"ocpp::MessageType", "MessageType"},
                 {"ocpp::CallAction", "CallAction"},
                 {"ocpp::COcppDatagram", "COcppDatagram"},
                 {"ocpp::type::Reason", "type::Reason"},
                 {"ocpp::type::Reason", "Reason"},
                 {"websocket::SessionId", "SessionId"},
                 {"size_t", "std::size_t"}};
    for (const auto& pair : pairs) {
        const int id = QMetaType::type(pair.full);
        // QMetaType::type returns UnknownType for a name nobody registered. Without this check two
        // unregistered names would compare equal below, and the pair would pass.
        EXPECT_NE(id, QMetaType::UnknownType) << pair.full;
        EXPECT_EQ(QMetaType::type(pair.alias), id) << pair.alias;
    }
    // The id found by name must also be the one the compiler-side lookup uses, or values sent
    // under the name would be of a different type.
    EXPECT_EQ(QMetaType::type("ocpp::COcppDatagram"), qMetaTypeId<ocpp16::COcppDatagram>());

    COcppDatagram sent;
    ASSERT_TRUE(sent.Deserialize(R"([2,"q1","Reset",{"type":"Soft"}])", nullptr, nullptr));
    QThread thread;
    QObject receiver;
    // The receiver belongs to the new thread from here on, so the queued function runs there and
    // not in the test's thread.
    receiver.moveToThread(&thread);
    COcppDatagram received;
    Qt::HANDLE receivedIn = nullptr;
    DatagramRelay relay;
    QObject::connect(
        &relay, &DatagramRelay::sigDatagram, &receiver,
        [&](const COcppDatagram& datagram) {
            received = datagram;
            receivedIn = QThread::currentThreadId();
            // Ends the thread's event loop once the datagram has arrived, which lets the wait
            // below return.
            thread.quit();
        },
        Qt::QueuedConnection);
    thread.start();
    // The loop of the new thread may not be running yet. The event is posted to the receiver's
    // thread and stays queued until it does.
    emit relay.sigDatagram(sent);
    // The finished thread can no longer write to received and receivedIn, so both are read below
    // without a lock. The limit of 5000 ms keeps a lost datagram from hanging the test.
    ASSERT_TRUE(thread.wait(5000));
    EXPECT_TRUE(received == sent);
    // Equal ids would mean that the function had been called directly, without any copy through
    // the event queue.
    EXPECT_NE(receivedIn, QThread::currentThreadId());
}

} // namespace

#include "datagram_test.moc"
