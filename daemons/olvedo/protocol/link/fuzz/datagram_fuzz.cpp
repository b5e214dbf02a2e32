// Received texts through the OCPP 1.6 datagram reader; what it reads writes a frame that reads
// back and writes again to the same bytes.
#include "link/OcppDatagram.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    ocpp16::COcppDatagram datagram;
    ocpp16::ErrorCode code = ocpp16::ErrorCode::None;
    QString reason;
    if (!datagram.Deserialize(text, &code, &reason)) {
        if (code == ocpp16::ErrorCode::None || reason.isEmpty())
            std::abort();
        return 0;
    }
    QByteArray written;
    datagram.Serialize(written);
    ocpp16::COcppDatagram again;
    QByteArray rewritten;
    if (!again.Deserialize(written, nullptr, nullptr))
        std::abort();
    again.Serialize(rewritten);
    if (rewritten != written)
        std::abort();
    return 0;
}
