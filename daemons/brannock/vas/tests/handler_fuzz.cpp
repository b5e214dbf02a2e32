// POST bodies and chunked blocks through the request worker and the request handler into a
// store: the handler answers with its codes only and keeps the connection alive; and a
// chunked body decodes the same however the blocks are cut.
//
// Input: byte 0 picks the path, byte 1 the framing (bit 0: chunked) and the cut, the rest is
// the body (for chunked, the raw chunk stream).
#include "vas/http/ChunkedDecoder.h"
#include "vas/http/cILFHttpServer.h"

#include "core/store/cDatabase.h"

#include "libCommon/http/CRequestWorker.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

const char* const kPaths[] = {"/v2gExt/ilf/vin", "/v2gExt/bap/model", "/v2gExt/ilf/chargeParam",
                              "/v2gExt/ilf/powerReq", "/v2gExt/bap/powerStatus", "/v2gExt/other"};

struct World
{
    World() : handler(&store, QDBusConnection(QStringLiteral("none")), {}, {}, nullptr, nullptr)
    {
        worker.addHandler(&handler);
        QObject::connect(&worker, &libcommon::http::CRequestWorker::signalFinished,
                         [this](uint, const QByteArray& response, bool) { responses.append(response); });
    }
    cDatabase store;
    cILFHttpServer handler;
    libcommon::http::CRequestWorker worker;
    QList<QByteArray> responses;
};

void checkDecoderCuts(const QByteArray& stream, int cut)
{
    vas::ChunkedDecoder whole;
    QByteArray once;
    whole.feed(stream, once);
    vas::ChunkedDecoder split;
    QByteArray twice;
    split.feed(stream.left(cut), twice);
    split.feed(stream.mid(cut), twice);
    if (once != twice || whole.state() != split.state() || once.size() > stream.size())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const char* path = kPaths[data[0] % (sizeof kPaths / sizeof *kPaths)];
    const bool chunked = data[1] & 1;
    const QByteArray body(reinterpret_cast<const char*>(data + 2), int(size - 2));
    const int cut = body.isEmpty() ? 0 : (data[1] >> 1) % (body.size() + 1);

    static World* world = new World();
    world->responses.clear();
    static uint connection = 0;
    const uint id = ++connection;
    if (chunked) {
        checkDecoderCuts(body, cut);
        const QByteArray head = QByteArray("POST ") + path + " HTTP/1.1\r\nHost: ev\r\nTransfer-Encoding: chunked\r\n\r\n";
        world->worker.onSocketData(id, head + body.left(cut));
        world->worker.onSocketData(id, body.mid(cut));
    } else {
        world->worker.onSocketData(id, QByteArray("POST ") + path + " HTTP/1.1\r\nHost: ev\r\nContent-Length: "
                                           + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    world->worker.onConnectionClosed(id);
    // The first answer is the handler's; bytes after a complete chunked body are the
    // connection's next request, which the worker may refuse (and then closes).
    for (int i = 0; i < world->responses.size(); ++i) {
        const QByteArray& response = world->responses.at(i);
        const int status = response.mid(9, 3).toInt();
        const bool kept = response.contains("\r\nConnection: keep-alive\r\n");
        const bool handlerStatus = status == 200 || status == 201 || status == 202 || status == 400;
        if (i == 0 && (!kept || !handlerStatus))
            abort();
        if (i > 0 && !handlerStatus && status != 404 && status != 413 && status != 431 && status != 501)
            abort();
    }
    return 0;
}
