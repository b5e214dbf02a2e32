/*
 * Declares one record per message received from the CSMS, each with a static Deserialize that
 * takes the payload object and fills a record owned by the caller. Fields start out unset (-1, an
 * unset OptionalInt, an invalid DateTime), so a handler can tell an optional value that was left
 * out from one sent as 0. Nested data such as charging profiles, authorization entries and tag
 * information uses the shared records of the type namespace, which have bool readers of their own.
 * Check the returned code before using the fields.
 */
#pragma once
// The records of what the CSMS sends: its requests, and its confirmations of the station's
// requests. Each reader takes the payload and answers 0 when it was read whole, 7 when a
// required key is missing (a null counts as present) and 12 for any value that breaks its rule.

#include "config/ConfigurationTypes.h"
#include "messages/Payloads.h"

#include <QUrl>

namespace ocpp {

using ErrorCode = ocpp::ErrorCode;

struct Reset_Req
{
    int type = -1;
    static ErrorCode Deserialize(const QJsonObject& payload, Reset_Req& target);
};

struct GetConfiguration_Req
{
    // No key list and an empty key list look the same here, since a QStringList has no separate
    // unset state.
    QStringList key;
    static ErrorCode Deserialize(const QJsonObject& payload, GetConfiguration_Req& target);
};

struct GetDiagnostics_Req
{
    QUrl location;
    type::OptionalInt retries;
    type::OptionalInt retryInterval;
    type::DateTime startTime = type::DateTime::Invalid();
    type::DateTime stopTime = type::DateTime::Invalid();
    static ErrorCode Deserialize(const QJsonObject& payload, GetDiagnostics_Req& target);
};

// Separate from the TriggerMessage_Req in type::vxbiso15118ext, which has no connector and reads
// its message from a different table.
struct TriggerMessage_Req
{
    int requestedMessage = -1;
    type::OptionalInt connectorId;
    static ErrorCode Deserialize(const QJsonObject& payload, TriggerMessage_Req& target);
};

struct ChangeAvailability_Req
{
    type::OptionalInt connectorId;
    // An index, with -1 for not read, so test it against a specific value: -1 counts as true in a
    // condition.
    int type = -1;
    static ErrorCode Deserialize(const QJsonObject& payload, ChangeAvailability_Req& target);
};

struct SendLocalList_Req
{
    type::OptionalInt listVersion;
    // Entries may lack idTagInfo. In a differential update such an entry asks for the tag to be
    // removed, so handlers must not treat it as broken.
    QList<type::AuthorizationData> localAuthorizationList;
    int updateType = -1;
    static ErrorCode Deserialize(const QJsonObject& payload, SendLocalList_Req& target);
};

struct CancelReservation_Req
{
    type::OptionalInt reservationId;
    static ErrorCode Deserialize(const QJsonObject& payload, CancelReservation_Req& target);
};

// Each field is a filter with its own unset state. That matters for stackLevel and connectorId,
// where 0 is a real value to match and not the same as no filter.
struct ClearChargingProfile_Req
{
    type::OptionalInt id;
    type::OptionalInt connectorId;
    int chargingProfilePurpose = -1;
    type::OptionalInt stackLevel;
    static ErrorCode Deserialize(const QJsonObject& payload, ClearChargingProfile_Req& target);
};

struct GetCompositeSchedule_Req
{
    type::OptionalInt connectorId;
    type::OptionalInt duration;
    int chargingRateUnit = -1;
    static ErrorCode Deserialize(const QJsonObject& payload, GetCompositeSchedule_Req& target);
};

struct RemoteStopTransaction_Req
{
    type::OptionalInt transactionId;
    static ErrorCode Deserialize(const QJsonObject& payload, RemoteStopTransaction_Req& target);
};

struct ReserveNow_Req
{
    type::OptionalInt connectorId;
    type::DateTime expiryDate = type::DateTime::Invalid();
    QString idTag;
    QString parentIdTag;
    type::OptionalInt reservationId;
    static ErrorCode Deserialize(const QJsonObject& payload, ReserveNow_Req& target);
};

struct SetChargingProfile_Req
{
    type::OptionalInt connectorId;
    // A single profile despite the plural name, which follows the key used by the protocol.
    type::ChargingProfile csChargingProfiles;
    static ErrorCode Deserialize(const QJsonObject& payload, SetChargingProfile_Req& target);
};

struct UnlockConnector_Req
{
    type::OptionalInt connectorId;
    static ErrorCode Deserialize(const QJsonObject& payload, UnlockConnector_Req& target);
};

struct UpdateFirmware_Req
{
    // Parsed into a QUrl, while the remoteLocation of LogParameters stays plain text.
    QUrl location;
    type::OptionalInt retries;
    type::DateTime retrieveDate = type::DateTime::Invalid();
    type::OptionalInt retryInterval;
    static ErrorCode Deserialize(const QJsonObject& payload, UpdateFirmware_Req& target);
};

struct ExtendedTriggerMessage_Req
{
    int requestedMessage = -1;
    type::OptionalInt connectorId;
    static ErrorCode Deserialize(const QJsonObject& payload, ExtendedTriggerMessage_Req& target);
};

struct CertificateSigned_Req
{
    QString certificateChain;
    static ErrorCode Deserialize(const QJsonObject& payload, CertificateSigned_Req& target);
};

// The type namespace has two more structs of this name, for the certificate extensions. Their
// certificateType indexes come from their own tables, so do not carry an index from one struct to
// another.
struct InstallCertificate_Req
{
    int certificateType = -1;
    QString certificate;
    static ErrorCode Deserialize(const QJsonObject& payload, InstallCertificate_Req& target);
};

namespace type {
struct LogParameters
{
    QString remoteLocation;
    DateTime latestTimestamp = DateTime::Invalid();
    DateTime oldestTimestamp = DateTime::Invalid();
    // Answers only true or false because it is nested; the reader of GetLog_Req has to turn a
    // false into an ErrorCode.
    static bool Deserialize(const QJsonValue& value, LogParameters& target);
};
} // namespace type

struct GetLog_Req
{
    type::LogParameters log;
    int logType = -1;
    type::OptionalInt requestId;
    type::OptionalInt retries;
    type::OptionalInt retryInterval;
    static ErrorCode Deserialize(const QJsonObject& payload, GetLog_Req& target);
};

// Confirmations of the station's requests.

struct Authorize_Conf
{
    // IdTagInfo::Deserialize requires a known status, while expiry date and parent tag may stay
    // unset.
    type::IdTagInfo idTagInfo;
    static ErrorCode Deserialize(const QJsonObject& payload, Authorize_Conf& target);
};

struct BootNotification_Conf
{
    type::DateTime currentTime = type::DateTime::Invalid();
    type::OptionalInt interval;
    // Accepted is 0, so compare explicitly; the unset value -1 would pass a plain truth test.
    int status = -1; // 0 Accepted, 1 Pending, 2 Rejected
    static ErrorCode Deserialize(const QJsonObject& payload, BootNotification_Conf& target);
};

struct Heartbeat_Conf
{
    type::DateTime currentTime = type::DateTime::Invalid();
    static ErrorCode Deserialize(const QJsonObject& payload, Heartbeat_Conf& target);
};

struct StartTransaction_Conf
{
    type::IdTagInfo idTagInfo;
    // Unset is distinct from 0, so a transaction numbered 0 can be represented.
    type::OptionalInt transactionId;
    static ErrorCode Deserialize(const QJsonObject& payload, StartTransaction_Conf& target);
};

struct StopTransaction_Conf
{
    type::IdTagInfo idTagInfo; // status -1 when not given
    static ErrorCode Deserialize(const QJsonObject& payload, StopTransaction_Conf& target);
};

struct SignCertificate_Conf
{
    int status = -1;
    static ErrorCode Deserialize(const QJsonObject& payload, SignCertificate_Conf& target);
};

struct InstallCertificate_Conf
{
    int status = -1;
    static ErrorCode Deserialize(const QJsonObject& payload, InstallCertificate_Conf& target);
};

} // namespace ocpp
