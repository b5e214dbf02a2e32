/*
 * Runs one SHIP connection as a state machine driven by receive and tick, with the caller passing
 * in the time. A step queues bytes in m_output and news in m_events, and the caller drains both
 * with takeOutput and takeEvent. The states go from Cmi through Hello, Handshake and Pin to
 * DataExchange, the server with HandshakeConfirm in between. One deadline serves whatever state is
 * current, so a step that waits for the peer sets it anew. Every end goes through finish, which
 * leaves queued output in place to be sent.
 */
#include "ShipEngine.h"

#include "zez/zez_logging.h"

#include <limits>

namespace zez_ship {

namespace {
const char* const kLogId = "ship";
// Later than any real time, so tick returns at its first line.
constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();
const char* const kFormat = "JSON-UTF8";
const char* const kProtocolId = "ee1.0";

using Kind = wire::Message::Kind;

wire::Message handshake(const char* type)
{
    wire::Message message;
    message.kind = Kind::ProtocolHandshake;
    message.handshakeType = type;
    message.major = 1;
    message.minor = 0;
    message.formats = {kFormat};
    return message;
}

// Judges an offer, not a choice: a peer announcing version 2.0 with several formats passes as long
// as ours is among them, and is then answered with a select of 1.0.
bool offersOurs(const wire::Message& message)
{
    if (message.major < 1)
        return false;
    for (const std::string& format : message.formats)
        if (format == kFormat)
            return true;
    return false;
}
} // namespace

// The deadline reads m_settings, not the parameter, which has been moved from by then. This relies
// on m_settings being declared before m_deadline in the class. With nowMs 5000 and the default
// settings the peer has until 15000.
ShipEngine::ShipEngine(ShipEngineSettings settings, int64_t nowMs)
    : m_settings(std::move(settings)), m_deadline(nowMs + m_settings.cmiTimeoutMs)
{
    // The client opens; the server answers once it saw the client's.
    if (m_settings.client) {
        wire::Message init;
        init.kind = Kind::Init;
        send(init);
    }
}

// The result of write is not looked at, so Data does not go through here: sendData has to see
// whether its payload was refused.
void ShipEngine::send(const wire::Message& message)
{
    m_output.push_back(wire::write(message));
}

void ShipEngine::emit(ShipEvent::Kind kind, wire::Bytes payload)
{
    ShipEvent event;
    event.kind = kind;
    event.payload = std::move(payload);
    m_events.push_back(std::move(event));
}

void ShipEngine::finish(int code, const std::string& reason)
{
    // Keeps the Closed event to one per connection, whichever end comes first.
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_deadline = kNoDeadline;
    ShipEvent event;
    event.kind = ShipEvent::Kind::Closed;
    event.code = code;
    event.reason = reason;
    m_events.push_back(std::move(event));
}

void ShipEngine::fail(int code, const std::string& reason)
{
    ZEZ_LOG(WARN, kLogId, "closing: " << reason);
    finish(code, reason);
}

// The time announced to the peer in waiting is the same span as our own deadline.
void ShipEngine::enterHello(int64_t nowMs)
{
    m_state = State::Hello;
    m_deadline = nowMs + m_settings.helloTimeoutMs;
    // Trust was decided on the certificate already: our side is ready at once.
    wire::Message hello;
    hello.kind = Kind::Hello;
    hello.phase = "ready";
    hello.waiting = m_settings.helloTimeoutMs;
    send(hello);
    m_ownHelloReady = true;
}

// The client speaks first here; a server sends nothing until the client's announceMax has arrived.
void ShipEngine::enterHandshake(int64_t nowMs)
{
    m_state = State::Handshake;
    m_deadline = nowMs + m_settings.stepTimeoutMs;
    if (m_settings.client)
        send(handshake("announceMax"));
}

// Sends "none", as this side asks the peer for no PIN. What the peer asks of us comes in its own
// PIN state, handled by onPinState.
void ShipEngine::enterPin(int64_t nowMs)
{
    m_state = State::Pin;
    m_deadline = nowMs + m_settings.helloTimeoutMs;
    wire::Message state;
    state.kind = Kind::PinState;
    state.pinState = "none";
    send(state);
}

// The peer's identifier is not known yet when DataExchangeEnabled is emitted: it comes with the
// answer to this request, as PeerIdentified.
void ShipEngine::enterDataExchange()
{
    m_state = State::DataExchange;
    m_deadline = kNoDeadline;
    wire::Message request;
    request.kind = Kind::AccessMethodsRequest;
    send(request);
    emit(ShipEvent::Kind::DataExchangeEnabled);
}

void ShipEngine::receive(const wire::Bytes& bytes, int64_t nowMs)
{
    if (m_state == State::Closed)
        return;
    std::string error;
    const wire::Message message = wire::parse(bytes, error);
    if (message.kind == Kind::Invalid) {
        fail(kCloseProtocolError, "unreadable SHIP message: " + error);
        return;
    }
    // Handled ahead of the states, so the peer can end the connection in any of them. The
    // confirmation is queued before finish and can still be taken afterwards. A confirm we did not
    // ask for is ignored.
    if (message.kind == Kind::Close) {
        if (message.phase == "announce") {
            wire::Message confirm;
            confirm.kind = Kind::Close;
            confirm.phase = "confirm";
            send(confirm);
            finish(kCloseNormal, message.reason.empty() ? "closed by peer" : message.reason);
        } else if (m_state == State::Closing) {
            finish(kCloseNormal, "closed");
        }
        return;
    }
    switch (m_state) {
    case State::Cmi:
        if (message.kind != Kind::Init) {
            fail(kCloseProtocolError, "expected the connection mode initialisation");
            return;
        }
        // A client sent its own initialisation in the constructor; a second one here would reach a
        // peer already waiting for hello.
        if (!m_settings.client) {
            wire::Message init;
            init.kind = Kind::Init;
            send(init);
        }
        enterHello(nowMs);
        return;
    case State::Hello:
        if (message.kind != Kind::Hello) {
            fail(kCloseProtocolError, "expected hello");
            return;
        }
        // A "pending" without a prolongation request falls through all three branches: nothing is
        // sent and the deadline keeps running.
        if (message.phase == "aborted") {
            fail(kCloseAborted, "peer aborted the hello");
        } else if (message.phase == "ready") {
            enterHandshake(nowMs);
        } else if (message.prolongationRequest) {
            wire::Message hello;
            hello.kind = Kind::Hello;
            hello.phase = "ready";
            // Tells the time left and does not extend it. With hello entered at 1000 and 60000 ms
            // allowed, a request at 21000 is answered with 40000.
            hello.waiting = m_deadline > nowMs ? m_deadline - nowMs : 0;
            send(hello);
        }
        return;
    case State::Handshake:
    case State::HandshakeConfirm:
        onHandshake(message, nowMs);
        return;
    case State::Pin:
        onPinState(message, nowMs);
        return;
    case State::DataExchange:
    case State::Closing:
        onDataExchange(message);
        return;
    case State::Closed:
        return;
    }
}

// Three messages make the handshake: the client's announceMax, the server's select, the client's
// select. A client therefore waits for one message, while a server waits for two and uses
// HandshakeConfirm to tell them apart.
void ShipEngine::onHandshake(const wire::Message& message, int64_t nowMs)
{
    if (message.kind == Kind::Hello)
        return; // a late prolongation answer
    if (message.kind == Kind::ProtocolHandshakeError) {
        fail(kCloseProtocolError, "peer refused the protocol handshake");
        return;
    }
    const bool expected = message.kind == Kind::ProtocolHandshake
                          && message.handshakeType
                                 == ((m_settings.client || m_state == State::HandshakeConfirm) ? "select" : "announceMax");
    // An announcement may offer more than we use, but a selection must be exactly version 1.0 with
    // our single format.
    const bool ours = expected
                      && (message.handshakeType == "announceMax" ? offersOurs(message)
                                                                  : message.major == 1 && message.minor == 0
                                                                        && message.formats.size() == 1
                                                                        && message.formats[0] == kFormat);
    if (!ours) {
        wire::Message error;
        error.kind = Kind::ProtocolHandshakeError;
        // The error is queued before fail, so the peer can still be told why.
        error.error = expected ? 3 : 2; // selection mismatch : unexpected message
        send(error);
        fail(kCloseProtocolError, expected ? "no common protocol" : "unexpected message in the protocol handshake");
        return;
    }
    if (m_settings.client) {
        send(handshake("select"));
        enterPin(nowMs);
    } else if (m_state == State::Handshake) {
        send(handshake("select"));
        m_state = State::HandshakeConfirm;
        m_deadline = nowMs + m_settings.stepTimeoutMs;
    } else {
        enterPin(nowMs);
    }
}

void ShipEngine::onPinState(const wire::Message& message, int64_t nowMs)
{
    switch (message.kind) {
    case Kind::PinState:
        // Stored before anything else, since setPin and tick both test it for "required".
        m_peerPinState = message.pinState;
        if (message.pinState == "none" || message.pinState == "pinOk" || message.pinState == "optional") {
            // An optional PIN does not hold up the connection: PinRequest is queued first,
            // DataExchangeEnabled right after it.
            if (message.pinState == "optional")
                emit(ShipEvent::Kind::PinRequest);
            // What is left below is "required", the one other state the message reader lets
            // through.
            enterDataExchange();
        } else if (m_pin.empty()) {
            emit(ShipEvent::Kind::PinRequest);
        } else {
            // A PIN given earlier is sent at once. The state stays Pin until the peer reports a
            // new PIN state, such as "pinOk".
            setPin(m_pin);
        }
        return;
    case Kind::PinError:
        emit(ShipEvent::Kind::PinWrong);
        // A wrong PIN starts the wait afresh, leaving time for setPin to bring another.
        m_deadline = nowMs + m_settings.helloTimeoutMs;
        return;
    case Kind::PinInput:
        emit(ShipEvent::Kind::PinInput, wire::Bytes(message.pin.begin(), message.pin.end()));
        return;
    default:
        fail(kCloseProtocolError, "expected the PIN state");
    }
}

// Serves Closing as well as DataExchange, so the peer's identifier request is still answered after
// our close announcement.
void ShipEngine::onDataExchange(const wire::Message& message)
{
    switch (message.kind) {
    case Kind::AccessMethodsRequest: {
        wire::Message methods;
        methods.kind = Kind::AccessMethods;
        methods.id = m_settings.ownShipId;
        send(methods);
        return;
    }
    case Kind::AccessMethods:
        m_peerShipId = message.id;
        emit(ShipEvent::Kind::PeerIdentified);
        return;
    case Kind::Data:
        if (message.protocolId != kProtocolId) {
            ZEZ_LOG(WARN, kLogId, "dropped data of protocol '" << message.protocolId << "'");
            return;
        }
        // After our announcement, data still on its way is dropped without an event.
        if (m_state == State::DataExchange)
            emit(ShipEvent::Kind::Message, wire::Bytes(message.payload.begin(), message.payload.end()));
        return;
    case Kind::PinInput:
        emit(ShipEvent::Kind::PinInput, wire::Bytes(message.pin.begin(), message.pin.end()));
        return;
    // Late messages of earlier steps, ignored so that they do not end a working connection.
    case Kind::PinState:
    case Kind::PinError:
    case Kind::Hello:
        return;
    default:
        fail(kCloseProtocolError, "unexpected message in data exchange");
    }
}

void ShipEngine::tick(int64_t nowMs)
{
    if (nowMs < m_deadline)
        return;
    switch (m_state) {
    case State::Hello: {
        wire::Message hello;
        hello.kind = Kind::Hello;
        hello.phase = "aborted";
        send(hello);
        fail(kCloseTimeout, "no hello from peer in time");
        return;
    }
    case State::Pin:
        // Queued ahead of the Closed event that fail adds.
        if (m_peerPinState == "required")
            emit(ShipEvent::Kind::PinRecallTimeout);
        fail(kCloseTimeout, "no PIN state from peer in time");
        return;
    case State::Closing:
        finish(kCloseNormal, "closed without confirmation");
        return;
    case State::Closed:
    case State::DataExchange:
        return;
    default:
        fail(kCloseTimeout, "peer stopped in the handshake");
    }
}

bool ShipEngine::sendData(const std::string& payload, bool checked)
{
    if (m_state != State::DataExchange)
        return false;
    wire::Message data;
    data.kind = Kind::Data;
    data.protocolId = kProtocolId;
    data.payload = payload;
    data.payloadChecked = checked;
    // Empty when the payload is no JSON object; nothing is queued then and the connection goes on.
    wire::Bytes bytes = wire::write(data);
    if (bytes.empty())
        return false;
    m_output.push_back(std::move(bytes));
    return true;
}

// Can be called at any time: outside the Pin state, or before the peer has asked, the PIN is just
// kept for onPinState. That method passes m_pin itself, for which the assignment changes nothing.
void ShipEngine::setPin(const std::string& pin)
{
    m_pin = pin;
    if (m_state == State::Pin && m_peerPinState == "required" && !pin.empty()) {
        wire::Message input;
        input.kind = Kind::PinInput;
        input.pin = pin;
        send(input);
    }
}

void ShipEngine::close(const std::string& reason, int64_t nowMs)
{
    // A repeated call must not push the deadline further out.
    if (m_state == State::Closed || m_state == State::Closing)
        return;
    wire::Message announce;
    announce.kind = Kind::Close;
    announce.phase = "announce";
    announce.maxTime = m_settings.closeWaitMs;
    announce.reason = reason;
    send(announce);
    m_state = State::Closing;
    m_deadline = nowMs + m_settings.closeWaitMs;
}

// Oldest first, one a call; call until false. The argument is left alone when the queue is empty.
bool ShipEngine::takeOutput(wire::Bytes& message)
{
    if (m_output.empty())
        return false;
    message = std::move(m_output.front());
    m_output.pop_front();
    return true;
}

bool ShipEngine::takeEvent(ShipEvent& event)
{
    if (m_events.empty())
        return false;
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

} // namespace zez_ship
