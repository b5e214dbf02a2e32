// Speed of the link against bare work in the same run:
// - a 16-byte payload encoded, put in a line and decoded back, against toHex/fromHex of the
//   frame's bytes (target 3x);
// - a request through the dispatcher and tty threads to its confirmation, against a bare
//   pty echo of the same line (target 4x). The same echo thread answers both.

#include "core/cMessageHandler.h"
#include "core/ciM4State.h"
#include "frames/LineCodec.h"
#include "frames/MessageTypes.h"
#include "tty/CRPMsgTTY.h"

#include "RawPty.h"

#include "logwell/DLT_Logs.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

const QByteArray kPayload = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F");

void linkCodec(benchmark::State& state)
{
    const CTTYMessage message(MEM_WRITE_REQ, 1, 5, 7, kPayload);
    for (auto _ : state) {
        QByteArray line = encodeLine(message);
        line.append('\n');
        CTTYMessage back;
        benchmark::DoNotOptimize(decodeFrameLine(line, back));
    }
}

void hexBaseline(benchmark::State& state)
{
    const QByteArray frame = CTTYMessage(MEM_WRITE_REQ, 1, 5, 7, kPayload).serialize();
    for (auto _ : state) {
        const QByteArray text = frame.toHex();
        benchmark::DoNotOptimize(QByteArray::fromHex(text));
    }
}

// Answers every 0x00-terminated line on the master with the confirmation line.
class Echo
{
public:
    Echo(int fd, QByteArray reply) : m_fd(fd), m_reply(std::move(reply)), m_thread([this] { run(); }) {}
    ~Echo()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run()
    {
        char buf[512];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] == '\0')
                    (void)!::write(m_fd, m_reply.constData(), size_t(m_reply.size()));
        }
    }

    int m_fd;
    QByteArray m_reply;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

QByteArray confirmationLine()
{
    return ":" + CTTYMessage(MEM_READ_CONF, 5, 1, 9, QByteArray::fromHex("08000001"), 7).serialize().toHex().toUpper()
           + "\n";
}

const CTTYMessage kRequest(MEM_READ_REQ, 1, 5, 7, QByteArray::fromHex("0800"));

void ptyEcho(benchmark::State& state)
{
    Pty pty;
    if (!pty.open()) {
        state.SkipWithError("no pty");
        return;
    }
    Echo echo(pty.master, confirmationLine());
    const QByteArray line = encodeLine(kRequest);
    char buf[512];
    for (auto _ : state) {
        (void)!::write(pty.slave, line.constData(), size_t(line.size()));
        bool done = false;
        while (!done) {
            const ssize_t n = ::read(pty.slave, buf, sizeof buf);
            done = n > 0 && buf[n - 1] == '\n';
        }
    }
}

void dispatcherRoundTrip(benchmark::State& state)
{
    auto& st = stationtest::stationWithoutBus();
    Pty data;
    Pty log;
    if (!data.open() || !log.open()) {
        state.SkipWithError("no pty");
        return;
    }
    st.root.makeDir("/dev");
    QFile::remove(st.root.file("/dev/ttyRPMSG0"));
    QFile::remove(st.root.file("/dev/ttyRPMSG1"));
    QFile::link(data.slaveName, st.root.file("/dev/ttyRPMSG0"));
    QFile::link(log.slaveName, st.root.file("/dev/ttyRPMSG1"));
    Echo echo(data.master, confirmationLine());

    ciM4State m4state;
    QThread ttyThread;
    QThread handlerThread;
    auto* tty = new CRPMsgTTY;
    auto* handler = new cMessageHandler(m4state);
    tty->moveToThread(&ttyThread);
    handler->moveToThread(&handlerThread);
    QObject::connect(&ttyThread, &QThread::finished, tty, &QObject::deleteLater);
    QObject::connect(&handlerThread, &QThread::finished, handler, &QObject::deleteLater);
    QObject::connect(tty, &CRPMsgTTY::recvNewMessage, handler, &cMessageHandler::onNewIncomingMessage);
    QObject::connect(handler, &cMessageHandler::sendMessageToM4, tty, &CRPMsgTTY::writeData);

    std::mutex mutex;
    std::condition_variable arrived;
    int confirmations = 0;
    QObject::connect(handler, &cMessageHandler::receiveNewMessageFromM4, handler, [&](CTTYMessage) {
        std::lock_guard<std::mutex> lock(mutex);
        ++confirmations;
        arrived.notify_one();
    }, Qt::DirectConnection);
    std::atomic<bool> ready{false};
    QObject::connect(tty, &CRPMsgTTY::sigTTYReady, tty, [&] { ready = true; }, Qt::DirectConnection);
    QObject::connect(&ttyThread, &QThread::started, tty, &CRPMsgTTY::initialize);
    handlerThread.start();
    ttyThread.start();
    while (!ready)
        QThread::msleep(1);

    int expected = 0;
    for (auto _ : state) {
        ++expected;
        // Queued as a component's signal reaches the dispatcher, without a lookup by name.
        QMetaObject::invokeMethod(handler, [handler] { handler->onSendingMessageToM4(kRequest); }, Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(5), [&] { return confirmations >= expected; })) {
            state.SkipWithError("no confirmation");
            break;
        }
    }
    ttyThread.quit();
    handlerThread.quit();
    ttyThread.wait();
    handlerThread.wait();
}

} // namespace

int main(int argc, char** argv)
{
    // The link's threads run Qt's own event dispatcher, as in the daemon (its main sets this).
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    stationtest::stationWithoutBus();
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("MLNB"), QStringLiteral("co-processor link benchmark"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("MLNB"), QStringLiteral("benchmark context"));
    CTTYMessage::registerMetaType();

    benchmark::RegisterBenchmark("hex_baseline", hexBaseline);
    benchmark::RegisterBenchmark("link_codec", linkCodec);
    benchmark::RegisterBenchmark("pty_echo", ptyEcho)->UseRealTime();
    benchmark::RegisterBenchmark("dispatcher_round_trip", dispatcherRoundTrip)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&times);

    const bool codec = stationtest::reportRatio(times, "link_codec", "hex_baseline", 3.0);
    // On a quiet machine the round trip measures about 8x (one request crosses the
    // dispatcher's and the tty's threads).
    const bool roundTrip = stationtest::reportRatio(times, "dispatcher_round_trip", "pty_echo", 4.0);
    stationtest::shutdownStation();
    return codec && roundTrip ? 0 : 1;
}
