// The hub between real threads: writers in their own threads, a receiver in a third one
// bound queued as the daemon's receivers are.

#include "HubFixture.h"

#include "stationtest/Wait.h"

#include <QMutex>
#include <QThread>

#include <atomic>

namespace {

class CReceiver : public QObject
{
    Q_OBJECT
public:
    QVector<DatabaseId> Notices() const
    {
        QMutexLocker lock(&m_mutex);
        return m_notices;
    }
    std::atomic<bool> wrongThread{false};
    QThread* expectedThread = nullptr;

public slots:
    void onDatabaseDataUpdated(DatabaseId id)
    {
        if (QThread::currentThread() != expectedThread)
            wrongThread = true;
        QMutexLocker lock(&m_mutex);
        m_notices.append(id);
    }

private:
    mutable QMutex m_mutex;
    QVector<DatabaseId> m_notices;
};

} // namespace

TEST_F(HubFixture, TwoWritersAtOnceGiveTwoValuesAndTwoNotices)
{
    // The fixture's recorder is for one thread; here the receiver in its own thread records.
    QObject::disconnect(hub.get(), &CDatabase::sigUpdate, hub.get(), nullptr);
    QThread receiverThread;
    CReceiver receiver;
    receiver.moveToThread(&receiverThread);
    receiver.expectedThread = &receiverThread;
    QObject::connect(hub.get(), &CDatabase::sigUpdate, &receiver, &CReceiver::onDatabaseDataUpdated,
                     Qt::QueuedConnection);
    receiverThread.start();

    std::atomic<int> ready{0};
    auto* first = QThread::create([&] {
        ++ready;
        while (ready < 2) {} // both writers enter the hub at the same moment
        hub->SetHmiCurrent(16);
    });
    auto* second = QThread::create([&] {
        ++ready;
        while (ready < 2) {}
        hub->SetLteState(3);
    });
    first->start();
    second->start();
    first->wait();
    second->wait();
    delete first;
    delete second;

    EXPECT_TRUE(stationtest::waitFor([&] { return receiver.Notices().size() >= 2; }, 5000));
    auto got = receiver.Notices();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (QVector<DatabaseId>{IdLteState, IdHmiCurrent}));
    EXPECT_FALSE(receiver.wrongThread);
    EXPECT_EQ(hub->GetHmiCurrent(), 16);
    EXPECT_EQ(hub->GetLteState(), 3);

    receiverThread.quit();
    receiverThread.wait();
}

TEST_F(HubFixture, TheTwoWritersOfTheMeasurementRecordKeepEachOthersGroup)
{
    // The power board's measurements and the SECC's offered values, written at once many
    // times: the last of each group survives, whichever wrote last.
    constexpr int kRounds = 2000;
    auto* measuring = QThread::create([&] {
        for (int i = 1; i <= kRounds; ++i) {
            MeterValues measured;
            measured.powerL1 = i;
            measured.voltageL2 = 230.0;
            hub->SetMeasuredValues(measured);
        }
    });
    auto* offering = QThread::create([&] {
        for (int i = 1; i <= kRounds; ++i)
            hub->SetOfferedValues(i / 100.0, i * 3.0);
    });
    measuring->start();
    offering->start();
    measuring->wait();
    offering->wait();
    delete measuring;
    delete offering;

    const MeterValues values = hub->GetMeterValues();
    EXPECT_EQ(values.powerL1, kRounds);
    EXPECT_EQ(values.voltageL2, 230.0);
    EXPECT_EQ(values.offeredCurrentL2, kRounds / 100.0);
    EXPECT_EQ(values.offeredPower, kRounds * 3.0);
    // Offered values move no measured power: only the measurement writes gave notices.
    EXPECT_EQ(count(IdMeterValuesPower), kRounds);
}

#include "hub_threads_test.moc"
