// libFuzzer entry: the bytes are what a client sends (request line with method, path and
// query, header fields, body). They reach Debian's HTTP socket over a socket pair, then the
// request handler, the router and the operation's input reading, answered by the recording
// handler. Whatever comes back is an HTTP reply or nothing.

#include "RecordingHandler.h"

#include <vantor/dispatch/OAIApiRouter.h>

#include <QCoreApplication>
#include <QPointer>
#include <QHttpEngine/QHttpSocket>
#include <QTcpSocket>

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

struct Setup
{
    Setup()
    {
        static int argc = 1;
        static char name[] = "vantor_dispatch_fuzz";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        router.setUpRoutes();
        handler = QSharedPointer<vantor::test::CRecordingHandler>::create();
        handler->print = qEnvironmentVariableIsSet("VANTOR_FUZZ_PRINT");
        router.setOAIServerCodeGenApiHandler(handler);
        QObject::connect(&entry, &OpenAPI::OAIApiRequestHandler::requestReceived, &router,
                         [this](QHttpSocket* socket) { router.processRequest(socket); });
        entry.setBodyLimit(4096);
    }
    QCoreApplication* app;
    OpenAPI::OAIApiRequestHandler entry;
    OpenAPI::OAIApiRouter router;
    QSharedPointer<vantor::test::CRecordingHandler> handler;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    int fds[2];
    check(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fds[1], data + done, size - done);
        check(n > 0);
        done += size_t(n);
    }
    ::shutdown(fds[1], SHUT_WR);

    auto* connection = new QTcpSocket;
    check(connection->setSocketDescriptor(fds[0]));
    auto* socket = new QHttpSocket(connection);
    QObject::connect(socket, &QHttpSocket::headersParsed, socket,
                     [socket] { setup.entry.route(socket, QString::fromUtf8(socket->path())); });
    for (int i = 0; i < 20 && connection->state() == QAbstractSocket::ConnectedState; ++i)
        QCoreApplication::processEvents();

    QByteArray reply;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[1], buffer, sizeof buffer)) > 0;)
        reply.append(buffer, int(n));
    check(reply.isEmpty() || reply.startsWith("HTTP/1."));
    setup.handler->calls.clear();
    QPointer<QTcpSocket> left(connection);
    delete socket;
    delete left.data();
    ::close(fds[1]);
    return 0;
}
