/*
 * Lets a test feed one event with step() and compare the resulting list of strings with the
 * expected order. The factory gives every state a reference to the rig's list, and the rig adds
 * the application's calls and two kinds of store update to it. The prefixes E:, D:, X: and A: mark
 * entry, do, exit and action. The list has no lock, so everything that writes to it has to run in
 * one thread.
 */
#pragma once
// A machine over recording states, the real store (charge time pinned) and the recording
// application, all in the test's thread: every entry, do and exit call and every action
// lands in one trace, in order.

#include "RecordingScc.h"

#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"
#include "states/machine/AppTables.h"
#include "states/machine/AppsStateMachine.h"

#include <memory>

template <class Base>
class RecordingState : public Base
{
public:
    RecordingState(QStringList& trace, const char* name) : m_trace(trace), m_name(QString::fromLatin1(name)) {}
    void doEntry() override { m_trace.append(QStringLiteral("E:") + m_name); }
    void doAction() override
    {
        m_trace.append(QStringLiteral("D:") + m_name);
        // Any negative value means raise nothing, which leaves 0 usable as an event id. The value
        // is not reset, so each further do call raises the event again.
        if (raiseOnAction >= 0)
            this->raiseEvent(raiseOnAction);
    }
    void doExit() override { m_trace.append(QStringLiteral("X:") + m_name); }
    int raiseOnAction = -1;

private:
    QStringList& m_trace;
    QString m_name;
};

class RecordingFactory : public AppsStates::AppsStateMachineFactory
{
public:
    explicit RecordingFactory(QStringList& trace) : m_trace(trace) {}
// Expands to one create override per row of the state list. A row named PluggedSim would give
// createPluggedSim(), returning a recording PluggedSimState that writes E:PluggedSim on entry.
#define RECORDING_CREATE(No, Name, Ops)                                                                                \
    AppsStates::Name##State* create##Name() override                                                                   \
    {                                                                                                                  \
        return new RecordingState<AppsStates::Name##State>(m_trace, #Name);                                            \
    }
    APPS_STATES(RECORDING_CREATE)
#undef RECORDING_CREATE

private:
    QStringList& m_trace;
};

// The real store with the charge duration pinned, so the 5 s boundary needs no waiting.
class PinnedStore : public cDatabase
{
public:
    qint64 getChargeTime() const override { return chargeTime; }
    qint64 chargeTime = 0;
};

class TestMachine : public AppsStates::AppsStateMachine
{
public:
    using AppsStates::AppsStateMachine::AppsStateMachine;
    bool dtcAllowed = false;

protected:
    bool isDtcRequestAllowed() const override { return dtcAllowed; }
};

struct MachineRig
{
    MachineRig()
    {
        // Has to come before the store is built, so that the store finds the manual timers in
        // place.
        ManualTimerFactory::installed();
        db = std::make_unique<PinnedStore>();
        factory = std::make_unique<RecordingFactory>(trace);
        machine = std::make_unique<TestMachine>(factory.get());
        machine->setDatabase(db.get());
        machine->setSCC(&scc);
        scc.setTrace(&trace);
        // The direct connection writes the entry while the store's setter is still running, so it
        // falls between the exit and entry lines where the action really happened. Updates with
        // other ids leave no entry.
        QObject::connect(db.get(), &iDatabase::sigUpdatedDatabaseData, machine.get(), [this](int id) {
            if (id == iDatabase::UPID_ChargeState)
                trace.append(QStringLiteral("A:ChargeState=%1").arg(db->getChargeState()));
            if (id == iDatabase::UPID_IcanErrICAN)
                trace.append(QStringLiteral("A:IcanErrICAN=%1").arg(db->getIcanErrICAN() ? "true" : "false"));
        }, Qt::DirectConnection);
    }
    ~MachineRig()
    {
        // The machine holds plain pointers to the factory and the store, so it goes first. The
        // list and the application are declared before all three and outlive them.
        machine.reset();
        factory.reset();
        db.reset();
    }

    int step(int event) { return machine->processEvent(event); }
    int current(int region) const { return machine->currentState(region); }

    QStringList trace;
    RecordingScc scc;
    std::unique_ptr<PinnedStore> db;
    std::unique_ptr<RecordingFactory> factory;
    std::unique_ptr<TestMachine> machine;
};
