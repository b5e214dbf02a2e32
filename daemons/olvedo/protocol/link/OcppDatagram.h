#pragma once
// One OCPP 1.6 OCPP-J message (CALL, CALLRESULT or CALLERROR) with the checks of its framing,
// and the names the protocol layer shares: error code texts and the 35 actions.

#include "sendal/OcppDatagram.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace ocpp16 {

using ocpp::ErrorCode;
using ocpp::ErrorCodeFromString;
using ocpp::MessageType;

// The text a CALLERROR carries: the OCPP 1.6 spellings, "" for None, "<UnknownErrorCode>" else.
const char* ErrorCodeToString(ErrorCode code);

enum class CallAction : int {
    Unknown = 0,
    Authorize = 1,
    BootNotification = 2,
    CancelReservation = 3,
    ChangeAvailability = 4,
    ChangeConfiguration = 5,
    CertificateSigned = 6,
    ClearCache = 7,
    ClearChargingProfile = 8,
    DataTransfer = 9,
    DiagnosticsStatusNotification = 10,
    ExtendedTriggerMessage = 11,
    FirmwareStatusNotification = 12,
    GetCompositeSchedule = 13,
    GetConfiguration = 14,
    GetDiagnostics = 15,
    GetLocalListVersion = 16,
    Heartbeat = 17,
    InstallCertificate = 18,
    MeterValues = 19,
    RemoteStartTransaction = 20,
    RemoteStopTransaction = 21,
    ReserveNow = 22,
    Reset = 23,
    SendLocalList = 24,
    SetChargingProfile = 25,
    SignCertificate = 26,
    StartTransaction = 27,
    StatusNotification = 28,
    StopTransaction = 29,
    TriggerMessage = 30,
    UnlockConnector = 31,
    UpdateFirmware = 32,
    GetLog = 33,
    SecurityEventNotification = 34,
    LogStatusNotification = 35,
};

// The action name; "" for Unknown and values beyond the table.
const char* CallActionToString(CallAction action);
// Exact, case-sensitive; Unknown when no name equals the text.
CallAction CallActionFromString(const QString& text);

class COcppDatagram
{
public:
    COcppDatagram() = default;

    // Reads one received text. On false the code and text (each when asked for) name the
    // first failed check; members read before it keep their values. Logs nothing.
    bool Deserialize(const QByteArray& message, ErrorCode* errorCode, QString* errorText);
    // The datagram as a compact JSON array.
    void Serialize(QByteArray& out) const;
    // The same with the payload already written compactly, so that a caller that logs the
    // payload writes it once.
    void Serialize(const QByteArray& payloadText, QByteArray& out) const;

    MessageType GetMessageType() const { return messageType; }
    // The action of a CALL; a shared empty text for the other types.
    const QString& GetAction() const;
    // The payload of a CALL or CALLRESULT; a shared empty object for a CALLERROR.
    const QJsonObject& GetPayload() const;

    bool operator==(const COcppDatagram& other) const;

    QString messageId;
    MessageType messageType = MessageType::Call;
    QJsonObject payload;
    QString action;
    QString errorCode;
    QString errorDescription;
};

} // namespace ocpp16

Q_DECLARE_METATYPE(ocpp16::COcppDatagram)
Q_DECLARE_METATYPE(ocpp16::CallAction)
