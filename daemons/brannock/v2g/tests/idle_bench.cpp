// Wake-ups of the idle V2G application against what its timers need. The application runs on
// its real parts as the daemon runs it: the daemon's session clock, the SLAC and SDP sockets on
// eth1 of a bridge with the modem simulator, the modem's journal in a file, its attempt waiting
// for a vehicle on the "SECC" thread. Over the same window, bare Qt threads each run one timer
// of the periods the idle application needs; both sides count the context switches of their
// threads (voluntary and not). Target 1.35: the application wakes for nothing but those timers, one
// wake a second more shows.

#include "Powerline.h"

#include "core/daemon/InterruptibleSessionClock.h"
#include "core/store/cDatabase.h"
#include "v2g/app/SCC.h"
#include "v2g/certs/SecureStorage.h"
#include "v2g/plc/cJournalWatcher.h"

#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// What the idle application's timers need, each a wait of its own thread that ends only at its
// bound: the SECC thread's wait for the vehicle and the stack thread's wait with no supervisor
// running (backstops of 1 s each), the SLAC socket's receive time-out (1 s) and the modem
// journal's wait (a minute). Written out here, so that a shorter period in the code shows.
constexpr int kNeededPeriodsMs[] = {1000, 1000, 1000, 60000};

struct Switches
{
    std::string name;
    long count = 0;
};

// Context switches of every thread of this process, by thread id.
std::map<long, Switches> threadSwitches()
{
    std::map<long, Switches> all;
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        Switches s;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                s.name = line.mid(5).trimmed().toStdString();
            else if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                s.count += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
        all[tid.toLong()] = s;
    }
    return all;
}

// Serves the main thread's events for the time.
void serve(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The daemon's clock, its sleeps (the new key's link checks) cut short so the bench reaches the
// idle wait soon; its waits for events are the daemon's.
class BenchClock : public V2G::InterruptibleSessionClock
{
public:
    void sleepMs(int ms) override { InterruptibleSessionClock::sleepMs(std::min(ms, 100)); }
};

class IdleStorage : public V2G::SecureStorage
{
public:
    bool configureSSLContext(SSL_CTX*, int) override { return false; }
    QString getPEID() override { return QStringLiteral("DEABCE1234567"); }
};

// A bare Qt thread whose event loop runs one repeating timer.
class TimerThread : public QThread
{
public:
    explicit TimerThread(int periodMs) : m_periodMs(periodMs) {}
    long tid = 0;

protected:
    void run() override
    {
        tid = long(::syscall(SYS_gettid));
        QTimer timer;
        timer.start(m_periodMs);
        exec();
    }

private:
    int m_periodMs;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    // Under CTest (a capped minimum time) a shorter window: its lines are a smoke test there.
    const int windowMs = stationtest::minTime(30.0) < 30.0 ? 10000 : 30000;
    plcmodem::CPlcModem modem{"plc0", v2gtest::modemOptions()};
    const auto& root = stationtest::station().root;
    root.makeDir(QStringLiteral("/run"));
    const QString journal = root.file(QStringLiteral("/run/plchost.journal"));
    {
        QFile file(journal);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write((v2gtest::kModemUp + QLatin1Char('\n')).toUtf8());
    }
    if (!v2gtest::buildPowerline() || !modem.Start()) {
        std::fprintf(stderr, "the powerline or the modem simulator did not start\n");
        return 1;
    }
    const std::map<long, Switches> before = threadSwitches();

    stationtest::LogCapture log;
    cDatabase store;
    store.setKoramId(QStringLiteral("KORAM01"));
    store.setSeccHlcRequest(true);
    store.setChargeState(3);
    BenchClock clock;
    V2G::SccSetup setup;
    setup.store = &store;
    setup.interfaceName = QStringLiteral("eth1");
    setup.interfaceMac = QStringLiteral("02:00:00:00:00:5E");
    setup.linkLocal = QStringLiteral("fe80::5e");
    setup.secureStorage = new IdleStorage;
    setup.clock = &clock;
    setup.journal = [journal] { return V2G::Plc::makeFileJournalReader(journal); };
    auto scc = std::make_unique<V2G::SCC>(setup);
    QThread secc;
    secc.setObjectName(QStringLiteral("SECC"));
    scc->moveToThread(&secc);
    QObject::connect(&secc, &QThread::started, scc.get(), &V2G::SCC::run, Qt::QueuedConnection);
    QObject::connect(scc.get(), &V2G::SCC::signalChargingEnded, scc.get(), &V2G::SCC::run, Qt::QueuedConnection);
    const bool ready = scc->init() && (secc.start(), true) &&
                       stationtest::waitFor(
                           [&] {
                               return log.contains(QStringLiteral(
                                   "[SCC] Waiting for PEV request for start or resume charging session..."));
                           },
                           60000);
    // The new key's last messages and the threads' first steps are behind.
    serve(2000);

    std::vector<std::unique_ptr<TimerThread>> bare;
    for (const int period : kNeededPeriodsMs)
        bare.push_back(std::make_unique<TimerThread>(period));
    for (auto& thread : bare)
        thread->start();
    stationtest::waitFor(
        [&] { return std::all_of(bare.begin(), bare.end(), [](const auto& t) { return t->tid != 0; }); }, 5000);
    std::set<long> bareTids;
    for (const auto& thread : bare)
        bareTids.insert(thread->tid);
    const std::map<long, Switches> start = threadSwitches();
    serve(windowMs);
    const std::map<long, Switches> end = threadSwitches();

    const long mainTid = long(::getpid());
    double application = 0;
    double baseline = 0;
    std::printf("idle V2G application, wake-ups per second over %d s:\n", windowMs / 1000);
    for (const auto& [tid, at] : end) {
        const auto first = start.find(tid);
        if (first == start.end())
            continue;
        const double perSecond = double(at.count - first->second.count) * 1000.0 / windowMs;
        if (bareTids.count(tid)) {
            baseline += perSecond;
        } else if (tid == mainTid || !before.count(tid)) {
            application += perSecond;
            std::printf("  %-18s %6.2f\n", at.name.c_str(), perSecond);
        }
    }
    std::printf("bare Qt threads with its timers (");
    for (const int period : kNeededPeriodsMs)
        std::printf(" %d ms", period);
    std::printf(" ): %.2f per second\n", baseline);
    const bool reported = ready && stationtest::reportRatioOf("idle_v2g_application_wakeups_per_s", application,
                                                              "bare_qt_threads_with_its_timers_wakeups_per_s",
                                                              baseline, 1.35);
    if (!ready)
        std::printf("the application did not reach its wait for a vehicle: not measured missed\n");

    for (auto& thread : bare) {
        thread->quit();
        thread->wait();
    }
    secc.requestInterruption();
    clock.stop();
    secc.quit();
    secc.wait(15000);
    scc.reset();
    stationtest::shutdownStation();
    return reported ? 0 : 1;
}
