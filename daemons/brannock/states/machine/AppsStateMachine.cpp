/*
 * Steps the regions of the application machine by looking up rows in the transition tables.
 * processEvent copies the committed states into m_next, picks a handler by the main region's
 * committed state and commits m_next when the handler returns. Handlers read m_current and write
 * m_next, so a region that moves does not change which states the others see during the same
 * event. Running and Simulation hand the event to their inner regions first and look at leaving
 * only when none of those moved. init has to come first: it creates the state objects and runs the
 * first entries.
 */
#include "states/machine/AppsStateMachine.h"

#include "core/store/iDatabase.h"
#include "states/iSCC.h"
#include "states/machine/AppTables.h"

namespace AppsStates {

namespace {

using Create = AppBaseState* (*)(AppsStateMachineFactory&);
// Indexed by position, so the lines of APPS_STATES have to stand in number order from 0: entry 26
// must be the creator of init_A1.
const Create kCreate[kStateCount] = {
#define APPS_STATE_CREATOR(No, Name, Ops) [](AppsStateMachineFactory& f) -> AppBaseState* { return f.create##Name(); },
    APPS_STATES(APPS_STATE_CREATOR)
#undef APPS_STATE_CREATOR
};

} // namespace

// The factory may be null and is not deleted here, but a given one must live until init has run.
// Until then every region holds st_None.
AppsStateMachine::AppsStateMachine(AppsStateMachineFactory* factory, QObject* parent)
    : AppMachine(parent)
    , m_factory(factory)
{
    m_current.fill(st_None);
    m_next.fill(st_None);
}

// Safe to run without init, since the pointers start as null. States that were given the machine
// as QObject parent detach from it when deleted here, so they are not deleted twice.
AppsStateMachine::~AppsStateMachine()
{
    for (AppBaseState* s : m_states)
        delete s;
}

// Later calls do nothing. All states exist and know their machine before the first entry runs,
// while m_current still holds st_None until the last line.
void AppsStateMachine::init()
{
    if (m_initialized)
        return;
    m_initialized = true;
    for (int region = 0; region < kRegionCount; ++region)
        m_next[region] = initialState(region);
    // A local factory is enough, because it is needed only while the states are being made and the
    // machine owns the results.
    AppsStateMachineFactory plain;
    AppsStateMachineFactory& factory = m_factory ? *m_factory : plain;
    for (int n = 0; n < kStateCount; ++n)
        m_states[n] = kCreate[n](factory);
    for (AppBaseState* s : m_states)
        s->setMachine(this);
    enter(st_init_A1);
    enter(st_Unmatched);
    enter(st_freerun);
    m_current = m_next;
}

// The operation bits decide whether the object is called at all. TlsSynced has OpE | OpX = 5, so 5
// & OpE is 1 and doEntry runs, while 5 & OpD is 0 and its doAction is never called from here.
void AppsStateMachine::enter(int state)
{
    if (stateOps(state) & OpE)
        m_states[state]->doEntry();
}

void AppsStateMachine::leave(int state)
{
    if (stateOps(state) & OpX)
        m_states[state]->doExit();
}

// Without a database the guards that read it fail, except gUnpluggedToBasic: hlc is then false, so
// the basic path holds as long as no update is on. An unknown guard number fails.
bool AppsStateMachine::guardHolds(int guard) const
{
    switch (guard) {
    case gNone:
        return true;
    case gUnpluggedToBasic:
    case gUnpluggedToHlc: {
        if (m_scc && m_scc->isUpdateOn())
            return false;
        const bool hlc = m_database && m_database->getHLCAllowed() && m_database->getSeccHlcRequest();
        return guard == gUnpluggedToHlc ? hlc : !hlc;
    }
    // The two charge time guards never hold together: 5000 is short, 5001 is long.
    case gChargeTimeShort:
        return m_database && m_database->getChargeTime() <= 5000;
    case gChargeTimeLong:
        return m_database && m_database->getChargeTime() > 5000;
    case gEvseNotA1:
        return m_database && m_database->getICanEVSEState() != 0;
    case gDtcRequestAllowed:
        return isDtcRequestAllowed();
    default:
        return false;
    }
}

// The aLeave actions fall through to default, since stepRunning and stepSimulation do that work
// themselves.
void AppsStateMachine::runAction(int action)
{
    switch (action) {
    case aChargeStateIdle:
        if (m_database)
            m_database->setChargeState(4);
        break;
    case aChargeStateFinished:
        if (m_database)
            m_database->setChargeState(6);
        break;
    case aSheriffOff:
        if (m_scc)
            emit m_scc->activateMaxCurrentSheriff(false);
        break;
    case aRequestStopCharging:
        if (m_scc)
            m_scc->requestStopCharging();
        break;
    case aRequestPauseEnd:
        if (m_scc)
            m_scc->requestPauseEnd();
        break;
    case aIcanErrorFlag:
        if (m_database)
            m_database->setIcanErrICAN(true);
        break;
    default:
        break;
    }
}

// Rows are tried in table order and the first whose guard holds wins. Exit, action and entry run
// in that order, also when from and to are the same state.
AppsStateMachine::Step AppsStateMachine::testRows(int region, const TransitionTable& table, int event)
{
    const int current = m_current[region];
    Step result = Step::NoRow;
    for (int i = 0; i < table.count; ++i) {
        const Transition& row = table.rows[i];
        if (row.from != current || row.event != event)
            continue;
        if (!guardHolds(row.guard)) {
            // The search goes on, because a later row for the same state and event may carry the
            // opposite guard.
            result = Step::GuardFailed;
            continue;
        }
        leave(current);
        runAction(row.action);
        enter(row.to);
        m_next[region] = row.to;
        return Step::Taken;
    }
    return result;
}

// The do operation runs on every event the region gets, before the rows are tried and even if none
// matches.
AppsStateMachine::Step AppsStateMachine::stepRegion(int region, int event)
{
    const int current = m_current[region];
    if (stateOps(current) & OpD)
        m_states[current]->doAction();
    return testRows(region, transitionTable(region), event);
}

// The DTC region is active only inside CAN_Active and goes first. A row taken there uses up the
// event, and so does a row whose guard failed; the CAN rows see it only when DTC has no row for
// it.
int AppsStateMachine::stepCan(int event)
{
    const int current = m_current[rgCAN];
    if (stateOps(current) & OpD)
        m_states[current]->doAction();
    if (current == st_CAN_Active) {
        const Step dtc = stepRegion(rgDTC, event);
        if (dtc == Step::Taken)
            return 1;
        if (dtc == Step::GuardFailed)
            return 0;
    }
    return testRows(rgCAN, transitionTable(rgCAN), event) == Step::Taken ? 1 : 0;
}

// CAN and DTC states offer no exit operation, so only these three regions need one.
void AppsStateMachine::leaveRunning()
{
    leave(m_current[rgCharging]);
    leave(m_current[rgSLAC]);
    leave(m_current[rgTime]);
}

// Results are joined with |= so that each region gets the event even after another has moved. Main
// rows count only if all stayed put.
int AppsStateMachine::stepRunning(int event)
{
    int result = stepCan(event);
    result |= stepRegion(rgCharging, event) == Step::Taken ? 1 : 0;
    result |= stepRegion(rgSLAC, event) == Step::Taken ? 1 : 0;
    result |= stepRegion(rgTime, event) == Step::Taken ? 1 : 0;
    if (result)
        return 1;
    const TransitionTable main = transitionTable(rgMain);
    for (int i = 0; i < main.count; ++i) {
        const Transition& row = main.rows[i];
        if (row.from != st_Running || row.event != event)
            continue;
        leaveRunning();
        // Fatal's entry exists but calls nothing.
        if (row.action == aLeaveToSimulation) {
            enter(st_UnpluggedSim);
            // Set on every start, so simulation begins unplugged whatever state it ended in last
            // time.
            m_next[rgSimulation] = st_UnpluggedSim;
        }
        m_next[rgMain] = row.to;
        return 1;
    }
    return 0;
}

int AppsStateMachine::stepSimulation(int event)
{
    if (stepRegion(rgSimulation, event) == Step::Taken)
        return 1;
    if (event != evStopSimulationMode)
        return 0;
    leave(m_current[rgSimulation]);
    // Running resumes from fixed states instead of those it was left in; the DTC region is not
    // touched.
    m_next[rgCAN] = st_CAN_Init;
    enter(st_init_A1);
    m_next[rgCharging] = st_init_A1;
    enter(st_Unmatched);
    m_next[rgSLAC] = st_Unmatched;
    enter(st_freerun);
    m_next[rgTime] = st_freerun;
    m_next[rgMain] = st_Running;
    return 1;
}

// Returns 1 if a transition was taken. It must not be called from within a state's operation: the
// inner call would overwrite m_next while the outer step is still filling it.
int AppsStateMachine::processEvent(int event)
{
    if (!m_initialized)
        return 0;
    m_next = m_current;
    int result = 0;
    switch (m_current[rgMain]) {
    case st_Running:
        result = stepRunning(event);
        break;
    case st_Fatal:
        if (event == evDTCWritten) {
            m_next[rgMain] = st_Down;
            result = 1;
        }
        break;
    case st_Simulation:
        result = stepSimulation(event);
        break;
    default: // Down is final
        break;
    }
    m_current = m_next;
    return result;
}

QString AppsStateMachine::getNameByState(int state)
{
    return QString::fromLatin1(stateName(state));
}

QString AppsStateMachine::getNameByEvent(int evt)
{
    const char* name = eventName(evt);
    return name ? QString::fromLatin1(name) : QString::number(evt);
}

// While Running, several inner regions are active side by side, so the answer is Running itself
// and not one of their states.
int AppsStateMachine::getInnermostActiveState()
{
    switch (m_current[rgMain]) {
    case st_Simulation:
        switch (m_current[rgSimulation]) {
        case st_ChargePauseSim:
        case st_UnpluggedSim:
        case st_SessionStopSim:
        case st_UnpluggedAfterError:
        case st_PluggedSim:
        case st_ChargeErrorSim:
        case st_ChargingAfterErrorSim:
        case st_PrechargeSim:
        case st_ChargingSim:
            return m_current[rgSimulation];
        default:
            return st_None;
        }
    case st_Fatal:
    case st_Running:
    case st_Down:
        return m_current[rgMain];
    default:
        return st_None;
    }
}

// The move comes before setParent because Qt refuses to move an object that has a parent. The
// first entries have already run in the calling thread by then.
void SECCAppStateMachine::init()
{
    const bool first = !isInitialized();
    AppsStateMachine::init();
    if (!first)
        return;
    for (int n = 0; n < kStateCount; ++n) {
        AppBaseState* s = state(n);
        s->moveToThread(thread());
        s->setParent(this);
    }
}

} // namespace AppsStates
