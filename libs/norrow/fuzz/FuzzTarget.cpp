// libFuzzer entry: every input is decoded under each schema set and what decodes must
// re-encode to a stream that decodes to the same encoding.

#include "RoundTrip.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string problem = norrow::fuzz::roundTrip(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "norrow round trip: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
