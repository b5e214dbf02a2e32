#pragma once
// The SECC daemon's state factory: behaviour classes for the simulation and time regions;
// every other state is the plain one until its behaviour class exists.

#include "states/machine/GeneratedStates.h"

class iDatabase;
class iSCC;
class SccDBusApp;

class AppStateFactory : public AppsStates::AppsStateMachineFactory
{
public:
    // The D-Bus application may be null; the states keep it for later use only.
    AppStateFactory(iSCC& scc, SccDBusApp* app, iDatabase& db);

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
