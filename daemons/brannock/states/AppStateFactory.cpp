/*
 * Builds the behaviour objects that the state machine runs in place of its plain generated states.
 * Each create method overrides one of the base factory's and returns a new object, handing on the
 * references the factory was built with. The charging and simulation states get the station, the
 * D-Bus application and the store; the time states get the store alone. The factory keeps no
 * pointer to what it creates, so it neither reuses nor deletes a state.
 */
#include "states/AppStateFactory.h"

#include "core/dbus/SccDBusApp.h"
#include "states/hlc/HlcStates.h"
#include "states/sim/SimStates.h"
#include "states/time/TimeStates.h"

// Only stores what it is given. The station and the store are held by reference and passed on to
// the states, so both must outlive the factory and the states that keep them. The application
// pointer is passed on unchecked, null included.
AppStateFactory::AppStateFactory(iSCC& scc, SccDBusApp* app, iDatabase& db)
    : m_scc(scc)
    , m_app(app)
    , m_db(db)
{
}

// The charging states take the application as an iPhaseSwitchApp pointer. That conversion needs
// the full definition of SccDBusApp, so its include must stay even though no member of it is
// called here.
AppsStates::ChargingActive_C2bState* AppStateFactory::createChargingActive_C2b() { return new HLC_ChargingActive_C2b(m_scc, m_app, m_db); }
AppsStates::PluggedState* AppStateFactory::createPlugged() { return new HLC_PLuggedState(m_scc, m_app, m_db); }
AppsStates::ChargeWithBaseCommunicationState* AppStateFactory::createChargeWithBaseCommunication() { return new HLC_ChargeWithBaseCommunicationState(m_scc, m_app, m_db); }
AppsStates::init_A1State* AppStateFactory::createinit_A1() { return new HLC_init_A1State(m_scc, m_app, m_db); }
AppsStates::UnpluggedState* AppStateFactory::createUnplugged() { return new HLC_UnpluggedState(m_scc, m_app, m_db); }
AppsStates::WaitForAuthorizationBCState* AppStateFactory::createWaitForAuthorizationBC() { return new HLC_WaitForAuthorizationBCState(m_scc, m_app, m_db); }
AppsStates::SessionStopState* AppStateFactory::createSessionStop() { return new HLC_SessionStop(m_scc, m_app, m_db); }
AppsStates::ChargingPaused_B2State* AppStateFactory::createChargingPaused_B2() { return new HLC_ChargingPaused_B2State(m_scc, m_app, m_db); }
AppsStates::PrechargeState* AppStateFactory::createPrecharge() { return new HLC_PrechargeState(m_scc, m_app, m_db); }
AppsStates::WaitingForHLCLinkState* AppStateFactory::createWaitingForHLCLink() { return new HLC_WaitingForHLCLinkState(m_scc, m_app, m_db); }
AppsStates::ChargingErrorState* AppStateFactory::createChargingError() { return new HLC_ChargingErrorState(m_scc, m_app, m_db); }
AppsStates::ChargingDeauthorizedBCState* AppStateFactory::createChargingDeauthorizedBC() { return new HLC_ChargingDeauthorizedBCState(m_scc, m_app, m_db); }
AppsStates::ChargingSimState* AppStateFactory::createChargingSim() { return new Sim_ChargeState(m_scc, m_app, m_db); }
AppsStates::PrechargeSimState* AppStateFactory::createPrechargeSim() { return new Sim_PrechargeState(m_scc, m_app, m_db); }
AppsStates::ChargeErrorSimState* AppStateFactory::createChargeErrorSim() { return new Sim_ErrorState(m_scc, m_app, m_db); }
AppsStates::PluggedSimState* AppStateFactory::createPluggedSim() { return new Sim_PluggedState(m_scc, m_app, m_db); }
AppsStates::SessionStopSimState* AppStateFactory::createSessionStopSim() { return new Sim_StopState(m_scc, m_app, m_db); }
AppsStates::UnpluggedSimState* AppStateFactory::createUnpluggedSim() { return new Sim_UnpluggedState(m_scc, m_app, m_db); }
AppsStates::ChargePauseSimState* AppStateFactory::createChargePauseSim() { return new Sim_PauseState(m_scc, m_app, m_db); }
// The time states neither drive the station nor switch phases, so the store is all they receive.
AppsStates::NtpSyncedState* AppStateFactory::createNtpSynced() { return new timeNTPSynced(m_db); }
AppsStates::TlsSyncedState* AppStateFactory::createTlsSynced() { return new timeTLSSynced(m_db); }
AppsStates::freerunState* AppStateFactory::createfreerun() { return new timeFreeRun(m_db); }
AppsStates::UserSyncedState* AppStateFactory::createUserSynced() { return new timeUserSynced(m_db); }
