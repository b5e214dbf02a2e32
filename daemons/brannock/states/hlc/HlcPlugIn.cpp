// The states from start-up to the authorized vehicle: init, unplugged, the wait for the
// high-level link and the basic-charging authorization, and plugged.

#include "states/hlc/HlcStates.h"

#include "core/limits/CurrentLimit.h"
#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"
#include "libCommon/ITimer.h"
#include "states/hlc/HlcLog.h"
#include "states/iSCC.h"
#include "states/phase/iPhaseSwitchApp.h"

#include <QDateTime>

#ifndef BRANNOCK_COMMIT
// Used only when the build does not define the value itself; logBuild and the exit of
// HLC_UnpluggedState print it.
#define BRANNOCK_COMMIT "0000000000000000000000000000000000000000"
#endif
#ifndef BRANNOCK_BUILD_TIME
#define BRANNOCK_BUILD_TIME "unknown"
#endif

using namespace AppsStates;

namespace {

// Returns a timer that is set up but not running: the caller connects its timeout and starts it.
// The parent is handed to the factory along with the name, which tells the timers apart.
libCommon::ITimer* singleShot(const char* name, int ms, QObject* parent)
{
    libCommon::ITimer* timer = V2G::TimerFactory::instance()->create(QString::fromLatin1(name), parent);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    return timer;
}

void logBuild()
{
    qInfo().noquote() << "git_sha:" << BRANNOCK_COMMIT << ", built on:" << BRANNOCK_BUILD_TIME << "(UTC)";
}

// Entered straight from Unplugged: a new plug-in, so a new session id.
void advanceSessionIdAfterPlugIn(iDatabase& db)
{
    // Relies on the store still naming the previous state, so callers must run this before they
    // write their own app state. Coming from any state but Unplugged, such as the fallback from
    // the HLC wait to basic charging, keeps the id and stays in the same session.
    if (db.getHlcAppState() != hlc::kUnplugged)
        return;
    db.setPlugSession(static_cast<qint64>(hlc::nextSessionId(static_cast<quint64>(db.getPlugSession()))));
}

// Keeps the low 32 bits of the 64-bit id: 0x100000005 becomes 5. A low half of 0x80000000 or more
// shows up as a negative int.
int activeSessionOf(iDatabase& db) { return static_cast<int>(static_cast<quint32>(db.getPlugSession())); }

} // namespace

// Skips ids whose low 32 bits are zero, because the active session number is cut from those bits
// and 0 is what HLC_UnpluggedState stores for no session. For example 0xFFFFFFFF steps to
// 0x100000000 and then on to 0x100000001, whose active number is 1.
quint64 hlc::nextSessionId(quint64 id)
{
    ++id;
    if ((id & 0xFFFFFFFFu) == 0)
        ++id;
    return id;
}

// Shared by the exits of the two states that wait for an authorization. They can also be left for
// another reason, such as unplugging, and then the charge state must not turn to established.
void hlc::confirmAuthorization(iDatabase& db)
{
    if (!db.getChargingAllowed())
        return;
    db.setChargeState(kCsEstablished);
    qInfo().noquote() << "[apphlstates] Charging session authorized";
}

// ---- init_A1

HLC_init_A1State::HLC_init_A1State(iSCC& scc, iPhaseSwitchApp* app, iDatabase& db)
    : HlcState(scc, app, db)
{
    hlc::serviceInfo("HLC_init_A1State::HLC_init_A1State(iSCC&, SccDBusApp&, iDatabase&)");
}

void HLC_init_A1State::doEntry()
{
    hlc::serviceInfo("virtual void HLC_init_A1State::doEntry()");
    m_db.setHlcAppState(hlc::kInitA1);
}

void HLC_init_A1State::doExit()
{
    hlc::serviceInfo("virtual void HLC_init_A1State::doExit()");
    // Set on the way out, so the flag tells that the initial state has been left, not merely
    // entered.
    m_db.setSeccIsInitialized(true);
}

// ---- Unplugged

HLC_UnpluggedState::HLC_UnpluggedState(iSCC& scc, iPhaseSwitchApp* app, iDatabase& db)
    : HlcState(scc, app, db)
    , m_tablesReset(singleShot("ResetChargingWithTables", hlc::kTablesResetMs, this))
{
    // Only connected here; doEntry starts the timer when there is a flag to clear.
    connect(m_tablesReset, &libCommon::ITimer::timeout, this, &HLC_UnpluggedState::onResetChargingWithTables);
}

