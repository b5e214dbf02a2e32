// Speed and memory of the co-processor daemon against bare work in the same run:
// - tty-ready to bus name: the 37 initial EEPROM reads through tty, dispatcher, EEPROM
//   controller and iCAN application in their threads, then the controller's object and the
//   service name registered, against the same work bare: 37 round trips on the simulator's pty
//   reading the same items, then an object registered and the name requested on the bus
//   (target 3.4x). Two in-process simulators of the same program answer them, one each.
// - idle memory: Murrik's resident set once it serves, against a bare Qt Core + DBus process
//   on the same bus (target 1.5x), each with what its resident set is made of. Murrik finds
//   a private-environment chain as the local run lays it and hashes its root at the start.

#include "core/cM4EEPROMController.h"
#include "core/cMessageHandler.h"
#include "core/ciM4State.h"
#include "frames/LineCodec.h"
#include "frames/MessageTypes.h"
#include "ican/ciCanApplication.h"
#include "tty/CRPMsgTTY.h"

#include "M4Sim.h"
#include "link/tests/SimImage.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/ResidentMemory.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("de.Velmora.RPMessage");
constexpr int kReads = 37;

// The simulator in a thread of its own, its ttys linked into the station root.
struct Simulator
{
    QThread thread;
    m4sim::M4Sim* sim = nullptr;

    bool start(const QString& root)
    {
        sim = new m4sim::M4Sim;
        sim->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, sim, &QObject::deleteLater);
        thread.start();
        bool ok = false;
        const QString image = writeSimImage(QStringLiteral("bench-image.json"), QStringLiteral("31323334"));
        QMetaObject::invokeMethod(sim, [&] { QString error; ok = sim->start(root, image, &error); },
                                  Qt::BlockingQueuedConnection);
        return ok;
    }
    ~Simulator()
    {
        thread.quit();
        thread.wait();
    }
};

// The simulator's tty under a root, raw.
int openTty(const QString& root)
{
    const QByteArray device = (root + QStringLiteral("/dev/ttyRPMSG0")).toLocal8Bit();
    const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        termios t;
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// The items the controller reads at its start, as little-endian request payloads.
QList<QByteArray> readPayloads()
{
    QList<QByteArray> payloads;
    for (int item : cM4EEPROMController(QDBusConnection(QString())).cachedItems())
        payloads.append(QByteArray(1, char(item & 0xFF)) + char(item >> 8));
    return payloads;
}

// The same reads as bare round trips on a simulator's pty of their own, then an object
// registered and the name requested.
struct BareReads
{
    explicit BareReads(const QString& root) : fd(openTty(root)) {}
    ~BareReads()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Seconds of the reads and the name; negative when something failed.
    double run()
    {
        if (fd < 0 || payloads.size() != kReads)
            return -1;
        const auto start = std::chrono::steady_clock::now();
        for (const QByteArray& payload : payloads) {
            seq = seq % 255 + 1;
            const QByteArray line = encodeLine(CTTYMessage(MEM_READ_REQ, 1, 5, seq, payload)) + QByteArray(1, '\0');
            (void)!::write(fd, line.constData(), size_t(line.size()));
            bool done = false;
            while (!done) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 2000) <= 0 || !(p.revents & POLLIN))
                    return -1;
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    return -1;
                done = buf[n - 1] == '\n';
            }
        }
        if (!bus.registerObject(QStringLiteral("/EEPController"), &object) || !bus.registerService(kService))
            return -1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bus.unregisterService(kService);
        bus.unregisterObject(QStringLiteral("/EEPController"));
        return seconds;
    }
    const int fd;
    const QList<QByteArray> payloads = readPayloads();
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("murrik-bench-bare"));
    QObject object;
    char buf[512];
    int seq = 0;
};

