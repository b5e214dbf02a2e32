/*
 * Converts display messages and the requests that set, query, clear and report them between C++
 * records and JSON. MessageInfo is the shared record, wrapped by the set request and reported by
 * the notification. Nothing here checks times against each other or looks up transactions; the
 * functions only map keys to members.
 */
#include "messages/DisplayMessages.h"

#include "Codec.h"

namespace ocpp2 {

using nlohmann::json;
using namespace codec;

namespace type {

void to_json(json& j, const MessageInfo& value)
{
    j = json::object();
    writeRequired(j, "id", value.id);
    writeRequired(j, "message", value.message);
    writeRequired(j, "priority", value.priority);
    writeOptional(j, "display", value.display);
    writeOptional(j, "endDateTime", value.endDateTime);
    writeOptional(j, "startDateTime", value.startDateTime);
    writeOptional(j, "state", value.state);
    writeOptional(j, "transactionId", value.transactionId);
}

// Three members survive an absent key: endDateTime, startDateTime and transactionId keep what they
// held, while display and state are reset. Reading into a used record could thus give a message
// the end time of the one before.
void from_json(const json& j, MessageInfo& value)
{
    readRequired(j, "id", value.id);
    readRequired(j, "message", value.message);
    readRequired(j, "priority", value.priority);
    readOptional(j, "display", value.display);
    readOptional(j, "endDateTime", value.endDateTime);
    readOptional(j, "startDateTime", value.startDateTime);
    readOptional(j, "state", value.state);
    readOptionalKeep(j, "transactionId", value.transactionId);
}

} // namespace type

namespace message {

void to_json(json& j, const SetDisplayMessageRequest& value)
{
    j = json::object();
    writeRequired(j, "message", value.message);
}

// The message is read in place, so pass a newly built request if old times or an old transactionId
// must not remain.
void from_json(const json& j, SetDisplayMessageRequest& value)
{
    readRequired(j, "message", value.message);
}

OCPP2_STATUS_RESPONSE_CODEC(SetDisplayMessageResponse)

void to_json(json& j, const GetDisplayMessagesRequest& value)
{
    j = json::object();
    writeRequired(j, "requestId", value.requestId);
    writeOptional(j, "id", value.id);
    writeOptional(j, "priority", value.priority);
    writeOptional(j, "state", value.state);
}

// With requestId alone the three filters are emptied, so no earlier filter narrows the query.
void from_json(const json& j, GetDisplayMessagesRequest& value)
{
    readRequired(j, "requestId", value.requestId);
    readOptional(j, "id", value.id);
    readOptional(j, "priority", value.priority);
    readOptional(j, "state", value.state);
}

OCPP2_STATUS_RESPONSE_CODEC(GetDisplayMessagesResponse)

void to_json(json& j, const ClearDisplayMessageRequest& value)
{
    j = json::object();
    writeRequired(j, "id", value.id);
}

void from_json(const json& j, ClearDisplayMessageRequest& value)
{
    readRequired(j, "id", value.id);
}

OCPP2_STATUS_RESPONSE_CODEC(ClearDisplayMessageResponse)

void to_json(json& j, const NotifyDisplayMessagesRequest& value)
{
    j = json::object();
    writeRequired(j, "requestId", value.requestId);
    writeOptional(j, "messageInfo", value.messageInfo);
    writeOptional(j, "tbc", value.tbc);
}

void from_json(const json& j, NotifyDisplayMessagesRequest& value)
{
    readRequired(j, "requestId", value.requestId);
    // Entries are built anew, so the times and transactionId of an earlier one do not carry over.
    readOptional(j, "messageInfo", value.messageInfo);
    readOptional(j, "tbc", value.tbc);
}

} // namespace message
} // namespace ocpp2
