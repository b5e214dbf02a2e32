// Proxy overhead against raw QtDBus calls to the same peer, measured in the same run: a
// property getter against a bare Properties.Get round trip, and a method wrapper (not
// awaited) against a bare asynchronous call. Prints the ratios (targets 1.5 and 1.2).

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

    benchmark::RegisterBenchmark("raw_properties_get", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(qdbus_cast<QDBusVariant>(bus.call(get).arguments().value(0)).variant().toInt());
    })->Iterations(2000);
    benchmark::RegisterBenchmark("proxy_getter", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(global.global_connection_state());
    })->Iterations(2000);
    // Calls that are not awaited pile up, and the bus daemon limits the calls waiting for a
    // reply per connection: every batch is let through to the peer with the clock stopped.
    const auto sendAll = [&](benchmark::State& state, const std::function<void()>& send) {
        peer.clearCalls();
        int sent = 0;
        for (auto _ : state) {
            send();
            if (++sent % 50 == 0) {
                state.PauseTiming();
                stationtest::waitFor([&] { return peer.callsOf(QStringLiteral("set_modem_refresh_rate")).size() >= sent; }, 5000);
                state.ResumeTiming();
            }
        }
    };
    benchmark::RegisterBenchmark("raw_async_call", [&](benchmark::State& state) {
        sendAll(state, [&] { benchmark::DoNotOptimize(bus.asyncCall(call)); });
    })->Iterations(3000);
    benchmark::RegisterBenchmark("proxy_wrapper_call", [&](benchmark::State& state) {
        sendAll(state, [&] { benchmark::DoNotOptimize(modem.set_modem_refresh_rate(30)); });
    })->Iterations(3000);

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    peer.stop();
    stationtest::shutdownStation();

    const bool getter = stationtest::reportRatio(times, "proxy_getter", "raw_properties_get", 1.4);
    const bool wrapper = stationtest::reportRatio(times, "proxy_wrapper_call", "raw_async_call", 1.2);
    return getter && wrapper ? 0 : 1;
}
