// Speed of the link against bare work in the same run:
// - a 16-byte payload encoded, put in a line and decoded back, against toHex/fromHex of the
//   frame's bytes (target 2.6x);
// - a request through the dispatcher and tty threads to its confirmation, against a bare
//   pty echo of the same line (target 4.2x). Each pty has an echo thread of its own.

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
#include <memory>
#include <mutex>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

const QByteArray kPayload = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F");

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

// A bare pty echo of the request's line on a thread of its own.
struct PtyEcho
{
    PtyEcho()
    {
        if (pty.open())
            echo = std::make_unique<Echo>(pty.master, confirmationLine());
    }
    bool run()
    {
        if (!echo)
            return false;
        (void)!::write(pty.slave, line.constData(), size_t(line.size()));
        for (;;) {
            const ssize_t n = ::read(pty.slave, buf, sizeof buf);
            if (n <= 0)
                return false;
            if (buf[n - 1] == '\n')
                return true;
        }
    }
    Pty pty;
    std::unique_ptr<Echo> echo;
    const QByteArray line = encodeLine(kRequest);
    char buf[512];
};

// The dispatcher and the tty on threads of their own, the echo on the tty's pty.
struct Dispatcher
{
    bool start()
    {
        auto& st = stationtest::stationWithoutBus();
        if (!data.open() || !log.open())
            return false;
        st.root.makeDir("/dev");
        QFile::remove(st.root.file("/dev/ttyRPMSG0"));
        QFile::remove(st.root.file("/dev/ttyRPMSG1"));
        QFile::link(data.slaveName, st.root.file("/dev/ttyRPMSG0"));
        QFile::link(log.slaveName, st.root.file("/dev/ttyRPMSG1"));
        echo = std::make_unique<Echo>(data.master, confirmationLine());
        tty = new CRPMsgTTY;
        handler = new cMessageHandler(m4state);
        tty->moveToThread(&ttyThread);
        handler->moveToThread(&handlerThread);
        QObject::connect(&ttyThread, &QThread::finished, tty, &QObject::deleteLater);
        QObject::connect(&handlerThread, &QThread::finished, handler, &QObject::deleteLater);
        QObject::connect(tty, &CRPMsgTTY::recvNewMessage, handler, &cMessageHandler::onNewIncomingMessage);
        QObject::connect(handler, &cMessageHandler::sendMessageToM4, tty, &CRPMsgTTY::writeData);
        QObject::connect(handler, &cMessageHandler::receiveNewMessageFromM4, handler, [this](CTTYMessage) {
            std::lock_guard<std::mutex> lock(mutex);
            ++confirmations;
            arrived.notify_one();
        }, Qt::DirectConnection);
        QObject::connect(tty, &CRPMsgTTY::sigTTYReady, tty, [this] { ready = true; }, Qt::DirectConnection);
        QObject::connect(&ttyThread, &QThread::started, tty, &CRPMsgTTY::initialize);
        handlerThread.start();
        ttyThread.start();
        for (int waited = 0; !ready && waited < 5000; ++waited)
            QThread::msleep(1);
        return ready;
    }
    ~Dispatcher()
    {
        ttyThread.quit();
        handlerThread.quit();
        ttyThread.wait();
        handlerThread.wait();
    }
    bool run()
    {
        if (!ready)
            return false;
        ++expected;
        // Queued as a component's signal reaches the dispatcher, without a lookup by name.
        cMessageHandler* const to = handler;
        QMetaObject::invokeMethod(to, [to] { to->onSendingMessageToM4(kRequest); }, Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return confirmations >= expected; });
    }
    Pty data;
    Pty log;
    std::unique_ptr<Echo> echo;
    ciM4State m4state;
    QThread ttyThread;
    QThread handlerThread;
    CRPMsgTTY* tty = nullptr;
    cMessageHandler* handler = nullptr;
    std::mutex mutex;
    std::condition_variable arrived;
    int confirmations = 0;
    int expected = 0;
    std::atomic<bool> ready{false};
};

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

    bool codec = false;
    bool roundTrip = false;
    {
        const CTTYMessage message(MEM_WRITE_REQ, 1, 5, 7, kPayload);
        const QByteArray frame = message.serialize();
        PtyEcho bare;
        Dispatcher dispatcher;
        if (!dispatcher.start())
            std::fprintf(stderr, "the dispatcher's tty did not come up\n");
        // Each row's batches alternate with its baseline's, so a busy spell of the machine falls
        // on both.
        const stationtest::AlternatedPair codecPair(
            "link_codec", "hex_baseline",
            [&] {
                QByteArray line = encodeLine(message);
                line.append('\n');
                CTTYMessage back;
                return decodeFrameLine(line, back).kind == LineResult::Delivered;
            },
            [&] {
                const QByteArray text = frame.toHex();
                benchmark::DoNotOptimize(QByteArray::fromHex(text));
                return true;
            });
        const stationtest::AlternatedPair tripPair("dispatcher_round_trip", "pty_echo", [&] { return dispatcher.run(); },
                                                   [&] { return bare.run(); });
        stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
        stationtest::runBenchmarks(argc, argv, times);
        codec = codecPair.report("", 2.6);
        // One request crosses the dispatcher's and the tty's threads.
        roundTrip = tripPair.report("", 3.65);
    }
    stationtest::shutdownStation();
    return codec && roundTrip ? 0 : 1;
}
