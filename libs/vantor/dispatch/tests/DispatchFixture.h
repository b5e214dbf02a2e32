#pragma once
// Debian's HTTP server on 127.0.0.1 (ephemeral port) in the test's thread, the router with a
// recording handler, and a raw loopback client.

#include "RecordingHandler.h"

#include <vantor/dispatch/OAIApiRouter.h>

#include <QHttpEngine/QHttpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace vantor::test {

struct CReply
{
    int status = 0; // 0: the connection closed without a status line
    QByteArray head;
    QByteArray body;
    QByteArray raw;
};

CReply parseReply(const QByteArray& raw);
// Everything the server sends until it closes the connection.
CReply awaitReply(QTcpSocket& client);

class CRecordingRouter : public OpenAPI::OAIApiRouter
{
public:
    QSharedPointer<CRecordingHandler> recorder;
    void createApiHandlers() override
    {
        recorder = QSharedPointer<CRecordingHandler>::create();
        setOAIServerCodeGenApiHandler(recorder);
    }
};

class DispatchFixture : public ::testing::Test
{
protected:
    void SetUp() override;

    // Opens a connection and sends the bytes; the caller waits on it.
    std::unique_ptr<QTcpSocket> send(const QByteArray& bytes);
    // Sends one whole request and waits until the server closes the connection.
    CReply exchange(const QByteArray& bytes);
    CReply request(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                   const QByteArray& headers = {});

    CRecordingHandler& recorder() { return *router.recorder; }

    OpenAPI::OAIApiRequestHandler entry;
    CRecordingRouter router;
    std::unique_ptr<QHttpServer> server;
};

} // namespace vantor::test
