#include "ocpp/LogUpload.h"

#include <QDebug>
#include <QUuid>

namespace logupload {

QString NewLogFileName(bool diagnostics)
{
    const QString hex = QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex());
    return (diagnostics ? QStringLiteral("diag_log_%1.json") : QStringLiteral("security_log_%1.json")).arg(hex);
}

QUrl UploadTarget(const QUrl& destination, const QString& fileName)
{
    QUrl target = destination;
    // Appended to the path as written: decoding it first would split an escaped "/" into two
    // segments, and the written path set back as decoded text would escape its "%" again.
    if (target.path(QUrl::FullyDecoded).endsWith(QLatin1Char('/')))
        target.setPath(target.path(QUrl::FullyEncoded) + QString::fromLatin1(QUrl::toPercentEncoding(fileName)),
                       QUrl::StrictMode);
    return target;
}

bool IsLoggedFailure(const libCommon::CRawCurlUploadProcess::ProcessResult& result)
{
    using Upload = libCommon::CRawCurlUploadProcess;
    if (result.status != 0)
        return true;
    switch (result.kind) {
    case Upload::Success:
        return false;
    case Upload::HttpResponse:
        qWarning() << "[CLogsHandler] Failed to upload the file due to HTTP reponse code" << result.responseCode;
        break;
    case Upload::FtpError:
        qWarning("[CLogsHandler] Failed to upload the file due to FTP Error");
        break;
    case Upload::ProcessError:
        qWarning("[CLogsHandler] Failed to upload the file due to Process Error");
        break;
    case Upload::UnknownError:
        qWarning("[CLogsHandler] Failed to upload the file due to Unkown Error");
        break;
    }
    return true;
}

} // namespace logupload
