#include "states/machine/AppMachine.h"

#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"
#include "libCommon/ITimer.h"
#include "logwell/DLT_Logs.h"
#include "states/iSCC.h"

#include <QDebug>

#include <mutex>

namespace {

// The control-pilot state before the last one handled; one daemon has one machine.
int s_previousEvseState = 0;

} // namespace

AppMachine::AppMachine(QObject* parent)
    : BasisStateMachine(parent)
{
    m_debounce = V2G::TimerFactory::instance()->create(QStringLiteral("CPErrorStateDebounceTimer"), this);
    m_debounce->setSingleShot(true);
    m_cycle = V2G::TimerFactory::instance()->create(QStringLiteral("DoActionCycleTimer"), this);
    m_cycle->setSingleShot(true);
    m_cycle->setInterval(kDoActionCycleMs);
    makePrecise(m_cycle);
    static std::once_flag registered;
    std::call_once(registered, [] {
        qRegisterMetaType<AppsStates::APPSSTATEMACHINE_EVENT_T>("AppsStates::APPSSTATEMACHINE_EVENT_T");
    });
    connect(m_debounce, &libCommon::ITimer::timeout, this, &AppMachine::tmrCPErrorStateDebounceExpiry);
    connect(m_cycle, &libCommon::ITimer::timeout, this, &AppMachine::onDoActionCycleTimeout);
}

AppMachine::~AppMachine() = default;

void AppMachine::setDatabase(iDatabase* database)
{
    if (database)
        m_database = database;
}

void AppMachine::setSCC(iSCC* scc)
{
    if (scc)
        m_scc = scc;
}

void AppMachine::processMachineEvent(int event)
{
    qInfo().noquote() << "virtual void AppMachine::processMachineEvent(int)"
                      << "event:" << getNameByEvent(event) << "(" << event << ") in state:"
                      << getNameByState(getInnermostActiveState());
    processEvent(event);
}

void AppMachine::processSccEvent(int event)
{
    qInfo().noquote() << "void AppMachine::processSccEvent(int)"
                      << "[SCC] event:" << getNameByEvent(event) << "(" << event << ") in state:"
                      << getNameByState(getInnermostActiveState());
    processEvent(event);
}

void AppMachine::startMachine()
{
    m_cycle->start();
}

void AppMachine::onDoActionCycleTimeout()
{
    processEvent(AppsStates::NO_MSG);
    m_cycle->start();
}

QString AppMachine::stateText(int state) const
{
    return m_scc ? m_scc->evseStateText(state) : evseStateTextOf(state);
}

void AppMachine::onDatabaseUpdate(int dataUpdateId)
{
    if (!m_database)
        return;
    switch (dataUpdateId) {
    case iDatabase::UPID_ICanEVSEState:
        onEvseState(m_database->getICanEVSEState());
        break;
    case iDatabase::UPID_ICanCarCable:
        (void)m_database->getICanCarCable();
        break;
    case iDatabase::UPID_ICanSystemState:
        (void)m_database->getICanSystemState();
        break;
    default:
        break;
    }
}

void AppMachine::onEvseState(int state)
{
    using namespace AppsStates;
    const int previous = s_previousEvseState;
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << "[AppMachine] EVSE is now in : " << stateText(state) << "(" << state
                              << ") - Previously was in " << stateText(previous);

    bool stoppedNow = false;
    if (m_debounce->isActive() && state != 7 && state != 8) {
        m_debounce->stop();
        stoppedNow = true;
    }

    switch (state) {
    case 0:
    case 1:
        emit signalMachineEvent(evCarDisconnect);
        break;
    case 2:
    case 3:
        if (previous == 8 && !stoppedNow) {
            // The F outlasted the debounce: a new session that must authorize afresh.
            m_database->setInhibitAuthorization(true);
            emit signalMachineEvent(evCarDisconnect);
            emit signalMachineEvent(evCarConnect);
        } else if (previous == 8 || previous == 0 || previous == 1) {
            emit signalMachineEvent(evCarConnect);
            if (svc().isInfoEnabled())
                qCInfo(svc).noquote() << "The vehicle cable current value is" << m_database->getVehicleCableCurrent()
                                      << "A";
        } else {
            emit signalMachineEvent(evChargingStopped);
        }
        break;
    case 4:
    case 5:
    case 6:
        if (previous == 0 || previous == 1)
            emit signalMachineEvent(evCarConnect);
        emit signalMachineEvent(evChargingStarted);
        break;
    case 7:
        qInfo().noquote() << "[AppMachine] State E - Phase switch is ongoing";
        break;
    case 8:
    case 15:
        if (!m_debounce->isActive()) {
            int interval = kDebounceExtraMs;
            if (m_scc) {
                interval += m_scc->retryConnectionRemainingTime();
            } else {
                qWarning().noquote() << "[AppMachine] scc is not registered!!!";
            }
            m_debounce->setInterval(interval);
            m_debounce->start();
        }
        break;
    default:
        return; // 9 to 14 and unknown numbers leave the previous state as it was
    }
    s_previousEvseState = state;
}

void AppMachine::tmrCPErrorStateDebounceExpiry()
{
    m_debounce->stop();
    qInfo().noquote() << "[AppMachine] Go to error state due to State F or errorEVSEState from PWR";
    emit signalMachineEvent(AppsStates::evEvseError);
}
