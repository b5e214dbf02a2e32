// Any text as the kept trusted addresses: what the reader takes is bounded, and writes back to
// a text that reads the same.
#include "KeptPeers.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zez_ship::kept;
    const Reading reading = parse(std::string(reinterpret_cast<const char*>(data), size));
    if (reading.peers.size() > kMaxPeers || (!reading.problem.empty() && !reading.peers.empty()))
        std::abort();
    const Reading again = parse(text(reading.peers));
    if (!again.problem.empty() || again.skipped != 0 || again.peers.size() != reading.peers.size())
        std::abort();
    for (size_t i = 0; i < again.peers.size(); ++i)
        if (again.peers[i].address != reading.peers[i].address || again.peers[i].ski != reading.peers[i].ski
            || again.peers[i].shipId != reading.peers[i].shipId)
            std::abort();
    return 0;
}
