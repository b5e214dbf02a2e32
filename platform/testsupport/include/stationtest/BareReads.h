#pragma once
// The baseline of a reader's start: the same property reads as bare Qt round trips
// (org.freedesktop.DBus.Properties.Get, waited for), with no proxy and no conversion.

#include <QDBusConnection>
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

} // namespace stationtest
