/*
 * Runs one phase switch sequence with the co-processor. Requests, timers, errors and the
 * co-processor's mode signal all end up as events in handleEvent, which acts only after
 * initICanInterface has succeeded. A switch via the E state goes Set, Switching, Unset, waits for
 * the reconnect timer, and returns through Switching to Set; a direct one goes Set, Switching,
 * Set. In both cases the mode-off signal received in Set completes it. The database's pending flag
 * is raised at the start and cleared by endOfSequence, which success and failure share.
 */
#include "states/phase/CPhaseSwitchStateMachine.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "core/limits/SeccUtils.h"
#include "core/readers/PeerServices.h"
#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"
#include "logwell/DLT_Logs.h"
#include "states/phase/PhaseSwitchStates.h"
#include "states/phase/iPhaseSwitchApp.h"

#include <QDebug>
#include <QThread>

namespace PhaseSwitch {

namespace {

// Single shot means that whoever wants another period has to start the timer again, as the
// do-action cycle does.
libCommon::ITimer* singleShot(const char* name, int ms, QObject* parent)
{
    auto* timer = V2G::TimerFactory::instance()->create(QString::fromLatin1(name), parent);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    return timer;
}

void serviceInfo(const char* text)
{
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << text;
}

void serviceWarning(const char* text)
{
    if (svc().isWarningEnabled())
        qCWarning(svc).noquote() << text;
}

} // namespace

// Sends nothing and makes no states. The database is held by reference, and the application and
// the factory are not deleted by this class, so all three must outlive their use here.
CPhaseSwitchStateMachine::CPhaseSwitchStateMachine(int requestedPhases, bool switchViaEState, iDatabase& database,
                                                   iPhaseSwitchApp* app, PhaseSwitchStateFactory* factory,
                                                   QObject* parent)
    : BasisStateMachine(parent)
    , m_factory(factory)
    , m_switchViaEState(switchViaEState)
    , m_database(database)
    , m_app(app)
    , m_requestedPhases(requestedPhases)
{
    // Every timer is a child made here, so it follows the machine into its thread.
    (void)timer();
    m_cycle = singleShot("PhaseSwitchDoActionCycleTimer", kDoActionCycleMs, this);
    makePrecise(m_cycle);
    m_reconnect = singleShot("PhaseSwitchReconnectTimer", kReconnectDelayMs, this);
    m_supervision = singleShot("PhaseSwitchModeSupervisionTimer", kModeSignalSupervisionMs, this);
    connect(m_cycle, &libCommon::ITimer::timeout, this, &CPhaseSwitchStateMachine::onDoActionCycleTimeout);
    // The delay's end is an ordinary event. If the machine has left StateUnset in the meantime, no
    // branch matches and it is ignored.
    connect(m_reconnect, &libCommon::ITimer::timeout, this, [this] { handleEvent(EvConnectBack); });
    connect(m_supervision, &libCommon::ITimer::timeout, this, &CPhaseSwitchStateMachine::onModeSignalMissing);
}

// The proxy is a child of the machine, but deleting it here detaches it first, so QObject does not
// delete it again.
CPhaseSwitchStateMachine::~CPhaseSwitchStateMachine()
{
    stopMachine();
    delete m_ican;
    delete m_errorState;
    delete m_unsetState;
    delete m_switchingState;
    delete m_setState;
}

iCanDbusInterface* CPhaseSwitchStateMachine::makeICanInterface()
{
    return createICanInterface(brannock::peers::coprocessorService, brannock::peers::icanPath, busConnection());
}

// Once it has succeeded, further calls do nothing. If no proxy could be made, m_initialised stays
// false and the call can be repeated; that is why old states and an old proxy are deleted before
// new ones take their place. A proxy that is not valid is only logged, and initialization still
// completes.
void CPhaseSwitchStateMachine::initICanInterface()
{
    if (m_initialised)
        return;
    m_currentState = StateSet;
    const auto replace = [](CPhaseSwitchBaseState*& slot, CPhaseSwitchBaseState* made) {
        delete slot;
        slot = made;
    };
    replace(m_setState, m_factory->makeSetState());
    replace(m_switchingState, m_factory->makeSwitchingState());
    replace(m_unsetState, m_factory->makeUnsetState());
    replace(m_errorState, m_factory->makeErrorState());
    m_setState->doEntry();

    delete m_ican;
    m_ican = makeICanInterface();
    if (!m_ican) {
        qCritical().noquote() << "[CPhaseSwitchStateMachine] Could not allocate memory for iCAN DBus client interface!";
        return;
    }
    if (!m_ican->isValid())
        qCritical().noquote() << "[CPhaseSwitchStateMachine] Got service started from iCAN but interface is not valid!";
    // A child, so the proxy's signals arrive in the machine's thread with its other events.
    m_ican->setParent(this);
    connect(m_ican, &iCanDbusInterface::sigIcanPhaseSwitchingMode, this,
            [this](bool on) { handleEvent(on ? EvSwitchingModeOn : EvSwitchingModeOff); });
    qInfo().noquote() << "[CPhaseSwitchStateMachine] Phase switch state machine initialized";
    m_initialised = true;
}

void CPhaseSwitchStateMachine::processMachineEvent(int event)
{
    qInfo().noquote() << "virtual void PhaseSwitch::CPhaseSwitchStateMachine::processMachineEvent(int)";
    handleEvent(event);
}

void CPhaseSwitchStateMachine::startMachine()
{
    qWarning().noquote()
        << "=========================== PHASE SWITCH STATE MACHINE STARTED ===========================";
    // The daemon core deletes the machine from its own thread once this one has ended; the
    // timers can only be stopped from here.
    connect(QThread::currentThread(), &QThread::finished, this, [this] {
        // Runs directly in the thread that is finishing, since its event loop no longer delivers
        // queued calls.
        m_cycle->stop();
        m_reconnect->stop();
        m_supervision->stop();
    }, Qt::DirectConnection);
    // Handled at once and not queued, so the sequence has begun before the first cycle tick.
    handleEvent(EvStart);
    m_cycle->start();
}

// The timer restarts only after the event has been handled, so ticks cannot pile up behind a slow
// do operation.
void CPhaseSwitchStateMachine::onDoActionCycleTimeout()
{
    handleEvent(EvDoAction);
    m_cycle->start();
}

void CPhaseSwitchStateMachine::stopMachine()
{
    qWarning().noquote()
        << "=========================== PHASE SWITCH STATE MACHINE STOPPED ===========================";
    timer()->stop();
}

void CPhaseSwitchStateMachine::onErrorEvent(cErrorHandler::eErrorId errorId)
{
    const char* signature = "void PhaseSwitch::CPhaseSwitchStateMachine::onErrorEvent(cErrorHandler::eErrorId)";
    qInfo().noquote() << signature << "Error id:" << int(errorId);
    if (errorId != cErrorHandler::PhaseSwitchSequenceError)
        return;
    // Two events are needed because the acknowledgement has a branch only in StateError. The first
    // event leads there from the other three states and does nothing if the machine is already
    // there.
    handleEvent(EvSequenceFailed);
    qInfo().noquote() << signature << "Stop Phase switch state machine and reset Phase switch sequence DTC";
    handleEvent(EvAcknowledgeFailure);
}

void CPhaseSwitchStateMachine::onModeSignalMissing()
{
    // Without this the pending flag would hold high-level and basic charging back until a
    // restart: a silent co-processor fails the sequence as its trouble code would.
    qWarning().noquote() << "[CPhaseSwitchStateMachine] No switching mode signal from the co-processor within"
                         << kModeSignalSupervisionMs << "ms - phase switch sequence failed";
    handleEvent(EvSequenceFailed);
    handleEvent(EvAcknowledgeFailure);
}

// Any number other than the first three yields the error state. handleEvent rejects numbers out of
// range before it asks.
CPhaseSwitchBaseState* CPhaseSwitchStateMachine::state(int number) const
{
    switch (number) {
    case StateSet:
        return m_setState;
    case StateSwitching:
        return m_switchingState;
    case StateUnset:
        return m_unsetState;
    default:
        return m_errorState;
    }
}

// The number changes last, so during both the exit and the entry operation m_currentState still
// names the old state.
void CPhaseSwitchStateMachine::enter(int next)
{
    state(m_currentState)->doExit();
    state(next)->doEntry();
    m_currentState = next;
}

void CPhaseSwitchStateMachine::sendPhaseSwitch(unsigned value)
{
    // The reply tells nothing the switching-mode signal does not.
    if (m_ican)
        m_ican->methPhaseSwitch(value);
}

// Called after each step that leaves the machine waiting for a mode signal: for mode on after the
// start, for mode off once it is back in Set. If the time runs out, onModeSignalMissing fails the
// sequence.
void CPhaseSwitchStateMachine::superviseModeSignal()
{
    m_supervision->start();
}

// Supervision stops first, so it cannot fail a sequence that is already over. The pending flag
// falls last, so a directly connected receiver of the completed signal still finds it set.
void CPhaseSwitchStateMachine::endOfSequence()
{
    m_supervision->stop();
    sendPhaseSwitch(SequenceOver);
    emit m_app->sigPhaseSwitchCompleted();
    m_database.setPhaseSwitchPending(false);
}

// The current state's do operation runs on every accepted event; EvDoAction has no branch below
// and serves only that purpose. Events without a branch in the current state are dropped, so a
// second EvStart during StateSwitching does not start the sequence again.
void CPhaseSwitchStateMachine::handleEvent(int event)
{
    if (!m_initialised) {
        serviceWarning("[CPhaseSwitchStateMachine] Phase switch state machine not initialized - state machine's events "
                       "won't be handled!");
        return;
    }
    if (m_currentState < StateSet || m_currentState > StateError) {
        serviceWarning("[CPhaseSwitchStateMachine] State machine in unknown state - it should never happen!");
        return;
    }
    state(m_currentState)->doAction();

    switch (m_currentState) {
    case StateSet:
        if (event == EvStart) {
            // The state changes before the request goes out, so the answering mode-on signal meets
            // StateSwitching, the only state with a branch for it.
            enter(StateSwitching);
            serviceInfo("[CPhaseSwitchStateMachine] Phase switch started");
            emit m_app->sigPhaseSwitchStarted();
            m_database.setPhaseSwitchPending(true);
            if (m_switchViaEState) {
                serviceInfo("[CPhaseSwitchStateMachine] Disconnecting the phase...");
                sendPhaseSwitch(DisconnectPhase);
            } else {
                sendPhaseSwitch(SwitchAtOnce);
            }
            superviseModeSignal();
        } else if (event == EvSwitchingModeOff) {
            // Set is the state before the start as well as the one that waits for the mode to end.
            serviceInfo("[CPhaseSwitchStateMachine] Phase switch completed");
            endOfSequence();
        } else if (event == EvSequenceFailed) {
            enter(StateError);
        }
        break;
    case StateSwitching:
        if (event == EvSwitchingModeOn) {
            // The awaited signal has come. On the way through StateUnset only the reconnect timer
            // is running; supervision starts again once the phase is being connected back.
            m_supervision->stop();
            serviceInfo("[CPhaseSwitchStateMachine] Phase switch is pending");
            emit m_app->sigPhaseSwitchPending();
            m_switchingState->doExit();
            if (m_switchViaEState) {
                m_unsetState->doEntry();
                m_currentState = StateUnset;
                m_reconnect->start();
            } else {
                m_setState->doEntry();
                m_currentState = StateSet;
                superviseModeSignal();
            }
        } else if (event == EvSequenceFailed) {
            enter(StateError);
        }
        break;
    case StateUnset:
        if (event == EvConnectBack) {
            // Switching is only passed through here, for its entry and exit operations. The
            // machine goes straight on to Set without waiting for another mode-on signal, and the
            // next one that counts is mode off.
            enter(StateSwitching);
            serviceInfo("[CPhaseSwitchStateMachine] Connecting back the phase...");
            sendPhaseSwitch(ConnectPhaseBack);
            enter(StateSet);
            superviseModeSignal();
        } else if (event == EvSequenceFailed) {
            // The reconnect timer may still be running, but EvConnectBack has no branch in
            // StateError, so the phase is not connected back after a failure.
            enter(StateError);
        }
        break;
    case StateError:
        // Nothing leads out of StateError: the acknowledgement resets the error and ends the
        // sequence, but the state stays.
        if (event == EvAcknowledgeFailure) {
            serviceWarning("[CPhaseSwitchStateMachine] Phase switch falied");
            emit sigResetError(cErrorHandler::PhaseSwitchSequenceError);
            endOfSequence();
        }
        break;
    }
}

} // namespace PhaseSwitch
