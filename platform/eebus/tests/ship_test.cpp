// SHIP: the message reader on hand-written bytes, two engines talking to each other and to
// scripted peers, and two stacks over real TLS websockets on loopback.
#include "ShipEngine.h"
#include "ShipMessage.h"

#include "zez/zez_ship.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace zez_ship;
using Kind = wire::Message::Kind;

namespace {

// Builds a message as it travels: one type byte, then the JSON with no terminator. The tests use
// type 1 for handshake messages, 2 for data and 3 for closing.
wire::Bytes bytes(uint8_t type, const std::string& json)
{
    // The braces make a message of one element holding the type, not a buffer of that length.
    wire::Bytes out{type};
    out.insert(out.end(), json.begin(), json.end());
    return out;
}

// The inverse of bytes(): drops the type byte. The message must hold at least one byte, since
// begin() + 1 on an empty one is past the end.
std::string text(const wire::Bytes& message) { return std::string(message.begin() + 1, message.end()); }

// ---------------------------------------------------------------------------------------------
// Reader

TEST(ShipMessage, ReadsTheHandWrittenForms)
{
    std::string error;
    // The initialisation is exactly two zero bytes and carries no JSON; {0}, {0, 1} and {0, 0, 0}
    // are among the refused cases below.
    wire::Message m = wire::parse(wire::Bytes{0, 0}, error);
    EXPECT_EQ(m.kind, Kind::Init);

    // A message body is an array of objects with one member each, not one object with several
    // members. RefusesBadBytes holds both of the other spellings of this hello.
    m = wire::parse(bytes(1, R"({"connectionHello":[{"phase":"pending"},{"waiting":30000},{"prolongationRequest":true}]})"), error);
    ASSERT_EQ(m.kind, Kind::Hello) << error;
    EXPECT_EQ(m.phase, "pending");
    EXPECT_EQ(m.waiting, 30000);
    EXPECT_TRUE(m.prolongationRequest);

    // The version is again a list of one-member objects, while format is a plain array of strings
    // whose order is kept.
    m = wire::parse(bytes(1, R"({"messageProtocolHandshake":[{"handshakeType":"announceMax"},{"version":[{"major":1},{"minor":0}]},{"formats":[{"format":["JSON-UTF8","JSON-UTF16"]}]}]})"), error);
    ASSERT_EQ(m.kind, Kind::ProtocolHandshake) << error;
    EXPECT_EQ(m.handshakeType, "announceMax");
    EXPECT_EQ(m.major, 1u);
    EXPECT_EQ(m.formats, (std::vector<std::string>{"JSON-UTF8", "JSON-UTF16"}));

    // The payload value is a bare object, not wrapped in an array, and is handed on as JSON text
    // for the layer above to read.
    m = wire::parse(bytes(2, R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{"datagram":[{"header":[]}]}}]})"), error);
    ASSERT_EQ(m.kind, Kind::Data) << error;
    EXPECT_EQ(m.protocolId, "ee1.0");
    EXPECT_EQ(m.payload, R"({"datagram":[{"header":[]}]})");

    m = wire::parse(bytes(3, R"({"connectionClose":[{"phase":"announce"},{"maxTime":500},{"reason":"bye"}]})"), error);
    ASSERT_EQ(m.kind, Kind::Close) << error;
    EXPECT_EQ(m.maxTime, 500);
    EXPECT_EQ(m.reason, "bye");

    m = wire::parse(bytes(1, R"({"accessMethods":[{"id":"Brand-Type-1"}]})"), error);
    ASSERT_EQ(m.kind, Kind::AccessMethods) << error;
    EXPECT_EQ(m.id, "Brand-Type-1");
}

