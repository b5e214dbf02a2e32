#pragma once
// The baseline of a reader's start: the same property reads as bare Qt round trips
// (org.freedesktop.DBus.Properties.Get, waited for), with no proxy and no conversion.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <benchmark/benchmark.h>

#include <vector>

namespace stationtest {

struct BareRead
{
    QString service;
    QString path;
    QString interface;
    QString property;
};

// Every read once per iteration; the run is marked failed when a read gets no reply.
void bareRoundTrips(benchmark::State& state, const QDBusConnection& bus, const std::vector<BareRead>& reads);
// Every read once, for benchmarks that take turns with their baseline; false when a read gets
// no reply.
bool bareReadsOnce(const QDBusConnection& bus, const std::vector<BareRead>& reads);

// One read as a message made once, for loops that time the round trip alone.
QDBusMessage bareReadCall(const BareRead& read);
// The prepared call once per iteration, waited for; the run is marked failed when it gets no reply.
void bareCallRoundTrips(benchmark::State& state, const QDBusConnection& bus, const QDBusMessage& call);
// Interleaved, so that a busy machine slows both alike: each iteration times the bare call into
// bareSeconds and bareRuns, then the measured one as the iteration's own (manual) time. The run
// is marked failed when either gets no reply.
void interleavedRoundTrips(benchmark::State& state, const QDBusConnection& bus, const QDBusMessage& bare,
                           const QDBusMessage& measured, double& bareSeconds, long& bareRuns);

} // namespace stationtest
