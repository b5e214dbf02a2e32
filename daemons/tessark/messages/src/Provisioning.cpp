/*
 * Turns the messages about booting, status, reset, availability, network profiles, triggers,
 * unlocking and data transfer into nlohmann::json and back. Larger messages are put together from
 * smaller records, as a network profile takes in its apn and vpn parts, and the library finds the
 * pair for a nested struct through that struct's namespace. Readers fill the given struct in place
 * and undo nothing, so after an exception it holds a mix of new and old members. Plain status
 * responses get their pair from a macro.
 */
#include "messages/Provisioning.h"

#include "Codec.h"

namespace ocpp2 {

using nlohmann::json;
using namespace codec;

namespace type {

void to_json(json& j, const Modem& value)
{
    // Both members are optional, so this line decides what an empty modem looks like. A json value
    // starts out as null and would stay null with nothing written; with the assignment the result
    // is an empty object.
    j = json::object();
    writeOptional(j, "iccid", value.iccid);
    writeOptional(j, "imsi", value.imsi);
}

// Neither key is required, and an absent one leaves its member as it was. Reading two modems into
// the same struct would let the iccid of the first show up in the second.
void from_json(const json& j, Modem& value)
{
    readOptionalKeep(j, "iccid", value.iccid);
    readOptionalKeep(j, "imsi", value.imsi);
}

void to_json(json& j, const ChargingStation& value)
{
    j = json::object();
    writeRequired(j, "model", value.model);
    writeRequired(j, "vendorName", value.vendorName);
    writeOptional(j, "firmwareVersion", value.firmwareVersion);
    writeOptional(j, "modem", value.modem);
    writeOptional(j, "serialNumber", value.serialNumber);
}

// Only model and vendorName have to be there. A fault inside modem still fails the whole station,
// but by then the required members and firmwareVersion have been read.
void from_json(const json& j, ChargingStation& value)
{
    readRequired(j, "model", value.model);
    readRequired(j, "vendorName", value.vendorName);
    readOptional(j, "firmwareVersion", value.firmwareVersion);
    readOptional(j, "modem", value.modem);
    readOptional(j, "serialNumber", value.serialNumber);
}

void to_json(json& j, const APN& value)
{
    j = json::object();
    writeRequired(j, "apn", value.apn);
    writeRequired(j, "apnAuthentication", value.apnAuthentication);
    writeOptional(j, "apnPassword", value.apnPassword);
    writeOptional(j, "apnUserName", value.apnUserName);
    writeOptional(j, "preferredNetwork", value.preferredNetwork);
    writeOptional(j, "simPin", value.simPin);
    writeOptional(j, "useOnlyPreferredNetwork", value.useOnlyPreferredNetwork);
}

// apn and apnAuthentication are required; user name, password and PIN are not, and nothing here
// checks that they fit the chosen apnAuthentication.
void from_json(const json& j, APN& value)
{
    readRequired(j, "apn", value.apn);
    readRequired(j, "apnAuthentication", value.apnAuthentication);
    readOptional(j, "apnPassword", value.apnPassword);
    readOptional(j, "apnUserName", value.apnUserName);
    // The one key of this record whose absence leaves the member untouched, so the old network
    // survives when an APN struct is used again.
    readOptionalKeep(j, "preferredNetwork", value.preferredNetwork);
    readOptional(j, "simPin", value.simPin);
    readOptional(j, "useOnlyPreferredNetwork", value.useOnlyPreferredNetwork);
}

void to_json(json& j, const VPN& value)
{
    j = json::object();
    writeRequired(j, "key", value.key);
    writeRequired(j, "password", value.password);
    writeRequired(j, "server", value.server);
    writeRequired(j, "type", value.type);
    writeRequired(j, "user", value.user);
    writeOptional(j, "group", value.group);
}

// All keys but group are required, so a vpn part that lacks its key or password makes the
// enclosing profile fail as well.
void from_json(const json& j, VPN& value)
{
    readRequired(j, "key", value.key);
    readRequired(j, "password", value.password);
    readRequired(j, "server", value.server);
    readRequired(j, "type", value.type);
    readRequired(j, "user", value.user);
    readOptional(j, "group", value.group);
}

// The keys come out sorted whatever the order of calls, so apn, written near the end, is the first
// key in the text.
void to_json(json& j, const NetworkConnectionProfile& value)
{
    j = json::object();
    writeRequired(j, "messageTimeout", value.messageTimeout);
    writeRequired(j, "ocppCsmsUrl", value.ocppCsmsUrl);
    writeRequired(j, "ocppInterface", value.ocppInterface);
    writeRequired(j, "ocppTransport", value.ocppTransport);
    writeRequired(j, "ocppVersion", value.ocppVersion);
    writeRequired(j, "securityProfile", value.securityProfile);
    writeOptional(j, "apn", value.apn);
    writeOptional(j, "vpn", value.vpn);
}

// apn and vpn are independent: a profile with both, one or neither is read, and neither is
// compared with ocppInterface. No range is checked for messageTimeout or securityProfile either,
// which leaves those checks to the code that takes up the profile.
void from_json(const json& j, NetworkConnectionProfile& value)
{
    readRequired(j, "messageTimeout", value.messageTimeout);
    readRequired(j, "ocppCsmsUrl", value.ocppCsmsUrl);
    readRequired(j, "ocppInterface", value.ocppInterface);
    readRequired(j, "ocppTransport", value.ocppTransport);
    readRequired(j, "ocppVersion", value.ocppVersion);
    readRequired(j, "securityProfile", value.securityProfile);
    readOptional(j, "apn", value.apn);
    readOptional(j, "vpn", value.vpn);
}

} // namespace type

namespace message {

void to_json(json& j, const BootNotificationRequest& value)
{
    j = json::object();
    writeRequired(j, "chargingStation", value.chargingStation);
    writeRequired(j, "reason", value.reason);
}

// reason is required beside the station record, and since chargingStation is read first, a missing
// model or vendorName comes up before a missing reason.
void from_json(const json& j, BootNotificationRequest& value)
{
    readRequired(j, "chargingStation", value.chargingStation);
    readRequired(j, "reason", value.reason);
}

// Written out instead of using the status macro, as currentTime and interval go along with the
// status.
void to_json(json& j, const BootNotificationResponse& value)
{
    j = json::object();
    writeRequired(j, "currentTime", value.currentTime);
    writeRequired(j, "interval", value.interval);
    writeRequired(j, "status", value.status);
    writeOptional(j, "statusInfo", value.statusInfo);
}

// currentTime and interval are required whatever the status says, so a response that turns the
// station down needs them too. The interval is not checked for zero or negative values here.
void from_json(const json& j, BootNotificationResponse& value)
{
    readRequired(j, "currentTime", value.currentTime);
    readRequired(j, "interval", value.interval);
    readRequired(j, "status", value.status);
    readOptional(j, "statusInfo", value.statusInfo);
}

void to_json(json& j, const HeartbeatResponse& value)
{
    j = json::object();
    writeRequired(j, "currentTime", value.currentTime);
}

void from_json(const json& j, HeartbeatResponse& value)
{
    readRequired(j, "currentTime", value.currentTime);
}

// The connector is named by evseId and connectorId together. Both are required, as is the
// timestamp, so a status without its time is not accepted.
void to_json(json& j, const StatusNotificationRequest& value)
{
    j = json::object();
    writeRequired(j, "connectorId", value.connectorId);
    writeRequired(j, "connectorStatus", value.connectorStatus);
    writeRequired(j, "evseId", value.evseId);
    writeRequired(j, "timestamp", value.timestamp);
}

void from_json(const json& j, StatusNotificationRequest& value)
{
    readRequired(j, "connectorId", value.connectorId);
    readRequired(j, "connectorStatus", value.connectorStatus);
    readRequired(j, "evseId", value.evseId);
    readRequired(j, "timestamp", value.timestamp);
}

void to_json(json& j, const ResetRequest& value)
{
    j = json::object();
    writeRequired(j, "type", value.type);
    writeOptional(j, "evseId", value.evseId);
}

// evseId is optional, so the handler has to tell a reset with an evseId from one without it before
// it acts.
void from_json(const json& j, ResetRequest& value)
{
    readRequired(j, "type", value.type);
    readOptional(j, "evseId", value.evseId);
}

// Stands for the to_json and from_json of this type. A response that needs a further key besides
// the common ones has to be written out, as BootNotificationResponse is.
OCPP2_STATUS_RESPONSE_CODEC(ResetResponse)

void to_json(json& j, const ChangeAvailabilityRequest& value)
{
    j = json::object();
    writeRequired(j, "operationalStatus", value.operationalStatus);
    writeOptional(j, "evse", value.evse);
}

// operationalStatus is required and evse is not; a request without evse names no narrower target,
// and the handler has to treat that case on its own.
void from_json(const json& j, ChangeAvailabilityRequest& value)
{
    readRequired(j, "operationalStatus", value.operationalStatus);
    readOptional(j, "evse", value.evse);
}

OCPP2_STATUS_RESPONSE_CODEC(ChangeAvailabilityResponse)

void to_json(json& j, const SetNetworkProfileRequest& value)
{
    j = json::object();
    writeRequired(j, "configurationSlot", value.configurationSlot);
    writeRequired(j, "connectionData", value.connectionData);
}

// connectionData brings in the whole profile, so a fault as deep as its vpn part fails this
// request. configurationSlot is read before it and is already set by then.
void from_json(const json& j, SetNetworkProfileRequest& value)
{
    readRequired(j, "configurationSlot", value.configurationSlot);
    readRequired(j, "connectionData", value.connectionData);
}

OCPP2_STATUS_RESPONSE_CODEC(SetNetworkProfileResponse)

void to_json(json& j, const TriggerMessageRequest& value)
{
    j = json::object();
    writeRequired(j, "requestedMessage", value.requestedMessage);
    writeOptional(j, "evse", value.evse);
}

// evse is optional for every requestedMessage. Whether a certain message needs one is not checked
// here.
void from_json(const json& j, TriggerMessageRequest& value)
{
    readRequired(j, "requestedMessage", value.requestedMessage);
    readOptional(j, "evse", value.evse);
}

OCPP2_STATUS_RESPONSE_CODEC(TriggerMessageResponse)

void to_json(json& j, const UnlockConnectorRequest& value)
{
    j = json::object();
    writeRequired(j, "connectorId", value.connectorId);
    writeRequired(j, "evseId", value.evseId);
}

// Both numbers are required, in contrast to ResetRequest, where evseId may be missing: an unlock
// always names one connector.
void from_json(const json& j, UnlockConnectorRequest& value)
{
    readRequired(j, "connectorId", value.connectorId);
    readRequired(j, "evseId", value.evseId);
}

OCPP2_STATUS_RESPONSE_CODEC(UnlockConnectorResponse)

void to_json(json& j, const DataTransferRequest& value)
{
    // messageId and data are written in another order than they are read. That has no effect on
    // the text, where the sorted keys give data, messageId, vendorId.
    j = json::object();
    writeRequired(j, "vendorId", value.vendorId);
    writeOptional(j, "data", value.data);
    writeOptional(j, "messageId", value.messageId);
}

// data last, after messageId; an absent data leaves the member as it was.
void from_json(const json& j, DataTransferRequest& value)
{
    readRequired(j, "vendorId", value.vendorId);
    readOptional(j, "messageId", value.messageId);
    // Since this read comes last, an exception from vendorId or messageId leaves data untouched.
    readOptionalKeep(j, "data", value.data);
}

void to_json(json& j, const DataTransferResponse& value)
{
    j = json::object();
    writeRequired(j, "status", value.status);
    writeOptional(j, "data", value.data);
    writeOptional(j, "statusInfo", value.statusInfo);
}

void from_json(const json& j, DataTransferResponse& value)
{
    readRequired(j, "status", value.status);
    readOptional(j, "statusInfo", value.statusInfo);
}

} // namespace message
} // namespace ocpp2
