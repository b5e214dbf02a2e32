#include "states/time/TimeStates.h"

#include "core/store/iDatabase.h"

#include <QDebug>

namespace {
// Update ids the store never sends itself but a peer of the time sync may.
constexpr int kSetTimeUpdate = 88;
constexpr int kCarTimeUpdate = 90;
} // namespace

void timeFreeRun::doEntry()
{
    m_db.notifyNtpStart();
    m_db.setTimeSource(0);
}

void timeNTPSynced::doEntry()
{
    m_db.setTimeSource(1);
}

timeTLSSynced::timeTLSSynced(iDatabase& db)
    : TimeState(db)
{
    connect(&m_db, &iDatabase::sigUpdatedDatabaseData, this, &timeTLSSynced::onDatabaseUpdate);
}

void timeTLSSynced::doEntry()
{
    m_db.notifyNtpStop();
    m_db.setTimeSource(2);
    m_active = true;
}

void timeTLSSynced::onDatabaseUpdate(int dataUpdateId)
{
    if (dataUpdateId != kSetTimeUpdate && dataUpdateId != kCarTimeUpdate)
        return;
    qWarning().noquote() << "Set Time or NTP was stopped" << (m_active ? "true" : "false");
    if (m_active)
        m_db.notifyTimeSyncStopped();
}

timeUserSynced::timeUserSynced(iDatabase& db)
    : TimeState(db)
{
    connect(&m_db, &iDatabase::sigUpdatedDatabaseData, this, &timeUserSynced::onDatabaseUpdate);
}

void timeUserSynced::doEntry()
{
    m_db.notifyNtpStop();
    m_db.notifyUserTimeSet();
    m_db.setTimeSource(3);
    m_active = true;
}

void timeUserSynced::onDatabaseUpdate(int dataUpdateId)
{
    if (dataUpdateId == iDatabase::UPID_CurrentUserSetTime && m_active)
        m_db.notifyUserTimeSet();
}
