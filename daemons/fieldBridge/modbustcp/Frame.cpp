#include "modbustcp/Frame.h"

namespace fieldbridge::modbustcp {

namespace {
std::uint16_t word(const std::uint8_t* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}

void putWord(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value & 0xff));
}

PduResult exception(std::vector<std::uint8_t>& response, std::uint8_t function, std::uint8_t code)
{
    response.assign({std::uint8_t(function | 0x80), code});
    return PduResult::Answered;
}

bool pastTheEnd(std::uint16_t address, std::uint16_t quantity)
{
    return std::uint32_t(address) + quantity > 0x10000;
}

PduResult readBits(IRequestHandler& handler, const std::string& client, std::uint8_t unit, std::uint8_t function,
                   const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& response)
{
    if (size != 4)
        return PduResult::ProtocolError;
    BitRequest request{client, unit, word(data), word(data + 2), false, {}};
    if (request.quantity < 1 || request.quantity > kMaxReadBits)
        return PduResult::ProtocolError;
    if (pastTheEnd(request.address, request.quantity))
        return exception(response, function, 2);
    std::vector<bool> bits;
    const Error error = function == 1 ? handler.HandleCoils(request, bits) : handler.HandleDiscreteInputs(request, bits);
    if (error)
        return exception(response, function, error.exceptionCode());
    if (bits.size() != request.quantity)
        return exception(response, function, 4);
    const std::size_t bytes = (bits.size() + 7) / 8;
    response.assign({function, std::uint8_t(bytes)});
    response.resize(2 + bytes, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            response[2 + i / 8] |= std::uint8_t(1u << (i % 8));
    return PduResult::Answered;
}

PduResult readRegisters(IRequestHandler& handler, const std::string& client, std::uint8_t unit,
                        std::uint8_t function, const std::uint8_t* data, std::size_t size,
                        std::vector<std::uint8_t>& response)
{
    if (size != 4)
        return PduResult::ProtocolError;
    RegisterRequest request{client, unit, word(data), word(data + 2), false, {}};
    if (request.quantity < 1 || request.quantity > kMaxReadRegisters)
        return PduResult::ProtocolError;
    if (pastTheEnd(request.address, request.quantity))
        return exception(response, function, 2);
    std::vector<std::uint16_t> values;
    values.reserve(request.quantity);
    const Error error = function == 3 ? handler.HandleHoldingRegisters(request, values)
                                      : handler.HandleInputRegisters(request, values);
    if (error)
        return exception(response, function, error.exceptionCode());
    if (values.size() != request.quantity)
        return exception(response, function, 4);
    response.assign({function, std::uint8_t(values.size() * 2)});
    for (std::uint16_t v : values)
        putWord(response, v);
    return PduResult::Answered;
}

PduResult writeSingle(IRequestHandler& handler, const std::string& client, std::uint8_t unit, std::uint8_t function,
                      const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& response)
{
    if (size != 4)
        return PduResult::ProtocolError;
    const std::uint16_t address = word(data);
    const std::uint16_t value = word(data + 2);
    Error error;
    if (function == 5) {
        BitRequest request{client, unit, address, 1, true, {value != 0}};
        std::vector<bool> ignored;
        error = handler.HandleCoils(request, ignored);
    } else {
        RegisterRequest request{client, unit, address, 1, true, {value}};
        std::vector<std::uint16_t> ignored;
        error = handler.HandleHoldingRegisters(request, ignored);
    }
    if (error)
        return exception(response, function, error.exceptionCode());
    // The answer repeats the request.
    response.assign({function, data[0], data[1], data[2], data[3]});
    return PduResult::Answered;
}

PduResult writeMultiple(IRequestHandler& handler, const std::string& client, std::uint8_t unit,
                        std::uint8_t function, const std::uint8_t* data, std::size_t size,
                        std::vector<std::uint8_t>& response)
{
    if (size < 5)
        return PduResult::ProtocolError;
    const std::uint16_t address = word(data);
    const std::uint16_t quantity = word(data + 2);
    const std::size_t byteCount = data[4];
    const bool coils = function == 15;
    const std::uint16_t limit = coils ? kMaxWriteBits : kMaxWriteRegisters;
    const std::size_t expectedBytes = coils ? (quantity + 7u) / 8u : quantity * 2u;
    if (quantity < 1 || quantity > limit || byteCount != expectedBytes || size != 5 + byteCount)
        return PduResult::ProtocolError;
    if (pastTheEnd(address, quantity))
        return exception(response, function, 2);
    Error error;
    if (coils) {
        BitRequest request{client, unit, address, quantity, true, {}};
        request.values.reserve(quantity);
        for (std::size_t i = 0; i < quantity; ++i)
            request.values.push_back(data[5 + i / 8] >> (i % 8) & 1);
        std::vector<bool> ignored;
        error = handler.HandleCoils(request, ignored);
    } else {
        RegisterRequest request{client, unit, address, quantity, true, {}};
        request.values.reserve(quantity);
        for (std::size_t i = 0; i < quantity; ++i)
            request.values.push_back(word(data + 5 + 2 * i));
        std::vector<std::uint16_t> ignored;
        error = handler.HandleHoldingRegisters(request, ignored);
    }
    if (error)
        return exception(response, function, error.exceptionCode());
    response.assign({function, data[0], data[1], data[2], data[3]});
    return PduResult::Answered;
}
} // namespace

