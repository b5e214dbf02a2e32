#pragma once
// One request object per dispatched request, a child of its socket: its request function
// reads the operation's inputs and emits the operation's signal to the handler's slot; the
// handler answers through a reply, error or custom reply function.

#include <vantor/dispatch/OAIOperations.h>
#include <vantor/models/Internal.h>

#include <QMap>
#include <QMultiMap>
#include <QNetworkReply>
#include <QObject>
#include <QSharedPointer>

class QHttpSocket;
class QIODevice;

namespace OpenAPI {

class OAIServerCodeGenApiHandler;

// clang-format off
#define VANTOR_REQUEST_FN_NONE(name) VANTOR_INTERNAL void name##Request();
#define VANTOR_REQUEST_FN_BODY(name) VANTOR_INTERNAL void name##Request();
#define VANTOR_REQUEST_FN_HEADER(name) VANTOR_INTERNAL void name##Request();
#define VANTOR_REQUEST_FN_FILE_BODY(name) VANTOR_INTERNAL void name##Request();
#define VANTOR_REQUEST_FN_EMPTY(name) VANTOR_INTERNAL void name##Request();
#define VANTOR_REQUEST_FN_PATH(name) VANTOR_INTERNAL void name##Request(const QString& value);
#define VANTOR_REQUEST_FN_PATH_BODY(name) VANTOR_INTERNAL void name##Request(const QString& value);
#define VANTOR_REQUEST_FN(name, method, path, in, params, args, rk, rt) VANTOR_REQUEST_FN_##in(name)

#define VANTOR_REPLY_FN_SUCCESS(name, rt) \
    void name##Response(); \
    void name##Error(QNetworkReply::NetworkError error_type, QString& error_str);
#define VANTOR_REPLY_FN_VALUE(name, rt) \
    void name##Response(const rt& res); \
    void name##Error(const rt& res, QNetworkReply::NetworkError error_type, QString& error_str);
#define VANTOR_REPLY_FN(name, method, path, in, params, args, rk, rt) VANTOR_REPLY_FN_##rk(name, rt)

#define VANTOR_SIGNAL(name, method, path, in, params, args, rk, rt) void name params;
// clang-format on

class OAIServerCodeGenApiRequest : public QObject
{
    Q_OBJECT

public:
    OAIServerCodeGenApiRequest(QHttpSocket* s, QSharedPointer<OpenAPI::OAIServerCodeGenApiHandler> handler);
    ~OAIServerCodeGenApiRequest() override;

    VANTOR_OPERATIONS(VANTOR_REQUEST_FN)

    QHttpSocket* getRawSocket();
    QMap<QString, QString> getRequestHeaders() const;
    void setResponseHeaders(const QMultiMap<QString, QString>& headers);

    VANTOR_OPERATIONS(VANTOR_REPLY_FN)

    // Raw bytes: no stored header fields, no status line of ours.
    void sendCustomResponse(QByteArray& res, QNetworkReply::NetworkError error_type);
    void sendCustomResponse(QIODevice* res, QNetworkReply::NetworkError error_type);

Q_SIGNALS:
    VANTOR_OPERATIONS(VANTOR_SIGNAL)

private:
    // The router's and the operations' own steps.
    template <typename... A>
    VANTOR_INTERNAL void bind(void (OAIServerCodeGenApiRequest::*signal)(A...), void (OAIServerCodeGenApiHandler::*slot)(A...));
    template <typename M>
    VANTOR_INTERNAL M readBody();
    template <typename... A>
    VANTOR_INTERNAL void emitDefaults(void (OAIServerCodeGenApiRequest::*signal)(A...));
    template <typename M>
    VANTOR_INTERNAL void emitBody(void (OAIServerCodeGenApiRequest::*signal)(M));
    template <typename M>
    VANTOR_INTERNAL void emitPathBody(void (OAIServerCodeGenApiRequest::*signal)(QString, M), const QString& value);
    VANTOR_INTERNAL QString readHeaderText(const QString& name);
    VANTOR_INTERNAL OAIHttpFileElement readFileBody();
    VANTOR_INTERNAL void handOverHeaders();
    VANTOR_INTERNAL void replySuccess();
    VANTOR_INTERNAL void replyError(const QString& text);
    VANTOR_INTERNAL void replyValue(const OAIObject& value);
    VANTOR_INTERNAL void replyValue(const QList<QString>& texts);
    VANTOR_INTERNAL void replyValue(const OAIHttpFileElement& file);
    template <typename T>
    VANTOR_INTERNAL void replyValue(const QList<T>& list);
    VANTOR_INTERNAL void writeJsonReply(const QJsonDocument& document);

    QMap<QString, QString> m_requestHeaders;
    QMap<QString, QString> m_responseHeaders;
    QHttpSocket* m_socket;
    QSharedPointer<OAIServerCodeGenApiHandler> m_handler;
};

} // namespace OpenAPI
