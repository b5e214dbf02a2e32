#pragma once
// The daemon's machine as the daemon runs it: over the SECC factory and the real store, in
// its own thread "MachineAppThread", fed by queued store updates and its own queued events,
// with the manual timers of the timer factory or timers that follow a given clock.

#include "RecordingScc.h"

#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"
#include "states/AppStateFactory.h"
#include "states/machine/AppsStateMachine.h"

#include <QMutex>
#include <QThread>
#include <QVector>

#include <gtest/gtest.h>

#include <memory>

struct ThreadedMachine
{
    // With a clock, the caller has installed a timer factory that follows the same clock.
    explicit ThreadedMachine(cDatabase::Clock clock = {})
    {
        if (!clock)
            ManualTimerFactory::installed();
        db = std::make_unique<cDatabase>(nullptr, std::move(clock));
        factory = std::make_unique<AppStateFactory>(scc, nullptr, *db);
        machine = new AppsStates::SECCAppStateMachine(factory.get());
        thread.setObjectName(QStringLiteral("MachineAppThread"));
        machine->moveToThread(&thread);
        machine->setDatabase(db.get());
        machine->setSCC(&scc);
        QObject::connect(db.get(), &iDatabase::sigUpdatedDatabaseData, machine, &AppMachine::onDatabaseUpdate,
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        QObject::connect(&thread, &QThread::started, machine, &AppMachine::startMachine);
        // Every event the machine raises, at the moment it is raised.
        QObject::connect(machine, &BasisStateMachine::signalMachineEvent, machine, [this](int event) {
            QMutexLocker lock(&mutex);
            raised.append(event);
        }, Qt::DirectConnection);
        machine->init();
        thread.start();
    }
    ~ThreadedMachine()
    {
        thread.quit();
        thread.wait();
        delete machine;
    }

    // Runs in the machine's thread and returns when it ran.
    template <class F>
    void inMachine(F f)
    {
        QMetaObject::invokeMethod(machine, f, Qt::BlockingQueuedConnection);
    }
    // Everything queued so far, and what that raised, has been processed.
    void sync()
    {
        for (int i = 0; i < 3; ++i)
            inMachine([] {});
    }
    void fire(libCommon::ITimer* timer)
    {
        auto* manual = qobject_cast<ManualTimer*>(timer);
        ASSERT_NE(manual, nullptr);
        inMachine([manual] { manual->fire(); });
        sync();
    }
    QVector<int> takeRaised()
    {
        QMutexLocker lock(&mutex);
        QVector<int> out = raised;
        raised.clear();
        return out;
    }
    int innermost()
    {
        int state = 0;
        inMachine([&] { state = machine->getInnermostActiveState(); });
        return state;
    }
    int current(int region)
    {
        int state = 0;
        inMachine([&] { state = machine->currentState(region); });
        return state;
    }

    RecordingScc scc;
    std::unique_ptr<cDatabase> db;
    std::unique_ptr<AppStateFactory> factory;
    AppsStates::SECCAppStateMachine* machine = nullptr;
    QThread thread;
    QMutex mutex;
    QVector<int> raised;
};
