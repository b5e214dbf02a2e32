#include "states/machine/AppBaseState.h"

#include "states/machine/BasisStateMachine.h"

void AppBaseState::raiseEvent(int event)
{
    if (m_machine)
        emit m_machine->signalMachineEvent(event);
}
