// Readers of the CSMS's requests.
#include "messages/Received.h"
#include "messages/readers/PayloadReader.h"

#include <QJsonArray>
#include <QtDebug>

namespace ocpp {

using type::Enum;
using type::PayloadReader;

ErrorCode Reset_Req::Deserialize(const QJsonObject& payload, Reset_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"type"}))
        return type::kMissingKey;
    return r.enumeration("type", Enum::ResetType, target.type).result();
}

ErrorCode GetConfiguration_Req::Deserialize(const QJsonObject& payload, GetConfiguration_Req& target)
{
    PayloadReader r(payload);
    return r
        .step("key", false,
              [&](const QJsonValue& value) {
                  if (!value.isArray())
                      return false;
                  QStringList keys;
                  for (const QJsonValue& key : value.toArray()) {
                      if (!key.isString())
                          return false;
                      keys << key.toString();
                  }
                  target.key = keys;
                  return true;
              })
        .result();
}

ErrorCode GetDiagnostics_Req::Deserialize(const QJsonObject& payload, GetDiagnostics_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"location"}))
        return type::kMissingKey;
    return r.url("location", target.location)
        .integer("retries", target.retries, false)
        .integer("retryInterval", target.retryInterval, false)
        .dateTime("startTime", target.startTime, false)
        .dateTime("stopTime", target.stopTime, false)
        .result();
}

ErrorCode TriggerMessage_Req::Deserialize(const QJsonObject& payload, TriggerMessage_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"requestedMessage"}))
        return type::kMissingKey;
    return r.enumeration("requestedMessage", Enum::TriggerMessageRequested, target.requestedMessage)
        .integer("connectorId", target.connectorId, false)
        .result();
}

ErrorCode ChangeAvailability_Req::Deserialize(const QJsonObject& payload, ChangeAvailability_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"connectorId", "type"}))
        return type::kMissingKey;
    return r.integer("connectorId", target.connectorId).enumeration("type", Enum::AvailabilityType, target.type).result();
}

ErrorCode ChangeConfiguration_Req::Deserialize(const QJsonObject& payload, ChangeConfiguration_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"key", "value"}))
        return type::kMissingKey;
    return r.text("key", target.key).text("value", target.value).result();
}

ErrorCode SendLocalList_Req::Deserialize(const QJsonObject& payload, SendLocalList_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"listVersion", "updateType"}))
        return type::kMissingKey;
    return r.integer("listVersion", target.listVersion)
        .enumeration("updateType", Enum::UpdateType, target.updateType)
        .step("localAuthorizationList", false,
              [&](const QJsonValue& value) {
                  if (!value.isArray())
                      return false;
                  // Taken whole or not at all.
                  QList<type::AuthorizationData> list;
                  for (const QJsonValue& element : value.toArray()) {
                      type::AuthorizationData entry;
                      if (!type::AuthorizationData::Deserialize(element, entry))
                          return false;
                      list << entry;
                  }
                  target.localAuthorizationList = list;
                  return true;
              })
        .result();
}

ErrorCode CancelReservation_Req::Deserialize(const QJsonObject& payload, CancelReservation_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"reservationId"}))
        return type::kMissingKey;
    return r.integer("reservationId", target.reservationId).result();
}

ErrorCode ClearChargingProfile_Req::Deserialize(const QJsonObject& payload, ClearChargingProfile_Req& target)
{
    PayloadReader r(payload);
    return r.integer("id", target.id, false)
        .integer("connectorId", target.connectorId, false)
        .enumeration("chargingProfilePurpose", Enum::ChargingProfilePurpose, target.chargingProfilePurpose, false)
        .integer("stackLevel", target.stackLevel, false)
        .result();
}

ErrorCode GetCompositeSchedule_Req::Deserialize(const QJsonObject& payload, GetCompositeSchedule_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"connectorId", "duration"}))
        return type::kMissingKey;
    return r.integer("connectorId", target.connectorId)
        .integer("duration", target.duration)
        .enumeration("chargingRateUnit", Enum::ChargingRateUnit, target.chargingRateUnit, false)
        .result();
}

ErrorCode RemoteStartTransaction_Req::Deserialize(const QJsonObject& payload, RemoteStartTransaction_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"idTag"}))
        return type::kMissingKey;
    return r.text("idTag", target.idTag)
        .step("chargingProfile", false,
              [&](const QJsonValue& value) { return type::ChargingProfile::Deserialize(value, target.chargingProfile); })
        .integer("connectorId", target.connectorId, false)
        .result();
}

