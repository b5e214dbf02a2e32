// One phase switch in the machine's own thread against the co-processor's iCAN interface
// served by the peer fakes on a private bus: the values sent with methPhaseSwitch, the
// application's signals, the store's pending flag, the 60 s reconnect on the E-state route,
// the failure path of the phase-switch trouble code and the supervision of a silent
// co-processor, all on the manual clock.

#include "RecordingPhaseApp.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "core/errors/cErrorHandler.h"
#include "core/readers/PeerServices.h"
#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"
#include "states/tests/PeerFakesTest.h"
#include "logwell/DLT_Logs.h"
#include "states/phase/CPhaseSwitchStateMachine.h"
#include "states/phase/PhaseSwitchStates.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/Wait.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using PhaseSwitch::CPhaseSwitchStateMachine;

namespace {

const QString Ican = QStringLiteral("de.Velmora.RPMsg.iCan");
constexpr int kWaitMs = 5000;

// The resets the machine asks of the error handler, as they leave the machine's thread.
class ResetRecord
{
public:
    void append(cErrorHandler::eErrorId id)
    {
        QMutexLocker lock(&m_mutex);
        m_resets.append(id);
    }
    QList<cErrorHandler::eErrorId> resets() const
    {
        QMutexLocker lock(&m_mutex);
        return m_resets;
    }

private:
    mutable QMutex m_mutex;
    QList<cErrorHandler::eErrorId> m_resets;
};

// A machine whose proxy cannot be made.
class NoProxyMachine : public CPhaseSwitchStateMachine
{
public:
    using CPhaseSwitchStateMachine::CPhaseSwitchStateMachine;

protected:
    iCanDbusInterface* makeICanInterface() override { return nullptr; }
};

// One machine as the daemon core runs it: made and initialised here, moved to its own thread,
// wired to the real error handler as the daemon wires them, started with the thread unless
// told otherwise.
struct PhaseRun
{
    PhaseRun(bool viaEState, bool withProxy = true)
    {
        machine = withProxy ? new CPhaseSwitchStateMachine(3, viaEState, db, &app, &factory)
                            : new NoProxyMachine(3, viaEState, db, &app, &factory);
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &app, [this](int id) {
            if (id == iDatabase::UPID_PhaseSwitchPending)
                app.record(db.getPhaseSwitchPending() ? "pending=true" : "pending=false");
        }, Qt::DirectConnection);
        machine->initICanInterface();
        // Connected after the machine's own handler, so a count shows the machine has seen it.
        if (auto* ican = machine->findChild<iCanDbusInterface*>())
            QObject::connect(ican, &iCanDbusInterface::sigIcanPhaseSwitchingMode, ican, [this] { ++modeSignals; },
                             Qt::DirectConnection);
        thread.setObjectName(QStringLiteral("PhaseSwitchStateMachineThread"));
        machine->moveToThread(&thread);
        const auto unique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
        // Text signatures, as the daemon core connects them: the id type must read the same on
        // both sides.
        connected = QObject::connect(&errors, SIGNAL(signalNewActiveDTC(cErrorHandler::eErrorId)), machine,
                                     SLOT(onErrorEvent(cErrorHandler::eErrorId)), unique) &&
                    QObject::connect(machine, SIGNAL(sigResetError(cErrorHandler::eErrorId)), &errors,
                                     SLOT(resetError(cErrorHandler::eErrorId)), unique);
        QObject::connect(machine, &CPhaseSwitchStateMachine::sigResetError, machine,
                         [this](cErrorHandler::eErrorId id) { resets.append(id); }, Qt::DirectConnection);
    }
    ~PhaseRun()
    {
        thread.quit();
        thread.wait();
        delete machine;
    }
    void start()
    {
        QObject::connect(&thread, &QThread::started, machine, &CPhaseSwitchStateMachine::startMachine);
        thread.start();
    }

    template <class F>
    void inMachine(F f)
    {
        QMetaObject::invokeMethod(machine, f, Qt::BlockingQueuedConnection);
    }
    void fire(libCommon::ITimer* timer)
    {
        auto* manual = qobject_cast<ManualTimer*>(timer);
        ASSERT_NE(manual, nullptr);
        inMachine([manual] { manual->fire(); });
    }
    bool active(libCommon::ITimer* timer)
    {
        bool on = false;
        inMachine([&] { on = timer->isActive(); });
        return on;
    }
    int state()
    {
        int s = -1;
        inMachine([&] { s = machine->currentState(); });
        return s;
    }
    bool waitForTrace(const QString& entry)
    {
        return stationtest::waitFor([&] { return app.trace().contains(entry); }, kWaitMs);
    }

