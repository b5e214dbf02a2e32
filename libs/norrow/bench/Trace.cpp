// Prints the reads the decoder makes of one stream, a "kind count" line each ('b' bits, 'o' an
// octet, 'r' a run of bytes): the benchmark replays them on the bare bit stream.
//   norrow_read_trace SCHEMA_SET HEX

#include "norrow/ExiSchemas.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace norrow::bits {
void traceRead(char kind, uint32_t n)
{
    std::printf("%c %u\n", kind, unsigned(n));
}
} // namespace norrow::bits

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::vector<uint8_t> stream;
    for (const char* h = argv[2]; h[0] != '\0' && h[1] != '\0'; h += 2) {
        const char pair[3] = {h[0], h[1], '\0'};
        stream.push_back(uint8_t(std::strtoul(pair, nullptr, 16)));
    }
    static uint64_t storage[0x10000 / 8];
    Exi_DecodeWorkspaceType ws;
    Exi_InitDecodeWorkspace(&ws, stream.data(), reinterpret_cast<uint8_t*>(storage), uint16_t(stream.size()), 0xFFF8,
                            0);
    ws.Storage.SchemaSetId = uint16_t(std::atoi(argv[1]));
    return Exi_Decode(&ws) == EXI_STATUS_OK ? 0 : 1;
}