// Brings the store and the station back to their state without a vehicle. Most steps are
// independent resets, but the inhibit flag must be read before it is cleared, and the fatal-error
// check comes last so that the event is raised after the clean-up.
void HLC_UnpluggedState::doEntry()
{
    hlc::serviceInfo("virtual void HLC_UnpluggedState::doEntry()");
    logBuild();

    m_db.setSeccHlcCpSetStateF(false);
    // This value is also the mark by which the next state recognises a new plug-in, in
    // advanceSessionIdAfterPlugIn and in the minimum exit time of HLC_WaitForAuthorizationBCState.
    m_db.setHlcAppState(hlc::kUnplugged);
    const QString* peid = m_scc.peid();
    // The station may have no id to give; a null pointer is stored as an empty string.
    m_db.setPEID(peid ? *peid : QString());
    m_db.setMaxCurrentSheriffEnabled(false);

    // With the flag set, the charge state and both authorization values survive this unplugging.
    // The flag is cleared further down, so it holds for one pass only and the next entry resets
    // them as usual.
    if (m_db.getInhibitAuthorization()) {
        qWarning().noquote() << "Inhibit Authorization from last session!";
    } else {
        m_db.setChargeState(hlc::kCsUnplugged);
        m_db.setChargingAllowed(false);
        m_db.setAuthorizedManually(false);
    }

    // The flag is not cleared at once but by the timer, so it outlasts the unplugging by
    // kTablesResetMs.
    if (m_db.getEvChargingWithTables())
        m_tablesReset->start();

    m_scc.triggerNewLedEvent(0);
    emit m_scc.activateMaxCurrentSheriff(false);
    emit m_scc.maxCurrentSheriffReset();
    m_db.notifyCloseV2GConnection();
    emit m_scc.signalResetPauseState();

    m_db.setSeccAuthorizationType(0);
    m_db.setInhibitAuthorization(false);
    m_db.setChargeType(hlc::kCtNone);
    m_db.setHlcLimitation(false);
    m_db.setSeccPowerDeliveryOn(false);
    // Zero means no session; nextSessionId makes sure that no real session gets this number.
    m_db.setActiveSession(0);
    m_db.stopSessionTimer();
    m_db.setSeccAuthorizationTimeExceeded(false);
    m_db.stopPlugTimer();
    m_db.setEvChargeMode(0);
    m_db.setZQBPTSessionActive(false);
    m_db.setGridSettingsChargingAllowed(false);
    m_db.setSuspendEVSE(false);

    m_scc.clearCarMacAddress();
    m_scc.resetChargingEVDetails();
    m_scc.resetSessionRelatedV2GErrors();
    emit m_scc.signalVASResetValues();

    // Switches the request back on for the next vehicle, since HLC_WaitForAuthorizationBCState
    // turns it off when it falls back to basic charging. doAction does the reverse while PLC is
    // disabled.
    if (!m_db.getSeccHlcRequest() && m_db.getIsV2GPLCEnabled()) {
        qInfo().noquote() << "[Brannock] GetV2GPLCEnabled is true ==> Enabling HLCRequest!";
        m_db.setSeccHlcRequest(true);
    }

    m_db.notifyBcbToggleStop();
    if (m_app)
        m_app->methTriggerAutomaticPhaseSwitch();

    // Raised last: the vehicle is gone, but a station with an active fatal error must not wait for
    // the next one as if it were ready.
    if (m_db.getFatalDTCActive()) {
        qInfo().noquote() << "[apphlstates] Enter chargingError state due to Active Fatal DTC";
        raiseEvent(evEvseError);
    }
}

void HLC_UnpluggedState::doAction()
{
    // Acts only when the request is on although PLC is disabled. Clearing the request makes the
    // next pass return here, so the message appears once per change and not on every pass.
    if (m_db.getIsV2GPLCEnabled() || !m_db.getSeccHlcRequest())
        return;
    qInfo().noquote().nospace() << "[Brannock] EepSystemBrandId is " << m_db.getEepSystemBrandId()
                                << ". V2GPLCEnabled is " << "false" << ". ==> Disabling HLCRequest!";
    m_db.setSeccHlcRequest(false);
}

