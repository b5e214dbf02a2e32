// The states of a running session: precharge, charging with either communication, pause,
// deauthorization, error and the stopped session.

#include "states/hlc/HlcStates.h"

#include "core/limits/CurrentLimit.h"
#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"
#include "libCommon/ITimer.h"
#include "states/hlc/HlcLog.h"
#include "states/iSCC.h"
#include "states/phase/iPhaseSwitchApp.h"

using namespace AppsStates;

namespace {

// LED 43 tells a station without OCPP; otherwise the caller's choice.
int chargingLed(iDatabase& db, int otherwise)
{
    // Without OCPP, 43 replaces whatever the caller asked for, so both charging states show the
    // same LED there, also while discharging.
    return db.getOCPPType() == static_cast<int>(V2G::OCPPFeatureAvailability::NoOCPP) ? 43 : otherwise;
}

void deactivateConsolidation(iSCC& scc, const char* signature)
{
    qInfo().noquote() << signature << "MaxCurrentSheriff deactivated";
    emit scc.activateMaxCurrentSheriff(false);
}

void activateConsolidation(iSCC& scc, const char* signature)
{
    qInfo().noquote() << signature << "MaxCurrentSheriff activated";
    emit scc.activateMaxCurrentSheriff(true);
}

} // namespace

// ---- Precharge

void HLC_PrechargeState::doEntry()
{
    hlc::serviceInfo("virtual void HLC_PrechargeState::doEntry()");
    m_db.setHlcAppState(hlc::kPrecharge);
    // Must be read before the charge state is overwritten below. HLC_SessionStop and
    // HLC_ChargingDeauthorizedBCState leave this value behind, which is how a resumed session is
    // told from a first precharge.
    if (m_db.getChargeState() == hlc::kCsFinished) {
        // A stopped session resumes: what the vehicle reported before is stale.
        if (m_db.getStartSOC() != -1)
            m_db.setStartSOC(-1);
        if (m_db.getStateOfCharge() != -1)
            m_db.setStateOfCharge(-1);
        emit m_scc.signalVASResetValues();
    }
    m_db.setChargeState(hlc::kCsEstablished);
    m_db.setChargeType(hlc::kCtHlc);
    // HLC_WaitingForHLCLinkState reads this limitation when a phase switch fails: with it set, it
    // goes on instead of waiting for another try.
    m_db.setHlcLimitation(true);
    m_scc.triggerNewLedEvent(m_db.getChargingAllowed() ? 1 : 2);
}

void HLC_PrechargeState::doAction()
{
    // Read once at the start, so the messages and the decision below are based on the same values.
    const bool ready = m_scc.isSccReadyForHlcCommunication();
    const bool enabled = m_scc.isMaxCurrentSheriffEnabled();
    const bool update = m_scc.isUpdateOn();
    const bool stateF = m_db.getSeccHlcCpSetStateF();

    if (!ready)
        qInfo().noquote() << "[apphlstates] isSccReadyForHlcCommunication:" << "false" << ", Required: true";
    if (enabled)
        qInfo().noquote() << "[apphlstates] isMaxCurrentSheriffEnabled:" << "true" << ", Required: false";
    if (update)
        qInfo().noquote() << "[apphlstates] isUpdateOn:" << "true" << ", Required: false";
    if (stateF)
        qInfo().noquote() << "[apphlstates] SeccHlcCpSetStateF:" << "true" << ", Required: false";

    // All four conditions must hold. The enabled flag is part of them, so once the station reports
    // the consolidation as on, later passes no longer activate it again.
    if (!stateF && ready && !enabled && !update) {
        m_db.setMaxCurrentSheriffEnabled(true);
        qInfo().noquote() << "[apphlstates] PrechargeState: SCC became ready ==> start PWM (5%)";
        activateConsolidation(m_scc, "virtual void HLC_PrechargeState::doAction()");
        return;
    }
    // State F takes the consolidation back. The store is asked again here, so a change since the
    // start of the pass already counts.
    if (m_db.getSeccHlcCpSetStateF())
        emit m_scc.activateMaxCurrentSheriff(false);
}

void HLC_PrechargeState::doExit()
{
    hlc::serviceInfo("virtual void HLC_PrechargeState::doExit()");
}

// ---- ChargingActive_C2b

void HLC_ChargingActive_C2b::doEntry()
{
    hlc::serviceInfo("virtual void HLC_ChargingActive_C2b::doEntry()");
    m_db.setHlcAppState(hlc::kChargingActiveC2b);
    m_db.setChargingActive(true);
    // Power delivery is bound to this state: entry switches it on and doExit off, together with
    // the active flag and the charge timer.
    m_db.setSeccPowerDeliveryOn(true);
    m_db.setChargeState(hlc::kCsActive);
    m_db.startChargeTimer();
    // Discharging needs both the flow direction and an active bidirectional session. Flow 1
    // without such a session still shows LED 3; with it the choice is 44, unless chargingLed
    // replaces either with 43.
    const bool discharging = m_db.getEnergyFlow() == 1 && m_db.getZQBPTSessionActive();
    m_scc.triggerNewLedEvent(chargingLed(m_db, discharging ? 44 : 3));
}

