/*
 * Turns one received OCPP-J text into the fields of a COcppDatagram and writes such a datagram
 * back as compact JSON. Deserialize checks from the outside in: JSON syntax, element count,
 * message type, message id, then the elements that belong to the type. The first failed check
 * leaves through fail, which fills the caller's optional outputs. Serialize writes the leading
 * elements by type and joins the payload text to them. The action table serves the two name
 * lookups and takes no part in reading, so a CALL with an action that has no row still reads
 * successfully.
 */
#include "link/OcppDatagram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace ocpp16 {

namespace {

struct ActionName
{
    CallAction action;
    const char* name;
};

// One table for both lookups, in value order.
constexpr ActionName kActions[] = {
    {CallAction::Authorize, "Authorize"},
    {CallAction::BootNotification, "BootNotification"},
    {CallAction::CancelReservation, "CancelReservation"},
    {CallAction::ChangeAvailability, "ChangeAvailability"},
    {CallAction::ChangeConfiguration, "ChangeConfiguration"},
    {CallAction::CertificateSigned, "CertificateSigned"},
    {CallAction::ClearCache, "ClearCache"},
    {CallAction::ClearChargingProfile, "ClearChargingProfile"},
    {CallAction::DataTransfer, "DataTransfer"},
    {CallAction::DiagnosticsStatusNotification, "DiagnosticsStatusNotification"},
    {CallAction::ExtendedTriggerMessage, "ExtendedTriggerMessage"},
    {CallAction::FirmwareStatusNotification, "FirmwareStatusNotification"},
    {CallAction::GetCompositeSchedule, "GetCompositeSchedule"},
    {CallAction::GetConfiguration, "GetConfiguration"},
    {CallAction::GetDiagnostics, "GetDiagnostics"},
    {CallAction::GetLocalListVersion, "GetLocalListVersion"},
    {CallAction::Heartbeat, "Heartbeat"},
    {CallAction::InstallCertificate, "InstallCertificate"},
    {CallAction::MeterValues, "MeterValues"},
    {CallAction::RemoteStartTransaction, "RemoteStartTransaction"},
    {CallAction::RemoteStopTransaction, "RemoteStopTransaction"},
    {CallAction::ReserveNow, "ReserveNow"},
    {CallAction::Reset, "Reset"},
    {CallAction::SendLocalList, "SendLocalList"},
    {CallAction::SetChargingProfile, "SetChargingProfile"},
    {CallAction::SignCertificate, "SignCertificate"},
    {CallAction::StartTransaction, "StartTransaction"},
    {CallAction::StatusNotification, "StatusNotification"},
    {CallAction::StopTransaction, "StopTransaction"},
    {CallAction::TriggerMessage, "TriggerMessage"},
    {CallAction::UnlockConnector, "UnlockConnector"},
    {CallAction::UpdateFirmware, "UpdateFirmware"},
    {CallAction::GetLog, "GetLog"},
    {CallAction::SecurityEventNotification, "SecurityEventNotification"},
    {CallAction::LogStatusNotification, "LogStatusNotification"},
};
// Guards the row count only. An enum value added without a row still compiles, and
// CallActionToString then returns "" for it.
static_assert(sizeof(kActions) / sizeof(kActions[0]) == 35, "35 OCPP 1.6 actions");

// The accessors return references, so the empty value has to outlive the call. A function-local
// static does, and its first construction is thread-safe by the language rules.
const QString& emptyText()
{
    static const QString text;
    return text;
}

const QJsonObject& emptyObject()
{
    static const QJsonObject object;
    return object;
}

// The result is always false, so that a check can report and leave in one return statement. Either
// pointer may be null and is then skipped.
bool fail(ErrorCode code, const QString& text, ErrorCode* errorCode, QString* errorText)
{
    if (errorCode)
        *errorCode = code;
    if (errorText)
        *errorText = text;
    return false;
}

// A whole number within int32 as itself, anything else -1.
int wholeInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    // The range test has to precede the cast, because converting a double that does not fit an int
    // is undefined. 2.0 passes and gives 2, 2.5 fails the trunc comparison, and 4294967298 (2^32 +
    // 2) gives -1 and is not taken for a 2.
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(number);
}

