// Feeds outside bytes to the socketcand command parser and, as CAN frame data with time
// steps, to the ISO-TP engine. The first byte picks the target.

#include "IsoTp.h"
#include "Socketcand.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    ++data;
    --size;
    if (selector & 1) {
        canbus::CSocketcandParser parser;
        std::vector<canbus::SocketcandCommand> commands;
        // Split the stream in two reads to exercise messages cut across reads.
        const size_t cut = size ? (selector >> 1) % size : 0;
        if (parser.feed(reinterpret_cast<const char*>(data), cut, commands))
            parser.feed(reinterpret_cast<const char*>(data + cut), size - cut, commands);
        return 0;
    }
    canbus::IsoTpOptions options;
    options.blockSize = selector >> 4;
    options.stmin = 0;
    canbus::CIsoTpEngine engine(options);
    int64_t now = 0;
    // Records: one length byte (low nibble, up to 8), one time step byte, then the frame data.
    size_t i = 0;
    while (i + 2 <= size) {
        const size_t length = data[i] & 0x0F;
        now += int64_t(data[i + 1]) * 10000;
        i += 2;
        const size_t take = length > 8 ? 8 : length;
        if (i + take > size)
            break;
        if (data[i - 2] & 0x80)
            engine.send(canbus::Bytes(data + i, data + i + take * 37 % (size - i + 1)), now);
        else
            engine.receive(data + i, take, now);
        engine.tick(now);
        i += take;
        if (engine.framesOut.size() > 1000)
            engine.framesOut.clear();
        for (const auto& pdu : engine.pdusIn)
            if (pdu.size() > canbus::kMaxPdu)
                __builtin_trap();
        engine.pdusIn.clear();
        engine.errors.clear();
    }
    return 0;
}
