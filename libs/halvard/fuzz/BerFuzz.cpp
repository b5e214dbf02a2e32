// The BER lookup over any bytes: the first byte gives the path length (1 to 4), the next
// bytes the path, the rest the data. A found element must lie inside the data.

#include "halvard/IpBase.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t pathLength = uint8_t(input[0] % 5);
    if (size < 1u + pathLength)
        return 0;
    const uint8_t* path = input + 1;
    const uint8_t* data = input + 1 + pathLength;
    const uint32_t dataLength = uint32_t(size - 1 - pathLength);
    IpBase_BerStackElementType stack[4];
    IpBase_BerWorkspaceType workspace;
    IpBase_BerInitWorkspace(&workspace, stack, 4);
    IpBase_BerElementType element{};
    const uint8_t result = IpBase_BerGetElement(&workspace, &element, path, pathLength, data, dataLength);
    if (result == IPBASE_BER_E_OK &&
        !(element.ElementStart + 2 <= element.ContentStart && element.ContentStart <= element.ContentEnd &&
          element.ContentEnd <= dataLength)) {
        std::fprintf(stderr, "element outside the data: %u %u %u of %u\n", element.ElementStart,
                     element.ContentStart, element.ContentEnd, dataLength);
        std::abort();
    }
    if (result != IPBASE_BER_E_OK && result != IPBASE_BER_E_NOT_FOUND && result != IPBASE_BER_E_DEPTH &&
        result != IPBASE_BER_E_INCONSISTENT)
        std::abort();
    return 0;
}
