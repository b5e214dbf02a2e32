#include "DaemonFixture.h"
#include "LogCapture.h"

#include "CDtcEntry.h"
#include "CPersistencyHandler.h"
#include "CTroubleCodesDB.h"

#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <functional>

namespace {
const int kWlanCode = 0x300001;

int storedStateOf(const QString& dtcCodes, int code)
{
    for (const QJsonValue& entry : QJsonDocument::fromJson(dtcCodes.toUtf8()).object().value("DTCs").toArray()) {
        if (entry.toArray().at(0).toInt() == code)
            return entry.toArray().at(1).toInt();
    }
    return 0;
}
} // namespace

// The persistence handler in this process, against a real VaultKeeper, on a clock of the test.
class FaultwardenPersistency : public FaultwardenDaemon
{
protected:
    void SetUp() override
    {
        FaultwardenDaemon::SetUp();
        ASSERT_TRUE(startVaultKeeper());
        app = QCoreApplication::applicationName();
    }
    void TearDown() override
    {
        if (handler)
            handler->stop(5000);
        handler.reset();
        if (db)
            db->waitForActivations(10000);
        db.reset();
        FaultwardenDaemon::TearDown();
    }
    void startHandler(int interval)
    {
        connection = station::connectPrivateBus(QStringLiteral("faultwarden-persistency-test"));
        db = std::make_unique<CTroubleCodesDB>(connection);
        handler = std::make_unique<CPersistencyHandler>(connection, db.get(), interval);
        handler->setClock([this] { return slowStore ? slowStore() : now.load(); });
        ASSERT_TRUE(handler->start());
        ASSERT_TRUE(stationtest::waitFor([this] { return db->GetDtcState(0x100000) == DTC_STATE_CLEARED; }, 10000));
    }
    void check()
    {
        QMetaObject::invokeMethod(handler.get(), "checkWriteCondition", Qt::BlockingQueuedConnection);
    }
    void activate(int code)
    {
        db->SetDTCActive(code, QStringLiteral("t"));
        ASSERT_TRUE(stationtest::waitFor([this] { return db->pendingActivations() == 0; }, 10000));
    }
    int state(int code) { return storedStateOf(stored("DTC_CODES", app), code); }

    QString app;
    QDBusConnection connection{QString()};
    std::unique_ptr<CTroubleCodesDB> db;
    std::unique_ptr<CPersistencyHandler> handler;
    std::atomic<qint64> now{5};
    // Set before the handler starts: a clock that reads the store to tell before from after.
    std::function<qint64()> slowStore;
};

TEST_F(FaultwardenPersistency, DebouncedWritesWaitForTheInterval)
{
    startHandler(60);
    activate(kWlanCode);
    ASSERT_TRUE(stationtest::waitFor([this] { return state(kWlanCode) == 3; }, 5000)) << "immediate from CLEARED";
    // The store shows the write before the handler has taken its end: the clock moves on only
    // once the handler's queue has run dry, or the interval would count from the moved clock.
    QMetaObject::invokeMethod(handler.get(), [] {}, Qt::BlockingQueuedConnection);

    db->SetDTCPassive(kWlanCode);
    ASSERT_TRUE(stationtest::waitFor([this] { return db->pendingActivations() == 0; }, 10000));
    QMetaObject::invokeMethod(handler.get(), [] {}, Qt::BlockingQueuedConnection);
    now = 40;
    check();
    EXPECT_EQ(state(kWlanCode), 3);
    now = 64;
    check();
    EXPECT_EQ(state(kWlanCode), 3);
    now = 65;
    check();
    // The write reaches the persistency service over the bus; a busy machine may take a moment.
    EXPECT_TRUE(stationtest::waitFor([this] { return state(kWlanCode) == 4; }, 5000)) << state(kWlanCode);

    // A clock that did not move on since the last write is taken as the new reference.
    LogCapture capture;
    activate(0x300002); // immediate at 65
    db->SetDTCPassive(0x300002);
    check();
    EXPECT_TRUE(capture.contains("[Faultwarden-Persistency] Monotonic timer adjustment 65 -> 65"));
    now = 124;
    check();
    EXPECT_EQ(state(0x300002), 3);
    now = 125;
    check();
    EXPECT_EQ(state(0x300002), 4);

    // Nothing is written while the eMMC is reported defective.
    activate(0x100028);
    activate(0x300003);
    now = 1000;
    check();
    QMetaObject::invokeMethod(handler.get(), "flushDataToPersistency", Qt::BlockingQueuedConnection);
    EXPECT_EQ(state(0x100028), 0);
    EXPECT_EQ(state(0x300003), 0);
}

