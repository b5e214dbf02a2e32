// libFuzzer entry: the bytes are what a client sends (request line with method, path and
// query, header fields, body). The request head reader checks them first, as the REST daemon's
// listener does, fed whole and in two pieces (both must agree). A head it refuses has a 4xx (or
// 505) status; a head it takes reaches Debian's HTTP socket over a socket pair with the body it
// announced, then the request handler, the router and the operation's input reading, answered by
// the recording handler: the socket must parse every head the reader took, and whatever comes
// back is an HTTP reply.

#include "RecordingHandler.h"

#include <vantor/dispatch/OAIApiRouter.h>
#include <vantor/dispatch/RequestHead.h>

#include <QCoreApplication>
#include <QPointer>
#include <QHttpEngine/QHttpSocket>
#include <QTcpSocket>

#include <algorithm>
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

using Reader = vantor::http::RequestHeadReader;

// The fuzz inputs are short: bounds that they reach.
constexpr int kMaxTarget = 256;
constexpr int kMaxHead = 2048;

void checkSame(const Reader& whole, const Reader& pieces)
{
    check(whole.state() == pieces.state());
    check(whole.status() == pieces.status());
    if (whole.state() == Reader::State::Complete) {
        check(whole.headBytes() == pieces.headBytes() && whole.requestStart() == pieces.requestStart());
        check(whole.contentLength() == pieces.contentLength());
        check(whole.transferCoded() == pieces.transferCoded() && whole.expectsContinue() == pieces.expectsContinue());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    Reader whole(kMaxTarget, kMaxHead);
    whole.read(bytes);
    Reader pieces(kMaxTarget, kMaxHead);
    const int split = size > 0 ? data[0] % int(size + 1) : 0;
    pieces.read(bytes.left(split));
    pieces.read(bytes);
    checkSame(whole, pieces);
    if (whole.state() == Reader::State::Refused) {
        const int status = whole.status();
        check(status == 400 || status == 414 || status == 431 || status == 505);
        return 0;
    }
    if (whole.state() == Reader::State::Incomplete)
        return 0;
    check(whole.headBytes() <= int(size) && whole.headBytes() <= kMaxHead && whole.requestStart() < whole.headBytes());
    // What the listener hands over: the head from its request line, and the body it announced.
    const qint64 announced = whole.transferCoded() ? 0 : whole.contentLength();
    const QByteArray request = bytes.mid(whole.requestStart(), whole.headBytes() - whole.requestStart())
        + bytes.mid(whole.headBytes(), int(std::min<qint64>(announced, size)));
    int fds[2];
    check(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    for (int done = 0; done < request.size();) {
        const ssize_t n = ::write(fds[1], request.constData() + done, size_t(request.size() - done));
        check(n > 0);
        done += int(n);
    }
    ::shutdown(fds[1], SHUT_WR);

    auto* connection = new QTcpSocket;
    check(connection->setSocketDescriptor(fds[0]));
    auto* socket = new QHttpSocket(connection);
    bool parsed = false;
    QObject::connect(socket, &QHttpSocket::headersParsed, socket, [socket, &parsed] {
        parsed = true;
        setup.entry.route(socket, QString::fromUtf8(socket->path()));
    });
    for (int i = 0; i < 20 && connection->state() == QAbstractSocket::ConnectedState; ++i)
        QCoreApplication::processEvents();

    QByteArray reply;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[1], buffer, sizeof buffer)) > 0;)
        reply.append(buffer, int(n));
    // A head the reader took is one the server library parses too.
    check(parsed);
    check(reply.isEmpty() || reply.startsWith("HTTP/1."));
    setup.handler->calls.clear();
    QPointer<QTcpSocket> left(connection);
    delete socket;
    delete left.data();
    ::close(fds[1]);
    return 0;
}
