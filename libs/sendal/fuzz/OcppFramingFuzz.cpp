// libFuzzer entry: OCPP-J frames as a CSMS may send them are taken apart or refused with a
// reason, never read into something the frame does not say.

#include "sendal/OcppDatagram.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what, const QByteArray& input)
{
    std::fprintf(stderr, "OCPP-J framing: %s for %s\n", what, input.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    ocpp::COcppDatagram datagram;
    ocpp::ErrorCode code = ocpp::ErrorCode::None;
    QString text;
    if (!datagram.Deserialize(input, &code, &text)) {
        if (code == ocpp::ErrorCode::None || text.isEmpty())
            fail("a refusal without its reason", input);
        return 0;
    }
    const int type = static_cast<int>(datagram.messageType);
    if (type < 2 || type > 4)
        fail("a message type outside CALL, CALLRESULT and CALLERROR", input);
    if (datagram.messageId.isEmpty() || datagram.messageId != datagram.messageId.trimmed())
        fail("an empty or untrimmed message id", input);
    if (datagram.messageType == ocpp::MessageType::CallError) {
        if (datagram.errorCode.isEmpty())
            fail("a CALLERROR without its code", input);
    } else if (!datagram.payload.is_object()) {
        fail("a payload that is no object", input);
    }
    // What was taken apart takes apart the same way again.
    ocpp::COcppDatagram again;
    if (!again.Deserialize(input, nullptr, nullptr) || again.messageId != datagram.messageId
        || again.messageType != datagram.messageType || again.payload != datagram.payload)
        fail("a second reading that differs", input);
    return 0;
}