// The daemon's link pieces in their threads on the station's simulator; every run is one start
// of the reads up to the service name.
struct LinkStart
{
    bool start()
    {
        tty = new CRPMsgTTY;
        handler = new cMessageHandler(m4state);
        eeprom = new cM4EEPROMController(bus);
        application = new ciCanApplication(&m4state, nullptr, eeprom);
        tty->moveToThread(&ttyThread);
        handler->moveToThread(&handlerThread);
        eeprom->moveToThread(&eepromThread);
        application->moveToThread(&appThread);
        for (QThread* t : {&ttyThread, &handlerThread, &eepromThread, &appThread})
            t->start();
        QObject::connect(tty, &CRPMsgTTY::recvNewMessage, handler, &cMessageHandler::onNewIncomingMessage);
        QObject::connect(handler, &cMessageHandler::sendMessageToM4, tty, &CRPMsgTTY::writeData);
        QObject::connect(eeprom, &cM4EEPROMController::sendM4Message, handler, &cMessageHandler::onSendingMessageToM4);
        QObject::connect(application, &ciCanApplication::sendM4Message, handler,
                         &cMessageHandler::onSendingMessageToM4);
        QObject::connect(handler, &cMessageHandler::receiveNewMessageFromM4, eeprom,
                         &cM4EEPROMController::onHandleInitRequests);
        QObject::connect(handler, &cMessageHandler::receiveNewMessageFromM4, application,
                         &ciCanApplication::onNewNotificationFromM4);
        QObject::connect(eeprom, &cM4EEPROMController::sigEEPROMInitDone, eeprom, [this] {
            bus.registerService(kService);
            std::lock_guard<std::mutex> lock(mutex);
            ++rounds;
            named.notify_one();
        }, Qt::DirectConnection);
        QObject::connect(tty, &CRPMsgTTY::sigTTYReady, tty, [this] {
            std::lock_guard<std::mutex> lock(mutex);
            ready = true;
            named.notify_one();
        }, Qt::DirectConnection);
        QMetaObject::invokeMethod(tty, "initialize", Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(mutex);
        return named.wait_for(lock, std::chrono::seconds(5), [&] { return ready; });
    }
    ~LinkStart()
    {
        for (QThread* t : {&ttyThread, &handlerThread, &eepromThread, &appThread}) {
            t->quit();
            t->wait();
        }
        delete application;
        delete eeprom;
        delete handler;
        delete tty;
    }
    // Seconds of one start up to the name; negative when the reads were not answered.
    double run()
    {
        if (!ready)
            return -1;
        ++expected;
        const auto start = std::chrono::steady_clock::now();
        QMetaObject::invokeMethod(eeprom, "Init", Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(mutex);
        if (!named.wait_for(lock, std::chrono::seconds(10), [&] { return rounds >= expected; }))
            return -1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        lock.unlock();
        bus.unregisterService(kService);
        // Registered afresh at the next start, as at the daemon's one start.
        bus.unregisterObject(QStringLiteral("/EEPController"));
        return seconds;
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("murrik-bench"));
    ciM4State m4state;
    QThread ttyThread, handlerThread, eepromThread, appThread;
    CRPMsgTTY* tty = nullptr;
    cMessageHandler* handler = nullptr;
    cM4EEPROMController* eeprom = nullptr;
    ciCanApplication* application = nullptr;
    std::mutex mutex;
    std::condition_variable named;
    int rounds = 0;
    int expected = 0;
    bool ready = false;
};

// Each iteration is a pair: one start and its bare work, which of them first alternating, so
// that a busy spell of the machine falls on both; the row's figure is the median of the pairs'
// ratios.
constexpr int kPairs = 61;
std::vector<double> g_ratios;
double g_bareSeconds = 0;
long g_bareRuns = 0;

// The leaf and its root in the leaf file, as the local run lays the private-environment chain.
bool layV2gChain()
{
    QTemporaryDir work;
    const auto openssl = [&work](const QStringList& arguments) {
        QProcess tool;
        tool.setWorkingDirectory(work.path());
        tool.start(QStringLiteral("openssl"), arguments);
        return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    };
    const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes")};
    if (!work.isValid()
        || !openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key
                    + QStringList{QStringLiteral("-keyout"), QStringLiteral("root.key"), QStringLiteral("-out"),
                                  QStringLiteral("root.crt"), QStringLiteral("-subj"), QStringLiteral("/CN=V2G Root"),
                                  QStringLiteral("-days"), QStringLiteral("30")})
        || !openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + key
                    + QStringList{QStringLiteral("-keyout"), QStringLiteral("leaf.key"), QStringLiteral("-out"),
                                  QStringLiteral("leaf.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=Station")})
        || !openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("leaf.csr"),
                     QStringLiteral("-CA"), QStringLiteral("root.crt"), QStringLiteral("-CAkey"), QStringLiteral("root.key"),
                     QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("30"),
                     QStringLiteral("-out"), QStringLiteral("leaf.crt")}))
        return false;
    QByteArray chain;
    for (const char* name : {"/leaf.crt", "/root.crt"}) {
        QFile part(work.path() + QLatin1String(name));
        if (!part.open(QIODevice::ReadOnly))
            return false;
        chain += part.readAll();
    }
    const QString dir = station::qpath(QStringLiteral("/media/persistence/secrets/V2GPE"));
    QFile leaf(dir + QStringLiteral("/v2g_x509.encr"));
    return QDir().mkpath(dir) && leaf.open(QIODevice::WriteOnly) && leaf.write(chain) == chain.size();
}