const QString kInvalidArray = QStringLiteral("Invalid JSON array. Expected OCPP-datagram to be a valid JSON array.");
const QString kPayloadNotObject = QStringLiteral("Payload is not a valid JSON object");

} // namespace

// These texts go out on the wire, so their spelling must stay as it is. Values that match no case,
// such as 13 or -1, leave the switch and get the text at the end.
const char* ErrorCodeToString(ErrorCode code)
{
    switch (code) {
    case ErrorCode::None: return "";
    case ErrorCode::FormationViolation: return "FormationViolation";
    case ErrorCode::GenericError: return "GenericError";
    case ErrorCode::InternalError: return "InternalError";
    case ErrorCode::MessageTypeNotSupported: return "MessageTypeNotSupported";
    case ErrorCode::NotImplemented: return "NotImplemented";
    case ErrorCode::NotSupported: return "NotSupported";
    case ErrorCode::OccurenceConstraintViolation: return "OccurenceConstraintViolation";
    case ErrorCode::PropertyConstraintViolation: return "PropertyConstraintViolation";
    case ErrorCode::ProtocolError: return "ProtocolError";
    case ErrorCode::RpcFrameworkError: return "RpcFrameworkError";
    case ErrorCode::SecurityError: return "SecurityError";
    case ErrorCode::TypeConstraintViolation: return "TypeConstraintViolation";
    }
    return "<UnknownErrorCode>";
}

// The result points to a string literal: it stays valid for the whole run and is not to be freed.
const char* CallActionToString(CallAction action)
{
    for (const ActionName& entry : kActions) {
        if (entry.action == action)
            return entry.name;
    }
    return "";
}

// Nothing is trimmed before the comparison, so " Reset" gives Unknown although Deserialize accepts
// it as an action.
CallAction CallActionFromString(const QString& text)
{
    for (const ActionName& entry : kActions) {
        if (text == QLatin1String(entry.name))
            return entry.action;
    }
    return CallAction::Unknown;
}

const QString& COcppDatagram::GetAction() const
{
    return messageType == MessageType::Call ? action : emptyText();
}

// Only this accessor hides the details of a CALLERROR; the payload member still holds them.
const QJsonObject& COcppDatagram::GetPayload() const
{
    return messageType == MessageType::CallError ? emptyObject() : payload;
}

// Compares the raw members, including those the message type does not use. Two CALLERRORs with
// different details are therefore unequal, although GetPayload returns the same empty object for
// both.
bool COcppDatagram::operator==(const COcppDatagram& other) const
{
    return messageId == other.messageId && messageType == other.messageType && payload == other.payload
        && action == other.action && errorCode == other.errorCode && errorDescription == other.errorDescription;
}

