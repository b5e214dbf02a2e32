#pragma once
// What the benchmarks of the REST side share: a bare handler of Debian's HTTP server writing
// the empty JSON answer the way the dispatch layer does, and one request over its own
// loopback connection, closed by the server.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QHttpEngine/QObjectHandler>

class QHttpSocket;

namespace vantorbench {

class CBareHandler : public QObjectHandler
{
protected:
    void process(QHttpSocket* socket, const QString& path) override;
};

// One request; false when the reply does not start with head (or does not end with tail).
bool roundTripOnce(quint16 port, const QByteArray& request, const QByteArray& head, const QByteArray& tail = {});

// Runs the state's iterations; a reply not starting with head (or not ending with tail) ends
// the benchmark with an error.
void roundTrip(benchmark::State& state, quint16 port, const QByteArray& request, const QByteArray& head,
               const QByteArray& tail = {});

} // namespace vantorbench
