/*
 * Reads D-Bus properties with hand-built Get calls and times blocking round trips inside benchmark
 * loops. A reply that is not a ReplyMessage, such as a D-Bus error or a time-out, ends the row
 * with an error. One loop times two calls in turn and leaves the first one's total to its caller.
 */
#include "stationtest/BareReads.h"

#include "stationtest/BenchTimes.h"

namespace stationtest {

QDBusMessage bareReadCall(const BareRead& read)
{
    QDBusMessage call = QDBusMessage::createMethodCall(read.service, read.path,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << read.interface << read.property;
    return call;
}

bool bareReadsOnce(const QDBusConnection& bus, const std::vector<BareRead>& reads)
{
    // Stops at the first failed read, leaving the later ones unsent; an empty list succeeds.
    for (const BareRead& read : reads) {
        if (bus.call(bareReadCall(read)).type() != QDBusMessage::ReplyMessage)
            return false;
    }
    return true;
}

void bareRoundTrips(benchmark::State& state, const QDBusConnection& bus, const std::vector<BareRead>& reads)
{
    for (auto _ : state) {
        if (!bareReadsOnce(bus, reads)) {
            state.SkipWithError("read failed");
            return;
        }
    }
}

void bareCallRoundTrips(benchmark::State& state, const QDBusConnection& bus, const QDBusMessage& call)
{
    for (auto _ : state) {
        if (bus.call(call).type() != QDBusMessage::ReplyMessage) {
            state.SkipWithError("read failed");
            return;
        }
    }
}

void interleavedRoundTrips(benchmark::State& state, const QDBusConnection& bus, const QDBusMessage& bare,
                           const QDBusMessage& measured, double& bareSeconds, long& bareRuns)
{
    for (auto _ : state) {
        bool ok = true;
        // The sums are added to and not reset here: the library may run this function several
        // times to settle its iteration count, and bareSeconds / bareRuns stays a mean over all of
        // them. Only the measured call becomes the row's manual time.
        bareSeconds += secondsOf([&] { ok = bus.call(bare).type() == QDBusMessage::ReplyMessage; });
        ++bareRuns;
        state.SetIterationTime(secondsOf([&] { ok = ok && bus.call(measured).type() == QDBusMessage::ReplyMessage; }));
        if (!ok) {
            state.SkipWithError("read failed");
            return;
        }
    }
}

} // namespace stationtest
