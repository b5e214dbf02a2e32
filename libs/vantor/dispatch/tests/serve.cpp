// The dispatch layer on 127.0.0.1 with the recording handler: prints "listening <port>", then
// one line per slot call before the default answer. --port 0 takes an ephemeral port.

#include "RecordingHandler.h"

#include <vantor/dispatch/OAIApiRouter.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QHostAddress>
#include <QHttpEngine/QHttpServer>

#include <cstdio>

namespace {

class CRecordingRouter : public OpenAPI::OAIApiRouter
{
public:
    void createApiHandlers() override
    {
        auto handler = QSharedPointer<vantor::test::CRecordingHandler>::create();
        handler->print = true;
        setOAIServerCodeGenApiHandler(handler);
    }
};

// One request per operation, for the dispatch fuzz target's corpus.
bool writeSeeds(const QString& directory)
{
    QDir().mkpath(directory);
    for (const OpenAPI::OAIOperation& op : OpenAPI::operations()) {
        const QString target = QString::fromLatin1(op.path).replace(QRegularExpression(QStringLiteral("\\{[^}]+\\}")),
                                                                     QStringLiteral("AbC"));
        QByteArray body = op.input == OpenAPI::OAIInputKind::None ? QByteArray() : QByteArray("{\"enabled\":true}");
        QByteArray bytes = QByteArray(op.method) + ' ' + target.toUtf8() +
                           (op.input == OpenAPI::OAIInputKind::Header ? "?content_disposition=a" : "") +
                           " HTTP/1.1\r\nHost: x\r\n";
        if (op.input == OpenAPI::OAIInputKind::Header)
            bytes += "content_disposition: y\r\n";
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QFile file(directory + QLatin1Char('/') + QLatin1String(op.name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// The table as one JSON array, for outside clients.
int printRoutes()
{
    static const char* const inputs[] = {"none", "body", "path", "path body", "header", "file body", "empty"};
    static const char* const replies[] = {"success", "model", "list", "texts", "file"};
    QJsonArray rows;
    for (const OpenAPI::OAIOperation& op : OpenAPI::operations()) {
        rows.append(QJsonObject{{"name", op.name},
                                {"method", op.method},
                                {"path", op.path},
                                {"input", inputs[int(op.input)]},
                                {"reply", replies[int(op.reply)]}});
    }
    std::fputs(QJsonDocument(rows).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--seeds"))
        return writeSeeds(args[2]) ? 0 : 1;
    if (args.size() == 2 && args[1] == QLatin1String("--routes"))
        return printRoutes();
    const int at = args.indexOf(QStringLiteral("--port"));
    const quint16 port = at >= 0 && at + 1 < args.size() ? args[at + 1].toUShort() : 0;

    OpenAPI::OAIApiRequestHandler handler;
    CRecordingRouter router;
    router.setUpRoutes();
    router.createApiHandlers();
    QObject::connect(&handler, &OpenAPI::OAIApiRequestHandler::requestReceived, &router,
                     [&router](QHttpSocket* socket) { router.processRequest(socket); });
    QHttpServer server(&handler);
    if (!server.listen(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "cannot listen on port %u\n", unsigned(port));
        return 1;
    }
    std::printf("listening %u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