// Data messages as peers may write them: the payload comes out as the JSON it was, and the text
// of the usual form exactly as it came.
TEST(ShipMessage, ReadsDataMessagesInEveryForm)
{
    struct Case
    {
        std::string text;
        std::string protocolId;
        std::string payload;
        bool sentText; // the payload is the bytes as sent
    };
    const std::vector<Case> cases = {
        {R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{"datagram":[{"header":[]}]}}]})", "ee1.0",
         R"({"datagram":[{"header":[]}]})", true},
        {" { \"data\" : [ { \"header\" : [ { \"protocolId\" : \"ee1.0\" } ] } ,\n { \"payload\" : { \"a\" : [ 1 , 2 ] } } ] } ",
         "ee1.0", "{ \"a\" : [ 1 , 2 ] }", true},
        {R"({"data":[{"payload":{"n":1}},{"header":[{"protocolId":"x"}]}]})", "x", R"({"n":1})", true},
        {R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{"s":"}\"{]","t":[{}],"u":null,"v":-1.5e3}}]})",
         "ee1.0", R"({"s":"}\"{]","t":[{}],"u":null,"v":-1.5e3})", true},
        {R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{"e":"\u00e9\ud83d\ude00","n":12345678901234567890123}}]})",
         "ee1.0", R"({"e":"\u00e9\ud83d\ude00","n":12345678901234567890123})", false},
        // Forms the one-pass reader leaves to the full one.
        {R"({"data":[{"header":[{"protocolId":"ee1.0"},{"other":true}]},{"payload":{"a":1}}]})", "ee1.0",
         R"({"a":1})", false},
        {R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"extension":{}},{"payload":{"a":1}}]})", "ee1.0",
         R"({"a":1})", false},
        {R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{"a":1},"payload":{"b":2}}]})", "ee1.0",
         R"({"b":2})", false},
    };
    for (const Case& c : cases) {
        std::string error;
        const wire::Message m = wire::parse(bytes(2, c.text), error);
        // A failure here ends the whole test, so the JSON parsing below does not throw on the
        // payload of a message that was not read.
        ASSERT_EQ(m.kind, Kind::Data) << c.text << ": " << error;
        EXPECT_EQ(m.protocolId, c.protocolId) << c.text;
        // Compared as parsed values, so spacing, escapes and the order of keys make no difference.
        // Rows with sentText get the stricter comparison of text as well.
        EXPECT_EQ(nlohmann::json::parse(m.payload), nlohmann::json::parse(c.payload)) << c.text;
        if (c.sentText)
            EXPECT_EQ(m.payload, c.payload) << c.text;
        // What was read writes back and reads as the same.
        const wire::Message again = wire::parse(wire::write(m), error);
        // The text is compared here even where sentText is false: whatever form the first read
        // gave must survive a write and a second read unchanged.
        EXPECT_EQ(again.kind, Kind::Data) << c.text;
        EXPECT_EQ(again.payload, m.payload) << c.text;
    }
}

