#include "vantor/dispatch/HttpAdapter.h"

#include "vantor/dispatch/RequestHead.h"

#include <QHttpEngine/QHttpSocket>
#include <QTcpSocket>
#include <QUrl>

namespace vantor::http {

QString methodText(const QByteArray& method)
{
    static const char* const known[] = {"OPTIONS", "GET", "HEAD", "POST", "PUT", "DELETE", "TRACE", "CONNECT"};
    for (const char* name : known) {
        if (method == name)
            return QString::fromLatin1(name);
    }
    return {};
}

Target splitTarget(const QByteArray& target)
{
    const int mark = target.indexOf('?');
    const QByteArray path = mark < 0 ? target : target.left(mark);
    return {QUrl::fromPercentEncoding(path), mark < 0 ? QByteArray() : target.mid(mark + 1)};
}

Target target(QHttpSocket* socket) { return splitTarget(socket->path()); }

QList<QPair<QString, QString>> queryParameters(const QByteArray& query)
{
    QList<QPair<QString, QString>> pairs;
    for (const QByteArray& item : query.split('&')) {
        if (item.isEmpty())
            continue;
        const int eq = item.indexOf('=');
        QByteArray name = eq < 0 ? item : item.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        // A form-encoded "+" is a blank.
        name.replace('+', ' ');
        value.replace('+', ' ');
        pairs.append({QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)});
    }
    return pairs;
}

QJsonDocument readJson(QHttpSocket* socket) { return QJsonDocument::fromJson(socket->readAll()); }

// The server's header map orders its names with regard to case: looked up by hand.
static const QByteArray* findHeader(const QHttpHeaderMap& headers, const QByteArray& name)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return &it.value();
    }
    return nullptr;
}

bool hasHeader(QHttpSocket* socket, const QByteArray& name)
{
    return findHeader(socket->headers(), name) != nullptr;
}

qint64 contentLength(QHttpSocket* socket)
{
    const QHttpHeaderMap headers = socket->headers();
    const QByteArray* value = findHeader(headers, "Content-Length");
    if (!value)
        return 0;
    return parseLength(value->trimmed());
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

QByteArray errorBody(int status)
{
    return "{\"status\":" + QByteArray::number(status) + ",\"error\":\"" + reasonPhrase(status) + "\"}";
}

QByteArray errorAnswer(int status)
{
    const QByteArray body = errorBody(status);
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

void closeIfOpen(QHttpSocket* socket)
{
    if (socket->isOpen())
        socket->close();
}

void writeRaw(QHttpSocket* socket, const QByteArray& bytes)
{
    if (!socket->isOpen())
        return;
    // The HTTP socket puts a status line ahead of the first bytes written through it: these go
    // to the connection underneath.
    if (auto* tcp = socket->findChild<QTcpSocket*>())
        tcp->write(bytes);
    else
        socket->write(bytes);
    socket->close();
}

void writeStatus(QHttpSocket* socket, int status)
{
    if (!socket->isOpen())
        return;
    socket->setStatusCode(status, reasonPhrase(status));
    socket->writeHeaders();
    socket->close();
}

void writeHead(QHttpSocket* socket, int status)
{
    socket->setHeader("Content-Length", "0");
    writeStatus(socket, status);
}

void writeBody(QHttpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body)
{
    if (!socket->isOpen())
        return;
    socket->setStatusCode(status, reasonPhrase(status));
    if (!contentType.isEmpty())
        socket->setHeader("Content-Type", contentType);
    socket->setHeader("Content-Length", QByteArray::number(body.size()));
    socket->writeHeaders();
    socket->write(body);
    socket->close();
}

void writeJson(QHttpSocket* socket, int status, const QJsonDocument& document)
{
    writeBody(socket, status, "application/json", document.toJson(QJsonDocument::Compact));
}

void writeError(QHttpSocket* socket, int status)
{
    writeBody(socket, status, "application/json", errorBody(status));
}

} // namespace vantor::http
