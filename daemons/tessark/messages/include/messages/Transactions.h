/*
 * Describes a charging session from reservation or remote start, through its events and meter
 * readings, to stop and cost. Transaction and MeterValue are embedded in TransactionEventRequest,
 * so one event carries the session's state and its readings together. Two ids link the messages:
 * transactionId names the session, and remoteStartId leads from a remote start to the transaction
 * it caused. Since the JSON is also stored, changing a key or a unit affects records already saved
 * as well as messages. A member left out of fields() would hide its loss from a round-trip
 * comparison.
 */
#pragma once
// Transaction events, meter values, remote start and stop, reservations and cost updates.
// The latest TransactionEventRequest of a running transaction and each cached MeterValue are
// stored as this JSON, so every text the writers produce reads back to an equal record.

#include "messages/Authorization.h"
#include "messages/Enums.h"
#include "messages/GeneralTypes.h"
#include "messages/IdentifierString.h"
#include "messages/Record.h"
#include "messages/SmartCharging.h"
#include "sendal/DateTime.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace ocpp2 {
namespace type {

struct Transaction
{
    IdentifierString transactionId;
    std::optional<ChargingStateEnum> chargingState;
    // Repeats the remoteStartId of the RequestStartTransactionRequest that led here; empty for a
    // session started at the station.
    std::optional<std::int32_t> remoteStartId;
    std::optional<ReasonEnum> stoppedReason;
    std::optional<std::int32_t> timeSpentCharging;
    auto fields() const { return std::tie(transactionId, chargingState, remoteStartId, stoppedReason, timeSpentCharging); }
};

struct SignedMeterValue
{
    QString encodingMethod;
    QString publicKey;
    QString signedMeterData;
    QString signingMethod;
    auto fields() const { return std::tie(encodingMethod, publicKey, signedMeterData, signingMethod); }
};

struct UnitOfMeasure
{
    // Power of ten for the sampled value: 12 with multiplier 3 and unit Wh means 12000 Wh. Empty
    // counts as 0, which leaves the value unscaled, yet the two compare unequal.
    std::optional<std::int32_t> multiplier;
    QString unit;
    auto fields() const { return std::tie(multiplier, unit); }
};

struct SampledValue
{
    double value = 0.0;
    // An empty context, location or measurand has a default meaning in OCPP: a periodic sample,
    // taken at the outlet, of the imported active energy register. A reader that skips samples
    // without a measurand would lose energy readings.
    std::optional<ReadingContextEnum> context;
    std::optional<LocationEnum> location;
    std::optional<MeasurandEnum> measurand;
    // Empty means the value covers all phases together, so adding it to per-phase samples would
    // count the same quantity twice.
    std::optional<PhaseEnum> phase;
    std::optional<SignedMeterValue> signedMeterValue;
    std::optional<UnitOfMeasure> unitOfMeasure;
    auto fields() const { return std::tie(value, context, location, measurand, phase, signedMeterValue, unitOfMeasure); }
};

struct MeterValue
{
    std::vector<SampledValue> sampledValue;
    // One time for all samples in the list; readings taken at different moments need separate
    // MeterValue records.
    ocpp::type::DateTime timestamp = ocpp::type::DateTime::Invalid();
    auto fields() const { return std::tie(sampledValue, timestamp); }
};

OCPP2_CODEC(Transaction)
OCPP2_CODEC(SignedMeterValue)
OCPP2_CODEC(UnitOfMeasure)
OCPP2_CODEC(SampledValue)
OCPP2_CODEC(MeterValue)

} // namespace type

