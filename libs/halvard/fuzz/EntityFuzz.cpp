// The entity's receive path over any byte stream: the first byte picks the chunk size and
// the socket, the rest arrives in chunks with a supervisor tick between them. The
// application answers like a station (modes, limits, a schedule), so sessions go deep.

#include "SilentEnvironment.h"

#include "halvard/VV2GTPEntity.h"

#include <arpa/inet.h>

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    StationEnvironment app;
    VV2GTPEntity entity(&app, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, {0, 1, 2, 3, 4, 5});
    app.entity = &entity;
    const ReceiveSocketType socket = (data[0] & 0x80) ? ReceiveSocketDiscovery : ReceiveSocketV2GTP;
    const size_t chunk = (data[0] & 0x7F) == 0 ? VV2GRawMessage::kCapacity : size_t(data[0] & 0x7F) * 40;
    VV2GRawMessage message;
    for (size_t at = 1; at < size;) {
        const size_t n = std::min({chunk, size - at, size_t(VV2GRawMessage::kCapacity)});
        std::copy(data + at, data + at + n, message.data);
        message.count = uint32_t(n);
        VV2GTPLock lock(entity);
        entity.Receive(&message, socket);
        entity.MainFunction(10);
        at += n;
    }
    return 0;
}
