#pragma once
// Simulation mode: a whole charging session played without vehicle or power board. Each
// waiting state raises its next event 20 s after entry; the timeout is not stopped on exit,
// so a late one reaches the machine, which ignores it unless a row takes it.

#include "states/machine/GeneratedStates.h"

class iDatabase;
class iSCC;
class SccDBusApp;

namespace libCommon {
class ITimer;
}

namespace simstates {
constexpr int kTimeoutMs = 20000;
constexpr const char* kEvccId = "00:50:56:c0:00:08";
}

// Made once per state so that no step allocates: a single-shot timeout of the timer factory,
// child of the state, that raises the event on the state's machine.
libCommon::ITimer* makeSimTimeout(AppBaseState* owner, const char* name, int event);

// A simulation state with the application, the D-Bus application (unused) and the store;
// the waiting states also hold their timeout.
template <class Base>
class SimState : public Base
{
public:
    SimState(iSCC& scc, SccDBusApp* app, iDatabase& db, const char* timeoutName = nullptr, int event = 0)
        : m_scc(scc)
        , m_app(app)
        , m_db(db)
        , m_timeout(timeoutName ? makeSimTimeout(this, timeoutName, event) : nullptr)
    {
    }

protected:
    iSCC& m_scc;
    SccDBusApp* m_app;
    iDatabase& m_db;
    libCommon::ITimer* m_timeout;
};

class Sim_UnpluggedState : public SimState<AppsStates::UnpluggedSimState>
{
public:
    Sim_UnpluggedState(iSCC& scc, SccDBusApp* app, iDatabase& db);
    void doEntry() override;
};

class Sim_PluggedState : public SimState<AppsStates::PluggedSimState>
{
public:
    Sim_PluggedState(iSCC& scc, SccDBusApp* app, iDatabase& db);
    void doEntry() override;
    void doExit() override {}
};

class Sim_PrechargeState : public SimState<AppsStates::PrechargeSimState>
{
public:
    Sim_PrechargeState(iSCC& scc, SccDBusApp* app, iDatabase& db);
    void doEntry() override;

private:
    bool m_tables = false;
};

class Sim_ChargeState : public SimState<AppsStates::ChargingSimState>
{
public:
    using SimState::SimState;
    void doEntry() override;
    void doAction() override;
    void doExit() override;
private:
    quint8 m_step = 0;
    // The first charge ends in a pause, the next one finishes; and so on.
    bool m_pause = true;
};

class Sim_PauseState : public SimState<AppsStates::ChargePauseSimState>
{
public:
    Sim_PauseState(iSCC& scc, SccDBusApp* app, iDatabase& db);
    void doEntry() override;
};

class Sim_ErrorState : public SimState<AppsStates::ChargeErrorSimState>
{
public:
    Sim_ErrorState(iSCC& scc, SccDBusApp* app, iDatabase& db);
    void doEntry() override;
};

class Sim_StopState : public SimState<AppsStates::SessionStopSimState>
{
public:
    Sim_StopState(iSCC& scc, SccDBusApp* app, iDatabase& db);
    void doEntry() override;
};
