#include "HttpRoundTrip.h"

#include <stationtest/Wait.h>

#include <QHostAddress>
#include <QHttpEngine/QHttpSocket>
#include <QTcpSocket>

namespace vantorbench {

void CBareHandler::process(QHttpSocket* socket, const QString&)
{
    socket->setStatusCode(200, "OK");
    socket->setHeader("Content-Type", "application/json");
    socket->setHeader("Content-Length", "2");
    socket->writeHeaders();
    socket->write("{}");
    socket->close();
}

bool roundTripOnce(quint16 port, const QByteArray& request, const QByteArray& head, const QByteArray& tail)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    client.write(request);
    QByteArray reply;
    stationtest::waitForEvents(
        [&] {
            reply += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    reply += client.readAll();
    return reply.startsWith(head) && reply.endsWith(tail);
}

void roundTrip(benchmark::State& state, quint16 port, const QByteArray& request, const QByteArray& head,
               const QByteArray& tail)
{
    for (auto _ : state) {
        if (!roundTripOnce(port, request, head, tail)) {
            state.SkipWithError("unexpected reply");
            return;
        }
    }
}

} // namespace vantorbench
