// Bytes of one connection through the frame engine, in chunks the input itself chooses; a
// handler that answers reads with as many values as asked (or, chosen by the input, fewer or
// an error) so every answer path runs.

#include "modbustcp/Frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {
using namespace fieldbridge;
using namespace fieldbridge::modbustcp;

class Handler : public IRequestHandler
{
public:
    std::uint8_t mode = 0;
    Error HandleCoils(const BitRequest& r, std::vector<bool>& out) override { return bits(r, out); }
    Error HandleDiscreteInputs(const BitRequest& r, std::vector<bool>& out) override { return bits(r, out); }
    Error HandleHoldingRegisters(const RegisterRequest& r, std::vector<std::uint16_t>& out) override
    {
        return words(r, out);
    }
    Error HandleInputRegisters(const RegisterRequest& r, std::vector<std::uint16_t>& out) override
    {
        return words(r, out);
    }

private:
    Error bits(const BitRequest& r, std::vector<bool>& out)
    {
        if (mode % 3 == 1)
            return Error::modbus(std::uint8_t(mode % 7));
        if (!r.isWrite)
            out.assign(r.quantity - (mode % 3 == 2 ? 1 : 0), true);
        return {};
    }
    Error words(const RegisterRequest& r, std::vector<std::uint16_t>& out)
    {
        if (mode % 3 == 1)
            return Error::text("peer failed");
        if (!r.isWrite)
            out.assign(r.quantity - (mode % 3 == 2 ? 1 : 0), 0xbeef);
        return {};
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    Handler handler;
    handler.mode = data[0];
    Session session(handler, "fuzz");
    std::string out;
    std::size_t offset = 1;
    // The second byte picks the chunk length: frames cut anywhere must come out the same.
    const std::size_t chunk = size > 1 ? 1 + data[1] % 64 : 1;
    while (offset < size) {
        const std::size_t n = std::min(chunk, size - offset);
        if (!session.receive(data + offset, n, out))
            break;
        offset += n;
    }
    return 0;
}