void HLC_ChargingActive_C2b::doExit()
{
    hlc::serviceInfo("virtual void HLC_ChargingActive_C2b::doExit()");
    m_db.setChargingActive(false);
    m_db.setSeccPowerDeliveryOn(false);
    m_db.stopChargeTimer();
}

// ---- ChargingPaused_B2

HLC_ChargingPaused_B2State::HLC_ChargingPaused_B2State(iSCC& scc, iPhaseSwitchApp* app, iDatabase& db)
    : HlcState(scc, app, db)
    , m_delay(V2G::TimerFactory::instance()->create(QStringLiteral("PauseDelayTimer"), this))
    , m_rest(V2G::TimerFactory::instance()->create(QStringLiteral("PauseDelayRest"), this))
{
    // The two timers share one delay. This one only measures the time since the pause began and
    // has no timeout handler here; the other waits out what is left if the pause ends early. Its
    // interval is therefore set in doExit and not here.
    m_delay->setSingleShot(true);
    m_delay->setInterval(hlc::kPauseDelayMs);
    m_rest->setSingleShot(true);
    QObject::connect(m_rest, &libCommon::ITimer::timeout, this, [this] { onDelayTimerExpired(); });
    // Whoever deactivates the consolidation after the pause (unplugging, error, session stop,
    // the next pause) overrides its deferred activation.
    QObject::connect(&m_scc, &iSCC::activateMaxCurrentSheriff, this, [this](bool on) {
        // Only a deactivation cancels the deferred activation; a signal with true leaves the timer
        // running. The deactivation in doEntry passes through here as well and so clears the rest
        // of an earlier pause.
        if (!on)
            m_rest->stop();
    });
}

void HLC_ChargingPaused_B2State::doEntry()
{
    hlc::serviceInfo("virtual void HLC_ChargingPaused_B2State::doEntry()");
    m_db.setHlcAppState(hlc::kChargingPausedB2);
    m_db.setChargeState(hlc::kCsIdle);
    // Written again from the plug session, so a pause belongs to the same session and does not get
    // a new number.
    m_db.setActiveSession(static_cast<int>(static_cast<quint32>(m_db.getPlugSession())));
    deactivateConsolidation(m_scc, "virtual void HLC_ChargingPaused_B2State::doEntry()");
    m_db.notifyBcbToggleStart();
    m_db.setEvChargeMode(0);
    m_db.setMaxCurrentSheriffEnabled(false);
    // Started after the consolidation was switched off, so the minimum time off counts from that
    // moment.
    m_delay->start();
    m_scc.triggerNewLedEvent(5);
}

void HLC_ChargingPaused_B2State::doExit()
{
    hlc::serviceInfo("virtual void HLC_ChargingPaused_B2State::doExit()");
    m_db.notifyBcbToggleStop();
    // The consolidation must stay off for at least kPauseDelayMs. If the pause ends with 400 ms
    // left, the second timer runs for 401 ms and then activates it; if the delay is already over,
    // the activation follows at once. The added millisecond keeps the interval above zero even
    // when no time remains.
    if (m_delay->isActive()) {
        m_rest->setInterval(m_delay->remainingTime() + 1);
        m_rest->start();
        return;
    }
    activateConsolidation(m_scc, "virtual void HLC_ChargingPaused_B2State::doExit()");
}

// Runs after the state has been left, so it must not assume that the pause is still the current
// state.
void HLC_ChargingPaused_B2State::onDelayTimerExpired()
{
    activateConsolidation(m_scc, "void HLC_ChargingPaused_B2State::onDelayTimerExpired()");
}

// ---- ChargeWithBaseCommunication

int HLC_ChargeWithBaseCommunicationState::s_logCounter = hlc::kSessionIdLogSteps;

void HLC_ChargeWithBaseCommunicationState::doEntry()
{
    hlc::serviceInfo("virtual void HLC_ChargeWithBaseCommunicationState::doEntry()");
    m_db.setHlcAppState(hlc::kChargeWithBaseCommunication);
    m_db.setChargingActive(true);
    m_scc.reserveSessionId();
    m_db.setEvChargingWithTables(false);
    m_db.setChargeState(hlc::kCsActive);
    m_db.startChargeTimer();
    // doExit stops the charge timer but not this one, so the session time goes on after this
    // state. HLC_SessionStop and HLC_UnpluggedState stop it.
    m_db.startSessionTimer();
    m_scc.triggerNewLedEvent(chargingLed(m_db, 3));
}

