#pragma once
// GetDiagnostics and GetLog as the logs handler takes them: one upload order per request, and
// the names of the files it makes.

#include "messages/Received.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace logrequests {

enum Kind : int { GetLog = 0, GetDiagnostics = 1 };
enum LogType : int { DiagnosticsLog = 0, SecurityLog = 1 };

// A GetLog request (alternative 0) or a GetDiagnostics request (alternative 1).
using Request = std::variant<ocpp::GetLog_Req, ocpp::GetDiagnostics_Req>;

struct UploadOrder
{
    Kind kind = GetDiagnostics;
    int logType = -1;
    std::optional<int> requestId;
    QUrl destination;
    QDateTime windowStart; // invalid: open
    QDateTime windowEnd;   // invalid: open
    int retries = 0;
    int retryInterval = 0; // seconds
};

// Every "//" not directly after ":" becomes "/", left to right in one pass; texts longer than
// 8192 bytes are returned as they are.
QByteArray CollapseDoubleSlashes(const QByteArray& text);

// The order of a request; nothing when it cannot be served (no valid location, a GetLog without
// requestId, logType or remoteLocation).
std::optional<UploadOrder> ToUploadOrder(const Request& request);

// "diag_log_<32 hex digits>.json" or "security_log_<32 hex digits>.json" of a new random UUID.
QString NewLogFileName(int logType);

// The log type's name for the log: "DiagnosticsLog" or "SecurityLog".
QString LogTypeName(int logType);

} // namespace logrequests
