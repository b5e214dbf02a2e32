#pragma once
// The time region: where the station's clock comes from (0 free running, 1 NTP, 2 vehicle
// over TLS, 3 user). Entries record the source in the store and ask the daemon core, through
// store notifications, to start or stop NTP and to take the user's or the vehicle's time.

#include "states/machine/GeneratedStates.h"

class iDatabase;

// A time state with the store; the active flag follows entry and exit, so a state's store
// watcher acts only while the state is current.
template <class Base>
class TimeState : public Base
{
public:
    explicit TimeState(iDatabase& db) : m_db(db) {}
    void doExit() override { m_active = false; }

protected:
    iDatabase& m_db;
    bool m_active = false;
};

class timeFreeRun : public TimeState<AppsStates::freerunState>
{
public:
    using TimeState::TimeState;
    void doEntry() override;
};

class timeNTPSynced : public TimeState<AppsStates::NtpSyncedState>
{
public:
    using TimeState::TimeState;
    void doEntry() override;
};

class timeTLSSynced : public TimeState<AppsStates::TlsSyncedState>
{
    Q_OBJECT
public:
    explicit timeTLSSynced(iDatabase& db);
    void doEntry() override;
public slots:
    // Updates 88 and 90: the time was set or NTP stopped.
    void onDatabaseUpdate(int dataUpdateId);
};

class timeUserSynced : public TimeState<AppsStates::UserSyncedState>
{
    Q_OBJECT
public:
    explicit timeUserSynced(iDatabase& db);
    void doEntry() override;
public slots:
    // Update 89: the user set the time.
    void onDatabaseUpdate(int dataUpdateId);
};
