// The JSON records' decoders under the fuzzer: any text into each record type.

#include "customTypes/JsonRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace fieldbridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the record, the rest is the text.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string error;
    switch (data[0] % 7) {
    case 0: {
        JsonPropjIcanEnergy r;
        decode(text, r, &error);
        break;
    }
    case 1: {
        JsonGetTemperatures r;
        decode(text, r, &error);
        break;
    }
    case 2: {
        JsonPropjIcanCurrentLimit r;
        decode(text, r, &error);
        break;
    }
    case 3: {
        JsonPropjIcanIdentHW r;
        decode(text, r, &error);
        break;
    }
    case 4: {
        JsonCumulativeChargingDetails r;
        decode(text, r, &error);
        break;
    }
    case 5: {
        JsonPowerLimitReason r;
        decode(text, r, &error);
        break;
    }
    default: {
        JsonGetDTCsV2G r;
        if (decode(text, r, &error) && r.DtcId && r.DtcId->size() > size)
            std::abort(); // more list entries than the text could hold
    }
    }
    return 0;
}
