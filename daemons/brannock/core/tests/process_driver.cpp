// The SECC process object in a program of its own, driven by command files the test drops
// into a watched folder; store values are printed as they change.

#include "core/daemon/ProcessSettings.h"
#include "core/daemon/cDaemon.h"
#include "core/dbus/SccDBusApp.h"
#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"
#include "states/phase/CPhaseSwitchStateMachine.h"

#include "libCommon/CommonTimer.h"

#include "station/runtime.h"
#include "vaultclient/iVaultClient.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {
size_t heapInUse()
{
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// Waits until every thread of the daemon has run what was queued to it before this call:
// one queued call per thread, each after that thread's backlog. The V2G thread takes its
// queue only between its attempt's waits (30 s after a failed SLAC or SDP start), two
// minutes at most. Returns the milliseconds it took, -1 when a thread did not answer.
qint64 waitForThreadQueues(const cDaemon& daemon)
{
    QElapsedTimer waited;
    waited.start();
    auto answered = std::make_shared<std::atomic<int>>(0);
    int asked = 0;
    for (QThread* thread : daemon.threads()) {
        if (!thread->isRunning())
            continue;
        auto* probe = new QObject;
        probe->moveToThread(thread);
        QMetaObject::invokeMethod(
            probe, [probe, answered] {
                answered->fetch_add(1);
                probe->deleteLater();
            },
            Qt::QueuedConnection);
        ++asked;
    }
    while (answered->load() < asked && waited.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return answered->load() == asked ? waited.elapsed() : -1;
}

// What the queued calls start goes on a while: timers that release what the sessions held
// some seconds later. It is over once the heap in use has stayed within 16 KiB for 15 s, two
// minutes at most. Returns the milliseconds until it last changed.
qint64 waitForSteadyHeap()
{
    QElapsedTimer waited;
    waited.start();
    size_t steadyHeap = heapInUse();
    qint64 changedAt = 0;
    while (waited.elapsed() - changedAt < 15000 && waited.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(100);
        const size_t heap = heapInUse();
        if (std::max(heap, steadyHeap) - std::min(heap, steadyHeap) >= 16384) {
            steadyHeap = heap;
            changedAt = waited.elapsed();
        }
    }
    return changedAt;
}

void print(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Hold of the slow phase switch below (0: the real machine) and its early release.
int g_slowSwitchHoldMs = 0;
QSemaphore g_switchGo;

// A phase switch whose machine stays busy in its thread after starting, as one whose
// co-processor keeps it waiting: it ends after its hold or when the test lets it go.
class SlowSwitchMachine : public PhaseSwitch::CPhaseSwitchStateMachine
{
public:
    SlowSwitchMachine(int holdMs, int phases, bool viaEState, iDatabase& store, SccDBusApp* app,
                      PhaseSwitchStateFactory* factory)
        : CPhaseSwitchStateMachine(phases, viaEState, store, app, factory), m_holdMs(holdMs)
    {
    }
    ~SlowSwitchMachine() override
    {
        print(QStringLiteral("slow switch machine deleted, thread finished=%1").arg(thread()->isFinished()));
    }
    void startMachine() override
    {
        QObject::connect(QThread::currentThread(), &QObject::destroyed,
                         [] { print(QStringLiteral("phase switch thread deleted")); });
        CPhaseSwitchStateMachine::startMachine();
        print(QStringLiteral("slow switch holds"));
        const bool let = g_switchGo.tryAcquire(1, m_holdMs);
        print(QStringLiteral("slow switch ends, %1").arg(let ? "let go" : "hold over"));
    }

private:
    int m_holdMs;
};

class DriverDaemon : public cDaemon
{
public:
    using cDaemon::cDaemon;

protected:
    PhaseSwitch::CPhaseSwitchStateMachine* makePhaseSwitchMachine(int phaseNumber, bool viaEState,
                                                                 PhaseSwitchStateFactory* factory) override
    {
        if (g_slowSwitchHoldMs <= 0)
            return cDaemon::makePhaseSwitchMachine(phaseNumber, viaEState, factory);
        return new SlowSwitchMachine(g_slowSwitchHoldMs, phaseNumber, viaEState, *database(), dbusApp(), factory);
    }
};

void printSwitches(const cDaemon& daemon)
{
    print(QStringLiteral("switches running=%1 finishing=%2")
              .arg(daemon.isPhaseSwitchRunning())
              .arg(daemon.phaseSwitchesFinishing()));
}

// A call into one of the daemon's threads that does not end in time, as one blocked on a peer
// that stopped answering: it holds the thread that long, or until the store is destroyed, then
// goes on with the store.
void holdThread(cDaemon& daemon, const QString& name, int holdMs)
{
    QThread* held = nullptr;
    for (QThread* thread : daemon.threads())
        if (thread->objectName() == name)
            held = thread;
    if (!held) {
        print(QStringLiteral("no thread %1").arg(name));
        return;
    }
    iDatabase* store = daemon.database();
    auto over = std::make_shared<QSemaphore>();
    QObject::connect(store, &QObject::destroyed, [over] { over->release(); });
    auto* probe = new QObject;
    probe->moveToThread(held);
    QMetaObject::invokeMethod(
        probe, [probe, store, name, holdMs, over] {
            print(QStringLiteral("%1 held").arg(name));
            (void)over->tryAcquire(1, holdMs);
            print(QStringLiteral("%1 hold over, charge state %2").arg(name).arg(store->getChargeState()));
            delete probe;
        },
        Qt::QueuedConnection);
}

// One command per file: "hlc 0|1", "pib <interface> <file>", "plc 0|1", "store <key> <uint>",
// "method <n>", "reset", "ongoing" (the store's factory-reset mark), "read <key>", "update <id>", "plug <counter>", "evia 0|1",
// "phase <n>", "phasedone", "sim 0|1", "meter <state> <application state> <KomIdentHW text>",
// "tariffrequest 0|1", "readi <key>" (an int key), "cycles <n>" (plug cycles, then the heap in use
// once every thread has run its queue and the heap has settled),
// "duration <s>" (the cumulative charging duration, silently), "slowswitch <ms>" (the next
// machines hold their thread that long), "switchgo" (lets a holding machine go), "complete"
// (the completion slot called directly and timed), "switches" (running and finishing switches),
// "hold <thread> <ms>" (a call that holds the named thread that long).
void run(cDaemon& daemon, const QStringList& words)
{
    iDatabase* store = daemon.database();
    const QString command = words.value(0);
    if (command == QLatin1String("hlc"))
        store->setEepHlcGlobalEnabled(words.value(1) == QLatin1String("1"));
    else if (command == QLatin1String("pib"))
        daemon.reqQCAPibFileUpdate(words.value(1), words.value(2));
    else if (command == QLatin1String("plc"))
        daemon.reqV2GPLCStateUpdate(words.value(1) == QLatin1String("1"));
    else if (command == QLatin1String("store"))
        print(QStringLiteral("stored %1 %2").arg(words.value(1)).arg(daemon.persistency()->storeValue(
            words.value(1), words.value(2).toUInt(), true, true, PersClient::SurviveFlagCleared)));
    else if (command == QLatin1String("method"))
        store->setFactoryResetMethod(words.value(1).toInt());
    else if (command == QLatin1String("reset"))
        daemon.factoryReset();
    else if (command == QLatin1String("ongoing"))
        print(QStringLiteral("ongoing %1").arg(store->getFactoryResetOngoing() ? 1 : 0));
    else if (command == QLatin1String("update"))
        Q_EMIT store->sigUpdatedDatabaseData(words.value(1).toInt());
    else if (command == QLatin1String("duration"))
        store->setCumulativeChargingDuration(words.value(1).toInt());
    else if (command == QLatin1String("plug"))
        store->setPlugSession(words.value(1).toLongLong());
    else if (command == QLatin1String("evia"))
        store->setPowerDeliveryWasOnBefore(words.value(1) == QLatin1String("1"));
    else if (command == QLatin1String("phase"))
        Q_EMIT daemon.dbusApp()->sigTriggerPhaseSwitch(words.value(1).toInt());
    else if (command == QLatin1String("phasedone"))
        Q_EMIT daemon.dbusApp()->sigPhaseSwitchCompleted();
    else if (command == QLatin1String("slowswitch"))
        g_slowSwitchHoldMs = words.value(1).toInt();
    else if (command == QLatin1String("hold"))
        holdThread(daemon, words.value(1), words.value(2).toInt());
    else if (command == QLatin1String("switchgo"))
        g_switchGo.release();
    else if (command == QLatin1String("complete")) {
        QElapsedTimer took;
        took.start();
        daemon.onPhaseSwitchCompleted();
        print(QStringLiteral("completed in %1 ms").arg(took.elapsed()));
        printSwitches(daemon);
    } else if (command == QLatin1String("switches"))
        printSwitches(daemon);
    else if (command == QLatin1String("sim"))
        words.value(1) == QLatin1String("1") ? store->startSimulation() : store->stopSimulation();
    else if (command == QLatin1String("meter")) {
        store->setKomIdentHW(words.mid(3).join(QLatin1Char(' ')));
        store->setHlcAppState(words.value(2).toInt());
        store->setMeterState(words.value(1).toInt());
    } else if (command == QLatin1String("cycles")) {
        // Plug cycles as the power board reports them: B1, C2, B2, A1, and a new session.
        const int count = words.value(1).toInt();
        QElapsedTimer burst;
        burst.start();
        for (int i = 0; i < count; ++i) {
            for (int state : {2, 5, 3, 0}) {
                store->setICanEVSEState(state);
                QCoreApplication::processEvents();
            }
            store->setPlugSession(store->getPlugSession() + 1);
            QCoreApplication::processEvents();
        }
        const qint64 burstMs = burst.elapsed();
        const qint64 queuesMs = waitForThreadQueues(daemon);
        // Once more: a thread's event list is emptied only after the pass that ran it, and the V2G
        // thread's pass goes on into its next attempt's wait; without this round the next burst
        // would pile up in that list on top of this one's.
        const qint64 againMs = queuesMs < 0 ? -1 : waitForThreadQueues(daemon);
        const qint64 steadyMs = waitForSteadyHeap();
        // The free pages of every arena given back before the reading, so that the resident set
        // is what the process holds, not the room an earlier or a later pile left behind (which
        // of the bursts piles most depends on when the V2G thread's waits end).
        malloc_trim(0);
        // With the bytes the allocator holds in use in every arena: a leak grows them with the
        // cycles, freed pages the allocator keeps for later do not.
        print(QStringLiteral("cycles done %1 heap %2 after %3 ms of queued work, steady %4 ms after, cycles %5 ms")
                  .arg(count)
                  .arg(qulonglong(heapInUse()))
                  .arg(againMs < 0 ? -1 : queuesMs + againMs)
                  .arg(steadyMs)
                  .arg(burstMs));
    } else if (command == QLatin1String("tariffrequest"))
        store->setTariffRequested(words.value(1) == QLatin1String("1"));
    else if (command == QLatin1String("readi")) {
        int value = 0;
        daemon.persistency()->read(words.value(1), value, 0);
        print(QStringLiteral("read %1 %2").arg(words.value(1)).arg(value));
    } else if (command == QLatin1String("read")) {
        uint value = 0;
        daemon.persistency()->read(words.value(1), value, 0u);
        print(QStringLiteral("read %1 %2").arg(words.value(1)).arg(value));
    }
}
} // namespace

// The simulated session's state timers and the application machine's cycle, a hundred times
// faster, so a whole simulated session takes about two seconds.
class FastSimulationTimer : public libCommon::CommonTimer
{
public:
    using CommonTimer::CommonTimer;
    void setInterval(int ms) override { CommonTimer::setInterval(ms / 100); }
};

class FastSimulationFactory : public V2G::TimerFactory
{
public:
    libCommon::ITimer* create(const QString& objectName, QObject* parent) override
    {
        if (!objectName.startsWith(QLatin1String("Sim")) && objectName != QLatin1String("DoActionCycleTimer"))
            return TimerFactory::create(objectName, parent);
        auto* timer = new FastSimulationTimer(parent);
        timer->setObjectName(objectName);
        return timer;
    }
};

int main(int argc, char** argv)
{
    applyProcessSettings();
    if (qEnvironmentVariableIsSet("BRANNOCK_DRIVER_FAST_SIMULATION"))
        V2G::TimerFactory::instance(new FastSimulationFactory);
    // Another object already at the test interface's path on the daemon's connection, so that
    // its registration fails.
    QObject pathHolder;
    if (qEnvironmentVariableIsSet("BRANNOCK_DRIVER_TAKE_TEST_PATH")) {
        if (!station::connectPrivateBus(QStringLiteral("/")).registerObject(QStringLiteral("/TestInterface"),
                                                                           &pathHolder))
            print(QStringLiteral("test path not taken"));
    }
    DriverDaemon daemon(argc, argv);
    iDatabase* store = daemon.database();
    const QString folder = station::qpath(QStringLiteral("/tmp/brannock-commands"));
    QDir().mkpath(folder);
    QFileSystemWatcher watcher({folder});
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &daemon, [&daemon, folder] {
        for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
            QFile file(folder + QLatin1Char('/') + name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll()).trimmed();
            file.remove();
            print(QStringLiteral("command ") + text);
            run(daemon, text.split(QLatin1Char(' ')));
        }
    });
    const auto initialized = [store] {
        print(QStringLiteral("persistency initialized PlugSession=%1").arg(store->getPlugSession()));
    };
    // The first registration may already have happened in the constructor.
    QObject::connect(&daemon, &cDaemon::persistencyInitialized, &daemon, initialized);
    if (daemon.isPersistencyRegistered())
        initialized();
    QObject::connect(&daemon, &cDaemon::requestReboot, &daemon, [] { print(QStringLiteral("reboot requested")); });
    QObject::connect(&daemon, &cDaemon::sigPhaseSwitchImpossibleChanged, &daemon,
                     [](bool impossible) { print(QStringLiteral("impossible=%1").arg(impossible)); });
    QObject::connect(&daemon, &cDaemon::sigNewError, &daemon,
                     [](cErrorHandler::eErrorId id) { print(QStringLiteral("error %1").arg(int(id))); });
    QObject::connect(store, &iDatabase::sigUpdatedDatabaseData, &daemon, [store](int id) {
        if (id == iDatabase::UPID_HEMSTariffTable)
            print(QStringLiteral("HEMSTariffTable=")
                  + QString::fromUtf8(QJsonDocument(store->getHEMSTariffTable()).toJson(QJsonDocument::Compact)));
        else if (id == iDatabase::UPID_SeccHlcRequest)
            print(QStringLiteral("SeccHlcRequest=%1").arg(store->getSeccHlcRequest()));
        else if (id == iDatabase::UPID_IsV2GPLCEnabled)
            print(QStringLiteral("IsV2GPLCEnabled=%1").arg(store->getIsV2GPLCEnabled()));
    });
    print(QStringLiteral("unique name %1").arg(QDBusConnection(QStringLiteral("/")).baseService()));
    print(QStringLiteral("ready"));
    return daemon.exec();
}
