/*
 * Declares plain records and free functions that produce JSON payloads, with no state beyond the
 * records' own fields. A caller fills the fields and calls toJson; the records that can also
 * arrive from the other side have a static Deserialize as well. Unset values are part of the data:
 * an enum index of -1, an OptionalInt not set or an invalid DateTime stands for a value that was
 * not given.
 */
#pragma once
// The payloads of the requests the station sends and of its answers to CSMS calls; each
// writer is in payloads/<Message>.cpp.

#include "messages/Types.h"

namespace ocpp {

struct Authorize_Req
{
    QString idTag;
    int idTokenType = -1; // written when set: how the station obtained the idTag
    QJsonObject toJson() const;
};

struct BootNotification_Req
{
    QString chargeBoxSerialNumber;
    QString chargePointModel;
    QString chargePointSerialNumber;
    QString chargePointVendor;
    QString firmwareVersion;
    QString iccid;
    QString imsi;
    QString meterSerialNumber;
    QString meterType;
    QString availableWifiNetworks; // the station's own field
    QJsonObject toJson() const;
};

// Can travel in either direction, so it has both a writer and a reader.
struct DataTransfer_Req
{
    QString vendorId;
    QString messageId;
    QString data;
    QJsonObject toJson() const;
    static ErrorCode Deserialize(const QJsonObject& payload, DataTransfer_Req& target);
};

struct MeterValues_Req
{
    type::OptionalInt connectorId;
    type::OptionalInt transactionId;
    QList<type::MeterValue> meterValue;
    QJsonObject toJson() const;
};

// OptionalInt keeps a meterStart or connectorId of 0, which are real values, apart from one that
// was never filled in.
struct StartTransaction_Req
{
    type::OptionalInt connectorId;
    QString idTag;
    int idTokenType = -1;
    type::OptionalInt meterStart;
    type::OptionalInt reservationId;
    // Starts invalid instead of at some real moment, so a forgotten timestamp can be detected with
    // isValid().
    type::DateTime timestamp = type::DateTime::Invalid();
    QJsonObject toJson() const;
};

struct StopTransaction_Req
{
    QString idTag;
    int idTokenType = -1;
    type::OptionalInt meterStop;
    type::DateTime timestamp = type::DateTime::Invalid();
    type::OptionalInt transactionId;
    int reason = -1;
    QList<type::MeterValue> transactionData;
    QJsonObject toJson() const;
};

struct StatusNotification_Req
{
    type::OptionalInt connectorId;
    int errorCode = -1;
    QString info;
    int status = -1;
    type::DateTime timestamp = type::DateTime::Invalid();
    QString vendorId;
    QString vendorErrorCode;
    QJsonObject toJson() const;
};

struct SecurityEventNotification_Req
{
    type::DateTime timestamp = type::DateTime::Invalid();
    // This member does not hide the namespace of the same name: lookup before :: considers only
    // namespaces, types and templates.
    QString type;
    QString techInfo;
    QJsonObject toJson() const;
};

struct LogStatusNotification_Req
{
    int status = -1;
    type::OptionalInt requestId;
    QJsonObject toJson() const;
};

// The caller passes a bare index without its table, unlike StatusPayload, so it must come from the
// table belonging to that message.
QJsonObject DiagnosticsStatusNotificationPayload(int status);
QJsonObject FirmwareStatusNotificationPayload(int status);
QJsonObject SignCertificatePayload(const QString& csr);

struct RemoteStartTransaction_Req
{
    type::OptionalInt connectorId;
    QString idTag;
    // Held by value, so there is no null to mark an absent profile; its own fields have to show
    // whether one was given.
    type::ChargingProfile chargingProfile;
    // The profile only when it is complete enough to be one.
    QJsonObject toJson() const;
    static ErrorCode Deserialize(const QJsonObject& payload, RemoteStartTransaction_Req& target);
};

struct DataTransfer_Conf
{
    int status = -1;
    QString data;
    QJsonObject toJson() const;
    static ErrorCode Deserialize(const QJsonObject& payload, DataTransfer_Conf& target);
};

struct GetCompositeSchedule_Conf
{
    int status = -1;
    type::OptionalInt connectorId;
    type::DateTime scheduleStart = type::DateTime::Invalid();
    type::ChargingSchedule chargingSchedule;
    QJsonObject toJson() const;
};

struct GetLog_Conf
{
    int status = -1;
    QString filename;
    QJsonObject toJson() const;
};

// {"status": text} of the status answers; an index outside the table writes "".
QJsonObject StatusPayload(type::Enum table, int status);
QJsonObject GetDiagnosticsPayload(const QString& fileName);
QJsonObject GetLocalListVersionPayload(const type::OptionalInt& listVersion);

} // namespace ocpp
