// The station's SLAC side over any sequence of management messages: the first byte sets the
// link mark and the vehicle count, then records of [length][flags][MME] follow, each handed to
// the handler as a message from one of a few vehicles with supervisor ticks between them.
#include "SilentEnvironment.h"

#include "../slac/EVSEMMEHandler.h"

#include <arpa/inet.h>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::vector<uint8_t> own = {0x02, 0, 0, 0, 0, 1};
    SilentEnvironment app;
    VV2GTPEntity entity(&app, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, own);
    std::unique_ptr<EVSEMMEHandler> handler(
        static_cast<EVSEMMEHandler*>(VMMEMessageHandler::Create(entity, app, own)));
    handler->Start();
    const uint8_t control = data[0];
    std::vector<uint8_t> nmk(16, 0x11), nid(7, 0x22);
    handler->SetNmkAndNid(nmk, nid, false, false);
    for (size_t at = 1; at + 2 <= size;) {
        const size_t n = std::min<size_t>(data[at], size - at - 2);
        const uint8_t flags = data[at + 1];
        const uint8_t* mme = data + at + 2;
        at += 2 + n;
        if (flags & 0x80)
            handler->SetLinkEstablished(control & 1);
        if (flags & 0x40)
            handler->SetParameter(102 + (flags & 1), flags & 0x0F, true);
        if (flags & 0x20) {
            const uint8_t run[8] = {0, 0, 0, 0, 0, 0, 0, uint8_t(flags & 3)};
            handler->SetAttnRxEvse(run, flags & 0x1F, int(int8_t(control)));
        }
        MMEFrame* frame = nullptr;
        if (MMEFrame::CreateFromBuffer(&frame, mme, n)) {
            std::unique_ptr<MMEFrame> owned(frame);
            const uint8_t source[6] = {0x02, 0xEE, 0, 0, 0, uint8_t(flags & 0x03)};
            const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            handler->SetSlacProcessingActive(true);
            handler->OnMMEMessage(*frame, source, (flags & 0x04) ? own.data() : broadcast);
            handler->SetSlacProcessingActive(false);
        }
        for (int t = 0; t < ((flags >> 3) & 0x07) * 8; ++t)
            entity.MainFunction(10);
    }
    return 0;
}
