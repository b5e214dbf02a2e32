#pragma once
// The SHIP side of one connection, without sockets, threads or clocks: websocket messages and
// the time go in, messages to send and events come out. It runs the connection mode
// initialisation, hello, protocol handshake, PIN state and access methods, then carries
// data and ends with the close announcement.

#include "ShipMessage.h"

#include <deque>
#include <string>

namespace zez_ship {

// Close codes reported with the connection's end (websocket codes where one fits).
enum CloseCode : int {
    kCloseNormal = 1000,
    kCloseProtocolError = 1002,
    kCloseLost = 1006,
    kCloseUntrusted = 1008,
    kCloseTimeout = 4001,
    kCloseAborted = 4002,
};

struct ShipEngineSettings
{
    bool client = false;
    std::string ownShipId;
    int64_t cmiTimeoutMs = 10000;
    int64_t helloTimeoutMs = 60000;
    int64_t stepTimeoutMs = 10000;
    int64_t closeWaitMs = 1000;
};

struct ShipEvent
{
    enum class Kind : int {
        DataExchangeEnabled,
        PeerIdentified, // the peer's SHIP identifier from its access methods
        Message,
        PinRequest,
        PinInput,
        PinWrong,
        PinRecallTimeout,
        Closed,
    };
    Kind kind = Kind::Message;
    wire::Bytes payload; // Message: the SPINE JSON text; PinInput: the PIN
    int code = 0;
    std::string reason;
};

class ShipEngine
{
public:
    enum class State : int { Cmi, Hello, Handshake, HandshakeConfirm, Pin, DataExchange, Closing, Closed };

    ShipEngine(ShipEngineSettings settings, int64_t nowMs);
    // One websocket message as received.
    void receive(const wire::Bytes& message, int64_t nowMs);
    void tick(int64_t nowMs);
    // The SPINE JSON text of one datagram; false before data exchange or for a text that is
    // no JSON object (not looked at again when the caller found it one already).
    bool sendData(const std::string& payload, bool checked = false);
    // A PIN for a peer that requires one.
    void setPin(const std::string& pin);
    // Announces the end; Closed follows the peer's confirmation or a short wait.
    void close(const std::string& reason, int64_t nowMs);

    bool takeOutput(wire::Bytes& message);
    bool takeEvent(ShipEvent& event);
    int64_t nextDeadline() const { return m_deadline; }
    State state() const { return m_state; }
    bool closed() const { return m_state == State::Closed; }
    const std::string& peerShipId() const { return m_peerShipId; }
    const std::string& peerPinState() const { return m_peerPinState; }

private:
    void send(const wire::Message& message);
    void enterHello(int64_t nowMs);
    void enterHandshake(int64_t nowMs);
    void enterPin(int64_t nowMs);
    void enterDataExchange();
    void onHandshake(const wire::Message& message, int64_t nowMs);
    void onPinState(const wire::Message& message, int64_t nowMs);
    void onDataExchange(const wire::Message& message);
    void fail(int code, const std::string& reason);
    void finish(int code, const std::string& reason);
    void emit(ShipEvent::Kind kind, wire::Bytes payload = {});

    ShipEngineSettings m_settings;
    State m_state = State::Cmi;
    int64_t m_deadline;
    bool m_ownHelloReady = false;
    std::string m_pin;
    std::string m_peerShipId;
    std::string m_peerPinState;
    std::deque<wire::Bytes> m_output;
    std::deque<ShipEvent> m_events;
};

} // namespace zez_ship