    cDatabase db;
    RecordingPhaseApp app;
    cErrorHandler errors{db};
    ResetRecord resets;
    PhaseSwitchStateFactory factory{&app};
    QThread thread;
    CPhaseSwitchStateMachine* machine = nullptr;
    std::atomic<int> modeSignals{0};
    bool connected = false;
};

class PhaseMachine : public PeerFakesTest
{
protected:
    void SetUp() override
    {
        fakes->setServiceRegistered(brannock::peers::coprocessorService, true);
        ASSERT_TRUE(fakes->clearCalls());
    }

    // A started machine that has sent its first value.
    std::unique_ptr<PhaseRun> started(bool viaEState)
    {
        auto run = std::make_unique<PhaseRun>(viaEState);
        EXPECT_TRUE(run->connected);
        run->start();
        EXPECT_TRUE(run->waitForTrace("pending=true"));
        run->inMachine([] {}); // the start has run to its end
        return run;
    }
    void mode(bool on) { ASSERT_TRUE(fakes->emitSignal(Ican, "sigIcanPhaseSwitchingMode", {on})); }

    // The values the co-processor received, oldest first.
    QList<uint> sent()
    {
        QList<uint> values;
        for (const QJsonValue& call : fakes->calls(Ican, "methPhaseSwitch"))
            values.append(uint(call.toObject().value("args").toArray().at(0).toDouble()));
        return values;
    }
    bool waitForSent(int count) { return fakes->waitForCalls(Ican, "methPhaseSwitch", count, kWaitMs); }
    // The states entered, from their entry lines.
    QStringList entries() const
    {
        static const QRegularExpression entry(QStringLiteral("PhaseSelection(\\w+)State::doEntry\\(\\)"));
        QStringList names;
        for (const QString& line : log.lines()) {
            const auto match = entry.match(line);
            if (match.hasMatch())
                names.append(match.captured(1));
        }
        return names;
    }

    stationtest::LogCapture log;
};


TEST_F(PhaseMachine, ImmediateRouteSwitchesAtOnceAndEndsOnModeOff)
{
    auto run = started(false);
    ASSERT_TRUE(waitForSent(1));
    EXPECT_EQ(sent(), QList<uint>{3u});
    EXPECT_EQ(run->state(), CPhaseSwitchStateMachine::StateSwitching);
    EXPECT_TRUE(log.contains("=========================== PHASE SWITCH STATE MACHINE STARTED ==========================="));

    mode(true);
    ASSERT_TRUE(run->waitForTrace("pending"));
    EXPECT_EQ(run->state(), CPhaseSwitchStateMachine::StateSet);
    EXPECT_TRUE(run->db.getPhaseSwitchPending());

    mode(false);
    ASSERT_TRUE(run->waitForTrace("pending=false"));
    ASSERT_TRUE(waitForSent(2));
    EXPECT_EQ(sent(), (QList<uint>{3u, 0u}));
    EXPECT_EQ(run->app.trace(), (QStringList{"started", "pending=true", "pending", "completed", "pending=false"}));
    EXPECT_EQ(entries(), (QStringList{"Set", "Switching", "Set"}));
    // Every signal came from the machine's own thread, the co-processor's mode signals included.
    EXPECT_EQ(run->app.threads(), QSet<QString>{"PhaseSwitchStateMachineThread"});
    EXPECT_TRUE(log.contains("[CPhaseSwitchStateMachine] Phase switch state machine initialized"));
}

