/*
 * Plays a vehicle against the real stack. The longer scenarios build on the shorter ones: stopped
 * runs authorized, which runs setUp, and the id assigned there goes into each later request.
 */
#include "MessageStack.h"
#include "Captured.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <arpa/inet.h>


namespace v2gtest {

nlohmann::json Vehicle::send(const Bytes& exi)
{
    // Without a new entry there was no answer; comparing the count keeps an earlier one from being
    // returned again.
    const size_t before = sent.size();
    halvardtest::exchange(entity, *this, exi);
    return sent.size() > before ? halvardtest::decodeSent(sent.back()) : nlohmann::json();
}

Bytes Vehicle::captured(const std::string& message, std::uint64_t sid, int occurrence)
{
    return capturedRequest(message, sid, occurrence);
}

Bytes Vehicle::build(std::uint16_t bodyId, void* body, std::uint64_t sid)
{
    // Most significant byte first: sid 0x0102 gives six zero bytes, then 01 and 02.
    Bytes id(8);
    for (int i = 0; i < 8; ++i)
        id[size_t(i)] = std::uint8_t(sid >> (56 - 8 * i));
    Exi_BinaryType sessionId{8, id.data()};
    Exi_ISO_MessageHeaderType header{};
    header.SessionID = &sessionId;
    Exi_ISO_BodyType content{};
    content.BodyElement = body;
    content.BodyElementElementId = bodyId;
    content.BodyElementFlag = 1;
    // The records only point at locals and at the caller's body, so encoding has to finish before
    // this returns.
    Exi_ISO_V2G_MessageType message{&header, &content};
    return halvardtest::encodeExi(EXI_ISO_V2G_MESSAGE_ID, &message);
}

std::uint64_t Vehicle::setUp()
{
    send(captured("supportedAppProtocolReq", 0));
    send(captured("SessionSetupReq", 0));
    return host.id;
}

std::uint64_t Vehicle::authorized()
{
    const std::uint64_t sid = setUp();
    send(captured("ServiceDiscoveryReq", sid));
    send(captured("PaymentServiceSelectionReq", sid));
    send(captured("AuthorizationReq", sid));
    return sid;
}

std::uint64_t Vehicle::stopped()
{
    const std::uint64_t sid = authorized();
    send(captured("ChargeParameterDiscoveryReq", sid));
    // Set before the request, which is handled inside send and meets the store as it is then.
    host.db.setICanEVSEState(5);
    send(captured("PowerDeliveryReq", sid));
    host.db.setICanEVSEState(3);
    send(captured("PowerDeliveryReq", sid, 2));
    return sid;
}

std::string code(const nlohmann::json& answer) { return halvardtest::responseCode(answer); }

std::string value(const nlohmann::json& answer, const std::string& key)
{
    const nlohmann::json* found = halvardtest::findKey(answer, key);
    if (!found)
        return {};
    return found->is_string() ? found->get<std::string>() : found->dump();
}

} // namespace v2gtest
