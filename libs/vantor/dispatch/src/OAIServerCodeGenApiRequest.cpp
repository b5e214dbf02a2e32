#include "vantor/dispatch/OAIServerCodeGenApiRequest.h"

#include "vantor/dispatch/HttpAdapter.h"
#include "vantor/dispatch/OAIServerCodeGenApiHandler.h"

#include <vantor/models/Conversions.h>

#include <QHttpEngine/QHttpSocket>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace OpenAPI {

namespace {

// Bytes from the client as text: UTF-8 up to the first zero byte.
QString clientText(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

QString pathText(const QString& value)
{
    QString text;
    fromStringValue(value, text);
    return text;
}

} // namespace

OAIServerCodeGenApiRequest::OAIServerCodeGenApiRequest(QHttpSocket* s,
                                                       QSharedPointer<OAIServerCodeGenApiHandler> handler)
    : QObject(s)
    , m_socket(s)
    , m_handler(std::move(handler))
{
    const QHttpHeaderMap headers = s->headers();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        m_requestHeaders.insert(clientText(it.key()), clientText(it.value()));
}

OAIServerCodeGenApiRequest::~OAIServerCodeGenApiRequest()
{
    disconnect(this, nullptr, nullptr, nullptr);
}

QHttpSocket* OAIServerCodeGenApiRequest::getRawSocket() { return m_socket; }

QMap<QString, QString> OAIServerCodeGenApiRequest::getRequestHeaders() const { return m_requestHeaders; }

void OAIServerCodeGenApiRequest::setResponseHeaders(const QMultiMap<QString, QString>& headers)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        m_responseHeaders.insert(it.key(), it.value());
}

template <typename... A>
void OAIServerCodeGenApiRequest::bind(void (OAIServerCodeGenApiRequest::*signal)(A...),
                                      void (OAIServerCodeGenApiHandler::*slot)(A...))
{
    // A pointer to a virtual slot calls through the vtable: a derived handler's override runs.
    connect(this, signal, m_handler.data(), slot);
}

template <typename M>
M OAIServerCodeGenApiRequest::readBody()
{
    const QJsonDocument document = vantor::http::readJson(m_socket);
    M model;
    fromJsonValue(model, QJsonValue(document.object()));
    return model;
}

QString OAIServerCodeGenApiRequest::readHeaderText(const QString& name)
{
    // The header's presence alone decides; the text comes from the query parameter of that name.
    const QString lower = name.toLower();
    bool present = false;
    for (auto it = m_requestHeaders.cbegin(); it != m_requestHeaders.cend() && !present; ++it)
        present = it.key().toLower() == lower;
    QString text;
    if (!present)
        return text;
    const auto parameters = vantor::http::queryParameters(vantor::http::target(m_socket).query);
    for (const auto& parameter : parameters) {
        if (parameter.first == name) {
            fromStringValue(parameter.second, text);
            break;
        }
    }
    return text;
}

OAIHttpFileElement OAIServerCodeGenApiRequest::readFileBody()
{
    // A default element names no file, so this consumes the body and stores nothing.
    OAIHttpFileElement element;
    fromStringValue(clientText(m_socket->readAll()), element);
    return element;
}

void OAIServerCodeGenApiRequest::handOverHeaders()
{
    QHttpHeaderMap fields;
    for (auto it = m_responseHeaders.cbegin(); it != m_responseHeaders.cend(); ++it)
        fields.insert(it.key().toUtf8(), it.value().toUtf8());
    m_socket->setHeaders(fields);
}

void OAIServerCodeGenApiRequest::replySuccess()
{
    if (!m_socket->isOpen())
        return;
    handOverHeaders();
    vantor::http::writeHead(m_socket, 200);
}

void OAIServerCodeGenApiRequest::replyError(const QString& text)
{
    if (!m_socket->isOpen())
        return;
    handOverHeaders();
    vantor::http::writeBody(m_socket, 404, "text/plain; charset=utf-8", text.toUtf8());
}

void OAIServerCodeGenApiRequest::writeJsonReply(const QJsonDocument& document)
{
    if (!m_socket->isOpen())
        return;
    handOverHeaders();
    vantor::http::writeJson(m_socket, 200, document);
}

void OAIServerCodeGenApiRequest::replyValue(const OAIObject& value)
{
    writeJsonReply(QJsonDocument(toJsonValue(value).toObject()));
}

template <typename T>
void OAIServerCodeGenApiRequest::replyValue(const QList<T>& list)
{
    QJsonArray array;
    for (const T& item : list)
        array.append(toJsonValue(item));
    writeJsonReply(QJsonDocument(array));
}

void OAIServerCodeGenApiRequest::replyValue(const QList<QString>& texts)
{
    // Each text a JSON string, so that the list parses.
    writeJsonReply(QJsonDocument(QJsonArray::fromStringList(texts)));
}

