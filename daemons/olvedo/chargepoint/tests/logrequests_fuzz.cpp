// CSMS locations through the upload order of GetLog and GetDiagnostics and the slash
// normalisation of the logs handler, instrumented.
#include "logs/LogRequests.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    // One pass: nothing grows, "://" stays, and text without "//" is left alone.
    const QByteArray collapsed = logrequests::CollapseDoubleSlashes(bytes);
    if (collapsed.size() > bytes.size() || collapsed.count("://") != bytes.count("://")
        || (!bytes.contains("//") && collapsed != bytes))
        std::abort();
    if (bytes.size() > 8192 && collapsed != bytes)
        std::abort();

    ocpp::GetLog_Req log;
    log.log.remoteLocation = QString::fromUtf8(bytes);
    log.logType = 1;
    log.requestId = ocpp::type::OptionalInt::of(7);
    if (const auto order = logrequests::ToUploadOrder(logrequests::Request(log))) {
        if (order->kind != logrequests::GetLog || order->requestId != 7 || !order->destination.isValid()
            || order->windowStart.isValid() || order->windowEnd.isValid())
            std::abort();
    } else if (!log.log.remoteLocation.isEmpty() && QUrl::fromUserInput(log.log.remoteLocation).isValid()) {
        std::abort(); // a readable location is always converted
    }

    ocpp::GetDiagnostics_Req diagnostics;
    diagnostics.location = QUrl(QString::fromUtf8(bytes));
    if (const auto order = logrequests::ToUploadOrder(logrequests::Request(diagnostics)))
        if (order->kind != logrequests::GetDiagnostics || !order->destination.isValid())
            std::abort();
    return 0;
}
