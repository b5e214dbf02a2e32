// Proxy overhead against raw QtDBus calls to the same peer, in alternated pairs of one run: a
// property getter against a bare Properties.Get round trip, and a method wrapper (not
// awaited) against a bare asynchronous call.

#include "clients/connman/GlobalNetworkStatusDbusInterface.h"
#include "clients/connman/ModemNetworkStatusDbusInterface.h"

#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"
#include "buspeers/ScriptedPeer.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusVariant>

#include <cstdio>
#include <functional>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
    const QString service = QStringLiteral("de.test.Connman");
    buspeers::ScriptedPeer peer(service);
    peer.setProperty(QStringLiteral("global_connection_state"), 1);
    if (!peer.start()) {
        std::fprintf(stderr, "peer did not start\n");
        return 1;
    }
    const QString path = QStringLiteral("/NetworkStatus");
    GlobalNetworkStatusDbusInterface global(service, path, bus);
    ModemNetworkStatusDbusInterface modem(service, path, bus);

    const QDBusMessage get = stationtest::bareReadCall(
        {service, path, QStringLiteral("de.Velmora.ZURovu.GlobalNetStatus"), QStringLiteral("global_connection_state")});
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("de.Velmora.ZURovu.ModemNetStatus"),
                                                       QStringLiteral("set_modem_refresh_rate"));
    call.setArguments({QVariant::fromValue(30u)});

    // Each proxy call and its raw call in alternated pairs: a busy spell of the bus daemon or of
    // the machine falls on both.
    stationtest::AlternatedPair getter(
        "proxy_getter", "raw_properties_get", [&] { return global.global_connection_state() == 1; },
        [&] { return qdbus_cast<QDBusVariant>(bus.call(get).arguments().value(0)).variant().toInt() == 1; }, {501});
    // Calls that are not awaited pile up, and the bus daemon limits the calls waiting for a
    // reply per connection: a run sends a burst, timed, and lets it through to the peer untimed.
    constexpr int kBurst = 50;
    const auto burst = [&](const std::function<void()>& send) {
        peer.clearCalls();
        const double seconds = stationtest::secondsOf([&] {
            for (int i = 0; i < kBurst; ++i)
                send();
        });
        const bool through = stationtest::waitFor(
            [&] { return peer.callsOf(QStringLiteral("set_modem_refresh_rate")).size() >= kBurst; }, 5000);
        return through ? seconds : -1.0;
    };
    stationtest::AlternatedPair wrapper(
        "proxy_wrapper_call", "raw_async_call",
        [&] { return burst([&] { benchmark::DoNotOptimize(modem.set_modem_refresh_rate(30)); }); },
        [&] { return burst([&] { benchmark::DoNotOptimize(bus.asyncCall(call)); }); }, {101});

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    peer.stop();
    stationtest::shutdownStation();

    const bool getterOk = getter.report({}, 1.3);
    const bool wrapperOk = wrapper.report({}, 1.4);
    return getterOk && wrapperOk ? 0 : 1;
}
