// The device temperature reader: one read at each service start and one per tick of the
// hub's poll timer, in the reader's thread; ticks while the service is away pass silently.

#include "PeripheralFixture.h"

#include "readers/CSystemDeviceTemperaturesSync.h"

#include <QMetaObject>
#include <QThread>

using namespace readertest;

namespace {

// The first test compares the hub's text with this one as a whole, so the reader has to hand it on
// unchanged, down to the missing spaces.
const char* const kWarmTemperatures = R"({"cpu":41.5,"relay":30})";

class TemperaturesReader : public PeripheralFixture
{
protected:
    // Returns once Start() has run through, so a test can check the log lines written there
    // without waiting for them.
    void start()
    {
        reader = startReader<CSystemDeviceTemperaturesSync>(EReader::DeviceTemperatures,
                                                             [this](CSystemDeviceTemperaturesSync& r) {
                                                                 r.Start();
                                                                 started = true;
                                                             });
        ASSERT_TRUE(waitFor([&] { return started.load(); }));
    }
    // `count` ticks into the reader's thread, then waits until the reader has handled them.
    void tick(int count)
    {
        // The slot is looked up by name at run time, so this spelling has to match the reader's
        // own exactly; the compiler does not check it.
        for (int i = 0; i < count; ++i)
            QMetaObject::invokeMethod(reader, "ReadDeviceTempertures", Qt::QueuedConnection);
        std::atomic<bool> handled{false};
        // Posted to the same object behind the ticks, and Qt delivers such events in the order
        // they were posted: once this one runs, all `count` ticks are done.
        QMetaObject::invokeMethod(reader, [&] { handled = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitFor([&] { return handled.load(); }));
    }
    // Counts writes to the hub, not successful reads: a failed read counts too, since it stores
    // the empty text.
    int reads() { return peripheral->writeCount("SetDeviceTemperatures"); }
    void setTemperatures(const QString& text)
    {
        ASSERT_TRUE(fakes->storeProperty(kFrostline, "getTemperatures", text));
    }
    CSystemDeviceTemperaturesSync* reader = nullptr;
    // Atomic because the start callback sets it while the test's thread polls it.
    std::atomic<bool> started{false};
};

} // namespace

TEST_F(TemperaturesReader, ReadAtStartThenOncePerTick)
{
    setTemperatures(kWarmTemperatures);
    ASSERT_TRUE(registerService(kFrostlineService, true));
    start();
    ASSERT_TRUE(waitForWrites("SetDeviceTemperatures", 1));
    EXPECT_EQ(hub->GetDeviceTemperatures(), kWarmTemperatures);
    EXPECT_TRUE(log.contains("[CSystemDeviceTemperaturesSync] Start CSystemDeviceTemperaturesSync processing"));
    EXPECT_TRUE(log.contains("[CSystemDeviceTemperaturesSync] Dbus is available - start reading immediately"));
    EXPECT_TRUE(log.contains("[CSystemDeviceTemperatureSync] frostline dbus service started"));
    tick(2);
    // One read at the start plus two ticks; the count can be exact because tick() waits for its
    // reads.
    EXPECT_EQ(reads(), 3);

    // A failed read stores the empty text.
    ASSERT_TRUE(fakes->failPropertyRead(kFrostline, "getTemperatures", "org.freedesktop.DBus.Error.Failed", "busy"));
    tick(1);
    EXPECT_EQ(hub->GetDeviceTemperatures(), "");
    // An empty error name lifts the failure again.
    ASSERT_TRUE(fakes->failPropertyRead(kFrostline, "getTemperatures", QString()));
}

TEST_F(TemperaturesReader, TicksOfTheHubTimerReachTheReadersThread)
{
    setTemperatures(kWarmTemperatures);
    ASSERT_TRUE(registerService(kFrostlineService, true));
    start();
    EXPECT_EQ(hub->TemperaturePollTimer().interval(), 10000);
    ASSERT_TRUE(waitForWrites("SetDeviceTemperatures", 1));
    // The hub's timer, shortened for the test; its ticks read in the reader's thread.
    std::atomic<QThread*> readThread{nullptr};
    // A direct connection runs the lambda in whichever thread emits the signal, here the one that
    // writes to the hub. A queued one would run in the hub's thread and tell nothing about the
    // reader.
    QObject::connect(hub.get(), &CDatabase::sigUpdate, hub.get(),
                     [&](DatabaseId) { readThread = QThread::currentThread(); }, Qt::DirectConnection);
    setTemperatures("{}");
    // Setting the interval of a running QTimer restarts it, so the next tick comes after 20 ms
    // instead of up to 10 s. Three writes are then the start read and two ticks.
    const_cast<QTimer&>(hub->TemperaturePollTimer()).setInterval(20);
    ASSERT_TRUE(waitForWrites("SetDeviceTemperatures", 3));
    EXPECT_EQ(readThread.load(), &hub->ReaderThread(EReader::DeviceTemperatures));
    const_cast<QTimer&>(hub->TemperaturePollTimer()).setInterval(10000);
}

TEST_F(TemperaturesReader, AwayServiceIsSilentAndEachReturnReadsAtOnce)
{
    start();
    EXPECT_TRUE(log.contains("[CSystemDeviceTemperaturesSync] dbus is not registered!!!"));
    // Without the service, ticks must neither store an empty text nor count as failed reads.
    tick(3);
    EXPECT_EQ(reads(), 0);
    for (int round = 1; round <= 3; ++round) {
        // Each round has its own value, 41, 42 and 43, so a text left over from the round before
        // cannot pass.
        setTemperatures(QStringLiteral(R"({"cpu":%1})").arg(40 + round));
        ASSERT_TRUE(registerService(kFrostlineService, true));
        ASSERT_TRUE(waitForWrites("SetDeviceTemperatures", round));
        EXPECT_EQ(hub->GetDeviceTemperatures(), QStringLiteral(R"({"cpu":%1})").arg(40 + round));
        if (round == 3)
            break;
        ASSERT_TRUE(registerService(kFrostlineService, false));
        // The reader has to know of the stop before the ticks come, and its line has to be in the
        // log before the lines are counted.
        ASSERT_TRUE(waitForLog("[CSystemDeviceTemperatureSync] frostline dbus service stopped", round));
        const int lines = log.size();
        tick(3);
        EXPECT_EQ(reads(), round);
        EXPECT_EQ(log.size(), lines); // not a line per tick
    }
    EXPECT_EQ(log.count("[CSystemDeviceTemperatureSync] frostline dbus service started"), 3);
    tick(1);
    // Three arrivals of the service and one tick; the third round leaves the service running for
    // it.
    EXPECT_EQ(reads(), 4);
}