void HLC_UnpluggedState::doExit()
{
    hlc::serviceInfo("virtual void HLC_UnpluggedState::doExit()");
    // The charge timer goes back to its start for the new vehicle, while the plug timer begins to
    // measure how long it is connected. doEntry stops the plug timer again.
    m_db.resetChargeTimer();
    m_db.startPlugTimer();
    m_scc.resetSessionRelatedV2GErrors();
    m_scc.resetPrematureSessionStopRetryCountValue();
    // -1 marks a charge level as not known, so the new session does not show the values of the
    // previous vehicle.
    m_db.setStartSOC(-1);
    m_db.setStateOfCharge(-1);
    emit m_scc.resetSessionEnergy();
    m_db.setTargetSOC(-1);
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << "git_sha:" << BRANNOCK_COMMIT << ", built on:" << BRANNOCK_BUILD_TIME << "(UTC)";
}

void HLC_UnpluggedState::onResetChargingWithTables()
{
    m_db.setEvChargingWithTables(false);
}

// ---- WaitingForHLCLink

HLC_WaitingForHLCLinkState::HLC_WaitingForHLCLinkState(iSCC& scc, iPhaseSwitchApp* app, iDatabase& db)
    : HlcState(scc, app, db)
    , m_qcaTimer(singleShot("QCATimer", hlc::kQcaTimeoutMs, this))
    , m_slacTimer(singleShot("SLACTimer", hlc::kSlacTimeoutMs, this))
{
    // Two timeouts guard two phases of the wait. The first runs from entry until the station is
    // ready for high-level communication, the second from the SLAC start. Both raise the same
    // event, so the machine falls back the same way and only the log tells them apart.
    connect(m_qcaTimer, &libCommon::ITimer::timeout, this, &HLC_WaitingForHLCLinkState::onSetupTimeout);
    connect(m_slacTimer, &libCommon::ITimer::timeout, this, &HLC_WaitingForHLCLinkState::onSlacTimeout);
}

void HLC_WaitingForHLCLinkState::doEntry()
{
    hlc::serviceInfo("virtual void HLC_WaitingForHLCLinkState::doEntry()");
    // Must come before the app state is written below, because it looks for Unplugged there. The
    // active session further down is then taken from the new id.
    advanceSessionIdAfterPlugIn(m_db);
    m_slacStartDelayed = false;
    m_db.setHlcAppState(hlc::kWaitingForHLCLink);
    emit m_scc.activateMaxCurrentSheriff(false);
    m_db.setActiveSession(activeSessionOf(m_db));
    m_db.setChargeState(hlc::kCsConnecting);
    m_qcaTimer->start();
    // Remembered so that doAction sets the LED only when the authorization changes, not on every
    // pass.
    m_lastAuthorization = m_db.getChargingAllowed();
    m_scc.triggerNewLedEvent(m_lastAuthorization ? 1 : 2);
}

// Runs one pass of the link preparation and logs why it had to wait, if step gives a reason. The
// LED follows the authorization afterwards in every case, even while the preparation is held up.
void HLC_WaitingForHLCLinkState::doAction()
{
    if (const char* reason = step())
        qInfo().noquote() << "[apphlstates]" << reason;

    const bool authorized = m_db.getChargingAllowed();
    if (authorized != m_lastAuthorization) {
        m_lastAuthorization = authorized;
        m_scc.triggerNewLedEvent(authorized ? 1 : 2);
    }
}