namespace message {

struct TransactionEventRequest
{
    type::TransactionEventEnum eventType;
    // Rises by one with each event of a transaction, so a gap reveals a lost event: after 0, 1 and
    // 3, number 2 is missing.
    std::int32_t seqNo = 0;
    ocpp::type::DateTime timestamp = ocpp::type::DateTime::Invalid();
    type::Transaction transactionInfo;
    type::TriggerReasonEnum triggerReason;
    std::optional<std::int32_t> cableMaxCurrent;
    std::optional<type::EVSE> evse;
    std::optional<type::IdToken> idToken;
    std::vector<type::MeterValue> meterValue;
    std::optional<std::int32_t> numberOfPhasesUsed;
    // Empty has the meaning of false in OCPP but is unequal to it here, so an event compared with
    // its stored copy must keep the same form.
    std::optional<bool> offline;
    std::optional<std::int32_t> reservationId;
    auto fields() const
    {
        return std::tie(eventType, seqNo, timestamp, transactionInfo, triggerReason, cableMaxCurrent, evse, idToken,
                        meterValue, numberOfPhasesUsed, offline, reservationId);
    }
};
OCPP2_CODEC(TransactionEventRequest)

struct TransactionEventResponse
{
    std::optional<std::int32_t> chargingPriority;
    std::optional<type::IdTokenInfo> idTokenInfo;
    // Empty says nothing about the cost, while 0.0 states that the transaction is free; replacing
    // empty by 0.0 would change the message.
    std::optional<double> totalCost;
    std::optional<type::MessageContent> updatedPersonalMessage;
    auto fields() const { return std::tie(chargingPriority, idTokenInfo, totalCost, updatedPersonalMessage); }
};
OCPP2_CODEC(TransactionEventResponse)

struct MeterValuesRequest
{
    std::int32_t evseId = 0;
    std::vector<type::MeterValue> meterValue;
    auto fields() const { return std::tie(evseId, meterValue); }
};
OCPP2_CODEC(MeterValuesRequest)

struct GetTransactionStatusRequest
{
    // May be left blank to ask about queued messages in general; the answer then has no single
    // transaction for ongoingIndicator to describe.
    type::IdentifierString transactionId;
    auto fields() const { return std::tie(transactionId); }
};
OCPP2_CODEC(GetTransactionStatusRequest)

struct GetTransactionStatusResponse
{
    bool messagesInQueue = false;
    std::optional<bool> ongoingIndicator;
    auto fields() const { return std::tie(messagesInQueue, ongoingIndicator); }
};
OCPP2_CODEC(GetTransactionStatusResponse)

struct RequestStartTransactionRequest
{
    type::IdToken idToken;
    // Chosen by the requester and returned in Transaction::remoteStartId, which is how the later
    // events are matched to this request.
    std::int32_t remoteStartId = 0;
    std::optional<type::ChargingProfile> chargingProfile;
    std::optional<std::int32_t> evseId;
    std::optional<type::IdToken> groupIdToken;
    auto fields() const { return std::tie(idToken, remoteStartId, chargingProfile, evseId, groupIdToken); }
};
OCPP2_CODEC(RequestStartTransactionRequest)

struct RequestStartTransactionResponse
{
    type::RequestStartStopStatusEnum status;
    std::optional<type::StatusInfo> statusInfo;
    // Filled when a transaction was already running as the request arrived, for example because
    // the cable was plugged in first; otherwise the id is learned from the first event.
    type::IdentifierString transactionId;
    auto fields() const { return std::tie(status, statusInfo, transactionId); }
};
OCPP2_CODEC(RequestStartTransactionResponse)

struct RequestStopTransactionRequest
{
    type::IdentifierString transactionId;
    auto fields() const { return std::tie(transactionId); }
};
OCPP2_CODEC(RequestStopTransactionRequest)
OCPP2_STATUS_RESPONSE(RequestStopTransactionResponse, RequestStartStopStatusEnum)

struct CancelReservationRequest
{
    std::int32_t reservationId = 0;
    auto fields() const { return std::tie(reservationId); }
};
OCPP2_CODEC(CancelReservationRequest)
OCPP2_STATUS_RESPONSE(CancelReservationResponse, CancelReservationStatusEnum)

struct ReserveNowRequest
{
    ocpp::type::DateTime expiryDateTime = ocpp::type::DateTime::Invalid();
    std::int32_t id = 0;
    type::IdToken idToken;
    std::optional<type::ConnectorEnum> connectorType;
    // Empty reserves no particular EVSE, which differs from a reservation for one numbered 0.
    std::optional<std::int32_t> evseId;
    std::optional<type::IdToken> groupIdToken;
    auto fields() const { return std::tie(expiryDateTime, id, idToken, connectorType, evseId, groupIdToken); }
};
OCPP2_CODEC(ReserveNowRequest)
OCPP2_STATUS_RESPONSE(ReserveNowResponse, ReserveNowStatusEnum)

struct ReservationStatusUpdateRequest
{
    std::int32_t reservationId = 0;
    type::ReservationUpdateStatusEnum reservationUpdateStatus;
    auto fields() const { return std::tie(reservationId, reservationUpdateStatus); }
};
OCPP2_CODEC(ReservationStatusUpdateRequest)

struct CostUpdatedRequest
{
    // The running total so far, not an increment: after updates of 1.50 and 2.25 the cost is 2.25,
    // not 3.75.
    double totalCost = 0.0;
    type::IdentifierString transactionId;
    auto fields() const { return std::tie(totalCost, transactionId); }
};
OCPP2_CODEC(CostUpdatedRequest)

} // namespace message
} // namespace ocpp2