TEST_F(PhaseMachine, EStateRouteDisconnectsWaitsSixtySecondsAndConnectsBack)
{
    auto run = started(true);
    ASSERT_TRUE(waitForSent(1));
    EXPECT_EQ(sent(), QList<uint>{1u});
    auto* reconnect = run->machine->reconnectTimer();
    EXPECT_FALSE(run->active(reconnect));

    mode(true);
    ASSERT_TRUE(run->waitForTrace("pending"));
    EXPECT_EQ(run->state(), CPhaseSwitchStateMachine::StateUnset);
    EXPECT_TRUE(run->active(reconnect));
    EXPECT_EQ(reconnect->interval(), 60000);
    EXPECT_TRUE(reconnect->isSingleShot());

    // Mode off before the wait has passed is ignored.
    mode(false);
    ASSERT_TRUE(stationtest::waitFor([&] { return run->modeSignals == 2; }, kWaitMs));
    EXPECT_EQ(run->state(), CPhaseSwitchStateMachine::StateUnset);
    EXPECT_EQ(sent(), QList<uint>{1u});
    EXPECT_FALSE(run->app.trace().contains("completed"));

    run->fire(reconnect);
    ASSERT_TRUE(waitForSent(2));
    EXPECT_EQ(sent(), (QList<uint>{1u, 2u}));
    EXPECT_EQ(run->state(), CPhaseSwitchStateMachine::StateSet);
    EXPECT_TRUE(run->db.getPhaseSwitchPending());

    mode(false);
    ASSERT_TRUE(run->waitForTrace("pending=false"));
    ASSERT_TRUE(waitForSent(3));
    EXPECT_EQ(sent(), (QList<uint>{1u, 2u, 0u}));
    EXPECT_EQ(entries(), (QStringList{"Set", "Switching", "Unset", "Switching", "Set"}));
    EXPECT_EQ(run->app.trace(), (QStringList{"started", "pending=true", "pending", "completed", "pending=false"}));
}

TEST_F(PhaseMachine, ModeOffBeforeAnyStartEndsTheSequenceAtOnce)
{
    PhaseRun run(false);
    run.thread.start();
    mode(false);
    ASSERT_TRUE(run.waitForTrace("completed"));
    ASSERT_TRUE(waitForSent(1));
    EXPECT_EQ(sent(), QList<uint>{0u});
    EXPECT_EQ(run.state(), CPhaseSwitchStateMachine::StateSet);
    EXPECT_FALSE(run.db.getPhaseSwitchPending());
}

struct ErrorCase
{
    const char* name;
    bool viaEState;
    bool modeOnFirst; // wait in Set (immediate) or Unset (E-state) first
    QList<int> errorIds;
    int resets; // sigResetError 33 emitted, and sequences ended
};

const ErrorCase kErrorCases[] = {
    {"another id only logs", false, false, {28}, 0},
    {"33 while switching", false, false, {33}, 1},
    {"33 while waiting in Unset", true, true, {33}, 1},
    {"33 in Set after mode on", false, true, {33}, 1},
    {"33 again in Error repeats the reset and the end", false, false, {33, 33}, 2},
};

TEST_F(PhaseMachine, PhaseSwitchSequenceErrorLeadsToErrorResetsTheCodeAndEnds)
{
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.name);
        fakes->clearCalls();
        log.clear();
        auto run = started(c.viaEState);
        ASSERT_TRUE(waitForSent(1));
        if (c.modeOnFirst) {
            mode(true);
            ASSERT_TRUE(run->waitForTrace("pending"));
        }
        const int before = run->state();
        for (int id : c.errorIds)
            emit run->errors.signalNewActiveDTC(cErrorHandler::eErrorId(id));
        run->inMachine([] {});
        ASSERT_TRUE(stationtest::waitFor([&] { return run->resets.resets().size() == c.resets; }, kWaitMs));
        ASSERT_TRUE(waitForSent(1 + c.resets));
        EXPECT_EQ(sent().count(0u), c.resets);
        EXPECT_EQ(run->app.trace().count("completed"), c.resets);
        if (c.resets == 0) {
            EXPECT_EQ(run->state(), before);
            EXPECT_TRUE(run->db.getPhaseSwitchPending());
            EXPECT_TRUE(log.contains("Error id: 28"));
            continue;
        }
        EXPECT_EQ(run->state(), CPhaseSwitchStateMachine::StateError);
        EXPECT_FALSE(run->db.getPhaseSwitchPending());
        QList<cErrorHandler::eErrorId> expected;
        for (int i = 0; i < c.resets; ++i)
            expected.append(cErrorHandler::PhaseSwitchSequenceError);
        EXPECT_EQ(run->resets.resets(), expected);
        // The handler got them, and keeps them for the trouble-code daemon it has not met.
        EXPECT_TRUE(stationtest::waitFor(
            [&] { return log.count("[cErrorHandler] Faultwarden Proxy not running") == c.resets; }, kWaitMs));
        EXPECT_TRUE(log.contains("Stop Phase switch state machine and reset Phase switch sequence DTC"));
        // A pending reconnect no longer matters.
        run->fire(run->machine->reconnectTimer());
        EXPECT_EQ(run->state(), CPhaseSwitchStateMachine::StateError);
        EXPECT_FALSE(sent().contains(2u));
    }
}

