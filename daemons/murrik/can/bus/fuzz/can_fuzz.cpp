// Frames of any id, DLC and data through the decoder: 2 bytes id, 1 byte DLC, 8 data bytes,
// repeated, so the change filter sees sequences of one message as well.
#include "bus/cCanFrameDecoder.h"
#include "bus/ciCanDatabase.h"
#include "bus/ciCanSignalCodec.h"

#include <cstdint>
#include <cstring>

namespace {
struct Sink : IiCanSignalSink
{
    void onReceivediCanMessage(ICAN_SIGNAME_TYP signal, QByteArray& value) override
    {
        const ciCanSignalDef* row = ciCanSignal(signal);
        if (!row || value.size() < 1 || value.size() > 8 || value.size() > (row->length + 7) / 8 + 1)
            __builtin_trap();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ciCanDatabase::instance().build();
    cCanFrameDecoder decoder;
    Sink sink;
    while (size >= 11) {
        const quint32 id = quint32(data[0] | (data[1] << 8)) & 0x7FF;
        quint8 bytes[8];
        std::memcpy(bytes, data + 3, 8);
        decoder.decode(id, data[2], bytes, sink);
        quint8 image[8] = {};
        ciCanPackSignal(image, data[3] % 64, quint8(1 + data[4] % 64), quint64(data[5]) << (data[6] % 56));
        data += 11;
        size -= 11;
    }
    return 0;
}
