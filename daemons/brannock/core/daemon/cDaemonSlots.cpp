// The process object's own reactions: phase-switch requests with their settling time, the
// persistency service's factory reset, the PV excess mode and the store's announcements.

#include "core/daemon/cDaemon.h"

#include "core/dbus/SccDBusApp.h"
#include "core/store/cDatabase.h"
#include "limits/core/cSystemLimits.h"
#include "states/machine/AppsStateMachine.h"
#include "states/machine/AppsStatesTypes.h"
#include "states/phase/CPhaseSwitchStateMachine.h"
#include "states/phase/PhaseSwitchStates.h"
#include "states/phase/cAutomaticPhaseSwitch.h"
#include "v2g/app/SCC.h"

#include "clients/persistency/PersistencyDbusInterface.h"
#include "types/sysctrl/FactoryResetMethod.h"
#include "vaultclient/VaultClient.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {
constexpr int kAppStateInitA1 = 26;
constexpr int kAppStateChargingError = 33;
constexpr int kMeterStateConnectionLost = 2;
constexpr int kSccEventStopCharging = 10;
} // namespace

void cDaemon::onTriggerPhaseSwitch(int phaseNumber)
{
    if (m_phaseSwitchImpossible) {
        const double remaining =
            m_phaseSwitchImpossibleTimer ? m_phaseSwitchImpossibleTimer->remainingTime() / 1000.0 : 0.0;
        qWarning() << "[cDaemon] Phase switch impossible! You need to wait" << remaining << "sec!";
        return;
    }
    const bool viaEState = m_database->getPowerDeliveryWasOnBefore();
    if (m_phaseSwitchImpossibleTimer) {
        qWarning() << "[cDaemon] PhaseSwitchImpossibleTimer already initialized!";
    } else {
        m_phaseSwitchImpossibleTimer = new QTimer(this);
        connect(m_phaseSwitchImpossibleTimer, &QTimer::timeout, this, &cDaemon::onPhaseSwitchImpossibleTimeout);
        m_phaseSwitchImpossibleTimer->setSingleShot(true);
        if (viaEState) {
            qInfo() << "[cDaemon] Phase switch through E state";
            m_phaseSwitchImpossibleTimer->setInterval(kEStateSettlingMs);
        } else {
            qInfo() << "[cDaemon] Immediate phase configuration change";
            m_phaseSwitchImpossibleTimer->setInterval(kImmediateSettlingMs);
        }
        m_phaseSwitchImpossible = true;
        Q_EMIT sigPhaseSwitchImpossibleChanged(true);
        m_phaseSwitchImpossibleTimer->start();
    }
    if (m_phaseSwitchThread) {
        qWarning() << "[cDaemon] PhaseSwitchStateMachine thread already initialized!";
        return;
    }
    m_phaseSwitchThread = new QThread();
    if (m_phaseSwitchFactory) {
        qWarning() << "[cDaemon] PhaseSwitchStateMachine already initialized!";
        return;
    }
    m_phaseSwitchFactory = new PhaseSwitchStateFactory(m_dbusApp.get());
    if (m_phaseSwitchMachine) {
        qWarning() << "[cDaemon] PhaseSwitchStateMachine already initialized!";
        return;
    }
    m_phaseSwitchMachine = makePhaseSwitchMachine(phaseNumber, viaEState, m_phaseSwitchFactory);
    m_phaseSwitchMachine->initICanInterface();
    m_phaseSwitchMachine->moveToThread(m_phaseSwitchThread);
    m_phaseSwitchThread->setObjectName(QStringLiteral("PhaseSwitchStateMachineThread"));
    connect(m_errorHandler.get(), &cErrorHandler::signalNewActiveDTC, m_phaseSwitchMachine,
            &PhaseSwitch::CPhaseSwitchStateMachine::onErrorEvent, kQueuedUnique);
    connect(m_phaseSwitchMachine, &PhaseSwitch::CPhaseSwitchStateMachine::sigResetError, m_errorHandler.get(),
            &cErrorHandler::resetError, kQueuedUnique);
    connect(m_phaseSwitchThread, SIGNAL(started()), m_phaseSwitchMachine, SLOT(startMachine()), kQueuedUnique);
    m_phaseSwitchThread->start(QThread::InheritPriority);
}

