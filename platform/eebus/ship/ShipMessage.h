#pragma once
// SHIP messages on bytes: the message type byte, then (for all but the connection mode
// initialisation) one JSON object in the array-of-members form. No I/O.

#include <cstdint>
#include <string>
#include <vector>

namespace zez_ship::wire {

using Bytes = std::vector<uint8_t>;

enum class MessageType : uint8_t { Init = 0, Control = 1, Data = 2, End = 3 };

struct Message
{
    enum class Kind : int {
        Invalid = 0,
        Init,                   // connection mode initialisation: one 0 byte after the type
        Hello,                  // connectionHello: phase, waiting, prolongationRequest
        ProtocolHandshake,      // messageProtocolHandshake: handshakeType, version, formats
        ProtocolHandshakeError, // error
        PinState,               // connectionPinState: pinState, inputPermission
        PinInput,               // connectionPinInput: pin
        PinError,               // connectionPinError: error
        AccessMethodsRequest,
        AccessMethods,          // id
        Data,                   // protocolId, payload (the JSON text of the payload)
        Close,                  // connectionClose: phase, maxTime, reason
    };
    Kind kind = Kind::Invalid;
    std::string phase;
    int64_t waiting = -1; // -1: absent
    bool prolongationRequest = false;
    std::string handshakeType;
    uint32_t major = 0;
    uint32_t minor = 0;
    std::vector<std::string> formats;
    int64_t error = -1;
    std::string pinState;
    std::string inputPermission;
    std::string pin;
    std::string id;
    std::string protocolId;
    std::string payload;
    // The payload was found one JSON object before: written without checking it again.
    bool payloadChecked = false;
    int64_t maxTime = -1;
    std::string reason;
};

// Reads one message; Kind::Invalid with the reason in error for anything else.
Message parse(const uint8_t* data, size_t size, std::string& error);
inline Message parse(const Bytes& bytes, std::string& error) { return parse(bytes.data(), bytes.size(), error); }
Bytes write(const Message& message);
// Whether the text is one JSON object, checked without building it.
bool isJsonObject(const uint8_t* data, size_t size);

} // namespace zez_ship::wire
