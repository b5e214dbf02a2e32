#include "states/AppStateFactory.h"

#include "states/sim/SimStates.h"
#include "states/time/TimeStates.h"

AppStateFactory::AppStateFactory(iSCC& scc, SccDBusApp* app, iDatabase& db)
    : m_scc(scc)
    , m_app(app)
    , m_db(db)
{
}

AppsStates::ChargingSimState* AppStateFactory::createChargingSim() { return new Sim_ChargeState(m_scc, m_app, m_db); }
AppsStates::PrechargeSimState* AppStateFactory::createPrechargeSim() { return new Sim_PrechargeState(m_scc, m_app, m_db); }
AppsStates::ChargeErrorSimState* AppStateFactory::createChargeErrorSim() { return new Sim_ErrorState(m_scc, m_app, m_db); }
AppsStates::PluggedSimState* AppStateFactory::createPluggedSim() { return new Sim_PluggedState(m_scc, m_app, m_db); }
AppsStates::SessionStopSimState* AppStateFactory::createSessionStopSim() { return new Sim_StopState(m_scc, m_app, m_db); }
AppsStates::UnpluggedSimState* AppStateFactory::createUnpluggedSim() { return new Sim_UnpluggedState(m_scc, m_app, m_db); }
AppsStates::ChargePauseSimState* AppStateFactory::createChargePauseSim() { return new Sim_PauseState(m_scc, m_app, m_db); }
AppsStates::NtpSyncedState* AppStateFactory::createNtpSynced() { return new timeNTPSynced(m_db); }
AppsStates::TlsSyncedState* AppStateFactory::createTlsSynced() { return new timeTLSSynced(m_db); }
AppsStates::freerunState* AppStateFactory::createfreerun() { return new timeFreeRun(m_db); }
AppsStates::UserSyncedState* AppStateFactory::createUserSynced() { return new timeUserSynced(m_db); }
