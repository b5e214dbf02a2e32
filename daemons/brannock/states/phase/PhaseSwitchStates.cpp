#include "states/phase/PhaseSwitchStates.h"

#include <QDebug>

namespace PhaseSwitch {

CPhaseSwitchBaseState::CPhaseSwitchBaseState(iPhaseSwitchApp* app, QObject* parent)
    : QObject(parent)
    , m_app(app)
{
}

namespace States {

#define PHASE_SWITCH_STATE_LOGS(Name)                                                                                  \
    void Name::doEntry() { qInfo().noquote() << "virtual void PhaseSwitch::States::" #Name "::doEntry()"; }            \
    void Name::doExit() { qInfo().noquote() << "virtual void PhaseSwitch::States::" #Name "::doExit()"; }
PHASE_SWITCH_STATE_LOGS(PhaseSelectionSetState)
PHASE_SWITCH_STATE_LOGS(PhaseSelectionSwitchingState)
PHASE_SWITCH_STATE_LOGS(PhaseSelectionUnsetState)
PHASE_SWITCH_STATE_LOGS(PhaseSelectionErrorState)
#undef PHASE_SWITCH_STATE_LOGS

} // namespace States
} // namespace PhaseSwitch

using namespace PhaseSwitch::States;

PhaseSelectionSetState* PhaseSwitchStateFactory::makeSetState()
{
    return new PhaseSelectionSetState(m_app);
}

PhaseSelectionSwitchingState* PhaseSwitchStateFactory::makeSwitchingState()
{
    return new PhaseSelectionSwitchingState(m_app);
}

PhaseSelectionUnsetState* PhaseSwitchStateFactory::makeUnsetState()
{
    return new PhaseSelectionUnsetState(m_app);
}

PhaseSelectionErrorState* PhaseSwitchStateFactory::makeErrorState()
{
    return new PhaseSelectionErrorState(m_app);
}