void cDaemon::onPhaseSwitchImpossibleTimeout()
{
    m_phaseSwitchImpossible = false;
    Q_EMIT sigPhaseSwitchImpossibleChanged(false);
    if (!m_phaseSwitchImpossibleTimer)
        return;
    m_phaseSwitchImpossibleTimer->disconnect();
    m_phaseSwitchImpossibleTimer->deleteLater();
    m_phaseSwitchImpossibleTimer = nullptr;
}

void cDaemon::onTriggerAutomaticPhaseSwitch()
{
    m_automaticPhaseSwitch->automaticSwitchHandler();
}

void cDaemon::onPhaseSwitchCompleted()
{
    releasePhaseSwitchResources();
}

bool cDaemon::stopPhaseSwitchThread()
{
    if (!m_phaseSwitchThread)
        return true;
    qWarning() << "[cDaemon] Stopping the PhaseSwitchStateMachineThread...";
    m_phaseSwitchThread->quit();
    return m_phaseSwitchThread->wait(kPhaseSwitchStopWaitMs);
}

PhaseSwitch::CPhaseSwitchStateMachine* cDaemon::makePhaseSwitchMachine(int phaseNumber, bool viaEState,
                                                                       PhaseSwitchStateFactory* factory)
{
    return new PhaseSwitch::CPhaseSwitchStateMachine(phaseNumber, viaEState, *m_database, m_dbusApp.get(), factory);
}

void cDaemon::releasePhaseSwitchResources()
{
    qWarning() << "[cDaemon] Releasing the phase switch resources...";
    if (!stopPhaseSwitchThread()) {
        // Never delete a machine whose thread still runs: the three objects wait for the
        // thread's end. The next request builds new ones meanwhile.
        QThread* thread = m_phaseSwitchThread;
        qWarning() << "[cDaemon] PhaseSwitchStateMachineThread still running, released when it has finished";
        const quint64 run = ++m_phaseSwitchRuns;
        m_finishingPhaseSwitches.push_back({run, thread, m_phaseSwitchMachine, m_phaseSwitchFactory});
        connect(thread, &QThread::finished, this, [this, run] { releaseFinishedPhaseSwitch(run); },
                Qt::QueuedConnection);
        // Finished between the wait and the connection: the signal does not come again.
        if (thread->isFinished())
            releaseFinishedPhaseSwitch(run);
    } else {
        delete m_phaseSwitchMachine;
        delete m_phaseSwitchFactory;
        delete m_phaseSwitchThread;
    }
    m_phaseSwitchMachine = nullptr;
    m_phaseSwitchFactory = nullptr;
    m_phaseSwitchThread = nullptr;
}

void cDaemon::releaseFinishedPhaseSwitch(quint64 id)
{
    // By number, not by thread address: a stale signal must not find a newer thread.
    const auto run = std::find_if(m_finishingPhaseSwitches.begin(), m_finishingPhaseSwitches.end(),
                                  [id](const PhaseSwitchRun& r) { return r.id == id; });
    if (run == m_finishingPhaseSwitches.end())
        return; // released already: the direct check and the signal both came
    QThread* thread = run->thread;
    delete run->machine;
    delete run->factory;
    // Having signalled its end, the thread may still be in its last steps; its object then
    // goes on the next turn of the event loop.
    if (thread->isFinished())
        delete thread;
    else
        thread->deleteLater();
    m_finishingPhaseSwitches.erase(run);
    qInfo() << "[cDaemon] Released a finished PhaseSwitchStateMachineThread";
}

void cDaemon::factoryReset()
{
    qWarning() << "[cDaemon] Received factory init - teardown and reinitialize";
    m_registered = false;
    m_systemLimits->factoryReset();
    // Directly: the attempt in the V2G thread may wait for many seconds, and the persistency
    // client serialises its calls itself.
    m_scc->storeNextSessionId();
    resetPersistentValues();
    registerPersistency();
}