// Walks through the conditions for starting the link in a fixed order and returns at the first one
// that is not met; the next doAction pass begins again from the top. The result is text for the
// log. Null means that there is nothing to add, because the pass went through, had nothing left to
// do or has already logged its reason.
const char* HLC_WaitingForHLCLinkState::step()
{
    if (!m_scc.isSccReadyForHlcCommunication())
        return "[apphlstates] QCA is not ready";
    // The station is ready, so the setup timeout has done its work. From here on only the SLAC
    // timer can end the wait.
    if (m_qcaTimer->isActive())
        m_qcaTimer->stop();
    // A switch started in an earlier pass must finish first; without this check the code below
    // would ask for another one.
    if (m_db.getPhaseSwitchPending())
        return "[apphlstates] Phase switch in progress";

    // High-level communication runs on three phases.
    const int terminals = m_db.getActualPhaseTerminals();
    // With one phase connected, a successful call asks for 3 and stores 1 as the request.
    // HLC_PLuggedState or HLC_ChargeWithBaseCommunicationState later reads that 1 and switches
    // back. The pending flag makes the following passes wait.
    if (terminals != 3) {
        qInfo().noquote() << "[apphlstates] Need to switch to defualt number of phases for HLC (3P) if possible";
        if (m_app && m_app->methTriggerPhaseSwitch(3)) {
            // Basic charging switches back to these.
            m_db.setPhaseSwitchRequest(terminals);
            m_db.setPhaseSwitchPending(true);
            return "Phase switch triggered";
        }
        // The link preparation waits only if there is an application, the HLC limitation is off
        // and isPhaseSwitchImpossible answers true. In the other cases it goes on with the phases
        // it has.
        if (m_db.getHlcLimitation() || !m_app || !m_app->isPhaseSwitchImpossible())
            qInfo().noquote() << "[apphlstates] Phase switch could not be triggered";
        else
            return "Need to wait some time between consecutive phase switches";
    }

    // Once the consolidation is on, the grid, update and PV checks below are not repeated. All
    // that can remain is a SLAC timer that was held back for want of a current limit; clearing the
    // flag makes sure it is started once.
    if (m_scc.isMaxCurrentSheriffEnabled()) {
        if (m_slacStartDelayed && isCurrentLimitValid()) {
            qWarning().noquote() << "[apphlstates] start SLAC timer after delay";
            m_slacTimer->start();
            m_slacStartDelayed = false;
        }
        return nullptr;
    }

    const GridAllowance allowance = m_db.getGridAllowance();
    const int flow = m_db.getEnergyFlow();
    const bool safeMode = m_db.getGridSafeMode();
    // The permission must match the direction: flow 0 needs charging, flow 1 needs discharging.
    // With flow 1 and only charging allowed the result is false. Safe mode blocks both directions,
    // and a flow value other than 0 or 1 is refused as well.
    const bool allowed =
        ((flow == 0 && allowance.chargingAllowed) || (flow == 1 && allowance.dischargingAllowed)) && !safeMode;
    if (!allowed) {
        qInfo().noquote() << "[apphlstates] grid quality lock due to gridAllowance - Charging:"
                          << boolText(allowance.chargingAllowed) << "gridAllowance - Discharging:"
                          << boolText(allowance.dischargingAllowed) << "energyFlow:" << (flow == 1 ? "V2G" : "G2V")
                          << "gridSafeMode:" << boolText(safeMode);
        return nullptr;
    }
    // Noted in the store so that HLC_PLuggedState need not repeat the grid check if the session
    // falls back to basic charging.
    m_db.setGridSettingsChargingAllowed(true);
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << "[apphlstates] grid allowance: {" << boolText(allowance.chargingAllowed) << ","
                              << boolText(allowance.dischargingAllowed) << "}";

    if (m_scc.isUpdateOn())
        return "[apphlstates] SW update is ongoing";
    // Applies only with a PV mode other than 0; in mode 0 the PV permission is not looked at.
    if (m_db.getPVExcessMode() != 0 && !m_db.getPVChargingAllowed())
        return "[apphlstates] Not enought PV power";

    qInfo().noquote() << "[apphlstates] SCC is ready ==> start PWM (5%)";
    // From the moment the station reports the consolidation as enabled, later passes end at the
    // check above. The SLAC start is therefore decided here, or left to the delay flag.
    emit m_scc.activateMaxCurrentSheriff(true);
    startSlacOrDelay();
    return nullptr;
}

// Has three outcomes: a pending session-stop retry starts nothing and sets no delay, a usable
// limit starts the timer, and a missing limit sets the flag that lets step start it later. Only a
// started timer returns true.
bool HLC_WaitingForHLCLinkState::startSlacOrDelay()
{
    const int retries = m_scc.getSessionStopRetryCountValue();
    if (retries != 0) {
        qWarning().noquote() << "[apphlstates] SLAC timer wasn't started due to SessionStopRetryCountValue:" << retries;
        return false;
    }
    if (isCurrentLimitValid()) {
        qWarning().noquote() << "[apphlstates] start SLAC timer";
        m_slacTimer->start();
        return true;
    }
    qWarning().noquote() << "[apphlstates] start SLAC timer was delayed";
    m_slacStartDelayed = true;
    return false;
}

bool HLC_WaitingForHLCLinkState::isCurrentLimitValid() const
{
    // One usable phase is enough, and both bounds are excluded. Limits of 0, 16 and 254 are valid
    // because of the 16 on L2; 0, 254 and 254 are not.
    const auto limit = m_db.getICanCurrentLimit();
    const auto usable = [](double a) { return a > 0.0 && a < 254.0; };
    return usable(limit.LimitL1) || usable(limit.LimitL2) || usable(limit.LimitL3);
}

