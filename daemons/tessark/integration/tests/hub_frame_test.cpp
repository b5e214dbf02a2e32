// The reader-thread frame: test readers in the twelve slots, bound, named, started,
// stopped, and ended by the hub's destruction.

#include "HubFixture.h"

#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>

#include <atomic>

#include <nlohmann/json.hpp>

namespace {

class CTestReader : public QObject
{
    Q_OBJECT
public:
    QString StartedIn() const
    {
        // Start() writes the name in the reader's thread while the test polls from its own, and a
        // QString needs the lock for that.
        QMutexLocker lock(&m_mutex);
        return m_startedIn;
    }
    void Start()
    {
        {
            // The lock ends with this block, before the wait below; held across it, StartedIn()
            // would block the test's polling for up to 20 s.
            QMutexLocker lock(&m_mutex);
            m_startedIn = QThread::currentThread()->objectName();
        }
        if (stuck)
            release.tryAcquire(1, 20000); // a bus call that hangs, bounded for the test's sake
    }
    // Counted in the reader's thread and read from the test's, hence atomic.
    std::atomic<int> updates{0};
    std::atomic<bool> stuck{false};
    QSemaphore release;

public slots:
    void OnDatabaseDataUpdated(DatabaseId) { ++updates; }
    // Answers with the id it was given, so a test can follow one request out and back.
    void executeUnlockConnector(QString messageId) { emit sigUnlockConnectorResult(messageId, true); }
    // Lets a test raise the signal from the reader's own thread, through a queued call.
    void EmitPriority(QVector<int> list) { emit sigRearangedNetworkConfigurationPriority(list); }

signals:
    void sigUnlockConnectorResult(QString messageId, bool bSuccess);
    void sigRearangedNetworkConfigurationPriority(QVector<int> list);

private:
    mutable QMutex m_mutex;
    QString m_startedIn;
};

// Indexed by the number of the EReader slot, so the order here has to follow that enum.
const char* const kNames[kReaderCount] = {
    "IcanProcessingThread", "V2GProcessingThread", "DeviceTemperatureSyncThread", "SysCtrlProcessingThread",
    "CemSyncThread",        "DTCMonitoringThread", "PermiraProcessingThread",     "LTEThread",
    "WLanThread",           "EthernetThread",      "EEBusThread",                 "SaltmarshThread",
};

class HubFrame : public HubFixture
{
protected:
    void SetUp() override
    {
        HubFixture::SetUp();
        for (int i = 0; i < kReaderCount; ++i) {
            auto reader = std::make_unique<CTestReader>();
            // Ownership moves to the hub below; these raw pointers stay usable only until the hub
            // is destroyed.
            readers[i] = reader.get();
            CTestReader* raw = reader.get();
            hub->InstallReader(EReader(i), std::move(reader), [raw] { raw->Start(); });
        }
    }
    CTestReader* reader(EReader r) { return readers[int(r)]; }
    bool allStarted()
    {
        // An empty name means that Start() has not run yet. A stuck reader counts as started,
        // because it stores its name before it waits.
        for (CTestReader* r : readers)
            if (r->StartedIn().isEmpty())
                return false;
        return true;
    }
    std::array<CTestReader*, kReaderCount> readers{};
};

} // namespace

TEST_F(HubFrame, StartRunsEveryReaderInItsNamedThreadAndBindsNotices)
{
    hub->StartSyncThreads();
    ASSERT_TRUE(stationtest::waitFor([&] { return allStarted(); }, 5000));
    for (int i = 0; i < kReaderCount; ++i)
        EXPECT_EQ(readers[i]->StartedIn(), kNames[i]);

    hub->SetHmiCurrent(10);
    const EReader bound[] = {EReader::V2G, EReader::SysCtrl, EReader::Dtc, EReader::EEBus};
    EXPECT_TRUE(stationtest::waitFor([&] {
        for (EReader r : bound)
            if (reader(r)->updates != 1)
                return false;
        return true;
    }, 5000));
    // Checked once the bound readers have their notice, so a zero here is not just a look taken
    // too early.
    EXPECT_EQ(reader(EReader::ICan)->updates, 0);
    EXPECT_EQ(reader(EReader::Cem)->updates, 0);

    const QTimer& timer = hub->TemperaturePollTimer();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 10000);
    // More than 9000 of the 10000 ms left means the timer began its first full interval less than
    // a second ago.
    EXPECT_GT(timer.remainingTime(), 9000); // no tick at start
}

