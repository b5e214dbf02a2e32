// Any entries into the TXT-record reader; what it accepts must write back and read the same.
#include "zez/zez_ship_discovery.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> entries(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            entries.emplace_back();
        else
            entries.back().push_back(static_cast<char>(data[i]));
    }
    zez_ship_discovery::ShipService service;
    if (!zez_ship_discovery::readTxtRecord(entries, service))
        return 0;
    zez_ship_discovery::ShipService again;
    if (!zez_ship_discovery::readTxtRecord(zez_ship_discovery::writeTxtRecord(service), again)
        || again.ski != service.ski || again.shipId != service.shipId || again.path != service.path)
        std::abort();
    return 0;
}
