// libFuzzer entry: any bytes as a SPINE datagram text. What is read must write back to a
// text that reads again to the same text.

#include "zez/zez_datagram.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using zez_datagram::Datagram;
    const Datagram datagram = Datagram::fromJson(std::string(reinterpret_cast<const char*>(data), size));
    if (datagram.isEmpty())
        return 0;
    (void)datagram.isHeaderValid();
    (void)datagram.isPayloadValid();
    const std::string text = datagram.toJson();
    const Datagram again = Datagram::fromJson(text);
    if (again.isEmpty() || again.toJson() != text)
        std::abort();
    if (datagram.isHeaderValid())
        (void)datagram.createResult(1, "x").toJson();
    return 0;
}
