#include "libCommon/http/CHttpRequest.h"

namespace libcommon {
namespace http {

QString CHttpRequest::findHeader(const QString& name) const
{
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QString();
}

bool CHttpRequest::wantsKeepAlive() const
{
    const QString connection = findHeader(QStringLiteral("Connection")).trimmed().toLower();
    if (m_version == "HTTP/1.0")
        return connection == QLatin1String("keep-alive");
    return connection != QLatin1String("close");
}

QByteArray CHttpRequest::reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
    }
}

QByteArray CHttpRequest::serializeResponse(bool keepAlive) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(m_responseStatus) + ' ' + reasonPhrase(m_responseStatus) + "\r\n";
    for (auto it = m_responseHeaders.cbegin(); it != m_responseHeaders.cend(); ++it) {
        if (it.key().compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0
            || it.key().compare(QLatin1String("Connection"), Qt::CaseInsensitive) == 0)
            continue;
        out += it.key().toUtf8() + ": " + it.value().toUtf8() + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(m_responseBody.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += m_responseBody;
    return out;
}

} // namespace http
} // namespace libcommon
