#pragma once
// One charging state at a time on the real store, the recording V2G application and the
// recording application object, with the clocked timers: the test calls entry, steps and
// exit itself and sees the events the state raises, in order.

#include "ClockedTimers.h"
#include "RecordingPhaseApp.h"
#include "RecordingScc.h"

#include "core/store/cDatabase.h"
#include "states/hlc/HlcStates.h"
#include "states/machine/BasisStateMachine.h"
#include "stationtest/LogCapture.h"

#include <QVector>

#include <memory>

// Takes the events the states raise, at once.
class EventSink : public BasisStateMachine
{
    Q_OBJECT
public:
    EventSink()
    {
        connect(this, &BasisStateMachine::signalMachineEvent, this, [this](int event) { events.append(event); },
                Qt::DirectConnection);
    }
    void processMachineEvent(int) override {}
    void onDoActionCycleTimeout() override {}
    void startMachine() override {}
    QVector<int> events;
};

struct ChargingRig
{
    ChargingRig() : clock(ClockedTimerFactory::installed()), db(nullptr, [this] { return clock.now(); }) {}

    template <class State>
    std::unique_ptr<State> make()
    {
        auto state = std::make_unique<State>(scc, &app, db);
        state->setMachine(&sink);
        return state;
    }
    // The ids of the machine's events raised so far, then forgets them.
    QVector<int> takeEvents()
    {
        QVector<int> out = sink.events;
        sink.events.clear();
        return out;
    }
    QStringList takeCalls()
    {
        QStringList out = scc.calls();
        scc.clear();
        return out;
    }
    void sheriffFollowsActivation()
    {
        QObject::connect(&scc, &iSCC::activateMaxCurrentSheriff, &scc, [this](bool on) { scc.sheriffEnabled = on; },
                         Qt::DirectConnection);
    }
    void setLimits(double l1, double l2, double l3)
    {
        iCan::data::CICanCurrentLimit limit;
        limit.LimitL1 = l1;
        limit.LimitL2 = l2;
        limit.LimitL3 = l3;
        db.setICanCurrentLimit(limit);
    }
    // Everything the link wait needs to start the duty cycle at once.
    void readyForDutyCycle()
    {
        scc.readyForHlc = true;
        db.setActualPhaseTerminals(3);
        setGrid(true, false);
        setLimits(16, 16, 16);
    }
    void setGrid(bool charging, bool discharging, int flow = 0, bool safeMode = false)
    {
        db.setGridAllowance(GridAllowance{charging, discharging, false});
        db.setEnergyFlow(flow);
        db.setGridSafeMode(safeMode);
    }

    ClockedTimerFactory& clock;
    cDatabase db;
    RecordingScc scc;
    RecordingPhaseApp app;
    EventSink sink;
    stationtest::LogCapture log;
};
