// An LED command over the bus until its request is on the co-processor's tty, against the same
// two kinds of work done bare (target 1.65x): a round trip to an empty method (Peer.Ping) of the
// same running Murrik, then the request's line written to a pty of this process and read
// whole on its other side by a reader thread. The simulator runs in this process and reports
// every frame it reads. The bare round trip alone is printed as well.

#include "M4Sim.h"
#include "RawPty.h"
#include "SimImage.h"
#include "frames/LedPayloads.h"
#include "frames/LineCodec.h"
#include "frames/MessageTypes.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <poll.h>
#include <unistd.h>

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

QDBusMessage ping()
{
    return QDBusMessage::createMethodCall(kService, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
                                          QStringLiteral("Ping"));
}

void bareRoundTrip(benchmark::State& state)
{
    QDBusConnection connection = bus();
    const QDBusMessage call = ping();
    for (auto _ : state) {
        if (connection.call(call, QDBus::Block, 2000).type() != QDBusMessage::ReplyMessage) {
            state.SkipWithError("no ping answer");
            return;
        }
    }
}

// A raw pty whose master side is read by a thread of its own, which counts the whole lines
// (0x00-terminated) it reads, as the simulator counts the frames on its tty.
class PtyReader
{
public:
    PtyReader()
    {
        if (m_pty.open())
            m_thread = std::thread([this] { run(); });
    }
    ~PtyReader()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool isOpen() const { return m_thread.joinable(); }
    int lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool writeAndWaitRead(const QByteArray& line, int before)
    {
        (void)!::write(m_pty.slave, line.constData(), size_t(line.size()));
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_read.wait_for(lock, std::chrono::seconds(2), [&] { return m_lines > before; });
    }

private:
    void run()
    {
        char buf[512];
        while (!m_stop) {
            pollfd p{m_pty.master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(m_pty.master, buf, sizeof buf);
            int whole = 0;
            for (ssize_t i = 0; i < n; ++i)
                whole += buf[i] == '\0';
            if (whole > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines += whole;
                m_read.notify_all();
            }
        }
    }

    Pty m_pty;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_read;
    int m_lines = 0;
    std::thread m_thread;
};

// The bus round trip and the tty write of an LED call, each done bare.
struct BareRoundTripAndTtyWrite
{
    BareRoundTripAndTtyWrite()
    {
        cLedTempReq request;
        request.init(1200);
        line = encodeLine(CTTYMessage(LED_TEMP_REQ, M4_SOURCE_A7, M4_DST_LED, 9, request.toByteArray(), 0));
    }
    bool run()
    {
        return pty.isOpen() && connection.call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage
               && pty.writeAndWaitRead(line, pty.lines());
    }
    QDBusConnection connection = bus();
    const QDBusMessage call = ping();
    PtyReader pty;
    QByteArray line;
};

// An LED call until the simulator has read its request from the tty.
struct LedCallToTty
{
    bool run()
    {
        int before = 0;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            before = g_tempFrames;
        }
        if (connection.call(call, QDBus::Block, 2000).type() != QDBusMessage::ReplyMessage)
            return false;
        std::unique_lock<std::mutex> lock(g_mutex);
        return g_frame.wait_for(lock, std::chrono::seconds(2), [&] { return g_tempFrames > before; });
    }
    QDBusConnection connection = bus();
    const QDBusMessage call = ledTemp();
};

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
            LedCallToTty measured;
            BareRoundTripAndTtyWrite bare;
            // The two rows' batches alternate, so a busy spell of the bus, the daemon or the
            // machine falls on both.
            const stationtest::AlternatedPair pair("led_call_to_tty", "bare_dbus_round_trip_and_tty_write",
                                                   [&] { return led && measured.run(); }, [&] { return bare.run(); });
            benchmark::RegisterBenchmark("bare_dbus_round_trip", bareRoundTrip)->UseRealTime();
            stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
            stationtest::runBenchmarks(argc, argv, times);
            rc = pair.report("", 1.65) ? 0 : 1;
        }
        murrik.terminate();
    }
    simThread.quit();
    simThread.wait();
    stationtest::shutdownStation();
    return rc;
}
