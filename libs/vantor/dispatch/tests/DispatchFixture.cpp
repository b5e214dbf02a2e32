#include "DispatchFixture.h"

#include <stationtest/Wait.h>

#include <QHostAddress>

namespace vantor::test {

CReply parseReply(const QByteArray& raw)
{
    CReply reply;
    reply.raw = raw;
    const int end = raw.indexOf("\r\n\r\n");
    if (!raw.startsWith("HTTP/") || end < 0)
        return reply;
    reply.head = raw.left(end);
    reply.body = raw.mid(end + 4);
    reply.status = raw.mid(raw.indexOf(' ') + 1, 3).toInt();
    return reply;
}

void DispatchFixture::SetUp()
{
    router.setUpRoutes();
    router.createApiHandlers();
    QObject::connect(&entry, &OpenAPI::OAIApiRequestHandler::requestReceived, &router,
                     [this](QHttpSocket* socket) { router.processRequest(socket); });
    server = std::make_unique<QHttpServer>(&entry);
    ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
}

std::unique_ptr<QTcpSocket> DispatchFixture::send(const QByteArray& bytes)
{
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, server->serverPort());
    EXPECT_TRUE(client->waitForConnected(5000));
    client->write(bytes);
    client->flush();
    return client;
}

CReply awaitReply(QTcpSocket& client)
{
    QByteArray raw;
    const bool closed = stationtest::waitFor(
        [&] {
            raw += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    EXPECT_TRUE(closed);
    return parseReply(raw + client.readAll());
}

CReply DispatchFixture::exchange(const QByteArray& bytes)
{
    auto client = send(bytes);
    return awaitReply(*client);
}

CReply DispatchFixture::request(const QByteArray& method, const QByteArray& target, const QByteArray& body,
                                const QByteArray& headers)
{
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
    if (!body.isEmpty() || method == "PUT" || method == "POST")
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return exchange(bytes + "\r\n" + body);
}

} // namespace vantor::test
