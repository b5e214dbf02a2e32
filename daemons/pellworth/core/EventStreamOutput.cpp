// cRestServerHandler's writers of the event stream: the response head and the error answer.

#include "core/cEventStreamProcessor.h"
#include "core/cRestServerHandler.h"

#include <vantor/dispatch/HttpAdapter.h>
#include <vantor/dispatch/OAIServerCodeGenApiRequest.h>

#include <QDebug>
#include <QHttpEngine/QHttpSocket>
#include <QTcpSocket>

namespace {
QHttpSocket* openSocket(OpenAPI::OAIServerCodeGenApiRequest* request)
{
    QHttpSocket* socket = request ? request->getRawSocket() : nullptr;
    return socket && socket->isOpen() ? socket : nullptr;
}
} // namespace

void cRestServerHandler::acceptedConnectionResponse(OpenAPI::OAIServerCodeGenApiRequest* request)
{
    qInfo() << "void cRestServerHandler::acceptedConnectionResponse(OpenAPI::OAIServerCodeGenApiRequest*)";
    QHttpSocket* socket = openSocket(request);
    if (!socket)
        return;
    socket->setHeader("Content-Type", "text/event-stream");
    socket->write("\r\n\r\n");
}

void cRestServerHandler::internalServerErrorResponse(OpenAPI::OAIServerCodeGenApiRequest* request)
{
    qInfo() << "void cRestServerHandler::internalServerErrorResponse(OpenAPI::OAIServerCodeGenApiRequest*)";
    QHttpSocket* socket = openSocket(request);
    QTcpSocket* connection = pellworth::events::connectionOf(request);
    if (!socket || !connection)
        return;
    const QByteArray message = cOpenAPIHandler::errorText(cOpenAPIHandler::ERROR_INTERNAL).toUtf8();
    const QMap<QString, QString> headers = request->getRequestHeaders();
    const auto field = [&headers](const QString& name) {
        for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return it.value().toUtf8();
        }
        return QByteArray();
    };
    // The server library would sort the fields by name; this answer keeps its own order, so it
    // goes to the connection underneath whole.
    QByteArray head = "HTTP/1.0 500 " + vantor::http::reasonPhrase(500) + "\r\n";
    head += "Host: " + field(QStringLiteral("Host")) + "\r\n";
    head += "Origin: " + field(QStringLiteral("Origin")) + "\r\n";
    head += "Connection: close\r\n";
    head += "Content-Length: " + QByteArray::number(message.size()) + "\r\n";
    head += "Content-Type: text/event-stream\r\n";
    head += "Access-Control-Allow-Origin: *\r\n\r\n";
    connection->write(head + message);
}
