#pragma once
// The application machine: seven regions (main, CAN, DTC, charging, SLAC, time, simulation)
// stepped by one event at a time. Each step copies the committed states, runs every region,
// and commits all new states at its end. No allocation after init.

#include "states/machine/AppMachine.h"
#include "states/machine/GeneratedStates.h"

#include <array>

namespace AppsStates {

struct TransitionTable;

class AppsStateMachine : public AppMachine
{
    Q_OBJECT
public:
    explicit AppsStateMachine(AppsStateMachineFactory* factory, QObject* parent = nullptr);
    ~AppsStateMachine() override;

    void init() override;
    int processEvent(int event) override;
    QString getNameByState(int state) override;
    QString getNameByEvent(int evt) override;
    int getInnermostActiveState() override;

    bool isInitialized() const { return m_initialized; }
    int currentState(int region) const { return m_current[region]; }
    AppBaseState* state(int number) const { return number >= 0 && number < kStateCount ? m_states[number] : nullptr; }

protected:
    // No store operation sets this flag, so the trouble-code request is never allowed.
    virtual bool isDtcRequestAllowed() const { return false; }

private:
    enum class Step { NoRow, GuardFailed, Taken };
    Step testRows(int region, const TransitionTable& table, int event);
    Step stepRegion(int region, int event);
    int stepCan(int event);
    int stepRunning(int event);
    int stepSimulation(int event);
    bool guardHolds(int guard) const;
    void runAction(int action);
    void enter(int state);
    void leave(int state);
    void leaveRunning();

    bool m_initialized = false;
    std::array<AppBaseState*, kStateCount> m_states{};
    AppsStateMachineFactory* m_factory;
    std::array<int, kRegionCount> m_current{};
    std::array<int, kRegionCount> m_next{};
};

// The daemon's machine: its states live in the machine's thread and go with it.
class SECCAppStateMachine : public AppsStateMachine
{
    Q_OBJECT
public:
    using AppsStateMachine::AppsStateMachine;
    void init() override;
};

} // namespace AppsStates