PduResult servePdu(IRequestHandler& handler, const std::string& clientAddress, std::uint8_t unitId,
                   const std::uint8_t* pdu, std::size_t size, std::vector<std::uint8_t>& response)
{
    if (size < 1)
        return PduResult::ProtocolError;
    const std::uint8_t function = pdu[0];
    const std::uint8_t* data = pdu + 1;
    const std::size_t dataSize = size - 1;
    switch (function) {
    case 1:
    case 2:
        return readBits(handler, clientAddress, unitId, function, data, dataSize, response);
    case 3:
    case 4:
        return readRegisters(handler, clientAddress, unitId, function, data, dataSize, response);
    case 5:
    case 6:
        return writeSingle(handler, clientAddress, unitId, function, data, dataSize, response);
    case 15:
    case 16:
        return writeMultiple(handler, clientAddress, unitId, function, data, dataSize, response);
    default:
        return exception(response, function, 1);
    }
}

Session::Session(IRequestHandler& handler, std::string clientAddress)
    : m_handler(handler), m_client(std::move(clientAddress))
{
}

bool Session::receive(const std::uint8_t* data, std::size_t size, std::string& out)
{
    m_buffer.insert(m_buffer.end(), data, data + size);
    std::size_t offset = 0;
    bool ok = true;
    while (m_buffer.size() - offset >= kHeaderSize) {
        const std::uint8_t* frame = m_buffer.data() + offset;
        const std::uint16_t protocol = word(frame + 2);
        const std::uint16_t length = word(frame + 4);
        if (protocol != 0 || length < kMinLength || length > kMaxLength) {
            ok = false;
            break;
        }
        const std::size_t total = 6 + std::size_t(length);
        if (m_buffer.size() - offset < total)
            break;
        const std::uint8_t unit = frame[6];
        if (servePdu(m_handler, m_client, unit, frame + kHeaderSize, length - 1, m_response) != PduResult::Answered) {
            ok = false;
            break;
        }
        const std::uint16_t answerLength = std::uint16_t(m_response.size() + 1);
        out.push_back(char(frame[0]));
        out.push_back(char(frame[1]));
        out.push_back(0);
        out.push_back(0);
        out.push_back(char(answerLength >> 8));
        out.push_back(char(answerLength & 0xff));
        out.push_back(char(unit));
        out.append(reinterpret_cast<const char*>(m_response.data()), m_response.size());
        offset += total;
    }
    if (!ok) {
        m_buffer.clear();
        return false;
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(offset));
    return true;
}

} // namespace fieldbridge::modbustcp
