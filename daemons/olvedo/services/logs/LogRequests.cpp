/*
 * Turns either request variant into one upload order: the required parts are checked first, then
 * target, retry numbers and time window are copied. Unset retry numbers become 0 and invalid times
 * become open bounds. Only the GetDiagnostics location passes through the slash clean-up before it
 * is parsed.
 */
#include "logs/LogRequests.h"

#include "ocpp/LogUpload.h"

namespace logrequests {

namespace {

constexpr int kMaxCollapsedLength = 8192;

int orZero(const ocpp::type::OptionalInt& value)
{
    return value.set ? value.value : 0;
}

QDateTime moment(const ocpp::type::DateTime& time)
{
    return time.isValid() ? time.m_time.toUTC() : QDateTime();
}

} // namespace

QByteArray CollapseDoubleSlashes(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > kMaxCollapsedLength)
        return text;
    QByteArray out = text;
    int from = 0;
    for (int p = out.indexOf("//", from); p >= 0; p = out.indexOf("//", from)) {
        if (p > 0 && out[p - 1] == ':') {
            from = p + 2;
        } else {
            out.remove(p, 1);
            // The search goes on after the slash that stays, so a run of three leaves two: "a///b"
            // gives "a//b".
            from = p + 1;
        }
    }
    return out;
}

std::optional<UploadOrder> ToUploadOrder(const Request& request)
{
    UploadOrder order;
    if (const auto* log = std::get_if<ocpp::GetLog_Req>(&request)) {
        if (!log->requestId.set || log->logType < 0 || log->log.remoteLocation.isEmpty())
            return std::nullopt;
        order.kind = GetLog;
        order.logType = log->logType;
        order.requestId = log->requestId.value;
        order.destination = QUrl::fromUserInput(log->log.remoteLocation);
        order.retries = orZero(log->retries);
        order.retryInterval = orZero(log->retryInterval);
        order.windowStart = moment(log->log.oldestTimestamp);
        order.windowEnd = moment(log->log.latestTimestamp);
    } else {
        const auto& diagnostics = std::get<ocpp::GetDiagnostics_Req>(request);
        if (diagnostics.location.isEmpty() || !diagnostics.location.isValid())
            return std::nullopt;
        order.kind = GetDiagnostics;
        order.logType = DiagnosticsLog;
        order.destination = QUrl::fromUserInput(
            QString::fromUtf8(CollapseDoubleSlashes(diagnostics.location.toString(QUrl::FullyEncoded).toUtf8())));
        order.retries = orZero(diagnostics.retries);
        order.retryInterval = orZero(diagnostics.retryInterval);
        order.windowStart = moment(diagnostics.startTime);
        order.windowEnd = moment(diagnostics.stopTime);
    }
    // fromUserInput gives an invalid URL for text it cannot interpret; this one test covers both
    // branches.
    if (!order.destination.isValid())
        return std::nullopt;
    return order;
}

QString NewLogFileName(int logType)
{
    // Every type other than DiagnosticsLog gets the security name, also a GetLog type above 1,
    // which ToUploadOrder lets through.
    return logupload::NewLogFileName(logType == DiagnosticsLog);
}

QString LogTypeName(int logType)
{
    return logType == DiagnosticsLog ? QStringLiteral("DiagnosticsLog") : QStringLiteral("SecurityLog");
}

} // namespace logrequests
