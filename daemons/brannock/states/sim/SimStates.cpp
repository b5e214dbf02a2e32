/*
 * Plays a charging session into the store. Each state's entry writes its charge state and the
 * values that go with it, and all states but the charging one start a timer that raises the event
 * for the next step. The states share the store and the application, so a value written by one
 * step, such as the charge level zeroed in precharge, is what a later step reads. The charging
 * state advances with its do action instead and raises its event once the level passes 50. One
 * flag in precharge and one in charging outlive the session and make successive sessions differ.
 */
#include "states/sim/SimStates.h"

#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"
#include "libCommon/ITimer.h"
#include "states/iSCC.h"

#include <QDebug>
#include <QJsonObject>

namespace {

// Id 9 gives the Sardon car and any other id falls back to the Pexa one; the pcid, OEMId and
// whitelist entries are the same for both.
QJsonObject simulatedCar(int brandId)
{
    const bool sardon = brandId == 9;
    return QJsonObject{
        {QStringLiteral("brand"), sardon ? QStringLiteral("Sardon") : QStringLiteral("Pexa")},
        {QStringLiteral("model"), sardon ? QStringLiteral("Corvel") : QStringLiteral("k-vane")},
        {QStringLiteral("pcid"), QStringLiteral("WSIM0000000000001")},
        {QStringLiteral("OEMId"), QStringLiteral("2")},
        {QStringLiteral("isInWhitelist"), true},
        {QStringLiteral("UserDefinedName"), sardon ? QStringLiteral("mySardon") : QStringLiteral("myPexa")},
    };
}

} // namespace

libCommon::ITimer* makeSimTimeout(AppBaseState* owner, const char* name, int event)
{
    libCommon::ITimer* timer = V2G::TimerFactory::instance()->create(QString::fromLatin1(name), owner);
    // As the timer is not stopped on exit, a repeating one would go on raising the event long
    // after the state was left.
    timer->setSingleShot(true);
    timer->setInterval(simstates::kTimeoutMs);
    // The state is also the context of the connection, so Qt drops the lambda together with it and
    // the raw owner pointer is not used afterwards.
    QObject::connect(timer, &libCommon::ITimer::timeout, owner, [owner, event] { owner->raiseEvent(event); });
    return timer;
}

Sim_UnpluggedState::Sim_UnpluggedState(iSCC& scc, SccDBusApp* app, iDatabase& db)
    : SimState(scc, app, db, "SimUnpluggedTimeout", AppsStates::evSimPlugged)
{
}

void Sim_UnpluggedState::doEntry()
{
    qInfo().noquote() << "virtual void Sim_UnpluggedState::doEntry()";
    const QString* peid = m_scc.peid();
    // The application may have no id to give; a null pointer is stored as an empty string.
    m_db.setPEID(peid ? *peid : QString());
    m_db.setChargeState(0);
    m_scc.ResetPauseState();
    m_db.setSeccAuthorizationType(0);
    m_db.setSeccPowerDeliveryOn(false);
    m_db.setEvChargingWithTables(false);
    m_timeout->start();
    m_db.setEVCCID(QString());
}

Sim_PluggedState::Sim_PluggedState(iSCC& scc, SccDBusApp* app, iDatabase& db)
    : SimState(scc, app, db, "SimPluggedTimeout", AppsStates::evSimPrecharge)
{
}

void Sim_PluggedState::doEntry()
{
    qInfo().noquote() << "virtual void Sim_PluggedState::doEntry()";
    m_timeout->start();
    m_db.setActiveSession(m_db.getActiveSession() + 1);
    m_db.setConnectedCarDetails(simulatedCar(m_db.getEepSystemBrandId()));
    m_db.setSeccAuthorizationType(2);
    m_db.setChargeState(1);
    m_db.setEVCCID(QString::fromLatin1(simstates::kEvccId));
}

Sim_PrechargeState::Sim_PrechargeState(iSCC& scc, SccDBusApp* app, iDatabase& db)
    : SimState(scc, app, db, "SimPrechargeTimeout", AppsStates::evSimCharge)
{
}

void Sim_PrechargeState::doEntry()
{
    qInfo().noquote() << "virtual void Sim_PrechargeState::doEntry()";
    m_db.setChargeState(3);
    // The previous charge leaves the level at 51; without this reset the next one would end at its
    // first action.
    m_db.setStateOfCharge(0);
    m_timeout->start();
    // The flag starts false, so the first entry skips this, the second sets the value, the third
    // skips it again. Only true is written here; the unplugged entry does the clearing.
    if (m_tables)
        m_db.setEvChargingWithTables(true);
    m_tables = !m_tables;
    m_db.setCurrentTariffSource(m_scc.printTariffSource());
}

void Sim_ChargeState::doEntry()
{
    qInfo().noquote() << "virtual void Sim_ChargeState::doEntry()";
    m_step = 0;
    m_db.setChargeState(5);
}

void Sim_ChargeState::doAction()
{
    // One percent is added on actions 1, 6, 11 and so on. From 0 the level reaches 51 on action
    // 251, when the step is 250, so the count stays within the 255 a quint8 can hold.
    if (m_step % 5 == 0) {
        const int soc = m_db.getStateOfCharge();
        qInfo().noquote() << "[Sim ChargeState] Set State of charge " << soc + 1;
        m_db.setStateOfCharge(soc + 1);
    }
    ++m_step;
    // The level is read back from the store on every action, so a value written there by other
    // code counts too.
    if (m_db.getStateOfCharge() > 50) {
        qInfo().noquote() << "[Sim_ChargeState]" << (m_pause ? "true" : "false");
        if (m_pause) {
            raiseEvent(AppsStates::evSimPause);
            qInfo().noquote() << "[Sim_ChargeState] Got to pause";
        } else {
            raiseEvent(AppsStates::evSimChargingFinished);
            qInfo().noquote() << "[Sim_ChargeState] Got to Finished";
        }
        m_step = 0;
    }
}

void Sim_ChargeState::doExit()
{
    // Flipped on exit, not where the event is raised, so the choice holds for the whole stay. Any
    // exit flips it, even one before the level passes 50.
    m_pause = !m_pause;
}

// The timeout leads to the error event, not back to charging, so a paused session does not resume
// by itself.
Sim_PauseState::Sim_PauseState(iSCC& scc, SccDBusApp* app, iDatabase& db)
    : SimState(scc, app, db, "SimPauseTimeout", AppsStates::evSimError)
{
}

void Sim_PauseState::doEntry()
{
    qInfo().noquote() << "virtual void Sim_PauseState::doEntry()";
    m_db.setChargeState(4);
    m_timeout->start();
}

Sim_ErrorState::Sim_ErrorState(iSCC& scc, SccDBusApp* app, iDatabase& db)
    : SimState(scc, app, db, "SimErrorTimeout", AppsStates::evSimUnplugged)
{
}

void Sim_ErrorState::doEntry()
{
    m_db.setChargeState(2);
    m_timeout->start();
}

Sim_StopState::Sim_StopState(iSCC& scc, SccDBusApp* app, iDatabase& db)
    : SimState(scc, app, db, "SimStopTimeout", AppsStates::evSimUnplugged)
{
}

void Sim_StopState::doEntry()
{
    qInfo().noquote() << "virtual void Sim_StopState::doEntry()";
    m_db.setChargeState(6);
    m_timeout->start();
}