void HLC_WaitingForHLCLinkState::onSetupTimeout()
{
    qWarning().noquote() << "[apphlstates] Timed out waiting for V2G Setup - Fallback";
    raiseEvent(evTimerWaitForHlcExpired);
}

void HLC_WaitingForHLCLinkState::onSlacTimeout()
{
    qWarning().noquote() << "void HLC_WaitingForHLCLinkState::onSlacTimeout()";
    raiseEvent(evTimerWaitForHlcExpired);
}

void HLC_WaitingForHLCLinkState::doExit()
{
    hlc::serviceInfo("virtual void HLC_WaitingForHLCLinkState::doExit()");
    // Both timers must stop here, or a late timeout would raise the fallback event after the state
    // has been left.
    m_slacTimer->stop();
    m_qcaTimer->stop();
}

// ---- Plugged

void HLC_PLuggedState::doEntry()
{
    hlc::serviceInfo("virtual void HLC_PLuggedState::doEntry()");
    m_db.setHlcAppState(hlc::kPlugged);
    // Reset on each entry, so the S2 check in doAction can raise its event once per stay.
    m_closedS2Seen = false;
    qInfo().noquote() << "virtual void HLC_PLuggedState::doEntry()" << "MaxCurrentSheriff activated";
    emit m_scc.activateMaxCurrentSheriff(true);
    m_db.setChargeType(hlc::kCtBasic);

    // This state does not set the charge state; it shows the one its predecessor left behind. A
    // value not listed here keeps the LED as it was.
    switch (m_db.getChargeState()) {
    case hlc::kCsIdle: m_scc.triggerNewLedEvent(5); break;
    case hlc::kCsFinished: m_scc.triggerNewLedEvent(4); break;
    case hlc::kCsEstablished: m_scc.triggerNewLedEvent(1); break;
    default: break;
    }
}

void HLC_PLuggedState::doAction()
{
    // Basic charging looks at the charging flag only, whatever the energy flow.
    if (!m_db.getGridSettingsChargingAllowed()) {
        // Reached only until the permission has been stored once; after that the flag skips this
        // block until HLC_UnpluggedState clears it. While the lock lasts, the reason is logged on
        // each pass.
        const GridAllowance allowance = m_db.getGridAllowance();
        const bool safeMode = m_db.getGridSafeMode();
        if (!allowance.chargingAllowed || safeMode) {
            qInfo().noquote() << "grid quality lock due to gridAllowance - Charging:" << boolText(allowance.chargingAllowed)
                              << " (or) gridSafeMode:" << boolText(safeMode);
        } else {
            qInfo().noquote() << "grid settings charging is allowed for basic charging";
            m_db.setGridSettingsChargingAllowed(true);
        }
    }

    // Zero means no request. A value comes, for example, from HLC_WaitingForHLCLinkState, which
    // stores the phase count it had before it switched to three for high-level communication.
    if (const int phases = m_db.getPhaseSwitchRequest(); phases != 0) {
        qInfo().noquote() << "virtual void HLC_PLuggedState::doAction()" << "Trigger phase switch to" << phases << "P";
        if (m_app && m_app->methTriggerPhaseSwitch(phases))
            m_db.setPhaseSwitchPending(true);
        else
            qCritical().noquote() << "virtual void HLC_PLuggedState::doAction()"
                                  << "This state should not be reached - phase switch requested but could not be triggered";
        // Cleared whether or not the switch was accepted, so one request leads to one attempt and
        // not to a new one on every pass.
        m_db.setPhaseSwitchRequest(0);
    }

    const auto limit = m_db.getICanCurrentLimit();
    // A phase counts as blocked if its limit is zero although the phase is detected. A zero limit
    // on L2 with L2 detected holds the power back; the same limit on a phase that is not detected
    // does not matter, so a single-phase connection can still charge.
    const bool blockedPhase = (Utils::isEqual(limit.LimitL1, 0.0) && m_db.getIcanPhaseDetectedL1())
        || (Utils::isEqual(limit.LimitL2, 0.0) && m_db.getIcanPhaseDetectedL2())
        || (Utils::isEqual(limit.LimitL3, 0.0) && m_db.getIcanPhaseDetectedL3());
    // A phase switch triggered just above has already set the pending flag, so power is not
    // switched on in the same pass.
    if (!blockedPhase && !m_db.getPhaseSwitchPending() && !m_db.getSeccPowerDeliveryOn()) {
        qInfo().noquote() << "virtual void HLC_PLuggedState::doAction()" << "SeccPowerDeliveryOn true";
        m_db.setSeccPowerDeliveryOn(true);
    }
    // A vehicle that closed S2 while the station still waited for its authorization gave that
    // edge to the state before: once power is delivered, its S2 starts the charge.
    if (!m_closedS2Seen && m_db.getSeccPowerDeliveryOn()) {
        // States 4 to 6 count as S2 closed. The flag is set before the event is raised, so further
        // passes in this state do not raise it again.
        const int evse = m_db.getICanEVSEState();
        if (evse >= 4 && evse <= 6) {
            m_closedS2Seen = true;
            qInfo().noquote() << "virtual void HLC_PLuggedState::doAction()" << "S2 closed already: charging starts";
            raiseEvent(evChargingStarted);
        }
    }
}