ErrorCode RemoteStopTransaction_Req::Deserialize(const QJsonObject& payload, RemoteStopTransaction_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"transactionId"}))
        return type::kMissingKey;
    return r.integer("transactionId", target.transactionId).result();
}

ErrorCode ReserveNow_Req::Deserialize(const QJsonObject& payload, ReserveNow_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"connectorId", "expiryDate", "idTag", "reservationId"}))
        return type::kMissingKey;
    return r.integer("connectorId", target.connectorId)
        .dateTime("expiryDate", target.expiryDate)
        .text("idTag", target.idTag)
        .integer("reservationId", target.reservationId)
        .text("parentIdTag", target.parentIdTag, false)
        .result();
}

ErrorCode SetChargingProfile_Req::Deserialize(const QJsonObject& payload, SetChargingProfile_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"connectorId", "csChargingProfiles"}))
        return type::kMissingKey;
    return r.integer("connectorId", target.connectorId)
        .step("csChargingProfiles", true,
              [&](const QJsonValue& value) { return type::ChargingProfile::Deserialize(value, target.csChargingProfiles); })
        .result();
}

ErrorCode UnlockConnector_Req::Deserialize(const QJsonObject& payload, UnlockConnector_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"connectorId"}))
        return type::kMissingKey;
    return r
        .step("connectorId", true,
              [&](const QJsonValue& value) {
                  type::OptionalInt id;
                  if (!type::readInteger(value, id) || id.value <= 0)
                      return false;
                  target.connectorId = id;
                  return true;
              })
        .result();
}

ErrorCode UpdateFirmware_Req::Deserialize(const QJsonObject& payload, UpdateFirmware_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"location", "retrieveDate"}))
        return type::kMissingKey;
    return r.url("location", target.location)
        .dateTime("retrieveDate", target.retrieveDate)
        .integer("retries", target.retries, false)
        .integer("retryInterval", target.retryInterval, false)
        .result();
}

ErrorCode DataTransfer_Req::Deserialize(const QJsonObject& payload, DataTransfer_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"vendorId"}))
        return type::kMissingKey;
    return r.text("vendorId", target.vendorId).text("messageId", target.messageId, false).text("data", target.data, false).result();
}

ErrorCode ExtendedTriggerMessage_Req::Deserialize(const QJsonObject& payload, ExtendedTriggerMessage_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"requestedMessage"}))
        return type::kMissingKey;
    return r.enumeration("requestedMessage", Enum::ExtendedTriggerRequested, target.requestedMessage)
        .integer("connectorId", target.connectorId, false)
        .result();
}

ErrorCode CertificateSigned_Req::Deserialize(const QJsonObject& payload, CertificateSigned_Req& target)
{
    // An empty payload is an empty chain; any other payload needs the chain as a text.
    if (payload.isEmpty())
        return ErrorCode::None;
    PayloadReader r(payload);
    return r.text("certificateChain", target.certificateChain).result();
}

ErrorCode InstallCertificate_Req::Deserialize(const QJsonObject& payload, InstallCertificate_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"certificate", "certificateType"}))
        return type::kMissingKey;
    const char* signature = "ocpp::ErrorCode ocpp::InstallCertificate_Req::Deserialize(const QJsonObject&)";
    qInfo().noquote() << signature << r.value("certificate").toString();
    qInfo().noquote() << signature << r.value("certificateType").toString();
    return r.text("certificate", target.certificate)
        .enumeration("certificateType", Enum::InstallCertificateUse, target.certificateType)
        .result();
}

bool type::LogParameters::Deserialize(const QJsonValue& value, LogParameters& target)
{
    const QJsonObject object = value.toObject();
    PayloadReader r(object);
    return value.isObject() && r.has({"remoteLocation"})
        && r.text("remoteLocation", target.remoteLocation)
                   .dateTime("latestTimestamp", target.latestTimestamp, false)
                   .dateTime("oldestTimestamp", target.oldestTimestamp, false)
                   .result()
               == ErrorCode::None;
}

ErrorCode GetLog_Req::Deserialize(const QJsonObject& payload, GetLog_Req& target)
{
    PayloadReader r(payload);
    if (!r.has({"requestId", "log", "logType"}))
        return type::kMissingKey;
    return r.integer("requestId", target.requestId)
        .step("log", true, [&](const QJsonValue& value) { return type::LogParameters::Deserialize(value, target.log); })
        .enumeration("logType", Enum::LogType, target.logType)
        .integer("retries", target.retries, false)
        .integer("retryInterval", target.retryInterval, false)
        .result();
}

} // namespace ocpp