TEST_F(PhaseMachine, DoActionTickChangesNoStateAndRearms)
{
    auto run = started(true);
    auto* cycle = qobject_cast<ManualTimer*>(run->machine->cycleTimer());
    ASSERT_NE(cycle, nullptr);
    EXPECT_EQ(cycle->interval(), 500);
    EXPECT_TRUE(cycle->isSingleShot());
    int starts = 0;
    run->inMachine([&] { starts = cycle->starts; }); // after the start has armed it
    EXPECT_EQ(starts, 1);
    run->fire(cycle);
    EXPECT_EQ(run->state(), CPhaseSwitchStateMachine::StateSwitching);
    mode(true);
    ASSERT_TRUE(run->waitForTrace("pending"));
    run->fire(cycle);
    EXPECT_EQ(run->state(), CPhaseSwitchStateMachine::StateUnset);
    EXPECT_EQ(cycle->starts, starts + 2);
    EXPECT_TRUE(run->active(cycle));
    EXPECT_EQ(sent(), QList<uint>{1u});

    // The machine is deleted from another thread after its own has ended: its timers are
    // stopped on the way out, where they live.
    run->thread.quit();
    run->thread.wait();
    EXPECT_FALSE(cycle->isActive());
    EXPECT_FALSE(run->machine->reconnectTimer()->isActive());
}

TEST_F(PhaseMachine, QueuedMachineEventsAreLoggedAndProcessed)
{
    PhaseRun run(false);
    run.thread.start();
    emit run.machine->signalMachineEvent(CPhaseSwitchStateMachine::EvStart);
    ASSERT_TRUE(run.waitForTrace("pending=true"));
    EXPECT_TRUE(log.contains("virtual void PhaseSwitch::CPhaseSwitchStateMachine::processMachineEvent(int)"));
    EXPECT_EQ(run.state(), CPhaseSwitchStateMachine::StateSwitching);
}

TEST_F(PhaseMachine, SilentCoProcessorFailsTheSequenceAfterSixtySeconds)
{
    for (bool viaEState : {false, true}) {
        SCOPED_TRACE(viaEState ? "E-state route, mode off never comes" : "immediate route, mode on never comes");
        fakes->clearCalls();
        log.clear();
        auto run = started(viaEState);
        auto* supervision = run->machine->supervisionTimer();
        EXPECT_EQ(supervision->interval(), 60000);
        if (viaEState) {
            // Mode on comes; the wait for mode off starts once the phase is connected back.
            mode(true);
            ASSERT_TRUE(run->waitForTrace("pending"));
            EXPECT_FALSE(run->active(supervision));
            run->fire(run->machine->reconnectTimer());
        }
        ASSERT_TRUE(run->active(supervision));
        run->fire(supervision);
        ASSERT_TRUE(run->waitForTrace("pending=false"));
        EXPECT_EQ(run->state(), CPhaseSwitchStateMachine::StateError);
        EXPECT_TRUE(log.contains("[CPhaseSwitchStateMachine] No switching mode signal from the co-processor within"));
        ASSERT_TRUE(stationtest::waitFor([&] { return run->resets.resets() == QList<cErrorHandler::eErrorId>{cErrorHandler::PhaseSwitchSequenceError}; }, kWaitMs));
        ASSERT_TRUE(waitForSent(viaEState ? 3 : 2));
        EXPECT_EQ(sent().last(), 0u);
    }
}

