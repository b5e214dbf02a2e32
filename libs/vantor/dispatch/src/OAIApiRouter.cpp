#include "vantor/dispatch/OAIApiRouter.h"

#include "vantor/dispatch/HttpAdapter.h"
#include "vantor/dispatch/OAIServerCodeGenApiRequest.h"

#include <QHttpEngine/QHttpSocket>
#include <QRegularExpression>

#include <memory>

namespace OpenAPI {

namespace {

using Request = OAIServerCodeGenApiRequest;
using FixedFunction = void (Request::*)();
using TemplatedFunction = void (Request::*)(const QString&);

struct RequestFunctions
{
    FixedFunction fixed;
    TemplatedFunction templated;
};

// clang-format off
#define VANTOR_FUNCTIONS_FIXED(name) {&Request::name##Request, nullptr}
#define VANTOR_FUNCTIONS_NONE VANTOR_FUNCTIONS_FIXED
#define VANTOR_FUNCTIONS_BODY VANTOR_FUNCTIONS_FIXED
#define VANTOR_FUNCTIONS_HEADER VANTOR_FUNCTIONS_FIXED
#define VANTOR_FUNCTIONS_FILE_BODY VANTOR_FUNCTIONS_FIXED
#define VANTOR_FUNCTIONS_EMPTY VANTOR_FUNCTIONS_FIXED
#define VANTOR_FUNCTIONS_PATH(name) {nullptr, &Request::name##Request}
#define VANTOR_FUNCTIONS_PATH_BODY VANTOR_FUNCTIONS_PATH
#define VANTOR_FUNCTIONS_ROW(name, method, path, in, params, args, rk, rt) VANTOR_FUNCTIONS_##in(name),
// clang-format on

// In the order of operations().
const RequestFunctions kFunctions[] = {VANTOR_OPERATIONS(VANTOR_FUNCTIONS_ROW)};

QString routeKey(const QString& method, const QString& path) { return QStringLiteral("%1 %2").arg(method, path); }

QString requestKey(QHttpSocket* socket)
{
    return routeKey(vantor::http::methodText(socket->method()), vantor::http::target(socket).path);
}

struct Template
{
    QString prefix;
    QRegularExpression expression;
    QString group;
    TemplatedFunction function;
};

// The ten templated routes in table order, each compiled once. Letter case is ignored in the
// match, and the value is cut from the key as sent, so a PUK or card id keeps its case.
// Both ends are anchored ("$" would also take a key ending in a decoded line feed).
const QList<Template>& templates()
{
    static const QList<Template> list = [] {
        QList<Template> out;
        const QList<OAIOperation>& ops = operations();
        static const QRegularExpression placeholder(QStringLiteral("\\{([^\\/\\s]+)\\}"));
        for (int i = 0; i < ops.size(); ++i) {
            if (!ops[i].templated())
                continue;
            const QString key = routeKey(QString::fromLatin1(ops[i].method), QString::fromLatin1(ops[i].path)).toLower();
            const QRegularExpressionMatch found = placeholder.match(key);
            const QString group = found.captured(1);
            const QString pattern = QStringLiteral("^%1(?<%2>[^\\/\\s]+)%3[\\/]?\\z")
                                        .arg(QRegularExpression::escape(key.left(found.capturedStart())), group,
                                             QRegularExpression::escape(key.mid(found.capturedEnd())));
            QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
            expression.optimize();
            out.append({key.left(key.indexOf(QLatin1String("/{"))), expression, group, kFunctions[i].templated});
        }
        return out;
    }();
    return list;
}

} // namespace

OAIApiRequestHandler::OAIApiRequestHandler(QObject* parent)
    : QObjectHandler(parent)
{
}

void OAIApiRequestHandler::process(QHttpSocket* socket, const QString&)
{
    // The server reads no chunked body: the client is told to send its length instead of the
    // body reaching its operation as if empty.
    if (vantor::http::hasHeader(socket, "Transfer-Encoding")) {
        vantor::http::writeError(socket, 411);
        return;
    }
    const qint64 length = vantor::http::contentLength(socket);
    if (length < 0) {
        vantor::http::writeError(socket, 400);
        return;
    }
    if (length > m_bodyLimit) {
        vantor::http::writeError(socket, 413);
        return;
    }
    if (socket->bytesAvailable() >= length) {
        emit requestReceived(socket);
        return;
    }
    // The server takes the length field only in its own case ("Content-Length"); otherwise it
    // ends the body with what came along with the header and drops the rest: refused rather
    // than dispatched with a cut body.
    if (socket->contentLength() != length) {
        vantor::http::writeError(socket, 400);
        return;
    }
    // The body is still arriving: dispatched once, when it is whole; a request whose client left
    // before its end never.
    auto finished = std::make_shared<QMetaObject::Connection>();
    *finished = connect(
        socket, &QIODevice::readChannelFinished, socket,
        [this, socket, length, finished] {
            if (socket->bytesAvailable() < length)
                return;
            disconnect(*finished);
            emit requestReceived(socket);
        },
        Qt::DirectConnection);
}

OAIApiRouter::OAIApiRouter()
{
    OAIApiRouter::createApiHandlers();
}

OAIApiRouter::~OAIApiRouter() = default;

void OAIApiRouter::createApiHandlers()
{
    setOAIServerCodeGenApiHandler(QSharedPointer<OAIServerCodeGenApiHandler>::create());
}

void OAIApiRouter::setOAIServerCodeGenApiHandler(QSharedPointer<OAIServerCodeGenApiHandler> handler)
{
    m_handler = std::move(handler);
}

void OAIApiRouter::setUpRoutes()
{
    const QList<OAIOperation>& ops = operations();
    for (int i = 0; i < ops.size(); ++i) {
        if (ops[i].templated())
            continue;
        const FixedFunction function = kFunctions[i].fixed;
        // The handler installed when the request comes, not the one at registration.
        m_routes.insert(routeKey(QString::fromLatin1(ops[i].method), QString::fromLatin1(ops[i].path)).toLower(),
                        [this, function](QHttpSocket* socket) { (new Request(socket, m_handler)->*function)(); });
    }
}

bool OAIApiRouter::handleRequest(QHttpSocket* socket)
{
    const auto route = m_routes.constFind(requestKey(socket).toLower());
    if (route == m_routes.cend())
        return false;
    route.value()(socket);
    return true;
}

bool OAIApiRouter::handleRequestAndExtractPathParam(QHttpSocket* socket)
{
    const QString key = requestKey(socket);
    for (const Template& route : templates()) {
        if (!key.startsWith(route.prefix, Qt::CaseInsensitive))
            continue;
        const QRegularExpressionMatch match = route.expression.match(key);
        if (!match.hasMatch())
            continue;
        (new Request(socket, m_handler)->*route.function)(match.captured(route.group));
        return true;
    }
    return false;
}

void OAIApiRouter::processRequest(QHttpSocket* socket)
{
    if (handleRequest(socket) || handleRequestAndExtractPathParam(socket))
        return;
    // The status alone: no header field of the router's.
    vantor::http::writeStatus(socket, 404);
}

} // namespace OpenAPI
