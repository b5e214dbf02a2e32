// Any bytes into the SHIP message reader; what it accepts must write back and read again
// as the same kind.
#include "ShipMessage.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    const zez_ship::wire::Message message = zez_ship::wire::parse(data, size, error);
    if (message.kind == zez_ship::wire::Message::Kind::Invalid)
        return 0;
    const zez_ship::wire::Bytes written = zez_ship::wire::write(message);
    const zez_ship::wire::Message again = zez_ship::wire::parse(written, error);
    if (again.kind != message.kind)
        std::abort();
    return 0;
}