TEST_F(PhaseMachine, ProxyNotCreatableLeavesTheMachineUninitialised)
{
    PhaseRun run(false, false);
    run.start();
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("STATE MACHINE STARTED"); }, kWaitMs));
    EXPECT_TRUE(log.contains("[CPhaseSwitchStateMachine] Could not allocate memory for iCAN DBus client interface!"));
    EXPECT_FALSE(run.machine->isInitialised());
    emit run.errors.signalNewActiveDTC(cErrorHandler::PhaseSwitchSequenceError);
    run.inMachine([] {});
    run.inMachine([] {});
    if (svc().isWarningEnabled()) {
        EXPECT_EQ(log.count("[CPhaseSwitchStateMachine] Phase switch state machine not initialized - state machine's "
                            "events won't be handled!"),
                  3); // the start, and events 5 and 8
    EXPECT_TRUE(run.app.trace().isEmpty());
    }
    EXPECT_FALSE(run.db.getPhaseSwitchPending());
    EXPECT_EQ(fakes->callCount(Ican, "methPhaseSwitch"), 0);
    EXPECT_TRUE(run.resets.resets().isEmpty());
}

TEST_F(PhaseMachine, InvalidProxyStillEndsThroughTheSupervision)
{
    ASSERT_TRUE(fakes->setServiceRegistered(brannock::peers::coprocessorService, false));
    auto run = started(false);
    EXPECT_TRUE(log.contains("[CPhaseSwitchStateMachine] Got service started from iCAN but interface is not valid!"));
    run->fire(run->machine->supervisionTimer());
    ASSERT_TRUE(run->waitForTrace("pending=false"));
    EXPECT_EQ(run->state(), CPhaseSwitchStateMachine::StateError);
    EXPECT_EQ(fakes->callCount(Ican, "methPhaseSwitch"), 0);
}

// The code of a failed sequence through the real error handler and the real trouble-code
// daemon: reported active, heard back by the machine, made passive by the machine's reset.
class PhaseMachineWithFaultwarden : public PhaseMachine
{
protected:
    static void SetUpTestSuite()
    {
        PhaseMachine::SetUpTestSuite();
        daemons = new stationtest::TroubleCodeDaemons;
        ASSERT_TRUE(daemons->startPersistency());
        ASSERT_TRUE(daemons->ensureReady());
    }
    static void TearDownTestSuite()
    {
        delete daemons;
        daemons = nullptr;
        PhaseMachine::TearDownTestSuite();
    }

    static stationtest::TroubleCodeDaemons* daemons;
};

stationtest::TroubleCodeDaemons* PhaseMachineWithFaultwarden::daemons = nullptr;

TEST_F(PhaseMachineWithFaultwarden, FailedSequenceCodeEndsTheSwitchAndIsMadePassive)
{
    constexpr int kSequenceCode = 0x401100;
    auto run = started(true);
    ASSERT_TRUE(waitForSent(1));
    mode(true);
    ASSERT_TRUE(run->waitForTrace("pending"));
    ASSERT_EQ(run->state(), CPhaseSwitchStateMachine::StateUnset);
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("brannock-phase-test"));
    run->errors.Init(bus);

    // The code is active at the trouble-code daemon only until the machine's reset makes it
    // passive, which can come before any look at its lists: passive afterwards, and not before,
    // shows both steps.
    ASSERT_FALSE(daemons->listed("passive_dtcs").contains(kSequenceCode));
    run->errors.onNewError(cErrorHandler::PhaseSwitchSequenceError);
    ASSERT_TRUE(stationtest::waitFor([&] { return !run->resets.resets().isEmpty(); }, kWaitMs)) << qPrintable(log.dump());
    EXPECT_TRUE(log.contains("[cErrorHandler] Phase switch Sequence DTC 4198656 active"));
    EXPECT_EQ(run->state(), CPhaseSwitchStateMachine::StateError);
    EXPECT_EQ(run->resets.resets().first(), cErrorHandler::PhaseSwitchSequenceError);

    ASSERT_TRUE(daemons->waitListed("passive_dtcs", kSequenceCode));
    EXPECT_FALSE(daemons->listed("active_dtcs").contains(kSequenceCode));
    EXPECT_TRUE(log.contains("[cErrorHandler] reset DTC: 4198656"));
    ASSERT_TRUE(run->waitForTrace("pending=false"));
    ASSERT_TRUE(waitForSent(2));
    EXPECT_EQ(sent(), (QList<uint>{1u, 0u}));
    EXPECT_EQ(run->app.trace(), (QStringList{"started", "pending=true", "pending", "completed", "pending=false"}));
    // The connect-back that was due no longer happens.
    run->fire(run->machine->reconnectTimer());
    EXPECT_EQ(run->state(), CPhaseSwitchStateMachine::StateError);
    EXPECT_EQ(sent(), (QList<uint>{1u, 0u}));
}

} // namespace