void HLC_ChargeWithBaseCommunicationState::doAction()
{
    if (const int phases = m_db.getPhaseSwitchRequest(); phases != 0) {
        qInfo().noquote() << "virtual void HLC_ChargeWithBaseCommunicationState::doAction()" << "Trigger phase switch to"
                          << phases << "P";
        // A request that arrives or is left over while charging gets one attempt; it is cleared
        // below even if the application is missing or refuses.
        if (!m_app || !m_app->methTriggerPhaseSwitch(phases))
            qCritical().noquote() << "virtual void HLC_ChargeWithBaseCommunicationState::doAction()"
                                  << "This state should not be reached - phase switch requested but could not be triggered";
        m_db.setPhaseSwitchRequest(0);
    }

    // The counter is compared first and then raised. It starts at the limit, so the very first
    // pass logs; after the reset to 0 the next message comes kSessionIdLogSteps + 1 passes later.
    // With a limit of 3 that would be passes 1, 5 and 9. The counter is static, so leaving and
    // entering the state again does not restart the count.
    if (s_logCounter++ == hlc::kSessionIdLogSteps) {
        qInfo().noquote().nospace() << "Basic Charging with Session Id " << static_cast<quint64>(m_db.getPlugSession());
        s_logCounter = 0;
    }
}

void HLC_ChargeWithBaseCommunicationState::doExit()
{
    hlc::serviceInfo("virtual void HLC_ChargeWithBaseCommunicationState::doExit()");
    m_db.setChargingActive(false);
    m_db.stopChargeTimer();
}

// ---- ChargingDeauthorizedBC

void HLC_ChargingDeauthorizedBCState::doEntry()
{
    hlc::serviceInfo("virtual void HLC_ChargingDeauthorizedBCState::doEntry()");
    m_db.setHlcAppState(hlc::kChargingDeauthorizedBC);
    emit m_scc.activateMaxCurrentSheriff(false);
    // HLC_PrechargeState takes this value as the sign of a stopped session and then drops the old
    // charge levels.
    m_db.setChargeState(hlc::kCsFinished);
    m_scc.triggerNewLedEvent(4);
}

void HLC_ChargingDeauthorizedBCState::doAction()
{
    // A returning authorization resumes at once. HLC_SessionStop is stricter and first wants to
    // see it withdrawn if it was present on entry.
    if (m_db.getChargingAllowed())
        raiseEvent(evAuthorizationSucces);
}

void HLC_ChargingDeauthorizedBCState::doExit()
{
    hlc::serviceInfo("virtual void HLC_ChargingDeauthorizedBCState::doExit()");
    hlc::confirmAuthorization(m_db);
}

// ---- ChargingError

void HLC_ChargingErrorState::doEntry()
{
    hlc::serviceInfo("virtual void HLC_ChargingErrorState::doEntry()");
    m_db.setHlcAppState(hlc::kChargingError);
    m_db.setChargeState(hlc::kCsError);
    // The consolidation goes off first; then power, charge type and limitation are reset, and the
    // V2G connection and SLAC are closed, so nothing of the failed session stays active.
    deactivateConsolidation(m_scc, "virtual void HLC_ChargingErrorState::doEntry()");
    m_db.setSeccPowerDeliveryOn(false);
    m_db.setChargeType(hlc::kCtNone);
    m_db.setHlcLimitation(false);
    m_db.notifyBcbToggleStop();
    m_db.notifyCloseV2GConnection();
    m_db.setMaxCurrentSheriffEnabled(false);
    m_scc.stopSLACConnection();
    m_scc.triggerNewLedEvent(6);
}

void HLC_ChargingErrorState::doExit()
{
    // Restores nothing: what the entry switched off is set again by the entry of the state that
    // follows.
    hlc::serviceInfo("virtual void HLC_ChargingErrorState::doExit()");
}

// ---- SessionStop

void HLC_SessionStop::doEntry()
{
    hlc::serviceInfo("virtual void HLC_SessionStop::doEntry()");
    m_db.setHlcAppState(hlc::kSessionStop);
    // Tells HLC_PrechargeState on a resume that the stored vehicle values are out of date.
    m_db.setChargeState(hlc::kCsFinished);
    hlc::serviceInfo("virtual void HLC_SessionStop::doEntry() MaxCurrentSheriff deactivated");
    deactivateConsolidation(m_scc, "virtual void HLC_SessionStop::doEntry()");
    // Paired with the stop in doExit, so the toggling lasts only as long as the state.
    m_db.notifyBcbToggleStart();
    m_db.stopSessionTimer();
    m_db.setEvChargeMode(0);
    // Taken once at entry; doAction uses it as a latch and only ever clears it.
    m_authorizedAtEntry = m_db.getChargingAllowed();
    m_db.setMaxCurrentSheriffEnabled(false);
    m_scc.triggerNewLedEvent(4);
}

void HLC_SessionStop::doAction()
{
    // Stopped while authorized: resume only after the authorization was withdrawn and granted
    // again, so a steady authorization does not restart what the vehicle or the user stopped.
    const bool allowed = m_db.getChargingAllowed();
    // Entered with authorization, the passes may see true, false, true: the first waits, the
    // second clears the latch and still returns, the third resumes. Entered without it, the first
    // pass that sees true resumes at once.
    if (m_authorizedAtEntry) {
        if (!allowed)
            m_authorizedAtEntry = false;
        return;
    }
    if (allowed)
        raiseEvent(evSessionResume);
}

void HLC_SessionStop::doExit()
{
    hlc::serviceInfo("virtual void HLC_SessionStop::doExit()");
    m_db.notifyBcbToggleStop();
}
