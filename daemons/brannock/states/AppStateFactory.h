#pragma once
// The SECC daemon's state factory: behaviour classes for the charging, simulation and time
// regions; every other state is the plain one until its behaviour class exists.

#include "states/machine/GeneratedStates.h"

class iDatabase;
class iSCC;
class SccDBusApp;

class AppStateFactory : public AppsStates::AppsStateMachineFactory
{
public:
    // The D-Bus application may be null; the charging states then cannot trigger phase
    // switches.
    AppStateFactory(iSCC& scc, SccDBusApp* app, iDatabase& db);

    AppsStates::ChargingActive_C2bState* createChargingActive_C2b() override;
    AppsStates::PluggedState* createPlugged() override;
    AppsStates::ChargeWithBaseCommunicationState* createChargeWithBaseCommunication() override;
    AppsStates::init_A1State* createinit_A1() override;
    AppsStates::UnpluggedState* createUnplugged() override;
    AppsStates::WaitForAuthorizationBCState* createWaitForAuthorizationBC() override;
    AppsStates::SessionStopState* createSessionStop() override;
    AppsStates::ChargingPaused_B2State* createChargingPaused_B2() override;
    AppsStates::PrechargeState* createPrecharge() override;
    AppsStates::WaitingForHLCLinkState* createWaitingForHLCLink() override;
    AppsStates::ChargingErrorState* createChargingError() override;
    AppsStates::ChargingDeauthorizedBCState* createChargingDeauthorizedBC() override;

    AppsStates::ChargingSimState* createChargingSim() override;
    AppsStates::PrechargeSimState* createPrechargeSim() override;
    AppsStates::ChargeErrorSimState* createChargeErrorSim() override;
    AppsStates::PluggedSimState* createPluggedSim() override;
    AppsStates::SessionStopSimState* createSessionStopSim() override;
    AppsStates::UnpluggedSimState* createUnpluggedSim() override;
    AppsStates::ChargePauseSimState* createChargePauseSim() override;
    AppsStates::NtpSyncedState* createNtpSynced() override;
    AppsStates::TlsSyncedState* createTlsSynced() override;
    AppsStates::freerunState* createfreerun() override;
    AppsStates::UserSyncedState* createUserSynced() override;

protected:
    iSCC& m_scc;
    SccDBusApp* m_app;
    iDatabase& m_db;
};