void cDaemon::resetPersistentValues()
{
    // The counters outlive a factory reset; the modes start afresh.
    const quint64 plugSession = static_cast<quint64>(m_database->getPlugSession());
    const auto store = [this](const char* key, uint value, PersClient::MetadataSurviveFlagType survive) {
        m_persistency->storeValue(QLatin1String(key), value, true, true, survive);
    };
    store("PlugSession", static_cast<uint>(plugSession & 0xffffffffu), PersClient::SurviveFlagCleared);
    store("PlugSessionEx", static_cast<uint>(plugSession >> 32), PersClient::SurviveFlagCleared);
    store("CumulativeChargingDuration", static_cast<uint>(m_database->getCumulativeChargingDuration()),
          PersClient::SurviveFlagCleared);
    store("PVExcessMode", 0u, PersClient::SurviveFlagCleared);
    store("PLCState", 0u, PersClient::SurviveFlagCleared);

    const auto method = static_cast<sysCtrl::eFactoryResetMethod>(m_database->getFactoryResetMethod());
    qInfo().noquote() << "[cDaemon] factoryReset, method:"
                      << QMetaEnum::fromType<sysCtrl::eFactoryResetMethod>().valueToKey(method);
    if (method != sysCtrl::factoryResetByRotarySwitch && method != sysCtrl::factoryResetByUds
        && method != sysCtrl::factoryResetByInstaller)
        return;
    store("GridSettingsEnabled", 0u, PersClient::SurviveFlagSet);
    m_persistency->deleteRecord(QStringLiteral("GridRegulation"));
    // From here on the grid-settings manager stores no custom grid codes, which would bring the
    // deleted record back before the reset has run its course.
    m_database->setFactoryResetOngoing(true);
    if (!m_persistency->deleteRecord(QStringLiteral("CustomGridConfigurations")))
        qInfo() << "[cDaemon] Grid Config data couldn't remove from persistency";
}

void cDaemon::storePVExcessModeInPersistency(int mode)
{
    if (!m_persistency->storeValue(QStringLiteral("PVExcessMode"), mode, true, true, PersClient::SurviveFlagCleared))
        qWarning() << "[cDaemon] Could not store pvExcessMode in Persistency";
}

void cDaemon::userTimeSet()
{
    qWarning() << "[cDaemon] User/Car Time was set - stop NTP and start manual sync";
    Q_EMIT timeSyncStart();
}

void cDaemon::emitMachineEvent(int event)
{
    if (m_appMachine)
        Q_EMIT m_appMachine->signalMachineEvent(event);
}

void cDaemon::onDatabaseUpdate(int dataUpdateId)
{
    switch (dataUpdateId) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 10: case 13: case 20: case 21: case 97:
        m_automaticPhaseSwitch->getStatusJson();
        break;
    case iDatabase::UPID_EepHlcGlobalEnabled:
        onHlcGlobalEnabled();
        break;
    case iDatabase::UPID_EepSystemBrandId:
        m_systemLimits->evaluate();
        break;
    case iDatabase::UPID_BcbToggleDetected:
        emitMachineEvent(AppsStates::evSessionResume);
        break;
    case iDatabase::UPID_BcbToggleStart:
        Q_EMIT bcbToggleStart();
        break;
    case iDatabase::UPID_BcbToggleStop:
        Q_EMIT bcbToggleStop();
        break;
    case 85:
        emitMachineEvent(AppsStates::evNtpOk);
        Q_EMIT timeSyncStop();
        break;
    case iDatabase::UPID_NtpStart:
        Q_EMIT ntpStart();
        break;
    case iDatabase::UPID_NtpStop:
        Q_EMIT ntpStop();
        break;
    case iDatabase::UPID_CurrentUserSetTime:
        emitMachineEvent(AppsStates::evUserTimeSync);
        break;
    case 90:
        emitMachineEvent(AppsStates::evCarTimeSet);
        break;
    case iDatabase::UPID_StartSimulation:
        simulationOn();
        break;
    case iDatabase::UPID_StopSimulation:
        simulationOff();
        break;
    case iDatabase::UPID_UserTimeSet:
        Q_EMIT setUserTime(false);
        break;
    case iDatabase::UPID_PlugSession:
        persistPlugSession();
        break;
    case iDatabase::UPID_CloseV2GConnection:
        if (m_scc) {
            qInfo() << "[cDaemon] Close the V2G Connection";
            QMetaObject::invokeMethod(m_scc.get(), [scc = m_scc.get()] { scc->shutdownV2GCommunication(); },
                                      Qt::QueuedConnection);
        }
        break;
    case iDatabase::UPID_TimeSyncStopped:
        Q_EMIT setUserTime(true);
        break;
    case iDatabase::UPID_HemsRenegotiationRequested:
    case iDatabase::UPID_HemsCoordinatedChargingLost:
        Q_EMIT sigRenegotiation();
        break;
    case iDatabase::UPID_ChargeTimerStopped:
        persistCumulativeDuration();
        break;
    case iDatabase::UPID_MeterState:
        checkEnergyMeterConnection();
        break;
    default:
        break;
    }
}

