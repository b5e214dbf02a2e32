// Base64 over any bytes: decoding any text stays within its capacity, and whatever it
// decodes encodes and decodes back to the same bytes; any bytes survive encode and decode.

#include "halvard/IpBase.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    const char* text = reinterpret_cast<const char*>(input);
    // Capacity from the first byte, so that cut outputs are explored too.
    const uint32_t capacity = size > 0 ? uint32_t(input[0]) * 4 : 0;
    std::vector<uint8_t> decoded(capacity + 1, 0xEE);
    uint32_t length = capacity;
    const uint8_t result = IpBase_Decode(1, decoded.data(), text, &length, uint32_t(size));
    check(length <= capacity && decoded[capacity] == 0xEE);
    check(result == 0 || length == 0);
    if (result == 0 && length > 0) {
        std::vector<char> encoded((length + 2) / 3 * 4);
        uint32_t encodedLength = uint32_t(encoded.size());
        check(IpBase_Encode(1, encoded.data(), decoded.data(), &encodedLength, length) == 0);
        std::vector<uint8_t> back(length);
        uint32_t backLength = length;
        check(IpBase_Decode(1, back.data(), encoded.data(), &backLength, encodedLength) == 0);
        check(backLength == length && std::memcmp(back.data(), decoded.data(), length) == 0);
    }

    std::vector<char> encoded((size + 2) / 3 * 4);
    uint32_t encodedLength = uint32_t(encoded.size());
    check(IpBase_Encode(1, encoded.data(), input, &encodedLength, uint32_t(size)) == 0);
    std::vector<uint8_t> back(size);
    uint32_t backLength = uint32_t(size);
    check(IpBase_Decode(1, back.data(), encoded.data(), &backLength, encodedLength) == 0);
    check(backLength == size && (size == 0 || std::memcmp(back.data(), input, size) == 0));
    return 0;
}
