// The application machine's transitions, names and state operations in one place.

#include "states/machine/AppTables.h"

namespace AppsStates {
namespace {

#define R(From, Event, Guard, Action, To) {st_##From, Event, Guard, Action, st_##To}

const Transition kMain[] = {
    R(Running, evDown, gNone, aLeaveToDown, Down),
    R(Running, evFatal, gNone, aLeaveToFatal, Fatal),
    R(Running, evStartSimulationMode, gNone, aLeaveToSimulation, Simulation),
    R(Fatal, evDTCWritten, gNone, aNone, Down),
    R(Simulation, evStopSimulationMode, gNone, aLeaveSimulation, Running),
};

const Transition kSimulation[] = {
    R(UnpluggedSim, evSimPlugged, gNone, aNone, PluggedSim),
    R(PluggedSim, evSimPrecharge, gNone, aNone, PrechargeSim),
    R(PrechargeSim, evSimCharge, gNone, aNone, ChargingSim),
    R(ChargingSim, evSimChargingFinished, gNone, aNone, SessionStopSim),
    R(ChargingSim, evSimPause, gNone, aNone, ChargePauseSim),
    R(ChargePauseSim, evSimError, gNone, aNone, ChargeErrorSim),
    R(ChargeErrorSim, evSimUnplugged, gNone, aNone, UnpluggedSim),
    R(SessionStopSim, evSimUnplugged, gNone, aNone, UnpluggedSim),
};

const Transition kCAN[] = {
    R(CAN_Init, evHeartBeat, gNone, aNone, CAN_Active),
    R(CAN_Active, evCANError, gNone, aNone, CAN_Error),
    R(CAN_Active, evCANTimeout, gNone, aNone, CAN_Sleep),
    R(CAN_Sleep, evCANSleepTimeout, gNone, aNone, CAN_Off),
    R(CAN_Sleep, evCANWake, gNone, aNone, CAN_Active),
    R(CAN_Error, evCANErrorAck, gNone, aNone, CAN_Off),
};

const Transition kDTC[] = {
    R(DTC_Idle, evDirtyFlag, gNone, aNone, DTC_Dirty_Flag_Received),
    R(DTC_Dirty_Flag_Received, evDTCRequest, gDtcRequestAllowed, aNone, DTC_Info_Requested),
    R(DTC_Info_Requested, evDTCInfoReceived, gNone, aNone, DTC_Info_Received),
    R(DTC_Info_Requested, evDTCInfoTimeout, gNone, aNone, DTC_Info_Timeout),
    R(DTC_Info_Received, evDTCIdle, gNone, aIcanErrorFlag, DTC_Idle),
    R(DTC_Info_Timeout, evDTCIdle, gNone, aNone, DTC_Idle),
};

const Transition kCharging[] = {
    R(init_A1, evInitDone, gNone, aNone, Unplugged),
    R(Unplugged, evCarConnect, gUnpluggedToBasic, aNone, WaitForAuthorizationBC),
    R(Unplugged, evCarConnect, gUnpluggedToHlc, aNone, WaitingForHLCLink),
    R(Unplugged, evEvseError, gNone, aNone, ChargingError),
    R(WaitForAuthorizationBC, evAuthorizationSucces, gNone, aNone, Plugged),
    R(WaitForAuthorizationBC, evCarDisconnect, gNone, aNone, Unplugged),
    R(WaitForAuthorizationBC, evEvseError, gNone, aNone, ChargingError),
    R(Plugged, evCarDisconnect, gNone, aNone, Unplugged),
    R(Plugged, evChargingStarted, gNone, aNone, ChargeWithBaseCommunication),
    R(Plugged, evDeauthorized, gNone, aNone, ChargingDeauthorizedBC),
    R(Plugged, evEvseError, gNone, aNone, ChargingError),
    R(ChargeWithBaseCommunication, evCarDisconnect, gNone, aNone, Unplugged),
    R(ChargeWithBaseCommunication, evChargingStopped, gChargeTimeShort, aChargeStateIdle, Plugged),
    R(ChargeWithBaseCommunication, evChargingStopped, gChargeTimeLong, aChargeStateFinished, Plugged),
    R(ChargeWithBaseCommunication, evDeauthorized, gNone, aNone, ChargingDeauthorizedBC),
    R(ChargeWithBaseCommunication, evEvseError, gNone, aNone, ChargingError),
    R(ChargingDeauthorizedBC, evAuthorizationSucces, gNone, aNone, Plugged),
    R(ChargingDeauthorizedBC, evCarDisconnect, gNone, aNone, Unplugged),
    R(ChargingDeauthorizedBC, evEvseError, gNone, aNone, ChargingError),
    R(WaitingForHLCLink, evCarDisconnect, gNone, aNone, Unplugged),
    R(WaitingForHLCLink, evQcaResetFail, gNone, aNone, WaitForAuthorizationBC),
    R(WaitingForHLCLink, evTimerWaitForHlcExpired, gNone, aNone, WaitForAuthorizationBC),
    R(WaitingForHLCLink, evMatchingSuccess, gNone, aNone, Precharge),
    R(WaitingForHLCLink, evEvseError, gNone, aNone, ChargingError),
    R(Precharge, evCarDisconnect, gNone, aNone, Unplugged),
    R(Precharge, evRetryV2GSession, gNone, aSheriffOff, WaitingForHLCLink),
    R(Precharge, evEvseError, gNone, aNone, ChargingError),
    R(Precharge, evSessionClose, gNone, aNone, SessionStop),
    R(Precharge, evDeauthorized, gNone, aNone, SessionStop),
    R(Precharge, evFallbackToBasicCharging, gEvseNotA1, aNone, WaitForAuthorizationBC),
    R(Precharge, evPowerDeliveryStart, gNone, aNone, ChargingActive_C2b),
    R(Precharge, evSessionPause, gNone, aNone, ChargingPaused_B2),
    R(ChargingActive_C2b, evCarDisconnect, gNone, aNone, Unplugged),
    R(ChargingActive_C2b, evRetryV2GSession, gNone, aSheriffOff, WaitingForHLCLink),
    R(ChargingActive_C2b, evEvseError, gNone, aNone, ChargingError),
    R(ChargingActive_C2b, evSessionClose, gNone, aNone, SessionStop),
    R(ChargingActive_C2b, evFallbackToBasicCharging, gNone, aNone, WaitForAuthorizationBC),
    R(ChargingActive_C2b, evDeauthorized, gNone, aRequestStopCharging, SessionStop),
    R(ChargingActive_C2b, evSessionPause, gNone, aNone, ChargingPaused_B2),
    R(ChargingPaused_B2, evCarDisconnect, gNone, aNone, Unplugged),
    R(ChargingPaused_B2, evSessionResume, gNone, aRequestPauseEnd, Precharge),
    R(ChargingPaused_B2, evMatchingSuccess, gNone, aRequestPauseEnd, Precharge),
    R(ChargingPaused_B2, evEvseError, gNone, aNone, ChargingError),
    R(ChargingPaused_B2, evDeauthorized, gNone, aNone, SessionStop),
    R(SessionStop, evCarDisconnect, gNone, aNone, Unplugged),
    R(SessionStop, evEvseError, gNone, aNone, ChargingError),
    R(SessionStop, evMatchingSuccess, gNone, aRequestPauseEnd, Precharge),
    R(SessionStop, evSessionResume, gNone, aRequestPauseEnd, Precharge),
    R(ChargingError, evCarDisconnect, gNone, aNone, Unplugged),
    R(ChargingError, evNoFatalDTCsActive, gNone, aNone, Unplugged),
};
static_assert(sizeof(kCharging) / sizeof(kCharging[0]) == 50, "the charging region has 50 rows");

const Transition kSLAC[] = {
    R(Unmatched, evChargingStarted, gNone, aNone, Matching),
    R(Matching, evMatchingSuccess, gNone, aNone, Matched),
    R(Matching, evFallbackToBasicCharging, gNone, aNone, Unmatched),
    R(Matched, evChargingStarted, gNone, aNone, Unmatched),
};

const Transition kTime[] = {
    R(freerun, evNtpOk, gNone, aNone, NtpSynced),
    R(freerun, evCarTimeSet, gNone, aNone, TlsSynced),
    R(freerun, evUserTimeSync, gNone, aNone, UserSynced),
    R(NtpSynced, evCarTimeSet, gNone, aNone, TlsSynced),
    R(TlsSynced, evTlsNok, gNone, aNone, freerun),
    R(UserSynced, evUserTimeSyncReset, gNone, aNone, freerun),
};

#undef R

template <int N>
constexpr TransitionTable table(const Transition (&rows)[N])
{
    return {rows, N};
}

struct StateInfo
{
    const char* name;
    int ops;
};

const StateInfo kStates[kStateCount + 1] = {
#define APPS_STATE_INFO(No, Name, Ops) {#Name, Ops},
    APPS_STATES(APPS_STATE_INFO)
#undef APPS_STATE_INFO
    {"", 0},
};

const char* const kEvents[kEventCount] = {
    "evRetryV2GSession", "evMatchingSuccess", "evNtpOk", "evSimUnplugged", "evCANWake", "evNoFatalDTCsActive",
    "evDTCIdle", "evDown", "evStopSimulationMode", "evDirtyFlag", "evEvseError", "evStartSimulationMode",
    "evChargingStarted", "evSimPlugged", "evTlsNok", "evSimChargingFinished", "evSimCharge", "evSessionResume",
    "evHeartBeat", "evInitDone", "evUserTimeSync", "evCarConnect", "evCANTimeout", "evCANErrorAck", "evDTCRequest",
    "evAuthorizationSucces", "evQcaResetFail", "evCarTimeSet", "evSessionClose", "evFatal", "evCANSleepTimeout",
    "evDTCInfoReceived", "evCANError", "evFallbackToBasicCharging", "evTimerWaitForHlcExpired", "evDeauthorized",
    "evCarDisconnect", "evSimError", "evSimPrecharge", "evPowerDeliveryStart", "evUserTimeSyncReset",
    "evDTCInfoTimeout", "evSimPause", "evSessionPause", "evDTCWritten", "evChargingStopped", "NO_MSG",
};

const int kInitial[kRegionCount] = {st_Running, st_CAN_Init, st_DTC_Idle, st_init_A1, st_Unmatched, st_freerun,
                                    st_UnpluggedSim};

} // namespace

TransitionTable transitionTable(int region)
{
    switch (region) {
    case rgMain: return table(kMain);
    case rgCAN: return table(kCAN);
    case rgDTC: return table(kDTC);
    case rgCharging: return table(kCharging);
    case rgSLAC: return table(kSLAC);
    case rgTime: return table(kTime);
    case rgSimulation: return table(kSimulation);
    default: return {nullptr, 0};
    }
}

int initialState(int region)
{
    return region >= 0 && region < kRegionCount ? kInitial[region] : st_None;
}

int stateRegion(int state)
{
    for (int region = 0; region < kRegionCount; ++region) {
        const TransitionTable t = transitionTable(region);
        if (kInitial[region] == state)
            return region;
        for (int i = 0; i < t.count; ++i)
            if (t.rows[i].from == state || t.rows[i].to == state)
                return region;
    }
    // The two simulation states no row reaches.
    return state == st_ChargingAfterErrorSim || state == st_UnpluggedAfterError ? int(rgSimulation) : -1;
}

int stateOps(int state)
{
    return state >= 0 && state < kStateCount ? kStates[state].ops : 0;
}

const char* stateName(int state)
{
    return state >= 0 && state <= kStateCount ? kStates[state].name : "";
}

const char* eventName(int event)
{
    return event >= 0 && event < kEventCount ? kEvents[event] : nullptr;
}

} // namespace AppsStates
