#pragma once
// The charging region's behaviour: one class per state of a session, from plug-in through the
// wait for the high-level link (or the fall-back to basic charging and its authorization),
// precharge, charging, pause, deauthorization and error to the session's stop. The states
// keep the store, the power board's request flags and the LED in line with the session and
// raise the machine's events; they run in the machine's thread.

#include "states/machine/GeneratedStates.h"

#include <QtGlobal>

class iDatabase;
class iSCC;
class iPhaseSwitchApp;

namespace libCommon {
class ITimer;
}

namespace hlc {
// Numbers written as the application state id on entry.
enum AppStateId {
    kChargingActiveC2b = 23,
    kPlugged = 24,
    kChargeWithBaseCommunication = 25,
    kInitA1 = 26,
    kUnplugged = 27,
    kWaitForAuthorizationBC = 28,
    kSessionStop = 29,
    kChargingPausedB2 = 30,
    kPrecharge = 31,
    kWaitingForHLCLink = 32,
    kChargingError = 33,
    kChargingDeauthorizedBC = 34,
};
enum ChargeState { kCsUnplugged = 0, kCsConnecting = 1, kCsError = 2, kCsEstablished = 3, kCsIdle = 4, kCsActive = 5, kCsFinished = 6 };
enum ChargeType { kCtNone = 0, kCtBasic = 1, kCtHlc = 2 };

constexpr int kQcaTimeoutMs = 60000;
constexpr int kSlacTimeoutMs = 20000;
constexpr qint64 kReentryExitDelayMs = 4000;
constexpr int kPauseDelayMs = 10000;
constexpr int kTablesResetMs = 1000;
constexpr int kSessionIdLogSteps = 10;

// The session id after a plug-in: one more, and once more when its low 32 bits would be 0,
// so that the published 32-bit session never reads 0 while plugged.
quint64 nextSessionId(quint64 id);
// On leaving a wait for authorization: an authorized session is established.
void confirmAuthorization(iDatabase& db);
} // namespace hlc

// A charging state with what it works on: the V2G application, the application object of the
// served interface (null: phase switches cannot be triggered) and the store.
template <class Base>
class HlcState : public Base
{
public:
    HlcState(iSCC& scc, iPhaseSwitchApp* app, iDatabase& db) : m_scc(scc), m_app(app), m_db(db) {}

protected:
    iSCC& m_scc;
    iPhaseSwitchApp* m_app;
    iDatabase& m_db;
};

class HLC_init_A1State : public HlcState<AppsStates::init_A1State>
{
public:
    HLC_init_A1State(iSCC& scc, iPhaseSwitchApp* app, iDatabase& db);
    void doEntry() override;
    void doExit() override;
};

class HLC_UnpluggedState : public HlcState<AppsStates::UnpluggedState>
{
    Q_OBJECT
public:
    HLC_UnpluggedState(iSCC& scc, iPhaseSwitchApp* app, iDatabase& db);
    void doEntry() override;
    void doAction() override;
    void doExit() override;
    libCommon::ITimer* tablesResetTimer() const { return m_tablesReset; }

public slots:
    void onResetChargingWithTables();

private:
    libCommon::ITimer* m_tablesReset;
};

class HLC_WaitingForHLCLinkState : public HlcState<AppsStates::WaitingForHLCLinkState>
{
    Q_OBJECT
public:
    HLC_WaitingForHLCLinkState(iSCC& scc, iPhaseSwitchApp* app, iDatabase& db);
    void doEntry() override;
    void doAction() override;
    void doExit() override;
    libCommon::ITimer* qcaTimer() const { return m_qcaTimer; }
    libCommon::ITimer* slacTimer() const { return m_slacTimer; }

public slots:
    void onSlacTimeout();
    void onSetupTimeout();

private:
    // Returns the reason the step waits for, or null when the duty cycle's start was reached.
    const char* step();
    bool startSlacOrDelay();
    bool isCurrentLimitValid() const;

    libCommon::ITimer* m_qcaTimer;
    libCommon::ITimer* m_slacTimer;
    bool m_lastAuthorization = false;
    bool m_slacStartDelayed = false;
};

class HLC_PLuggedState : public HlcState<AppsStates::PluggedState>
{
public:
    using HlcState::HlcState;
    void doEntry() override;
    void doAction() override;
    void doExit() override;

private:
    bool m_closedS2Seen = false;
};

class HLC_WaitForAuthorizationBCState : public HlcState<AppsStates::WaitForAuthorizationBCState>
{
public:
    using HlcState::HlcState;
    void doEntry() override;
    void doAction() override;
    void doExit() override;
    qint64 minimumExitTime() const { return m_minExitTime; }

private:
    qint64 m_minExitTime = 0;
};

class HLC_PrechargeState : public HlcState<AppsStates::PrechargeState>
{
public:
    using HlcState::HlcState;
    void doEntry() override;
    void doAction() override;
    void doExit() override;
};

class HLC_ChargingActive_C2b : public HlcState<AppsStates::ChargingActive_C2bState>
{
public:
    using HlcState::HlcState;
    void doEntry() override;
    void doExit() override;
};

class HLC_ChargingPaused_B2State : public HlcState<AppsStates::ChargingPaused_B2State>
{
public:
    HLC_ChargingPaused_B2State(iSCC& scc, iPhaseSwitchApp* app, iDatabase& db);
    void doEntry() override;
    void doExit() override;
    void onDelayTimerExpired();
    libCommon::ITimer* delayTimer() const { return m_delay; }
    libCommon::ITimer* restTimer() const { return m_rest; }

private:
    libCommon::ITimer* m_delay;
    // The rest of the delay after an early exit.
    libCommon::ITimer* m_rest;
};

class HLC_ChargeWithBaseCommunicationState : public HlcState<AppsStates::ChargeWithBaseCommunicationState>
{
public:
    using HlcState::HlcState;
    void doEntry() override;
    void doAction() override;
    void doExit() override;
    static int logCounter() { return s_logCounter; }

private:
    // One for the class and kept over entries, so the session id is logged every eleventh
    // step of basic charging however often the state is left.
    static int s_logCounter;
};

class HLC_ChargingDeauthorizedBCState : public HlcState<AppsStates::ChargingDeauthorizedBCState>
{
public:
    using HlcState::HlcState;
    void doEntry() override;
    void doAction() override;
    void doExit() override;
};

class HLC_ChargingErrorState : public HlcState<AppsStates::ChargingErrorState>
{
public:
    using HlcState::HlcState;
    void doEntry() override;
    void doExit() override;
};

class HLC_SessionStop : public HlcState<AppsStates::SessionStopState>
{
public:
    using HlcState::HlcState;
    void doEntry() override;
    void doAction() override;
    void doExit() override;

private:
    bool m_authorizedAtEntry = false;
};
