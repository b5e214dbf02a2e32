#pragma once
// One OCPP-J message (CALL, CALLRESULT or CALLERROR array) taken apart.

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>
// Text fields convert through this serializer wherever the datagram is used.
#include "libCommon/JsonQt.h"

namespace ocpp {

enum class MessageType : int { Call = 2, CallResult = 3, CallError = 4 };

enum class ErrorCode : int {
    None = 0,
    FormationViolation = 1,
    GenericError = 2,
    InternalError = 3,
    MessageTypeNotSupported = 4,
    NotImplemented = 5,
    NotSupported = 6,
    OccurenceConstraintViolation = 7,
    PropertyConstraintViolation = 8,
    ProtocolError = 9,
    RpcFrameworkError = 10,
    SecurityError = 11,
    TypeConstraintViolation = 12,
};

// The wire name of a code; "" for None and unknown values.
const char* ErrorCodeToString(ErrorCode code);
// Accepts the OCPP 2.0.1 and the OCPP 1.6 spelling; leaves code unchanged on false.
bool ErrorCodeFromString(const QString& text, ErrorCode& code);

// One shared {} for callers that answer with empty details or payloads.
const nlohmann::json& GetEmptyJsonObject();

class COcppDatagram
{
public:
    COcppDatagram() = default;

    // Takes one received message apart. On false the code and text (when asked for) say why,
    // and the fields read before the failing step stay set, so that the caller can still
    // answer the message id with a CALLERROR. Never throws.
    bool Deserialize(const QByteArray& message, ErrorCode* errorCode, QString* errorText);

    QString messageId;
    MessageType messageType = MessageType::Call;
    nlohmann::json payload;
    QString action;
    QString errorCode;
    QString errorDescription;

    static const QString EmptyString;
};

} // namespace ocpp
