#include "sendal/OcppDatagram.h"

#include "libCommon/JsonQt.h"

#include <cstdint>
#include <iterator>
#include <string>

namespace ocpp {

namespace {

struct ErrorName
{
    ErrorCode code;
    const char* name;
};

// Written names first: the OCPP 2.0.1 peers expect these spellings.
constexpr ErrorName kErrorNames[] = {
    {ErrorCode::FormationViolation, "FormatViolation"},
    {ErrorCode::GenericError, "GenericError"},
    {ErrorCode::InternalError, "InternalError"},
    {ErrorCode::MessageTypeNotSupported, "MessageTypeNotSupported"},
    {ErrorCode::NotImplemented, "NotImplemented"},
    {ErrorCode::NotSupported, "NotSupported"},
    {ErrorCode::OccurenceConstraintViolation, "OccurrenceConstraintViolation"},
    {ErrorCode::PropertyConstraintViolation, "PropertyConstraintViolation"},
    {ErrorCode::ProtocolError, "ProtocolError"},
    {ErrorCode::RpcFrameworkError, "RpcFrameworkError"},
    {ErrorCode::SecurityError, "SecurityError"},
    {ErrorCode::TypeConstraintViolation, "TypeConstraintViolation"},
    // Older spellings still read from OCPP 1.6 peers.
    {ErrorCode::FormationViolation, "FormationViolation"},
    {ErrorCode::OccurenceConstraintViolation, "OccurenceConstraintViolation"},
};

constexpr int kWrittenNames = 12;

bool fail(ErrorCode code, const QString& text, ErrorCode* errorCode, QString* errorText)
{
    if (errorCode)
        *errorCode = code;
    if (errorText)
        *errorText = text;
    return false;
}

// The message type when the field is one of the three as an integer JSON number, else 0.
// Fractions and numbers beyond an int are refused as written: converting them would be
// undefined or would wrap into a valid type. A boolean counts as 1 or 0, as the parser's own
// integer conversion reads it; anything else is a format error.
int messageTypeOf(const nlohmann::json& field)
{
    switch (field.type()) {
    case nlohmann::json::value_t::number_integer: {
        const std::int64_t value = field.get<std::int64_t>();
        return value >= 2 && value <= 4 ? static_cast<int>(value) : 0;
    }
    case nlohmann::json::value_t::number_unsigned: {
        const std::uint64_t value = field.get<std::uint64_t>();
        return value >= 2 && value <= 4 ? static_cast<int>(value) : 0;
    }
    case nlohmann::json::value_t::number_float:
    case nlohmann::json::value_t::boolean:
        return 0;
    default:
        throw nlohmann::json::type_error::create(
            302, std::string("type must be number, but is ") + field.type_name(), &field);
    }
}

} // namespace

const QString COcppDatagram::EmptyString;

const char* ErrorCodeToString(ErrorCode code)
{
    for (int i = 0; i < kWrittenNames; ++i) {
        if (kErrorNames[i].code == code)
            return kErrorNames[i].name;
    }
    return "";
}

bool ErrorCodeFromString(const QString& text, ErrorCode& code)
{
    if (text.isEmpty())
        return false;
    for (const ErrorName& entry : kErrorNames) {
        if (text == QLatin1String(entry.name)) {
            code = entry.code;
            return true;
        }
    }
    return false;
}

const nlohmann::json& GetEmptyJsonObject()
{
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}

bool COcppDatagram::Deserialize(const QByteArray& message, ErrorCode* errorCode, QString* errorText)
{
    messageId.clear();
    action.clear();
    this->errorCode.clear();
    errorDescription.clear();
    messageType = MessageType::Call;
    payload.clear();

    try {
        // Not const: the payload is moved out of the frame, not copied.
        nlohmann::json frame = nlohmann::json::parse(message.constData());
        if (!frame.is_array() || frame.size() < 3) {
            return fail(ErrorCode::GenericError,
                        QString::asprintf("Incomplete message. Expected at least 3 array elements, but %u received",
                                          static_cast<unsigned>(frame.size())),
                        errorCode, errorText);
        }
        const nlohmann::json& typeField = frame.at(0);
        const int type = messageTypeOf(typeField);
        if (type == 0) {
            const QString shown = typeField.is_boolean() ? QString::number(typeField.get<bool>() ? 1 : 0)
                                                         : QString::fromStdString(typeField.dump());
            return fail(ErrorCode::GenericError, QStringLiteral("Invalid message type ") + shown, errorCode, errorText);
        }
        messageType = static_cast<MessageType>(type);

        messageId = frame.at(1).get<QString>().trimmed();
        if (messageId.isEmpty())
            return fail(ErrorCode::GenericError, QStringLiteral("Empty messag id"), errorCode, errorText);

        switch (messageType) {
        case MessageType::Call:
            action = frame.at(2).get<QString>();
            payload = std::move(frame.at(3));
            break;
        case MessageType::CallResult:
            payload = std::move(frame.at(2));
            break;
        case MessageType::CallError:
            this->errorCode = frame.at(2).get<QString>().trimmed();
            errorDescription = frame.at(3).get<QString>().trimmed();
            payload = std::move(frame.at(4));
            if (this->errorCode.isEmpty()) {
                return fail(ErrorCode::GenericError, QStringLiteral("Empty errorCode. The error code is a required field."),
                            errorCode, errorText);
            }
            return true;
        }
        if (!payload.is_object())
            return fail(ErrorCode::FormationViolation, QStringLiteral("Payload is not a valid JSON object"), errorCode, errorText);
        return true;
    } catch (const nlohmann::json::exception& e) {
        return fail(ErrorCode::GenericError,
                    QStringLiteral("Invalid JSON format of ocpp datagram. ") + QString::fromUtf8(e.what()), errorCode,
                    errorText);
    }
}

} // namespace ocpp
