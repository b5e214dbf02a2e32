#pragma once
// What both OCPP daemons' log handlers share around the framework's upload process: the names
// of the files they make, where a file goes, and how a failed attempt is told.

#include "libCommon/CRawCurlUploadProcess.h"

#include <QString>
#include <QUrl>

namespace logupload {

// "diag_log_<32 hex digits>.json" or "security_log_<32 hex digits>.json" of a new random UUID.
QString NewLogFileName(bool diagnostics);

// The destination with the file name appended when its path ends in "/", else as it is.
QUrl UploadTarget(const QUrl& destination, const QString& fileName);

// False for a successful attempt; for a failed one true, with the outcome's kind logged.
bool IsLoggedFailure(const libCommon::CRawCurlUploadProcess::ProcessResult& result);

} // namespace logupload