void cDaemon::simulationOn()
{
    qInfo() << "[cDaemon] Enable Simulation";
    if (!m_persistency->storeValue(QStringLiteral("SimulationOnOff"), 1, true, true, PersClient::SurviveFlagCleared))
        qWarning() << "[cDaemon] persistency couldn't store Simulation On Off value";
    m_persistencyProxy->setDemoModeEnable(true);
    emitMachineEvent(AppsStates::evStartSimulationMode);
}

void cDaemon::simulationOff()
{
    qInfo() << "[cDaemon] Disable Simulation";
    emitMachineEvent(AppsStates::evStopSimulationMode);
    m_persistencyProxy->setDemoModeEnable(false);
    if (!m_persistency->storeValue(QStringLiteral("SimulationOnOff"), 0, true, true, PersClient::SurviveFlagCleared))
        qWarning() << "[cDaemon] persistency couldn't store Simulation On Off value";
    Q_EMIT requestReboot();
}

void cDaemon::persistPlugSession()
{
    const quint64 counter = static_cast<quint64>(m_database->getPlugSession());
    qInfo() << "[cDaemon] New PlugSession for Persistency: " << counter;
    m_persistency->storeValue(QStringLiteral("PlugSession"), static_cast<uint>(counter & 0xffffffffu), true, true,
                              PersClient::SurviveFlagCleared);
    m_persistency->storeValue(QStringLiteral("PlugSessionEx"), static_cast<uint>(counter >> 32), true, true,
                              PersClient::SurviveFlagCleared);
}

void cDaemon::persistCumulativeDuration()
{
    const int duration = m_database->getCumulativeChargingDuration();
    m_persistency->storeValue(QStringLiteral("CumulativeChargingDuration"), duration, true, true,
                              PersClient::SurviveFlagCleared);
    Q_EMIT m_dbusApp->sigCummaltiveChargingTimeChanged(static_cast<uint>(duration));
}

void cDaemon::checkEnergyMeterConnection()
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(m_database->getKomIdentHW().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "[cDaemon] Error in KomIdentHW json read";
        return;
    }
    const QJsonValue major = document.object().value(QStringLiteral("HwFvkMajor"));
    const int version = major.isDouble() ? major.toInt(-1) : -1;
    if (version == -1) {
        qWarning() << "[cDaemon] Wrong HwFvkMajor number";
        return;
    }
    if (static_cast<unsigned>(version) < 2u || m_database->getMeterState() != kMeterStateConnectionLost)
        return;
    Q_EMIT sigNewError(static_cast<cErrorHandler::eErrorId>(31));
    qInfo() << "[cDaemon] EmmConnectionError DTC Active";
    const int state = m_database->getHlcAppState();
    if (state == kAppStateInitA1 || state == kAppStateChargingError) {
        qWarning() << "[cDaemon] Couldn't stop charging";
        return;
    }
    qInfo() << "[cDaemon] EmmConnectionError. Charging process not allowed";
    Q_EMIT m_scc->signalSccAppEvent(kSccEventStopCharging);
}
