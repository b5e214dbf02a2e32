#pragma once
// One request object per dispatched request, a child of its socket: its request function
// reads the operation's inputs and emits the operation's signal to the handler's slot; the
// handler answers through a reply, error or custom reply function.

#include <vantor/dispatch/OAIOperations.h>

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
#define VANTOR_REQUEST_FN_NONE(name) void name##Request();
#define VANTOR_REQUEST_FN_BODY(name) void name##Request();
#define VANTOR_REQUEST_FN_HEADER(name) void name##Request();
#define VANTOR_REQUEST_FN_FILE_BODY(name) void name##Request();
#define VANTOR_REQUEST_FN_EMPTY(name) void name##Request();
#define VANTOR_REQUEST_FN_PATH(name) void name##Request(const QString& value);
#define VANTOR_REQUEST_FN_PATH_BODY(name) void name##Request(const QString& value);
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
    template <typename... A>
    void bind(void (OAIServerCodeGenApiRequest::*signal)(A...), void (OAIServerCodeGenApiHandler::*slot)(A...));
    template <typename M>
    M readBody();
    template <typename... A>
    void emitDefaults(void (OAIServerCodeGenApiRequest::*signal)(A...));
    template <typename M>
    void emitBody(void (OAIServerCodeGenApiRequest::*signal)(M));
    template <typename M>
    void emitPathBody(void (OAIServerCodeGenApiRequest::*signal)(QString, M), const QString& value);
    QString readHeaderText(const QString& name);
    OAIHttpFileElement readFileBody();
    void handOverHeaders();
    void replySuccess();
    void replyError(const QString& text);
    void replyValue(const OAIObject& value);
    void replyValue(const QList<QString>& texts);
    void replyValue(const OAIHttpFileElement& file);
    template <typename T>
    void replyValue(const QList<T>& list);
    void writeJsonReply(const QJsonDocument& document);

    QMap<QString, QString> m_requestHeaders;
    QMap<QString, QString> m_responseHeaders;
    QHttpSocket* m_socket;
    QSharedPointer<OAIServerCodeGenApiHandler> m_handler;
};

} // namespace OpenAPI