long residentKb(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The resident set of a program once it owns its bus name and has settled.
long idleResidentKb(const QString& program, const QString& name, const char* label)
{
    stationtest::DaemonRunner runner(stationtest::builtProgram(program));
    if (!runner.start() || !runner.waitForBusName(name, 20000))
        return -1;
    long last = residentKb(runner.pid());
    // Settled: two readings 200 ms apart agree within 1%.
    long now = last;
    stationtest::waitFor([&] {
        QThread::msleep(200);
        now = residentKb(runner.pid());
        const bool settled = std::labs(now - last) * 100 <= last;
        last = now;
        return settled;
    }, 5000);
    stationtest::printResidentParts(label, runner.pid());
    runner.terminate();
    return now;
}

} // namespace

int main(int argc, char** argv)
{
    // The link's threads run Qt's own event dispatcher, as in the daemon (its main sets this).
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    stationtest::station();
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("MRKB"), QStringLiteral("co-processor daemon benchmark"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("MRKB"), QStringLiteral("benchmark context"));
    CTTYMessage::registerMetaType();
    // The link reads the station's simulator, the bare reads a simulator of their own.
    Simulator sim, bareSim;
    QTemporaryDir bareRoot;
    if (!sim.start(QString::fromStdString(station::root())) || !bareRoot.isValid() || !bareSim.start(bareRoot.path())) {
        std::printf("simulator did not start\n");
        return 1;
    }
    bool speed = false;
    {
        BareReads bare(bareRoot.path());
        LinkStart link;
        const bool up = link.start();
        if (!up)
            std::printf("tty not ready\n");
        benchmark::RegisterBenchmark("tty_ready_to_bus_name", [&](benchmark::State& state) {
            g_ratios.clear();
            for (auto _ : state) {
                const bool bareFirst = g_ratios.size() % 2 == 1;
                double bareSeconds = bareFirst ? bare.run() : 0;
                const double seconds = link.run();
                if (!bareFirst)
                    bareSeconds = bare.run();
                if (seconds <= 0 || bareSeconds <= 0) {
                    state.SkipWithError(seconds <= 0 ? "reads not answered" : "no bare answer or name");
                    g_ratios.clear();
                    break;
                }
                state.SetIterationTime(seconds);
                g_bareSeconds += bareSeconds;
                ++g_bareRuns;
                g_ratios.push_back(seconds / bareSeconds);
            }
        })->UseManualTime()->Iterations(kPairs);
        stationtest::registerMeanBaseline("pty_37_round_trips_and_bus_name", g_bareSeconds, g_bareRuns);
        stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
        stationtest::runBenchmarks(argc, argv, times);
        std::sort(g_ratios.begin(), g_ratios.end());
        speed = stationtest::reportRatioOf("tty_ready_to_bus_name", g_ratios.empty() ? 0 : g_ratios[g_ratios.size() / 2],
                                           "pty_37_round_trips_and_bus_name", 1.0, 3.4,
                                           "median of " + std::to_string(g_ratios.size()) + " alternated pairs");
    }
    // The programs of the memory rows start with the environment as it was.
    qunsetenv("QT_NO_GLIB");

    if (!layV2gChain()) {
        std::printf("the private-environment chain could not be made\n");
        return 1;
    }
    const long baseline = idleResidentKb(QStringLiteral("platform/testsupport/station_bare_bus_process"),
                                         QStringLiteral("station.bench.Trivial"), "bare");
    const long murrik = idleResidentKb(QStringLiteral("daemons/murrik/Murrik"), kService, "Murrik");
    std::printf("idle RSS: Murrik %ld kB, bare application %ld kB\n", murrik, baseline);
    const bool memory = stationtest::reportRatioOf("murrik_idle_rss", double(murrik), "bare_idle_rss", double(baseline), 1.5);
    stationtest::shutdownStation();
    return speed && memory ? 0 : 1;
}
