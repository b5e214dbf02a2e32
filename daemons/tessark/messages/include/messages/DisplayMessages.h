/*
 * Passive records, one per payload, that pair plain members with a fields() tuple of const
 * references for the code that walks a record. In OCPP the CSMS sends the set, get and clear
 * requests; the station answers a get with a status first and then sends the messages found in one
 * or more notify requests carrying the same requestId. MessageInfo is the shared element, sent
 * singly when setting and in a list when notifying.
 */
#pragma once
// Messages the CSMS wants shown on the station's display.

#include "messages/Authorization.h"
#include "messages/DeviceModel.h"
#include "messages/Enums.h"
#include "messages/GeneralTypes.h"
#include "messages/IdentifierString.h"
#include "messages/Record.h"
#include "sendal/DateTime.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ocpp2 {
namespace type {

struct MessageInfo
{
    // A default-constructed record is not ready to send: priority starts at -1, and writing an
    // unset enumeration throws, whereas an empty state is a legal "not given".
    std::int32_t id = 0;
    MessageContent message;
    MessagePriorityEnum priority;
    std::optional<Component> display;
    // The end stands before the start here and in fields(). Both have the same type, so swapping
    // them in an aggregate initialiser or in the tie compiles without a complaint.
    ocpp::type::DateTime endDateTime = ocpp::type::DateTime::Invalid();
    ocpp::type::DateTime startDateTime = ocpp::type::DateTime::Invalid();
    std::optional<MessageStateEnum> state;
    IdentifierString transactionId;
    // std::tie keeps references, not copies, so the tuple must not outlive the record. It carries
    // positions and no names, which makes the order part of the contract.
    auto fields() const { return std::tie(id, message, priority, display, endDateTime, startDateTime, state, transactionId); }
};

OCPP2_CODEC(MessageInfo)

} // namespace type

namespace message {

struct SetDisplayMessageRequest
{
    type::MessageInfo message;
    auto fields() const { return std::tie(message); }
};
OCPP2_CODEC(SetDisplayMessageRequest)
OCPP2_STATUS_RESPONSE(SetDisplayMessageResponse, DisplayMessageStatusEnum)

struct GetDisplayMessagesRequest
{
    std::int32_t requestId = 0;
    std::vector<std::int32_t> id;
    // Optional rather than plain, so that "no filter on priority" stays distinct from a filter
    // whose enumeration is unset (-1).
    std::optional<type::MessagePriorityEnum> priority;
    std::optional<type::MessageStateEnum> state;
    auto fields() const { return std::tie(requestId, id, priority, state); }
};
OCPP2_CODEC(GetDisplayMessagesRequest)
OCPP2_STATUS_RESPONSE(GetDisplayMessagesResponse, GetDisplayMessagesStatusEnum)

struct ClearDisplayMessageRequest
{
    std::int32_t id = 0;
    auto fields() const { return std::tie(id); }
};
OCPP2_CODEC(ClearDisplayMessageRequest)
OCPP2_STATUS_RESPONSE(ClearDisplayMessageResponse, ClearMessageStatusEnum)

struct NotifyDisplayMessagesRequest
{
    std::int32_t requestId = 0;
    std::vector<type::MessageInfo> messageInfo;
    // Tells that more parts follow. Test it with value_or(false): an optional that holds false
    // still counts as true in a condition.
    std::optional<bool> tbc;
    auto fields() const { return std::tie(requestId, messageInfo, tbc); }
};
OCPP2_CODEC(NotifyDisplayMessagesRequest)

} // namespace message
} // namespace ocpp2
