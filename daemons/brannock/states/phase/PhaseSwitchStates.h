#pragma once
// The four states of one phase switch. They only log their entry and exit: the work of a
// transition lies in the machine's event processing.

#include <QObject>

class iPhaseSwitchApp;

namespace PhaseSwitch {

class CPhaseSwitchBaseState : public QObject
{
    Q_OBJECT
public:
    explicit CPhaseSwitchBaseState(iPhaseSwitchApp* app, QObject* parent = nullptr);
    ~CPhaseSwitchBaseState() override = default;

    virtual void doEntry() {}
    virtual void doAction() {}
    virtual void doExit() {}

protected:
    iPhaseSwitchApp* m_app;
};

namespace States {

#define PHASE_SWITCH_STATE(Name)                                                                                       \
    class Name : public CPhaseSwitchBaseState                                                                          \
    {                                                                                                                  \
    public:                                                                                                            \
        using CPhaseSwitchBaseState::CPhaseSwitchBaseState;                                                            \
        void doEntry() override;                                                                                       \
        void doExit() override;                                                                                        \
    };
PHASE_SWITCH_STATE(PhaseSelectionSetState)
PHASE_SWITCH_STATE(PhaseSelectionSwitchingState)
PHASE_SWITCH_STATE(PhaseSelectionUnsetState)
PHASE_SWITCH_STATE(PhaseSelectionErrorState)
#undef PHASE_SWITCH_STATE

} // namespace States
} // namespace PhaseSwitch

// Made by the daemon core with the application object, which each state keeps.
class PhaseSwitchStateFactory
{
public:
    explicit PhaseSwitchStateFactory(iPhaseSwitchApp* app) : m_app(app) {}
    virtual ~PhaseSwitchStateFactory() = default;

    // New states, owned by the caller.
    virtual PhaseSwitch::States::PhaseSelectionSetState* makeSetState();
    virtual PhaseSwitch::States::PhaseSelectionSwitchingState* makeSwitchingState();
    virtual PhaseSwitch::States::PhaseSelectionUnsetState* makeUnsetState();
    virtual PhaseSwitch::States::PhaseSelectionErrorState* makeErrorState();

private:
    iPhaseSwitchApp* m_app;
};
