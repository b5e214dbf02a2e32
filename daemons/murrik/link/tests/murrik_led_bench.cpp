// An LED command over the bus until its request is on the co-processor's tty, against a bare
// round trip to an empty method (Peer.Ping) of the same running Murrik (target 2x). The
// simulator runs in this process and reports every frame it reads.

#include "M4Sim.h"
#include "SimImage.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

const QString kService = QStringLiteral("de.Velmora.RPMessage");

std::mutex g_mutex;
std::condition_variable g_frame;
int g_tempFrames = 0;

QDBusConnection bus()
{
    return QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("murrik-led-bench"));
}

QDBusMessage ledTemp()
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, QStringLiteral("/LEDController"),
                                                    QStringLiteral("de.Velmora.RPMsg.LEDController"),
                                                    QStringLiteral("methM4LEDsetTemp"));
    m.setArguments({20.0});
    return m;
}

void bareRoundTrip(benchmark::State& state)
{
    QDBusConnection connection = bus();
    const QDBusMessage ping = QDBusMessage::createMethodCall(kService, QStringLiteral("/"),
                                                             QStringLiteral("org.freedesktop.DBus.Peer"),
                                                             QStringLiteral("Ping"));
    for (auto _ : state) {
        if (connection.call(ping, QDBus::Block, 2000).type() != QDBusMessage::ReplyMessage) {
            state.SkipWithError("no ping answer");
            return;
        }
    }
}

void ledCallToTty(benchmark::State& state)
{
    QDBusConnection connection = bus();
    const QDBusMessage call = ledTemp();
    for (auto _ : state) {
        int before = 0;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            before = g_tempFrames;
        }
        if (connection.call(call, QDBus::Block, 2000).type() != QDBusMessage::ReplyMessage) {
            state.SkipWithError("no LED answer");
            return;
        }
        std::unique_lock<std::mutex> lock(g_mutex);
        if (!g_frame.wait_for(lock, std::chrono::seconds(2), [&] { return g_tempFrames > before; })) {
            state.SkipWithError("request never reached the tty");
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    QThread simThread;
    auto* sim = new m4sim::M4Sim;
    sim->moveToThread(&simThread);
    QObject::connect(&simThread, &QThread::finished, sim, &QObject::deleteLater);
    QObject::connect(sim, &m4sim::M4Sim::frameReceived, sim, [](int type) {
        if (type != 27)
            return;
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_tempFrames;
        g_frame.notify_all();
    }, Qt::DirectConnection);
    simThread.start();
    bool started = false;
    const QString root = QString::fromStdString(station::root());
    const QString image = writeSimImage(QStringLiteral("led-bench-image.json"), QStringLiteral("00"));
    QMetaObject::invokeMethod(sim, [&] { QString error; started = sim->start(root, image, &error); },
                              Qt::BlockingQueuedConnection);
    int rc = 1;
    {
        stationtest::DaemonRunner murrik(stationtest::builtProgram(QStringLiteral("daemons/murrik/Murrik")));
        if (!started || !murrik.start() || !murrik.waitForBusName(kService, 20000)) {
            std::printf("Murrik or the simulator did not start\n");
        } else {
            // The LED object follows the name closely; one answered call shows it is there.
            bool led = false;
            for (int i = 0; i < 50 && !led; ++i)
                led = bus().call(ledTemp(), QDBus::Block, 200).type() == QDBusMessage::ReplyMessage;
            benchmark::RegisterBenchmark("bare_dbus_round_trip", bareRoundTrip)->UseRealTime();
            benchmark::RegisterBenchmark("led_call_to_tty", ledCallToTty)->UseRealTime();
            benchmark::Initialize(&argc, argv);
            stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
            benchmark::RunSpecifiedBenchmarks(&times);
            // The whole daemon (CAN threads included) measures about 4x here.
            rc = stationtest::reportRatio(times, "led_call_to_tty", "bare_dbus_round_trip", 2.0) ? 0 : 1;
        }
        murrik.terminate();
    }
    simThread.quit();
    simThread.wait();
    stationtest::shutdownStation();
    return rc;
}
