#include "core/Answers.h"

#include <vantor/dispatch/HttpAdapter.h>
#include <vantor/dispatch/OAIServerCodeGenApiRequest.h>

#include <QHttpEngine/QHttpSocket>

namespace pellworth::answer {

namespace {
QHttpSocket* openSocket(OpenAPI::OAIServerCodeGenApiRequest* request)
{
    QHttpSocket* socket = request ? request->getRawSocket() : nullptr;
    return socket && socket->isOpen() ? socket : nullptr;
}
} // namespace

void json(OpenAPI::OAIServerCodeGenApiRequest* request, int status, const QJsonDocument& document)
{
    if (QHttpSocket* socket = openSocket(request))
        vantor::http::writeJson(socket, status, document);
}

void empty(OpenAPI::OAIServerCodeGenApiRequest* request)
{
    if (QHttpSocket* socket = openSocket(request))
        vantor::http::writeHead(socket, 200);
}

void status(OpenAPI::OAIServerCodeGenApiRequest* request, int status, const QByteArray& reason)
{
    if (QHttpSocket* socket = openSocket(request))
        socket->writeError(status, reason);
}

void noContent(OpenAPI::OAIServerCodeGenApiRequest* request, const QByteArray& reason)
{
    QHttpSocket* socket = openSocket(request);
    if (!socket)
        return;
    socket->setStatusCode(204, reason);
    socket->writeHeaders();
    socket->close();
}

} // namespace pellworth::answer
