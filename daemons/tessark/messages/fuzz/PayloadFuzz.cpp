// libFuzzer entry: OCPP 2.0.1 payloads as a CSMS may send them. The input is the payload's
// name, a line feed and the JSON text. What a reader takes must write, read back to the same
// record, and write again to the same text; anything else aborts.

#include "PayloadRegistry.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    if (lineEnd == std::string::npos)
        return 0;
    const std::string payload = input.substr(0, lineEnd);
    const nlohmann::json text = nlohmann::json::parse(input.begin() + static_cast<long>(lineEnd) + 1, input.end(),
                                                      nullptr, false);
    if (text.is_discarded())
        return 0;
    try {
        const nlohmann::json written = ocpp2test::rewrite(payload, text);
        if (ocpp2test::rewrite(payload, written) != written) {
            std::fprintf(stderr, "%s: the written text writes otherwise the second time\n", payload.c_str());
            std::abort();
        }
    } catch (const ocpp2test::RewriteMismatch& e) {
        std::fprintf(stderr, "%s: %s\n", payload.c_str(), e.what());
        std::abort();
    } catch (const std::exception&) {
        // Refused by the reader (or no such payload): what a CSMS's bad text must give.
    }
    return 0;
}