TEST_F(FaultwardenPersistency, FirstWriteAfterThirtySeconds)
{
    ASSERT_TRUE(store("DTC_CODES", R"({"DTCs":[[3145729,4,604790]]})", QCoreApplication::applicationName()));
    CFreezeFrame frame;
    frame.userData = "kept";
    ASSERT_TRUE(store("FRZFRM_3145729", frame.toPersistencyJson(), QCoreApplication::applicationName()));
    startHandler(3600);
    ASSERT_TRUE(stationtest::waitFor([this] { return db->GetDtcState(kWlanCode) == DTC_STATE_PASSIVE; }, 5000));
    EXPECT_TRUE(stationtest::waitFor([this] { return db->GetDTC(kWlanCode).contains("\"userfreezeframe\":\"kept\""); }, 5000));

    db->manageDTCs(10); // cleared by time: a change without an immediate write
    EXPECT_EQ(db->GetDtcState(kWlanCode), DTC_STATE_CLEARED);
    now = 30;
    check();
    EXPECT_EQ(state(kWlanCode), 4);
    now = 31;
    check();
    EXPECT_EQ(state(kWlanCode), 0);

    // A purge deletes the freeze frames of cleared codes.
    EXPECT_FALSE(stored("FRZFRM_3145729", app).isNull());
    db->PurgeDTCsFromPWR();
    EXPECT_TRUE(stationtest::waitFor([this] { return stored("FRZFRM_3145729", app).isNull(); }, 5000));
}

TEST_F(FaultwardenPersistency, IntervalCountsFromTheEndOfTheWrite)
{
    // A slow persistency service: the clock reads 50 until the write has landed, 100 after it.
    std::atomic<bool> slow{true};
    slowStore = [this, &slow]() -> qint64 {
        if (!slow)
            return now.load();
        return state(kWlanCode) == 3 ? 100 : 50;
    };
    startHandler(60);
    activate(kWlanCode);
    ASSERT_TRUE(stationtest::waitFor([this] { return state(kWlanCode) == 3; }, 5000)) << "immediate from CLEARED";
    // The immediate write is done once the handler's queue has run dry.
    QMetaObject::invokeMethod(handler.get(), [] {}, Qt::BlockingQueuedConnection);
    now = 100; // the check timer may run from here on
    slow = false;

    db->SetDTCPassive(kWlanCode);
    ASSERT_TRUE(stationtest::waitFor([this] { return db->pendingActivations() == 0; }, 10000));
    QMetaObject::invokeMethod(handler.get(), [] {}, Qt::BlockingQueuedConnection);
    now = 159;
    check();
    EXPECT_EQ(state(kWlanCode), 3) << "the interval runs from 100, when the write was stored";
    now = 160;
    check();
    EXPECT_TRUE(stationtest::waitFor([this] { return state(kWlanCode) == 4; }, 5000));
}

TEST_F(FaultwardenPersistency, TextEqualToTheStoredOneIsNotWrittenAgain)
{
    startHandler(60);
    activate(kWlanCode);
    ASSERT_TRUE(stationtest::waitFor([this] { return state(kWlanCode) == 3; }, 5000)) << "immediate from CLEARED";
    QMetaObject::invokeMethod(handler.get(), [] {}, Qt::BlockingQueuedConnection);
    const QString written = stored("DTC_CODES", app);

    LogCapture capture;
    QMetaObject::invokeMethod(handler.get(), "updateDTCs", Qt::BlockingQueuedConnection, Q_ARG(QString, written),
                              Q_ARG(bool, true));
    QMetaObject::invokeMethod(handler.get(), "flushDataToPersistency", Qt::BlockingQueuedConnection);
    EXPECT_EQ(capture.count("[Faultwarden-Persistency] Updated persistency"), 0);

    db->SetDTCPassive(kWlanCode);
    ASSERT_TRUE(stationtest::waitFor([this] { return db->pendingActivations() == 0; }, 10000));
    QMetaObject::invokeMethod(handler.get(), [] {}, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(handler.get(), "flushDataToPersistency", Qt::BlockingQueuedConnection);
    EXPECT_TRUE(stationtest::waitFor([this] { return state(kWlanCode) == 4; }, 5000));
    EXPECT_EQ(capture.count("[Faultwarden-Persistency] Updated persistency"), 1);
}

TEST_F(FaultwardenDaemon, PersistencyHandlerEndingUnregisteredReportsTheWriteItCannotMake)
{
    // No persistency service on the bus: registration never succeeds.
    QDBusConnection connection = station::connectPrivateBus(QStringLiteral("faultwarden-unregistered-test"));
    CTroubleCodesDB db(connection);
    auto handler = std::make_unique<CPersistencyHandler>(connection, &db, 3600);
    LogCapture capture;
    ASSERT_TRUE(handler->start());
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return capture.contains("could not register with persistency, retrying"); }, 10000));
    EXPECT_FALSE(capture.contains("could not allocate Persistency Client, retrying"));
    ASSERT_TRUE(handler->stop(5000));
    EXPECT_TRUE(capture.contains("could not allocate Persistency Client, retrying"))
        << "the end of the thread writes, and without a client that write is reported";
    handler.reset();
    db.waitForActivations(10000);
}