void OAIServerCodeGenApiRequest::replyValue(const OAIHttpFileElement& file)
{
    writeJsonReply(QJsonDocument(toJsonValue(file).toObject()));
}

void OAIServerCodeGenApiRequest::sendCustomResponse(QByteArray& res, QNetworkReply::NetworkError)
{
    vantor::http::writeRaw(m_socket, res);
}

void OAIServerCodeGenApiRequest::sendCustomResponse(QIODevice* res, QNetworkReply::NetworkError)
{
    if (m_socket->isOpen())
        vantor::http::writeRaw(m_socket, res->readAll());
}

// clang-format off
#define VANTOR_REQUEST_IMPL_NONE(name) \
    void OAIServerCodeGenApiRequest::name##Request() { \
        bind(&OAIServerCodeGenApiRequest::name, &OAIServerCodeGenApiHandler::name); \
        emit name(); \
    }
#define VANTOR_REQUEST_IMPL_EMPTY(name) \
    void OAIServerCodeGenApiRequest::name##Request() { \
        bind(&OAIServerCodeGenApiRequest::name, &OAIServerCodeGenApiHandler::name); \
        emitDefaults(&OAIServerCodeGenApiRequest::name); \
    }
#define VANTOR_REQUEST_IMPL_BODY(name) \
    void OAIServerCodeGenApiRequest::name##Request() { \
        bind(&OAIServerCodeGenApiRequest::name, &OAIServerCodeGenApiHandler::name); \
        emitBody(&OAIServerCodeGenApiRequest::name); \
    }
#define VANTOR_REQUEST_IMPL_HEADER(name) \
    void OAIServerCodeGenApiRequest::name##Request() { \
        bind(&OAIServerCodeGenApiRequest::name, &OAIServerCodeGenApiHandler::name); \
        emit name(readHeaderText(QStringLiteral("content_disposition"))); \
    }
#define VANTOR_REQUEST_IMPL_FILE_BODY(name) \
    void OAIServerCodeGenApiRequest::name##Request() { \
        bind(&OAIServerCodeGenApiRequest::name, &OAIServerCodeGenApiHandler::name); \
        emit name(readFileBody()); \
    }
#define VANTOR_REQUEST_IMPL_PATH(name) \
    void OAIServerCodeGenApiRequest::name##Request(const QString& value) { \
        bind(&OAIServerCodeGenApiRequest::name, &OAIServerCodeGenApiHandler::name); \
        emit name(pathText(value)); \
    }
#define VANTOR_REQUEST_IMPL_PATH_BODY(name) \
    void OAIServerCodeGenApiRequest::name##Request(const QString& value) { \
        bind(&OAIServerCodeGenApiRequest::name, &OAIServerCodeGenApiHandler::name); \
        emitPathBody(&OAIServerCodeGenApiRequest::name, pathText(value)); \
    }
#define VANTOR_REQUEST_IMPL(name, method, path, in, params, args, rk, rt) VANTOR_REQUEST_IMPL_##in(name)

#define VANTOR_REPLY_IMPL_SUCCESS(name, rt) \
    void OAIServerCodeGenApiRequest::name##Response() { replySuccess(); } \
    void OAIServerCodeGenApiRequest::name##Error(QNetworkReply::NetworkError, QString& error_str) { replyError(error_str); }
#define VANTOR_REPLY_IMPL_VALUE(name, rt) \
    void OAIServerCodeGenApiRequest::name##Response(const rt& res) { replyValue(res); } \
    void OAIServerCodeGenApiRequest::name##Error(const rt&, QNetworkReply::NetworkError, QString& error_str) { replyError(error_str); }
#define VANTOR_REPLY_IMPL(name, method, path, in, params, args, rk, rt) VANTOR_REPLY_IMPL_##rk(name, rt)
// clang-format on

template <typename... A>
void OAIServerCodeGenApiRequest::emitDefaults(void (OAIServerCodeGenApiRequest::*signal)(A...))
{
    // Every parameter default-constructed: empty texts, file elements naming no file.
    (this->*signal)(A()...);
}

template <typename M>
void OAIServerCodeGenApiRequest::emitBody(void (OAIServerCodeGenApiRequest::*signal)(M))
{
    (this->*signal)(readBody<M>());
}

template <typename M>
void OAIServerCodeGenApiRequest::emitPathBody(void (OAIServerCodeGenApiRequest::*signal)(QString, M),
                                              const QString& value)
{
    (this->*signal)(value, readBody<M>());
}

VANTOR_OPERATIONS(VANTOR_REQUEST_IMPL)
VANTOR_OPERATIONS(VANTOR_REPLY_IMPL)

} // namespace OpenAPI
