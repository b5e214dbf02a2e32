#pragma once
// The 42 plain states of the application machine and the factory that makes them. A plain
// state has the empty operations of AppBaseState; behaviour comes from subclasses that a
// derived factory creates instead.

#include "states/machine/AppBaseState.h"
#include "states/machine/AppsStatesTypes.h"

namespace AppsStates {

#define APPS_STATE_CLASS(No, Name, Ops)                                                                                \
    class Name##State : public AppBaseState                                                                            \
    {                                                                                                                  \
    public:                                                                                                            \
        using AppBaseState::AppBaseState;                                                                              \
    };
APPS_STATES(APPS_STATE_CLASS)
#undef APPS_STATE_CLASS

// One creation per state in number order; the caller owns what it gets.
class AppsStateMachineFactory
{
public:
    virtual ~AppsStateMachineFactory() = default;
#define APPS_STATE_CREATE(No, Name, Ops)                                                                               \
    virtual Name##State* create##Name() { return new Name##State; }
    APPS_STATES(APPS_STATE_CREATE)
#undef APPS_STATE_CREATE
};

} // namespace AppsStates