void HLC_PLuggedState::doExit()
{
    hlc::serviceInfo("virtual void HLC_PLuggedState::doExit()");
}

// ---- WaitForAuthorizationBC

void HLC_WaitForAuthorizationBCState::doEntry()
{
    hlc::serviceInfo("virtual void HLC_WaitForAuthorizationBCState::doEntry()");
    // Has to run before the app state is overwritten below. After a fallback from the HLC wait the
    // store does not say Unplugged, so the session id stays the same.
    advanceSessionIdAfterPlugIn(m_db);
    m_db.setSeccHlcRequest(false);
    m_db.setZQBPTSessionActive(false);
    m_db.setMaxCurrentSheriffEnabled(false);

    // Also needs the old app state. A fresh plug-in may leave as soon as it is authorized; an
    // entry from any other state must first stay for kReentryExitDelayMs, counted from the present
    // uptime.
    if (m_db.getHlcAppState() == hlc::kUnplugged) {
        m_minExitTime = 0;
    } else {
        m_minExitTime = m_db.getUptime() + hlc::kReentryExitDelayMs;
        // The uptime is printed as if it were a time of day since the epoch: 3723004 ms appears as
        // 01:02:03.004.
        qInfo().noquote() << "[apphlstates] Min exit time:"
                          << QDateTime::fromMSecsSinceEpoch(m_minExitTime, Qt::UTC).toString(QStringLiteral("hh:mm:ss.zzz"));
    }

    m_db.setHlcAppState(hlc::kWaitForAuthorizationBC);
    m_db.setActiveSession(activeSessionOf(m_db));
    m_db.setChargeState(hlc::kCsConnecting);
    emit m_scc.activateMaxCurrentSheriff(false);

    // Marks the session as basic charging and takes back what a high-level attempt may have set:
    // the limitation, the power delivery, the vehicle details and the charge levels.
    m_db.setSeccAuthorizationType(1);
    m_db.setHlcLimitation(false);
    m_db.setSeccPowerDeliveryOn(false);
    m_scc.setBasicChargingEVDetails();

    m_db.setStartSOC(-1);
    m_db.setStateOfCharge(-1);
    emit m_scc.signalVASResetValues();

    // Free charging lights the same LED as an authorization, but it does not end the wait by
    // itself: doAction looks only at the charging permission.
    m_scc.triggerNewLedEvent(m_db.getChargingAllowed() || m_db.getFreeCharging() ? 1 : 2);
}

void HLC_WaitForAuthorizationBCState::doAction()
{
    // All conditions must hold in the same pass: the permission, a known reboot reason, a country,
    // no running update and the minimum stay. If one is missing, the next pass tests them all
    // again, so the order in which they come true does not matter.
    if (m_db.getChargingAllowed() && m_db.getRebootReason() != 0 && !m_db.getCurrentCountry().isEmpty()
        && !m_scc.isUpdateOn() && m_db.getUptime() >= m_minExitTime)
        raiseEvent(evAuthorizationSucces);
}

void HLC_WaitForAuthorizationBCState::doExit()
{
    hlc::serviceInfo("virtual void HLC_WaitForAuthorizationBCState::doExit()");
    // Runs on every exit, but changes the charge state only if charging is allowed at that moment.
    hlc::confirmAuthorization(m_db);
}
