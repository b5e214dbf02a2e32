// The adapter's read path over any payload: the reader answers, a request is indicated,
// and what decodes re-encodes to a stream that decodes and encodes to the same bytes.

#include "halvard/SCCExi.h"
#include "halvard/VEnvironment.h"
#include "halvard/VSCCMessageIndicationHelper.h"
#include "SilentEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {


SCCEXIReader g_reader;
SCCEXIReader g_secondReader;
SCCEXIWriter g_writer;
SilentEnvironment g_app;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size > 5112)
        return 0;
    std::vector<uint8_t> payload(input, input + size);
    SCCExiElement element;
    g_reader.ClearError();
    if (!g_reader.Read(element, payload.data(), uint16_t(payload.size()), V2GVersion::ISO)) {
        if (g_reader.GetLastError() == EXI_PARSER_NO_ERROR)
            std::abort();
        return 0;
    }
    VSCCMessageIndicationHelper::IndicateRequestMessage(g_app, element, V2GVersion::ISO,
                                                        VSCCMessageIndicationHelper::FromMessage);
    static uint8_t first[8192], second[8192];
    uint16_t firstLength = 0, secondLength = 0;
    if (!g_writer.Write(element, first, sizeof(first), firstLength, V2GVersion::ISO))
        return 0;
    SCCExiElement again;
    if (!g_secondReader.Read(again, first, firstLength, V2GVersion::ISO) ||
        !g_writer.Write(again, second, sizeof(second), secondLength, V2GVersion::ISO) || firstLength != secondLength ||
        std::memcmp(first, second, firstLength) != 0)
        std::abort();
    return 0;
}
