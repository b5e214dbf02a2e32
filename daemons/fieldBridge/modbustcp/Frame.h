#pragma once
// Modbus TCP without I/O: MBAP frames in, answers out. Frames are cut by their MBAP length,
// so a function we do not serve, whatever its payload, costs one exception answer and the
// connection stays in step.

#include "helper/Error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fieldbridge::modbustcp {

// A register request as the handler gets it; `values` carries the written words in address order.
struct RegisterRequest
{
    std::string clientAddress;
    std::uint8_t unitId = 0;
    std::uint16_t address = 0;
    std::uint16_t quantity = 0;
    bool isWrite = false;
    std::vector<std::uint16_t> values;
};

// The same for coils and discrete inputs, with bit values.
struct BitRequest
{
    std::string clientAddress;
    std::uint8_t unitId = 0;
    std::uint16_t address = 0;
    std::uint16_t quantity = 0;
    bool isWrite = false;
    std::vector<bool> values;
};

class IRequestHandler
{
public:
    virtual ~IRequestHandler() = default;
    virtual Error HandleCoils(const BitRequest& request, std::vector<bool>& result) = 0;
    virtual Error HandleDiscreteInputs(const BitRequest& request, std::vector<bool>& result) = 0;
    virtual Error HandleHoldingRegisters(const RegisterRequest& request, std::vector<std::uint16_t>& result) = 0;
    virtual Error HandleInputRegisters(const RegisterRequest& request, std::vector<std::uint16_t>& result) = 0;
};

constexpr std::size_t kHeaderSize = 7;    // transaction id, protocol id, length, unit id
constexpr std::uint16_t kMinLength = 2;   // unit id and function code
constexpr std::uint16_t kMaxLength = 254; // unit id and the largest PDU (253 bytes)

// Protocol limits of the quantities; beyond them the connection is closed.
constexpr std::uint16_t kMaxReadRegisters = 125;
constexpr std::uint16_t kMaxWriteRegisters = 123;
constexpr std::uint16_t kMaxReadBits = 2000;
constexpr std::uint16_t kMaxWriteBits = 1968;

enum class PduResult {
    Answered,     // `response` holds the answer PDU (possibly an exception)
    ProtocolError // close the connection
};

// Serves one request PDU (function code first).
PduResult servePdu(IRequestHandler& handler, const std::string& clientAddress, std::uint8_t unitId,
                   const std::uint8_t* pdu, std::size_t size, std::vector<std::uint8_t>& response);

// The bytes of one connection.
class Session
{
public:
    Session(IRequestHandler& handler, std::string clientAddress);

    // Takes received bytes and appends the answers of every complete frame to `out`. False
    // on a protocol error: the connection is to be closed (answers before it still go out).
    bool receive(const std::uint8_t* data, std::size_t size, std::string& out);
    // Bytes of an unfinished frame are waiting.
    bool midFrame() const { return !m_buffer.empty(); }

private:
    IRequestHandler& m_handler;
    std::string m_client;
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint8_t> m_response;
};

} // namespace fieldbridge::modbustcp
