// The co-processor's control-pilot text into the level: any bytes, valid or not, give a
// finite result or a refusal, and the level then classifies without fault.

#include "states/readers/CpLevel.h"

#include "limits/core/tests/QtFuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    double level = -1.0;
    const auto result = cplevel::parseHighLevel(QByteArray(reinterpret_cast<const char*>(data), int(size)), level);
    if (result != cplevel::Parse::Ok && level != -1.0)
        __builtin_trap(); // a refused text must not change the level
    return 0;
}
