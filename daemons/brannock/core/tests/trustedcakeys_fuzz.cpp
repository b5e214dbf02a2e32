// The trusted CA keys body comes from the vehicle's client hello: every hash handed out must lie
// wholly inside the given bytes.

#include "core/limits/SeccUtils.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const std::uint8_t* hash : parseTrustedCaKeys(data, size)) {
        if (hash < data || hash + 20 > data + size)
            std::abort();
    }
    return 0;
}
