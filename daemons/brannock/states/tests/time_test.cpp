// The time region on the real store: what each time state records and asks for, and its
// store watchers acting only while their state is current.

#include "ThreadedMachine.h"

#include "stationtest/LogCapture.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace AppsStates;

namespace {

// Update ids of the store, in order, as the machine's thread sees them.
struct Updates
{
    explicit Updates(ThreadedMachine& rig)
    {
        QObject::connect(rig.db.get(), &iDatabase::sigUpdatedDatabaseData, &context, [this](int id) {
            QMutexLocker lock(&mutex);
            if (id == 86 || id == 87 || id == 91 || id == 95 || id == 123)
                ids.append(id);
        }, Qt::DirectConnection);
    }
    QVector<int> take()
    {
        QMutexLocker lock(&mutex);
        QVector<int> out = ids;
        ids.clear();
        return out;
    }
    QObject context;
    QMutex mutex;
    QVector<int> ids;
};

class TimeTest : public ::testing::Test
{
protected:
    void raise(int event)
    {
        emit rig.machine->signalMachineEvent(event);
        rig.sync();
    }
    ThreadedMachine rig;
    Updates updates{rig};
};

} // namespace

TEST(TimeStart, InitAsksForNtpAndRecordsFreeRunning)
{
    ManualTimerFactory::installed();
    cDatabase db;
    db.setTimeSource(2);
    QVector<int> ids;
    QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, [&](int id) { ids.append(id); });
    RecordingScc scc;
    AppStateFactory factory(scc, nullptr, db);
    SECCAppStateMachine machine(&factory);
    machine.setDatabase(&db);
    machine.init();
    EXPECT_EQ(db.getTimeSource(), 0);
    EXPECT_EQ(ids.count(86), 1);
    EXPECT_LT(ids.indexOf(86), ids.indexOf(91));
}

TEST_F(TimeTest, UserTimeStopsNtpAndFollowsLaterUserSettings)
{
    raise(evUserTimeSync);
    EXPECT_EQ(rig.current(rgTime), st_UserSynced);
    EXPECT_EQ(updates.take(), (QVector<int>{87, 95, 91}));
    EXPECT_EQ(rig.db->getTimeSource(), 3);
    rig.db->setCurrentUserSetTime(QDateTime::fromSecsSinceEpoch(1700000000));
    rig.sync();
    EXPECT_EQ(updates.take(), (QVector<int>{95}));
    // Leaving Running exits the time state; its watcher falls silent.
    raise(evStartSimulationMode);
    updates.take();
    rig.db->setCurrentUserSetTime(QDateTime::fromSecsSinceEpoch(1700000100));
    rig.sync();
    EXPECT_EQ(updates.take(), QVector<int>{});
    // Back in Running, the region restarts free running and asks for NTP again.
    raise(evStopSimulationMode);
    EXPECT_EQ(rig.current(rgTime), st_freerun);
    EXPECT_EQ(updates.take(), (QVector<int>{86, 91}));
    EXPECT_EQ(rig.db->getTimeSource(), 0);
}

TEST_F(TimeTest, VehicleTimeAfterNtpStopsNtpAndAnswersTimeUpdates)
{
    stationtest::LogCapture log;
    raise(evNtpOk);
    EXPECT_EQ(rig.db->getTimeSource(), 1);
    updates.take();
    raise(evCarTimeSet);
    EXPECT_EQ(rig.current(rgTime), st_TlsSynced);
    EXPECT_EQ(updates.take(), (QVector<int>{87, 91}));
    EXPECT_EQ(rig.db->getTimeSource(), 2);
    for (int id : {88, 90}) {
        emit rig.db->sigUpdatedDatabaseData(id);
        rig.sync();
        EXPECT_EQ(updates.take(), QVector<int>{123}) << id;
    }
    EXPECT_EQ(log.count("Set Time or NTP was stopped true"), 2);
}

TEST_F(TimeTest, TimeUpdateWhileVehicleTimeIsNotCurrentOnlyWarns)
{
    stationtest::LogCapture log;
    emit rig.db->sigUpdatedDatabaseData(88);
    rig.sync();
    EXPECT_TRUE(log.contains("Set Time or NTP was stopped false"));
    EXPECT_EQ(updates.take(), QVector<int>{});
    // The user-time watcher is silent too while freerun is current.
    rig.db->setCurrentUserSetTime(QDateTime::fromSecsSinceEpoch(1700000000));
    rig.sync();
    EXPECT_EQ(updates.take(), QVector<int>{});
}
