// The request parser over arbitrary bytes fed in arbitrary splits: it must neither crash
// nor hand out a request whose raw bytes are not a prefix of what came in.
#include "libCommon/http/CHttpParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte chooses the split size, so header, length and chunk borders move.
    const size_t step = 1 + data[0] % 64;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), int(size - 1));
    libcommon::http::HttpLimits limits;
    limits.maxHeaderBytes = 512;
    limits.maxBodyBytes = 1024;
    libcommon::http::CHttpParser parser(limits);
    QByteArray consumed;
    for (int at = 0; at < input.size(); at += int(step)) {
        parser.append(input.mid(at, int(step)));
        for (;;) {
            libcommon::http::CHttpRequest request;
            int status = 0;
            const auto result = parser.next(request, status);
            if (result == libcommon::http::CHttpParser::Result::Error) {
                if (status != 400 && status != 413 && status != 431 && status != 501)
                    abort();
                return 0;
            }
            if (result == libcommon::http::CHttpParser::Result::NeedMore)
                break;
            consumed += request.getRawRequest();
            if (!input.startsWith(consumed) || request.getMethod() < 0 || request.getMethod() > 2)
                abort();
            (void)request.serializeResponse(request.wantsKeepAlive());
        }
    }
    return 0;
}
