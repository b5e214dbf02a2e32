/*
 * Converts the transaction, metering, reservation and cost records to and from JSON through pairs
 * of to_json and from_json overloads. nlohmann::json finds them by argument-dependent lookup, so a
 * pair has to stay in the namespace of its record: type for the nested records, message for the
 * payloads. The two halves of a pair are tied together by nothing but their key strings, so a key
 * renamed in one must be renamed in the other. No state is kept between calls; the codec helper
 * chosen for a member decides how an absent or unset value is treated.
 */
#include "messages/Transactions.h"

#include "Codec.h"

namespace ocpp2 {

using nlohmann::json;
using namespace codec;

namespace type {

// Replaces whatever j held with an empty object and then adds the members. nlohmann::json keeps
// object keys sorted, so the order of the calls does not show in the dumped text: chargingState
// comes out ahead of transactionId although it is written after it.
void to_json(json& j, const Transaction& value)
{
    j = json::object();
    writeRequired(j, "transactionId", value.transactionId);
    writeOptional(j, "chargingState", value.chargingState);
    writeOptional(j, "remoteStartId", value.remoteStartId);
    writeOptional(j, "stoppedReason", value.stoppedReason);
    writeOptional(j, "timeSpentCharging", value.timeSpentCharging);
}

// Fills value from the top down, so an exception from one read leaves the members below it as the
// caller passed them in, while those above may already be replaced. A caller that catches the
// exception should drop the record rather than go on using it.
void from_json(const json& j, Transaction& value)
{
    readRequired(j, "transactionId", value.transactionId);
    readOptional(j, "chargingState", value.chargingState);
    readOptional(j, "remoteStartId", value.remoteStartId);
    readOptional(j, "stoppedReason", value.stoppedReason);
    readOptional(j, "timeSpentCharging", value.timeSpentCharging);
}

// No member is optional in either direction, so a signed value travels as a whole: the signed data
// together with its key, its encoding and its signing method.
void to_json(json& j, const SignedMeterValue& value)
{
    j = json::object();
    writeRequired(j, "encodingMethod", value.encodingMethod);
    writeRequired(j, "publicKey", value.publicKey);
    writeRequired(j, "signedMeterData", value.signedMeterData);
    writeRequired(j, "signingMethod", value.signingMethod);
}

void from_json(const json& j, SignedMeterValue& value)
{
    readRequired(j, "encodingMethod", value.encodingMethod);
    readRequired(j, "publicKey", value.publicKey);
    readRequired(j, "signedMeterData", value.signedMeterData);
    readRequired(j, "signingMethod", value.signingMethod);
}

void to_json(json& j, const UnitOfMeasure& value)
{
    // Needed because both members are optional: a fresh j is null, and if neither helper added a
    // key it would stay null and dump as null instead of {}.
    j = json::object();
    writeOptional(j, "multiplier", value.multiplier);
    writeOptional(j, "unit", value.unit);
}

void from_json(const json& j, UnitOfMeasure& value)
{
    readOptional(j, "multiplier", value.multiplier);
    readOptional(j, "unit", value.unit);
}

void to_json(json& j, const SampledValue& value)
{
    j = json::object();
    writeRequired(j, "value", value.value);
    writeOptional(j, "context", value.context);
    writeOptional(j, "location", value.location);
    writeOptional(j, "measurand", value.measurand);
    writeOptional(j, "phase", value.phase);
    // This member and unitOfMeasure are records themselves; writing them ends in the overloads
    // above and gives objects nested inside the sample.
    writeOptional(j, "signedMeterValue", value.signedMeterValue);
    writeOptional(j, "unitOfMeasure", value.unitOfMeasure);
}

void from_json(const json& j, SampledValue& value)
{
    // The one key a sample has to carry; context, location, phase and the rest qualify it and may
    // be left out.
    readRequired(j, "value", value.value);
    readOptional(j, "context", value.context);
    readOptional(j, "location", value.location);
    readOptional(j, "measurand", value.measurand);
    readOptional(j, "phase", value.phase);
    readOptional(j, "signedMeterValue", value.signedMeterValue);
    readOptional(j, "unitOfMeasure", value.unitOfMeasure);
}

void to_json(json& j, const MeterValue& value)
{
    j = json::object();
    writeRequired(j, "sampledValue", value.sampledValue);
    writeRequired(j, "timestamp", value.timestamp);
}

void from_json(const json& j, MeterValue& value)
{
    // Read as optional although the writer treats the list as required, so the reader is the more
    // lenient half: input with a timestamp and no sampledValue gets past this line. Changing it to
    // readRequired would start refusing such input.
    readOptional(j, "sampledValue", value.sampledValue);
    readRequired(j, "timestamp", value.timestamp);
}

} // namespace type

namespace message {

// Writes five required members before the optional ones. A new member needs a line here and one in
// from_json with the matching helper, or the value is lost on the way through JSON.
void to_json(json& j, const TransactionEventRequest& value)
{
    j = json::object();
    writeRequired(j, "eventType", value.eventType);
    writeRequired(j, "seqNo", value.seqNo);
    writeRequired(j, "timestamp", value.timestamp);
    writeRequired(j, "transactionInfo", value.transactionInfo);
    writeRequired(j, "triggerReason", value.triggerReason);
    writeOptional(j, "cableMaxCurrent", value.cableMaxCurrent);
    writeOptional(j, "evse", value.evse);
    writeOptional(j, "idToken", value.idToken);
    // Optional in an event, whereas MeterValuesRequest writes the key of the same name as
    // required, so the two calls are not interchangeable.
    writeOptional(j, "meterValue", value.meterValue);
    writeOptional(j, "numberOfPhasesUsed", value.numberOfPhasesUsed);
    writeOptional(j, "offline", value.offline);
    writeOptional(j, "reservationId", value.reservationId);
}

void from_json(const json& j, TransactionEventRequest& value)
{
    readRequired(j, "eventType", value.eventType);
    readRequired(j, "seqNo", value.seqNo);
    readRequired(j, "timestamp", value.timestamp);
    // Reads a nested record that has a required key of its own, so an event can fail here on a
    // missing transactionId even though transactionInfo itself is there.
    readRequired(j, "transactionInfo", value.transactionInfo);
    readRequired(j, "triggerReason", value.triggerReason);
    readOptional(j, "cableMaxCurrent", value.cableMaxCurrent);
    readOptional(j, "evse", value.evse);
    readOptional(j, "idToken", value.idToken);
    readOptional(j, "meterValue", value.meterValue);
    readOptional(j, "numberOfPhasesUsed", value.numberOfPhasesUsed);
    readOptional(j, "offline", value.offline);
    readOptional(j, "reservationId", value.reservationId);
}

void to_json(json& j, const TransactionEventResponse& value)
{
    // With no required member below, this line alone makes an answer without any content an empty
    // object rather than null.
    j = json::object();
    writeOptional(j, "chargingPriority", value.chargingPriority);
    writeOptional(j, "idTokenInfo", value.idTokenInfo);
    writeOptional(j, "totalCost", value.totalCost);
    writeOptional(j, "updatedPersonalMessage", value.updatedPersonalMessage);
}

void from_json(const json& j, TransactionEventResponse& value)
{
    readOptional(j, "chargingPriority", value.chargingPriority);
    readOptional(j, "idTokenInfo", value.idTokenInfo);
    readOptional(j, "totalCost", value.totalCost);
    readOptional(j, "updatedPersonalMessage", value.updatedPersonalMessage);
}

void to_json(json& j, const MeterValuesRequest& value)
{
    j = json::object();
    writeRequired(j, "evseId", value.evseId);
    writeRequired(j, "meterValue", value.meterValue);
}

void from_json(const json& j, MeterValuesRequest& value)
{
    readRequired(j, "evseId", value.evseId);
    // The same leniency as for sampledValue in MeterValue: the writer uses writeRequired, the
    // reader does not insist on the key.
    readOptional(j, "meterValue", value.meterValue);
}

void to_json(json& j, const GetTransactionStatusRequest& value)
{
    j = json::object();
    writeOptional(j, "transactionId", value.transactionId);
}

void from_json(const json& j, GetTransactionStatusRequest& value)
{
    // Uses the Keep variant, as RequestStartTransactionResponse does for its transactionId, where
    // the other optional members of these records use readOptional. Pass in a fresh record if an
    // id from an earlier read must not linger when the key is absent.
    readOptionalKeep(j, "transactionId", value.transactionId);
}

void to_json(json& j, const GetTransactionStatusResponse& value)
{
    j = json::object();
    writeRequired(j, "messagesInQueue", value.messagesInQueue);
    writeOptional(j, "ongoingIndicator", value.ongoingIndicator);
}

void from_json(const json& j, GetTransactionStatusResponse& value)
{
    readRequired(j, "messagesInQueue", value.messagesInQueue);
    readOptional(j, "ongoingIndicator", value.ongoingIndicator);
}

void to_json(json& j, const RequestStartTransactionRequest& value)
{
    j = json::object();
    writeRequired(j, "idToken", value.idToken);
    writeRequired(j, "remoteStartId", value.remoteStartId);
    writeOptional(j, "chargingProfile", value.chargingProfile);
    // Optional in this request, while MeterValuesRequest requires its evseId; likewise
    // groupIdToken may be missing but idToken may not.
    writeOptional(j, "evseId", value.evseId);
    writeOptional(j, "groupIdToken", value.groupIdToken);
}

void from_json(const json& j, RequestStartTransactionRequest& value)
{
    readRequired(j, "idToken", value.idToken);
    readRequired(j, "remoteStartId", value.remoteStartId);
    readOptional(j, "chargingProfile", value.chargingProfile);
    readOptional(j, "evseId", value.evseId);
    readOptional(j, "groupIdToken", value.groupIdToken);
}

void to_json(json& j, const RequestStartTransactionResponse& value)
{
    j = json::object();
    writeRequired(j, "status", value.status);
    writeOptional(j, "statusInfo", value.statusInfo);
    writeOptional(j, "transactionId", value.transactionId);
}

void from_json(const json& j, RequestStartTransactionResponse& value)
{
    readRequired(j, "status", value.status);
    readOptional(j, "statusInfo", value.statusInfo);
    readOptionalKeep(j, "transactionId", value.transactionId);
}

void to_json(json& j, const RequestStopTransactionRequest& value)
{
    j = json::object();
    writeRequired(j, "transactionId", value.transactionId);
}

void from_json(const json& j, RequestStopTransactionRequest& value)
{
    readRequired(j, "transactionId", value.transactionId);
}

// The macro stands in for a handwritten pair, so none follows for this type.
// RequestStartTransactionResponse cannot use it in the same way because it also carries a
// transactionId.
OCPP2_STATUS_RESPONSE_CODEC(RequestStopTransactionResponse)

void to_json(json& j, const CancelReservationRequest& value)
{
    j = json::object();
    writeRequired(j, "reservationId", value.reservationId);
}

void from_json(const json& j, CancelReservationRequest& value)
{
    readRequired(j, "reservationId", value.reservationId);
}

OCPP2_STATUS_RESPONSE_CODEC(CancelReservationResponse)

void to_json(json& j, const ReserveNowRequest& value)
{
    j = json::object();
    writeRequired(j, "expiryDateTime", value.expiryDateTime);
    // The reservation's number goes under the key id here, but under reservationId in
    // CancelReservationRequest and ReservationStatusUpdateRequest; the strings must not be
    // unified.
    writeRequired(j, "id", value.id);
    writeRequired(j, "idToken", value.idToken);
    writeOptional(j, "connectorType", value.connectorType);
    writeOptional(j, "evseId", value.evseId);
    writeOptional(j, "groupIdToken", value.groupIdToken);
}

void from_json(const json& j, ReserveNowRequest& value)
{
    readRequired(j, "expiryDateTime", value.expiryDateTime);
    readRequired(j, "id", value.id);
    readRequired(j, "idToken", value.idToken);
    readOptional(j, "connectorType", value.connectorType);
    readOptional(j, "evseId", value.evseId);
    readOptional(j, "groupIdToken", value.groupIdToken);
}

OCPP2_STATUS_RESPONSE_CODEC(ReserveNowResponse)

void to_json(json& j, const ReservationStatusUpdateRequest& value)
{
    j = json::object();
    writeRequired(j, "reservationId", value.reservationId);
    writeRequired(j, "reservationUpdateStatus", value.reservationUpdateStatus);
}

void from_json(const json& j, ReservationStatusUpdateRequest& value)
{
    readRequired(j, "reservationId", value.reservationId);
    readRequired(j, "reservationUpdateStatus", value.reservationUpdateStatus);
}

void to_json(json& j, const CostUpdatedRequest& value)
{
    j = json::object();
    // Required here, while TransactionEventResponse carries a totalCost that may be left out.
    writeRequired(j, "totalCost", value.totalCost);
    writeRequired(j, "transactionId", value.transactionId);
}

void from_json(const json& j, CostUpdatedRequest& value)
{
    readRequired(j, "totalCost", value.totalCost);
    readRequired(j, "transactionId", value.transactionId);
}

} // namespace message
} // namespace ocpp2
