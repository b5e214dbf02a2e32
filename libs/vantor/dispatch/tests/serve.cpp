// The dispatch layer on 127.0.0.1 with the recording handler: prints "listening <port>", then
// one line per slot call before the default answer. --port 0 takes an ephemeral port.

#include "RecordingHandler.h"

#include <vantor/dispatch/OAIApiRouter.h>

#include <QCoreApplication>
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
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
