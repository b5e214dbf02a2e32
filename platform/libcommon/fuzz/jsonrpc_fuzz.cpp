// libFuzzer entry: any line a JSON-RPC peer sends. What decodes as a message must encode
// back to a line that decodes to the same message.

#include "libCommon/jsonrpc/JsonRpcCodec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

using namespace libcommon::jsonrpc;

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "jsonrpc round trip: %s\n", what);
    std::abort();
}

QByteArray encode(const JsonRpcMessage& m)
{
    switch (m.kind) {
    case JsonRpcMessage::Request:
        return EncodeRequest(m.id.get<IdType>(), m.method, m.params);
    case JsonRpcMessage::Notification:
        return EncodeNotification(m.method, m.params);
    case JsonRpcMessage::Response:
        return EncodeResult(m.id, m.result);
    case JsonRpcMessage::ErrorResponse:
        return EncodeError(m.id, m.error);
    case JsonRpcMessage::Invalid:
        break;
    }
    return {};
}

// Requests are written with an integer id: others are answered, not sent, by this side.
bool encodable(const JsonRpcMessage& m)
{
    if (m.kind == JsonRpcMessage::Invalid)
        return false;
    if (m.kind != JsonRpcMessage::Request)
        return true;
    return m.id.is_number_integer()
        && (m.id.is_number_unsigned() ? m.id.get<uint64_t>() <= uint64_t(std::numeric_limits<IdType>::max()) : true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char*>(data), int(size));
    const JsonRpcMessage first = Decode(line);
    if (!encodable(first))
        return 0;
    const JsonRpcMessage second = Decode(encode(first));
    if (second.kind != first.kind)
        fail("kind differs");
    if (second.id != first.id || second.method != first.method || second.params.value != first.params.value
        || second.result.value != first.result.value || second.error.code != first.error.code)
        fail("content differs");
    return 0;
}
