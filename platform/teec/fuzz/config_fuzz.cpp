// libFuzzer entry: any bytes in the fake environment's configuration file. A text that is
// accepted gives well-formed values; one that is refused leaves the configuration as it was.

#include "FakeTee.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    faketee::Config config;
    config.record = "untouched";
    const bool accepted = faketee::parseConfig(std::string(reinterpret_cast<const char*>(data), size), config);
    if (!accepted && (config.record != "untouched" || !config.installed.empty() || !config.commands.empty()))
        std::abort();
    faketee::Uuid uuid{};
    faketee::parseUuid(std::string(reinterpret_cast<const char*>(data), size), uuid);
    return 0;
}
