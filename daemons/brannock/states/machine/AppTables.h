#pragma once
// The application machine as data: one transition table per region, the state and event
// names, and which operations each state offers.

#include "states/machine/AppsStatesTypes.h"

#include <cstdint>

namespace AppsStates {

enum eGuard : std::uint8_t {
    gNone,
    gUnpluggedToBasic, // no update running, and not both HLC allowed and requested
    gUnpluggedToHlc,   // no update running, HLC allowed and requested
    gChargeTimeShort,  // charge time <= 5000 ms
    gChargeTimeLong,   // charge time > 5000 ms
    gEvseNotA1,        // the control pilot is not in A1
    gDtcRequestAllowed,
};

enum eAction : std::uint8_t {
    aNone,
    aChargeStateIdle,
    aChargeStateFinished,
    aSheriffOff,
    aRequestStopCharging,
    aRequestPauseEnd,
    aIcanErrorFlag,
    // Main region: leave Running into Down, Fatal or Simulation; leave Simulation.
    aLeaveToDown,
    aLeaveToFatal,
    aLeaveToSimulation,
    aLeaveSimulation,
};

struct Transition
{
    std::uint8_t from;
    std::uint8_t event;
    std::uint8_t guard;
    std::uint8_t action;
    std::uint8_t to;
};

struct TransitionTable
{
    const Transition* rows;
    int count;
};

TransitionTable transitionTable(int region);
int initialState(int region);
// The region a state belongs to, its operations (eOps bits) and its name ("" for 42).
int stateRegion(int state);
int stateOps(int state);
const char* stateName(int state);
// The enumerator's name; null outside 0..46.
const char* eventName(int event);

} // namespace AppsStates
