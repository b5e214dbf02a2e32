/*
 * Runs requests through the worker in the calling thread, without sockets or TLS. exchange() calls
 * the worker's slot directly, and the lambdas connected in the constructor store what comes back,
 * so a handler that answers within the call has its response ready when exchange() looks. The free
 * functions build the request bytes to feed in.
 */
#pragma once
// The request handler behind the framework's real request worker, fed with the blocks a
// connection delivers; collects the responses and the mirror copies.

#include "vas/http/cILFHttpServer.h"

#include "libCommon/http/CRequestWorker.h"

#include <QByteArray>
#include <QList>

namespace vastest {

// The defaults stand for no response at all: answered is false and status is 0.
struct Response
{
    bool answered = false;
    int status = 0;
    QByteArray body;
    QByteArray raw;
};

inline Response parseResponse(const QByteArray& raw)
{
    Response r;
    r.answered = true;
    r.raw = raw;
    // "HTTP/1.1 " is nine characters, so "HTTP/1.1 200 OK" gives 200. Text that is no number gives
    // 0.
    r.status = raw.mid(9, 3).toInt();
    const int end = raw.indexOf("\r\n\r\n");
    r.body = end < 0 ? QByteArray() : raw.mid(end + 4);
    return r;
}

// The lambdas capture this and have no context object to disconnect them, so the handler must not
// emit its mirror signals after the driver is gone.
class HandlerDriver
{
public:
    explicit HandlerDriver(cILFHttpServer& handler) : handler(handler)
    {
        worker.addHandler(&handler);
        QObject::connect(&worker, &libcommon::http::CRequestWorker::signalFinished,
                         [this](uint, const QByteArray& response, bool) { responses.append(response); });
        QObject::connect(&handler, &cILFHttpServer::signalVASTLSProxyClientMessage,
                         [this](const QByteArray& m) { mirroredRequests.append(m); });
        QObject::connect(&handler, &cILFHttpServer::signalVASTLSProxyServerMessage,
                         [this](const QByteArray& m) { mirroredResponses.append(m); });
    }

    // Feeds the blocks on a fresh connection; the last response, if any.
    Response exchange(const QList<QByteArray>& blocks)
    {
        // A new id for each exchange keeps an unfinished request from joining the next one's
        // bytes.
        const uint id = ++connection;
        // Only the responses start afresh; the mirrored lists grow over all exchanges.
        responses.clear();
        for (const QByteArray& block : blocks)
            worker.onSocketData(id, block);
        return responses.isEmpty() ? Response() : parseResponse(responses.last());
    }
    Response get(const QByteArray& path) { return exchange({"GET " + path + " HTTP/1.1\r\nHost: ev\r\n\r\n"}); }

    cILFHttpServer& handler;
    libcommon::http::CRequestWorker worker;
    QList<QByteArray> responses;
    QList<QByteArray> mirroredRequests;
    QList<QByteArray> mirroredResponses;
    uint connection = 0;
};

// The length counts bytes, not characters: a body of {} gives 2.
inline QByteArray post(const QByteArray& path, const QByteArray& body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: ev\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Ends with the header; the body follows as chunk() blocks.
inline QByteArray chunkedHeader(const QByteArray& path, const QByteArray& encoding = "chunked")
{
    return "POST " + path + " HTTP/1.1\r\nHost: ev\r\nTransfer-Encoding: " + encoding + "\r\n\r\n";
}

// The size is in hexadecimal: 26 bytes start with "1a". Empty data gives "0\r\n\r\n", which ends a
// chunked body.
inline QByteArray chunk(const QByteArray& data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace vastest