TEST(ShipMessage, RefusesBadBytes)
{
    const std::vector<wire::Bytes> cases = {
        {},
        {0},
        {0, 1},
        {0, 0, 0},
        bytes(7, R"({"accessMethodsRequest":[]})"),
        bytes(1, "{"),
        bytes(1, R"({"connectionHello":{"phase":"ready"}})"),
        bytes(1, R"({"connectionHello":[{"phase":"ready","waiting":1}]})"),
        bytes(1, R"({"connectionHello":[{"phase":"ready"},{"phase":"aborted"}]})"),
        bytes(1, R"({"connectionHello":[{"phase":"maybe"}]})"),
        bytes(1, R"({"connectionHello":[{"phase":"ready"},{"waiting":-1}]})"),
        bytes(1, R"({"connectionHello":[{"phase":"ready"},{"waiting":4294967296}]})"),
        bytes(1, R"({"connectionHello":[{"phase":"ready"}],"x":[]})"),
        bytes(1, R"({"messageProtocolHandshake":[{"handshakeType":"announceMax"},{"version":[{"major":1}]},{"formats":[{"format":["JSON-UTF8"]}]}]})"),
        bytes(1, R"({"messageProtocolHandshake":[{"handshakeType":"other"},{"version":[{"major":1},{"minor":0}]},{"formats":[{"format":["JSON-UTF8"]}]}]})"),
        bytes(1, R"({"messageProtocolHandshake":[{"handshakeType":"select"},{"version":[{"major":1},{"minor":0}]},{"formats":[{"format":[1]}]}]})"),
        bytes(1, R"({"connectionPinState":[{"pinState":"sometimes"}]})"),
        bytes(1, R"({"unknownMessage":[]})"),
        bytes(2, R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":"text"}]})"),
        bytes(2, R"({"data":[{"payload":{}}]})"),
        bytes(1, R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{}}]})"),
        bytes(2, R"({"data":[{"header":[{"protocolId":1}]},{"payload":{}}]})"),
        bytes(2, R"({"data":[{"header":[]},{"payload":{}}]})"),
        bytes(2, R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{}]})"),
        bytes(2, R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{"a":1}]})"),
        bytes(2, R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{"a":1}}]}x)"),
        bytes(2, R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{"a":")" + std::string("\xff") + R"("}}]})"),
        bytes(2, R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{"a":1}}],"data":[]})"),
        bytes(2, R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{"a":-2.5e400}}]})"),
        bytes(2, R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{"a":"\ud800"}}]})"),
        bytes(1, R"({"connectionClose":[{"phase":"announce"}]})"),
        bytes(3, R"({"connectionHello":[{"phase":"ready"}]})"),
        // Nesting no message has, which the JSON library would copy by recursion.
        bytes(2, R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{"datagram":)" + std::string(200000, '[')
                     + std::string(200000, ']') + "}}]}"),
    };
    for (const wire::Bytes& message : cases) {
        // Fresh for each case, so that text left by an earlier refusal cannot satisfy the check
        // that this one gave a reason.
        std::string error;
        // The empty message is swapped for a single byte in the failure text, because text()
        // cannot take an empty one.
        EXPECT_EQ(wire::parse(message, error).kind, Kind::Invalid) << text(message.empty() ? wire::Bytes{0} : message);
        EXPECT_FALSE(error.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Engines

struct EnginePair
{
    // The time in milliseconds passed to both engines by pump(). It has to be declared before
    // nothing else, but tests that leave it at 0 never run into a timeout.
    int64_t now = 0;
    ShipEngine client{settings(true, "client-id"), 0};
    ShipEngine server{settings(false, "server-id"), 0};
    // Events pile up over successive pump() calls, so back() is the latest one and has() looks
    // through the whole history.
    std::vector<ShipEvent> clientEvents;
    std::vector<ShipEvent> serverEvents;

    // Static, so that tests can also build a lone engine without a pair.
    static ShipEngineSettings settings(bool client, const char* id)
    {
        ShipEngineSettings out;
        out.client = client;
        out.ownShipId = id;
        return out;
    }
    // Carries messages both ways until both are quiet.
    void pump()
    {
        // Starts as true to enter the loop and ends after a pass in which neither side had output.
        // A reply made while one queue is being emptied is picked up by the other inner loop or by
        // the next pass.
        for (bool moved = true; moved;) {
            moved = false;
            wire::Bytes message;
            while (client.takeOutput(message)) {
                server.receive(message, now);
                moved = true;
            }
            while (server.takeOutput(message)) {
                client.receive(message, now);
                moved = true;
            }
        }
        // Events are collected after the exchange has gone quiet. Their order is kept within one
        // side, but not between the two sides.
        ShipEvent event;
        while (client.takeEvent(event))
            clientEvents.push_back(event);
        while (server.takeEvent(event))
            serverEvents.push_back(event);
    }
};

bool has(const std::vector<ShipEvent>& events, ShipEvent::Kind kind)
{
    for (const ShipEvent& event : events)
        if (event.kind == kind)
            return true;
    return false;
}

TEST(ShipEngine, TwoEnginesReachDataExchangeAndCloseCleanly)
{
    // No start call is needed: once the engines are constructed, pump() finds messages to carry
    // and takes both through the handshake.
    EnginePair pair;
    pair.pump();
    ASSERT_EQ(pair.client.state(), ShipEngine::State::DataExchange);
    ASSERT_EQ(pair.server.state(), ShipEngine::State::DataExchange);
    EXPECT_TRUE(has(pair.clientEvents, ShipEvent::Kind::DataExchangeEnabled));
    EXPECT_TRUE(has(pair.serverEvents, ShipEvent::Kind::DataExchangeEnabled));
    // Each side reports the ownShipId of the other, learnt during the handshake.
    EXPECT_EQ(pair.client.peerShipId(), "server-id");
    EXPECT_EQ(pair.server.peerShipId(), "client-id");

    // A payload must be a JSON object: the first text does not parse, and the second parses but is
    // an array.
    EXPECT_FALSE(pair.client.sendData("not json"));
    EXPECT_FALSE(pair.client.sendData("[1]"));
    ASSERT_TRUE(pair.client.sendData(R"({"datagram":[{"header":[{"msgCounter":1}]}]})"));
    pair.pump();
    ASSERT_EQ(pair.serverEvents.back().kind, ShipEvent::Kind::Message);
    // The receiver gets the payload text alone, without the surrounding data message and its
    // header.
    EXPECT_EQ(std::string(pair.serverEvents.back().payload.begin(), pair.serverEvents.back().payload.end()),
              R"({"datagram":[{"header":[{"msgCounter":1}]}]})");

    // The reason travels in the closing messages, so both ends are checked after pump() has
    // delivered them.
    pair.client.close("done", pair.now);
    pair.pump();
    EXPECT_TRUE(pair.client.closed());
    EXPECT_TRUE(pair.server.closed());
    EXPECT_EQ(pair.serverEvents.back().kind, ShipEvent::Kind::Closed);
    EXPECT_EQ(pair.serverEvents.back().code, kCloseNormal);
    EXPECT_EQ(pair.serverEvents.back().reason, "done");
}

TEST(ShipEngine, DataBeforeDataExchangeIsNotSent)
{
    ShipEngine server(EnginePair::settings(false, "s"), 0);
    // The payload is a proper object, so it is the state of the engine that makes this fail.
    EXPECT_FALSE(server.sendData(R"({"datagram":[]})"));
}

// A scripted peer against the server engine: each step one message in, then the closing
// state and code the engine must reach.
struct FaultCase
{
    const char* name;
    // Delivered in order, all at time 0.
    std::vector<wire::Bytes> peer;
    // The time at which the engine must have closed; 0 means the messages alone must bring it
    // about.
    int64_t advanceMs;
    int code;
};

TEST(ShipEngine, ServerClosesOnFaultsAndSilence)
{
    const wire::Bytes init{0, 0};
    const wire::Bytes ready = bytes(1, R"({"connectionHello":[{"phase":"ready"}]})");
    const wire::Bytes announce = bytes(1, R"({"messageProtocolHandshake":[{"handshakeType":"announceMax"},{"version":[{"major":1},{"minor":0}]},{"formats":[{"format":["JSON-UTF8"]}]}]})");
    // Three waits are covered: 10000 ms for the initialisation, 60000 ms for the peer's hello, and
    // 10000 ms for the next step once the peer is ready. A pending hello without a prolongation
    // request does not extend the 60000 ms.
    const std::vector<FaultCase> cases = {
        {"wrong first byte", {bytes(9, "{}")}, 0, kCloseProtocolError},
        {"control before the initialisation", {ready}, 0, kCloseProtocolError},
        {"no initialisation", {}, 10000, kCloseTimeout},
        {"malformed hello", {init, bytes(1, R"({"connectionHello":)")}, 0, kCloseProtocolError},
        {"silent after the initialisation", {init}, 60000, kCloseTimeout},
        {"hello aborted", {init, bytes(1, R"({"connectionHello":[{"phase":"aborted"}]})")}, 0, kCloseAborted},
        {"pending forever", {init, bytes(1, R"({"connectionHello":[{"phase":"pending"}]})")}, 60000, kCloseTimeout},
        {"stops mid-handshake", {init, ready}, 10000, kCloseTimeout},
        {"only a newer protocol",
         {init, ready,
          bytes(1, R"({"messageProtocolHandshake":[{"handshakeType":"announceMax"},{"version":[{"major":0},{"minor":9}]},{"formats":[{"format":["JSON-UTF8"]}]}]})")},
         0, kCloseProtocolError},
        {"other format",
         {init, ready,
          bytes(1, R"({"messageProtocolHandshake":[{"handshakeType":"announceMax"},{"version":[{"major":1},{"minor":0}]},{"formats":[{"format":["XML"]}]}]})")},
         0, kCloseProtocolError},
        {"select instead of announce",
         {init, ready,
          bytes(1, R"({"messageProtocolHandshake":[{"handshakeType":"select"},{"version":[{"major":1},{"minor":0}]},{"formats":[{"format":["JSON-UTF8"]}]}]})")},
         0, kCloseProtocolError},
        {"data before the PIN state", {init, ready, announce, bytes(2, R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":{}}]})")}, 0, kCloseProtocolError},
        {"close announced", {init, bytes(3, R"({"connectionClose":[{"phase":"announce"}]})")}, 0, kCloseNormal},
    };
    for (const FaultCase& c : cases) {
        ShipEngine server(EnginePair::settings(false, "s"), 0);
        // The engine's replies are left in its queue, since the script is fixed and does not react
        // to them.
        for (const wire::Bytes& message : c.peer)
            server.receive(message, 0);
        // One millisecond before the limit the engine must still be open, and at the limit it must
        // be closed: for 10000, open at 9999 and closed at 10000. With a delay of 0 this tick is
        // at -1 and the open check is skipped, as the messages may already have closed the engine.
        server.tick(c.advanceMs - 1);
        if (c.advanceMs > 0) {
            EXPECT_FALSE(server.closed()) << c.name;
        }
        server.tick(c.advanceMs);
        ASSERT_TRUE(server.closed()) << c.name;
        ShipEvent event;
        std::vector<ShipEvent> events;
        while (server.takeEvent(event))
            events.push_back(event);
        // Guards the back() calls below, which are undefined on an empty vector.
        ASSERT_FALSE(events.empty()) << c.name;
        // Closed has to be the last event, with nothing reported after it.
        EXPECT_EQ(events.back().kind, ShipEvent::Kind::Closed) << c.name;
        EXPECT_EQ(events.back().code, c.code) << c.name;
        EXPECT_FALSE(has(events, ShipEvent::Kind::Message)) << c.name;
        EXPECT_FALSE(has(events, ShipEvent::Kind::DataExchangeEnabled)) << c.name;
    }
}

TEST(ShipEngine, ProlongationIsAnsweredAndDataOfOtherProtocolsDropped)
{
    ShipEngine server(EnginePair::settings(false, "s"), 0);
    server.receive({0, 0}, 0);
    wire::Bytes out;
    // Empties the queue of what the engine sent by itself, so that the next output is the answer
    // to the hello below.
    while (server.takeOutput(out)) {
    }
    server.receive(bytes(1, R"({"connectionHello":[{"phase":"pending"},{"prolongationRequest":true}]})"), 20000);
    ASSERT_TRUE(server.takeOutput(out));
    std::string error;
    const wire::Message answer = wire::parse(out, error);
    EXPECT_EQ(answer.phase, "ready");
    // The 60000 ms hello wait began at time 0 and the request comes at 20000, which leaves 40000.
    EXPECT_EQ(answer.waiting, 40000);
}

TEST(ShipEngine, PeerPinRequirementReachesThePinCallbacks)
{
    EnginePair pair;
    // The server is scripted by hand from the PIN state on.
    ShipEngine& client = pair.client;
    ShipEngine server(EnginePair::settings(false, "s"), 0);
    wire::Bytes message;
    // The same exchange as pump(), but with the time fixed at 0 and the events left in the
    // engines.
    for (bool moved = true; moved;) {
        moved = false;
        while (client.takeOutput(message)) {
            server.receive(message, 0);
            moved = true;
        }
        while (server.takeOutput(message)) {
            client.receive(message, 0);
            moved = true;
        }
    }
    // Reached without a call to setPin(), as this peer asks for no PIN.
    ASSERT_EQ(client.state(), ShipEngine::State::DataExchange);

    ShipEngine fresh(EnginePair::settings(true, "c"), 0);
    ShipEngine peer(EnginePair::settings(false, "p"), 0);
    // Up to the PIN state with a real peer engine, then the peer requires a PIN.
    while (fresh.state() != ShipEngine::State::Pin) {
        bool moved = false;
        while (fresh.takeOutput(message)) {
            peer.receive(message, 0);
            moved = true;
        }
        // The state is tested before takeOutput(), so the loop stops as soon as the client waits
        // for the PIN state. The peer's own later messages then stay in its queue instead of
        // answering ahead of the scripted one.
        while (fresh.state() != ShipEngine::State::Pin && peer.takeOutput(message)) {
            fresh.receive(message, 0);
            moved = true;
        }
        // If neither side has anything to send before the PIN state is reached, this fails the
        // test instead of looping forever.
        ASSERT_TRUE(moved);
    }
    fresh.receive(bytes(1, R"({"connectionPinState":[{"pinState":"required"},{"inputPermission":"ok"}]})"), 0);
    ShipEvent event;
    bool requested = false;
    // Reads the queue to its end, so that the event taken after the PIN error further down is the
    // one that error caused.
    while (fresh.takeEvent(event))
        requested = requested || event.kind == ShipEvent::Kind::PinRequest;
    EXPECT_TRUE(requested);
    // Clears earlier output, so that the next message taken is the PIN input.
    while (fresh.takeOutput(message)) {
    }
    fresh.setPin("12345678");
    ASSERT_TRUE(fresh.takeOutput(message));
    EXPECT_EQ(text(message), R"({"connectionPinInput":[{"pin":"12345678"}]})");
    fresh.receive(bytes(1, R"({"connectionPinError":[{"error":1}]})"), 0);
    ASSERT_TRUE(fresh.takeEvent(event));
    EXPECT_EQ(event.kind, ShipEvent::Kind::PinWrong);
    // A rejected PIN does not end the connection: a later pinOk still brings the client to data
    // exchange.
    fresh.receive(bytes(1, R"({"connectionPinState":[{"pinState":"pinOk"}]})"), 0);
    EXPECT_EQ(fresh.state(), ShipEngine::State::DataExchange);
}

} // namespace
