/*
 * Supplies the numbers by which the machine finds everything else: events select table rows,
 * states index the array of state objects, and regions index the arrays of current and next
 * states. APPS_STATES is the single source for the states. It is expanded here into the enum and
 * elsewhere into the state classes, the factory methods and the creator table, so one changed line
 * reaches all of them. The counts are written by hand and have to follow the lists.
 */
#pragma once
// Numbers of the application machine: its events, its 42 states (42 itself means no state)
// and its seven regions. Events travel as plain ints; the enum is the metatype for the
// owner's signal.

#include <QMetaType>

namespace AppsStates {

// The values run without a gap from 0 to 46, and names are looked up by these numbers. Since
// events travel as plain ints, a renumbering changes their meaning for whoever passes a bare
// number.
enum APPSSTATEMACHINE_EVENT_T {
    evRetryV2GSession = 0,
    evMatchingSuccess = 1,
    evNtpOk = 2,
    evSimUnplugged = 3,
    evCANWake = 4,
    evNoFatalDTCsActive = 5,
    evDTCIdle = 6,
    evDown = 7,
    // Ends simulation from whichever simulated state is current, unless a row of the simulation
    // region takes the event first. While Running it is looked up in the tables like any other
    // event.
    evStopSimulationMode = 8,
    evDirtyFlag = 9,
    evEvseError = 10,
    evStartSimulationMode = 11,
    evChargingStarted = 12,
    evSimPlugged = 13,
    evTlsNok = 14,
    evSimChargingFinished = 15,
    evSimCharge = 16,
    evSessionResume = 17,
    evHeartBeat = 18,
    evInitDone = 19,
    evUserTimeSync = 20,
    evCarConnect = 21,
    evCANTimeout = 22,
    evCANErrorAck = 23,
    evDTCRequest = 24,
    evAuthorizationSucces = 25,
    evQcaResetFail = 26,
    evCarTimeSet = 27,
    evSessionClose = 28,
    evFatal = 29,
    evCANSleepTimeout = 30,
    evDTCInfoReceived = 31,
    evCANError = 32,
    evFallbackToBasicCharging = 33,
    evTimerWaitForHlcExpired = 34,
    evDeauthorized = 35,
    evCarDisconnect = 36,
    evSimError = 37,
    evSimPrecharge = 38,
    evPowerDeliveryStart = 39,
    evUserTimeSyncReset = 40,
    evDTCInfoTimeout = 41,
    evSimPause = 42,
    evSessionPause = 43,
    // The one event that moves the main region out of Fatal, and it leads to Down, which is final.
    evDTCWritten = 44,
    evChargingStopped = 45,
    // Has a number and a name like the others. Passed to processEvent while Running or in
    // Simulation, it still runs the do operations of the active states, because those come before
    // the row search.
    NO_MSG = 46,
};

// One more than the highest event, 46 + 1, so valid events satisfy 0 <= event < kEventCount.
constexpr int kEventCount = 47;

// Operations a state offers the machine.
enum eOps { OpE = 1, OpD = 2, OpX = 4 };

// One line per state: number, name, operations the machine calls (E entry, D do, X exit).
#define APPS_STATES(X)                                                                                                 \
    X(0, ChargingSim, OpE | OpD | OpX)                                                                                 \
    X(1, PrechargeSim, OpE)                                                                                            \
    X(2, ChargingAfterErrorSim, OpD | OpX)                                                                             \
    X(3, ChargeErrorSim, OpE)                                                                                          \
    X(4, PluggedSim, OpE | OpX)                                                                                        \
    X(5, Down, 0)                                                                                                      \
    X(6, Simulation, 0)                                                                                                \
    X(7, UnpluggedAfterError, 0)                                                                                       \
    X(8, Running, 0)                                                                                                   \
    X(9, SessionStopSim, OpE)                                                                                          \
    X(10, UnpluggedSim, OpE)                                                                                           \
    X(11, Fatal, 0)                                                                                                    \
    X(12, ChargePauseSim, OpE | OpX)                                                                                   \
    X(13, CAN_Sleep, 0)                                                                                                \
    X(14, DTC_Info_Received, 0)                                                                                        \
    X(15, CAN_Active, 0)                                                                                               \
    X(16, DTC_Idle, 0)                                                                                                 \
    X(17, CAN_Error, 0)                                                                                                \
    X(18, CAN_Init, 0)                                                                                                 \
    X(19, DTC_Info_Requested, 0)                                                                                       \
    X(20, DTC_Info_Timeout, 0)                                                                                         \
    X(21, CAN_Off, 0)                                                                                                  \
    X(22, DTC_Dirty_Flag_Received, 0)                                                                                  \
    X(23, ChargingActive_C2b, OpE | OpD | OpX)                                                                         \
    X(24, Plugged, OpE | OpD | OpX)                                                                                    \
    X(25, ChargeWithBaseCommunication, OpE | OpD | OpX)                                                                \
    X(26, init_A1, OpE | OpD | OpX)                                                                                    \
    X(27, Unplugged, OpE | OpD | OpX)                                                                                  \
    X(28, WaitForAuthorizationBC, OpE | OpD | OpX)                                                                     \
    X(29, SessionStop, OpE | OpD | OpX)                                                                                \
    X(30, ChargingPaused_B2, OpE | OpD | OpX)                                                                          \
    X(31, Precharge, OpE | OpD | OpX)                                                                                  \
    X(32, WaitingForHLCLink, OpE | OpD | OpX)                                                                          \
    X(33, ChargingError, OpE | OpD | OpX)                                                                              \
    X(34, ChargingDeauthorizedBC, OpE | OpD | OpX)                                                                     \
    X(35, Matched, OpE | OpD | OpX)                                                                                    \
    X(36, Matching, OpE | OpD | OpX)                                                                                   \
    X(37, Unmatched, OpE | OpD | OpX)                                                                                  \
    X(38, NtpSynced, OpE | OpX)                                                                                        \
    X(39, TlsSynced, OpE | OpX)                                                                                        \
    X(40, freerun, OpE | OpD | OpX)                                                                                    \
    X(41, UserSynced, OpE | OpX)

// Each line of the list becomes one enumerator and the operations are ignored here: X(26, init_A1,
// ...) turns into st_init_A1 = 26. Numbers are not grouped by region throughout. Within 0 to 12
// the main states 5, 6, 8 and 11 stand between simulation states, so ask stateRegion instead of
// comparing ranges. st_None equals the state count and must never be used as an index.
enum eState {
#define APPS_STATE_NUMBER(No, Name, Ops) st_##Name = No,
    APPS_STATES(APPS_STATE_NUMBER)
#undef APPS_STATE_NUMBER
    st_None = 42,
};

// Has to match the number of lines in APPS_STATES. It sizes the creator table and the array of
// states, and init calls every creator up to this count, so a missing line would leave a null one
// to be called.
constexpr int kStateCount = 42;

// The regions are nested. CAN, charging, SLAC and time are stepped while main is in Running, DTC
// only while CAN is also in CAN_Active, and simulation while main is in Simulation. A region that
// is not being stepped keeps its last number, so a value read from it does not prove that it is
// active.
enum eRegion { rgMain = 0, rgCAN = 1, rgDTC = 2, rgCharging = 3, rgSLAC = 4, rgTime = 5, rgSimulation = 6 };
// Highest region plus one, 6 + 1; it sizes the arrays of current and next states.
constexpr int kRegionCount = 7;

} // namespace AppsStates

// The macro specialises a Qt template, so it has to stand at global scope, with the type's name
// fully qualified.
Q_DECLARE_METATYPE(AppsStates::APPSSTATEMACHINE_EVENT_T)