TEST_F(HubFrame, UnlockRequestAndPriorityListTravelThroughTheReaders)
{
    QVector<std::pair<QString, bool>> results;
    // With the hub as context the lambda runs in the hub's thread, so results needs no lock.
    QObject::connect(hub.get(), &CDatabase::sigIcanUnlockConnectorResult, hub.get(),
                     [&](QString id, bool ok) { results.append({id, ok}); });
    hub->StartSyncThreads();
    hub->RequestUnlockConnector("msg-1");
    EXPECT_TRUE(stationtest::waitFor([&] { return !results.isEmpty(); }, 5000));
    // value(0) yields a default pair when the wait above timed out, where an index into the empty
    // list would be out of range.
    EXPECT_EQ(results.value(0), std::make_pair(QString("msg-1"), true));

    // Queued, so the slot runs in the reader's thread and its signal crosses to the hub from
    // there. The inner parentheses keep the commas of the list from splitting the macro argument.
    QMetaObject::invokeMethod(reader(EReader::SysCtrl), "EmitPriority", Qt::QueuedConnection,
                              Q_ARG(QVector<int>, (QVector<int>{3, 1, 2})));
    EXPECT_TRUE(stationtest::waitFor([&] { return count(IdNetworkProfilePriorityList) == 1; }, 5000));
    EXPECT_EQ(hub->GetNetworkProfilePriorityList(), (QVector<int>{3, 1, 2}));
}

TEST_F(HubFrame, StopEndsElevenThreadsAndLeavesTheTroubleCodeThread)
{
    hub->StartSyncThreads();
    ASSERT_TRUE(stationtest::waitFor([&] { return allStarted(); }, 5000));
    hub->StopSyncThreads();
    // No waiting here: these five must have finished by the time StopSyncThreads() returns. The
    // loop below gives the others up to 5 s more.
    for (EReader r : {EReader::EEBus, EReader::ICan, EReader::V2G, EReader::DeviceTemperatures, EReader::SysCtrl})
        EXPECT_TRUE(hub->ReaderThread(r).isFinished()) << int(r);
    EXPECT_TRUE(stationtest::waitFor([&] {
        for (int i = 0; i < kReaderCount; ++i)
            if (EReader(i) != EReader::Dtc && !hub->ReaderThread(EReader(i)).isFinished())
                return false;
        return true;
    }, 5000));
    EXPECT_TRUE(hub->ReaderThread(EReader::Dtc).isRunning());
    hub.reset(); // ends it
}

TEST_F(HubFrame, StopWithAStuckReaderWaitsItsBoundThenTheDestructorEndsIt)
{
    // Set before the threads start, since Start() looks at the flag only once.
    reader(EReader::EEBus)->stuck = true;
    hub->StartSyncThreads();
    ASSERT_TRUE(stationtest::waitFor([&] { return allStarted(); }, 5000));

    QElapsedTimer clock;
    clock.start();
    hub->StopSyncThreads();
    const qint64 elapsed = clock.elapsed();
    // The lower bound shows that the stop did wait for the stuck thread, the upper one that it
    // gave up long before the reader's own 20 s limit.
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 3500);
    EXPECT_TRUE(hub->ReaderThread(EReader::EEBus).isRunning());
    // One stuck reader must not keep the others from ending.
    EXPECT_TRUE(hub->ReaderThread(EReader::ICan).isFinished());

    // Has to come before the reset: without this permit the thread stays inside Start() until its
    // 20 s run out.
    reader(EReader::EEBus)->release.release(); // the bus call returns
    hub.reset();
}

TEST_F(HubFixture, ChargingProfilesGoOutAsOneCompactArray)
{
    QStringList sent;
    QObject::connect(hub.get(), &CDatabase::triggerNotifyV2GOfOcppProfilesChange, hub.get(),
                     [&](QString text) { sent.append(text); });
    hub->NotifyV2GOfChargingProfiles({});
    libsmartcharge::ChargingProfile profile;
    profile.id = 7;
    // The same profile twice: both copies must arrive, with no merging by id.
    hub->NotifyV2GOfChargingProfiles({profile, profile});
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], "[]");
    const auto parsed = nlohmann::json::parse(sent[1].toStdString());
    ASSERT_TRUE(parsed.is_array());
    EXPECT_EQ(parsed.size(), 2u);
    // Compared with the library's own conversion of the profile, so the test does not repeat its
    // field names.
    EXPECT_EQ(parsed[0], nlohmann::json(profile));
    EXPECT_FALSE(sent[1].contains('\n'));
}

#include "hub_frame_test.moc"