bool COcppDatagram::Deserialize(const QByteArray& message, ErrorCode* errorCode, QString* errorText)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(message, &parseError);
    // A JSON object such as {"a":1} parses without error and is refused by the isArray half.
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return fail(ErrorCode::GenericError, kInvalidArray, errorCode, errorText);
    const QJsonArray array = document.array();
    const int count = array.size();
    // Three elements make the shortest frame, a CALLRESULT. The CALL and CALLERROR cases raise the
    // minimum to 4 and 5; surplus elements are ignored for each type.
    if (count < 3)
        return fail(ErrorCode::GenericError,
                    QStringLiteral("Incomplete CALLERROR message. Expected at least 3 array elements, but %1 received")
                        .arg(count),
                    errorCode, errorText);

    const int type = wholeInt(array.at(0));
    // wholeInt gives -1 for anything but a whole int32, so "2" and 2.5 are both reported as type
    // -1, while 5 is reported as 5. The cast below relies on this range.
    if (type < 2 || type > 4)
        return fail(ErrorCode::GenericError, QStringLiteral("Invalid message type %1").arg(type), errorCode, errorText);
    messageType = static_cast<MessageType>(type);

    // Without the clear, a reused datagram could pass the check below with the id of its former
    // message. A numeric id such as 17 leaves the text empty and fails there.
    messageId.clear();
    if (array.at(1).isString())
        messageId = array.at(1).toString();
    // Trimming serves the test only. The id keeps its blanks, because an answer has to repeat it
    // exactly.
    if (messageId.trimmed().isEmpty())
        return fail(ErrorCode::GenericError, QStringLiteral("Empty messag id"), errorCode, errorText);

    switch (messageType) {
    case MessageType::CallResult:
        if (!array.at(2).isObject())
            return fail(ErrorCode::FormationViolation, kPayloadNotObject, errorCode, errorText);
        payload = array.at(2).toObject();
        return true;
    case MessageType::Call: {
        if (count < 4)
            return fail(ErrorCode::GenericError,
                        QStringLiteral("Incomplete CALLERROR message. Expected 4 array elements, but %1 received")
                            .arg(count),
                        errorCode, errorText);
        const QJsonValue name = array.at(2);
        const QJsonValue body = array.at(3);
        if (name.isString() && body.isObject()) {
            action = name.toString();
            payload = body.toObject();
            // Action and payload are already stored at this point, so they stay set when a blank
            // action fails.
            if (action.trimmed().isEmpty())
                return fail(ErrorCode::NotImplemented, QStringLiteral("Empty action field"), errorCode, errorText);
            return true;
        }
        // When both elements are wrong the payload decides: [2,"a",7,{}] ends in GenericError,
        // [2,"a",7,"x"] in FormationViolation.
        if (body.isObject())
            return fail(ErrorCode::GenericError, QStringLiteral("Invalid format of the action field. Must be a string."),
                        errorCode, errorText);
        return fail(ErrorCode::FormationViolation, kPayloadNotObject, errorCode, errorText);
    }
    case MessageType::CallError: {
        if (count < 5)
            return fail(ErrorCode::GenericError,
                        QStringLiteral("Incomplete CALLERROR message. Expected 5 array elements, but %1 received")
                            .arg(count),
                        errorCode, errorText);
        // The code has to be a string but is not compared with the known names, so "NoSuchCode"
        // reads. The description may be empty; details of null are refused.
        if (!array.at(2).isString() || !array.at(3).isString() || !array.at(4).isObject())
            return fail(ErrorCode::GenericError, kInvalidArray, errorCode, errorText);
        // The parameter errorCode hides the member of the same name, hence the explicit this.
        this->errorCode = array.at(2).toString();
        errorDescription = array.at(3).toString();
        payload = array.at(4).toObject();
        if (this->errorCode.trimmed().isEmpty())
            return fail(ErrorCode::GenericError, QStringLiteral("Empty errorCode. The error code is a required field."),
                        errorCode, errorText);
        return true;
    }
    }
    return true;
}

// QJsonObject keeps its keys sorted, so they are written in that order and not in the order they
// were received.
void COcppDatagram::Serialize(QByteArray& out) const
{
    Serialize(QJsonDocument(payload).toJson(QJsonDocument::Compact), out);
}

// payloadText is inserted unchecked and must be one complete JSON value, or the frame is not valid
// JSON.
void COcppDatagram::Serialize(const QByteArray& payloadText, QByteArray& out) const
{
    // The head is written by the library (it escapes the texts), the payload joined to it:
    // copying the payload into an array and writing it again cost as much as the first time.
    QJsonArray head{static_cast<int>(messageType), messageId};
    if (messageType == MessageType::Call) {
        head.append(action);
    } else if (messageType == MessageType::CallError) {
        head.append(errorCode);
        head.append(errorDescription);
    }
    out = QJsonDocument(head).toJson(QJsonDocument::Compact);
    // The closing bracket gives way to the payload: [2,"a1","Reset"] becomes [2,"a1","Reset" and
    // then [2,"a1","Reset",{"type":"Hard"}]. The 2 in the reserve covers the comma and the new
    // bracket.
    out.chop(1);
    out.reserve(out.size() + payloadText.size() + 2);
    out += ',';
    out += payloadText;
    out += ']';
}

} // namespace ocpp16
