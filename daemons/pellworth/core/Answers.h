#pragma once
// The answers an operation writes itself on its request's socket. Each closes the connection,
// and a request already answered (its socket closed) is left alone, so a request is answered
// once whatever an operation does after.

#include <QByteArray>
#include <QJsonDocument>

namespace OpenAPI {
class OAIServerCodeGenApiRequest;
}

namespace pellworth::answer {

// The status with a JSON body.
void json(OpenAPI::OAIServerCodeGenApiRequest* request, int status, const QJsonDocument& document);
// 200 without body.
void empty(OpenAPI::OAIServerCodeGenApiRequest* request);
// The server library's error reply: the status line with the reason (the library's own when
// empty) and its short page.
void status(OpenAPI::OAIServerCodeGenApiRequest* request, int status, const QByteArray& reason = {});
// 204 is a head without body, as HTTP wants it, whatever text the operation has at hand.
void noContent(OpenAPI::OAIServerCodeGenApiRequest* request, const QByteArray& reason = "No Content");

// A model that lacks a required field is not served: 204, as for a record not known yet, instead
// of a document that breaks its own schema.
template <typename Model, typename Request>
void complete(Request* request, void (Request::*respond)(const Model&), const Model& model)
{
    if (!model.isValid())
        return noContent(request);
    (request->*respond)(model);
}

} // namespace pellworth::answer
