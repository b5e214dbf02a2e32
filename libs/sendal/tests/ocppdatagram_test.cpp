#include "sendal/OcppDatagram.h"

#include <gtest/gtest.h>

using ocpp::COcppDatagram;
using ocpp::ErrorCode;
using ocpp::MessageType;

namespace {

struct FailCase
{
    const char* input;
    ErrorCode code;
    const char* text; // exact text, or the prefix when prefixOnly
    bool prefixOnly;
};

class DatagramFailure : public ::testing::TestWithParam<FailCase>
{
};

TEST_P(DatagramFailure, ReportsCodeAndText)
{
    const FailCase& c = GetParam();
    COcppDatagram d;
    ErrorCode code = ErrorCode::None;
    QString text;
    EXPECT_FALSE(d.Deserialize(QByteArray(c.input), &code, &text));
    EXPECT_EQ(code, c.code) << c.input;
    if (c.prefixOnly)
        EXPECT_TRUE(text.startsWith(QLatin1String(c.text))) << text.toStdString();
    else
        EXPECT_EQ(text.toStdString(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Sendal, DatagramFailure,
    ::testing::Values(
        FailCase{"[5,\"1\",\"A\",{}]", ErrorCode::GenericError, "Invalid message type 5", false},
        FailCase{"[1,\"1\",{}]", ErrorCode::GenericError, "Invalid message type 1", false},
        FailCase{"[2,\"1\"]", ErrorCode::GenericError,
                 "Incomplete message. Expected at least 3 array elements, but 2 received", false},
        FailCase{"{}", ErrorCode::GenericError, "Incomplete message. Expected at least 3 array elements, but 0 received",
                 false},
        FailCase{"{\"a\":1,\"b\":2,\"c\":3,\"d\":4}", ErrorCode::GenericError,
                 "Incomplete message. Expected at least 3 array elements, but 4 received", false},
        FailCase{"null", ErrorCode::GenericError, "Incomplete message. Expected at least 3 array elements, but 0 received",
                 false},
        FailCase{"42", ErrorCode::GenericError, "Incomplete message. Expected at least 3 array elements, but 1 received",
                 false},
        FailCase{"\"text\"", ErrorCode::GenericError,
                 "Incomplete message. Expected at least 3 array elements, but 1 received", false},
        FailCase{"[2,\"1\",\"Heartbeat\"]", ErrorCode::GenericError,
                 "Invalid JSON format of ocpp datagram. [json.exception.out_of_range.401] array index 3 is out of range",
                 false},
        FailCase{"[4,\"1\",\"GenericError\",\"x\"]", ErrorCode::GenericError,
                 "Invalid JSON format of ocpp datagram. [json.exception.out_of_range.401]", true},
        FailCase{"[2,\"   \",\"Heartbeat\",{}]", ErrorCode::GenericError, "Empty messag id", false},
        FailCase{"[2,\"\",\"Heartbeat\",{}]", ErrorCode::GenericError, "Empty messag id", false},
        FailCase{"[2,\"1\",\"Heartbeat\",[]]", ErrorCode::FormationViolation, "Payload is not a valid JSON object", false},
        FailCase{"[3,\"1\",7]", ErrorCode::FormationViolation, "Payload is not a valid JSON object", false},
        FailCase{"[4,\"1\",\"\",\"\",{}]", ErrorCode::GenericError,
                 "Empty errorCode. The error code is a required field.", false},
        FailCase{"[4,\"1\",\" \",\"d\",{}]", ErrorCode::GenericError,
                 "Empty errorCode. The error code is a required field.", false},
        FailCase{"[2,\"1\",\"Heart", ErrorCode::GenericError,
                 "Invalid JSON format of ocpp datagram. [json.exception.parse_error.101]", true},
        FailCase{"", ErrorCode::GenericError, "Invalid JSON format of ocpp datagram. [json.exception.parse_error.101]",
                 true},
        // Wrong JSON types of the id, action, type or error fields are format errors.
        FailCase{"[2,17,\"Heartbeat\",{}]", ErrorCode::GenericError,
                 "Invalid JSON format of ocpp datagram. [json.exception.type_error.302]", true},
        FailCase{"[2,\"1\",null,{}]", ErrorCode::GenericError,
                 "Invalid JSON format of ocpp datagram. [json.exception.type_error.302]", true},
        FailCase{"[\"2\",\"1\",\"A\",{}]", ErrorCode::GenericError,
                 "Invalid JSON format of ocpp datagram. [json.exception.type_error.302]", true},
        FailCase{"[4,\"1\",\"GenericError\",5,{}]", ErrorCode::GenericError,
                 "Invalid JSON format of ocpp datagram. [json.exception.type_error.302]", true},
        // The type is an integer number within range: fractions and numbers beyond an int are
        // refused as they stand, never converted into one of the types.
        FailCase{"[1e10,\"1\",\"Heartbeat\",{}]", ErrorCode::GenericError, "Invalid message type 10000000000.0", false},
        FailCase{"[-1e300,\"1\",\"Heartbeat\",{}]", ErrorCode::GenericError, "Invalid message type -1e+300", false},
        FailCase{"[2.7,\"1\",\"Heartbeat\",{}]", ErrorCode::GenericError, "Invalid message type 2.7", false},
        FailCase{"[2.0,\"1\",\"Heartbeat\",{}]", ErrorCode::GenericError, "Invalid message type 2.0", false},
        FailCase{"[4294967298,\"1\",\"Heartbeat\",{}]", ErrorCode::GenericError, "Invalid message type 4294967298",
                 false},
        FailCase{"[-4294967294,\"1\",\"Heartbeat\",{}]", ErrorCode::GenericError,
                 "Invalid message type -4294967294", false},
        FailCase{"[18446744073709551618,\"1\",{}]", ErrorCode::GenericError,
                 "Invalid message type 1.8446744073709552e+19", false},
        // A boolean is read as the integer 1 or 0, neither of them a type.
        FailCase{"[true,\"1\",\"Heartbeat\",{}]", ErrorCode::GenericError, "Invalid message type 1", false},
        FailCase{"[false,\"1\",\"Heartbeat\",{}]", ErrorCode::GenericError, "Invalid message type 0", false}));

TEST(SendalDatagram, CallIsTakenApart)
{
    COcppDatagram d;
    ASSERT_TRUE(d.Deserialize("[2,\"42\",\"Heartbeat\",{}]", nullptr, nullptr));
    EXPECT_EQ(d.messageType, MessageType::Call);
    EXPECT_EQ(d.messageId, QStringLiteral("42"));
    EXPECT_EQ(d.action, QStringLiteral("Heartbeat"));
    EXPECT_EQ(d.payload, nlohmann::json::object());
}

TEST(SendalDatagram, ActionIsNotTrimmedButIdIs)
{
    COcppDatagram d;
    ASSERT_TRUE(d.Deserialize("[2,\" 7 \",\" Boot \",{\"a\":1},\"extra\"]", nullptr, nullptr));
    EXPECT_EQ(d.messageId, QStringLiteral("7"));
    EXPECT_EQ(d.action, QStringLiteral(" Boot "));
    EXPECT_EQ(d.payload["a"], 1);
}

TEST(SendalDatagram, CallResultIdIsTrimmed)
{
    COcppDatagram d;
    ASSERT_TRUE(d.Deserialize("[3,\"  17 \",{\"status\":\"Accepted\"}]", nullptr, nullptr));
    EXPECT_EQ(d.messageType, MessageType::CallResult);
    EXPECT_EQ(d.messageId, QStringLiteral("17"));
    EXPECT_EQ(d.payload["status"], "Accepted");
}

TEST(SendalDatagram, CallErrorKeepsTrimmedFieldsAndAnyDetails)
{
    COcppDatagram d;
    ASSERT_TRUE(d.Deserialize("[4,\"9\",\" NotImplemented \",\"\",[1,2]]", nullptr, nullptr));
    EXPECT_EQ(d.messageType, MessageType::CallError);
    EXPECT_EQ(d.errorCode, QStringLiteral("NotImplemented"));
    EXPECT_EQ(d.errorDescription, QString());
    EXPECT_EQ(d.payload, nlohmann::json::array({1, 2}));
}

TEST(SendalDatagram, FailureKeepsFieldsReadBefore)
{
    COcppDatagram d;
    ErrorCode code = ErrorCode::None;
    EXPECT_FALSE(d.Deserialize("[2,\"55\",\"Authorize\",\"no\"]", &code, nullptr));
    EXPECT_EQ(code, ErrorCode::FormationViolation);
    EXPECT_EQ(d.messageId, QStringLiteral("55"));
    EXPECT_EQ(d.action, QStringLiteral("Authorize"));
    EXPECT_EQ(d.messageType, MessageType::Call);
}

TEST(SendalDatagram, ReuseResetsEarlierFields)
{
    COcppDatagram d;
    ASSERT_TRUE(d.Deserialize("[4,\"1\",\"GenericError\",\"bad\",{\"x\":1}]", nullptr, nullptr));
    EXPECT_FALSE(d.Deserialize("[3]", nullptr, nullptr));
    EXPECT_EQ(d.messageType, MessageType::Call);
    EXPECT_TRUE(d.messageId.isEmpty());
    EXPECT_TRUE(d.errorCode.isEmpty());
    EXPECT_TRUE(d.errorDescription.isEmpty());
    EXPECT_TRUE(d.payload.empty());
}

TEST(SendalDatagram, ErrorCodeNames)
{
    EXPECT_STREQ(ocpp::ErrorCodeToString(ErrorCode::FormationViolation), "FormatViolation");
    EXPECT_STREQ(ocpp::ErrorCodeToString(ErrorCode::OccurenceConstraintViolation), "OccurrenceConstraintViolation");
    EXPECT_STREQ(ocpp::ErrorCodeToString(ErrorCode::TypeConstraintViolation), "TypeConstraintViolation");
    EXPECT_STREQ(ocpp::ErrorCodeToString(ErrorCode::None), "");
    EXPECT_STREQ(ocpp::ErrorCodeToString(static_cast<ErrorCode>(13)), "");

    // Every written name reads back to its code.
    for (int v = 1; v <= 12; ++v) {
        ErrorCode code = ErrorCode::None;
        ASSERT_TRUE(ocpp::ErrorCodeFromString(QLatin1String(ocpp::ErrorCodeToString(static_cast<ErrorCode>(v))), code));
        EXPECT_EQ(static_cast<int>(code), v);
    }
    const struct
    {
        const char* text;
        bool ok;
        ErrorCode code;
    } reads[] = {
        {"FormatViolation", true, ErrorCode::FormationViolation},
        {"FormationViolation", true, ErrorCode::FormationViolation},
        {"OccurrenceConstraintViolation", true, ErrorCode::OccurenceConstraintViolation},
        {"OccurenceConstraintViolation", true, ErrorCode::OccurenceConstraintViolation},
        {"formatviolation", false, ErrorCode::SecurityError},
        {"", false, ErrorCode::SecurityError},
        {"Unknown", false, ErrorCode::SecurityError},
    };
    for (const auto& r : reads) {
        ErrorCode code = ErrorCode::SecurityError;
        EXPECT_EQ(ocpp::ErrorCodeFromString(QLatin1String(r.text), code), r.ok) << r.text;
        EXPECT_EQ(code, r.code) << r.text;
    }
}

TEST(SendalDatagram, EmptyJsonObjectIsShared)
{
    EXPECT_EQ(&ocpp::GetEmptyJsonObject(), &ocpp::GetEmptyJsonObject());
    EXPECT_EQ(ocpp::GetEmptyJsonObject(), nlohmann::json::object());
}

} // namespace
