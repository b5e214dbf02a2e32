// The charge authorization reader: the calibration-law flag at every service start and on
// every signal, each value also marking the hub's calibration-law readiness.

#include "ReaderFixture.h"

#include "readers/CDBPermiraSync.h"

using namespace readertest;

namespace {

class PermiraReader : public ReaderFixture
{
protected:
    void start()
    {
        startReader<CDBPermiraSync>(EReader::Permira, [this](CDBPermiraSync& reader) { startedWith = reader.Init(); });
    }
    std::atomic<int> startedWith{-1};
};

} // namespace

TEST_F(PermiraReader, EveryValueIsStoredAndMarksReadiness)
{
    ASSERT_TRUE(fakes->storeProperty(kPermira, "isCalibrationLawConfigEnabled", true));
    ASSERT_TRUE(registerService(kPermiraService, true));
    start();
    ASSERT_TRUE(waitForCalls("MarkCalibrationLawReady", 1));
    ASSERT_TRUE(waitFor([&] { return startedWith == 1; }));
    EXPECT_TRUE(log.contains("[CDBPermiraSync] Starting charge authorization processing"));
    EXPECT_TRUE(log.contains("[CDBPermiraSync] Dbus is available - start reading immediately"));
    EXPECT_TRUE(log.contains("svc", QtInfoMsg, "[CDBPermiraSync] Got read eichrecht enabled value  true"))
        << log.dump().toStdString();
    EXPECT_TRUE(hub->IsEichrechtEnabled());
    EXPECT_EQ(hub->calls("SetEichrechtEnabled"), 1);

    // The same value again: stored and marked again.
    ASSERT_TRUE(fakes->emitSignal(kPermira, "sigCalibrationLawConfigChanged", {true}));
    ASSERT_TRUE(waitForCalls("MarkCalibrationLawReady", 2));
    EXPECT_EQ(hub->calls("SetEichrechtEnabled"), 2);
    ASSERT_TRUE(fakes->emitSignal(kPermira, "sigCalibrationLawConfigChanged", {false}));
    ASSERT_TRUE(waitForCalls("MarkCalibrationLawReady", 3));
    EXPECT_FALSE(hub->IsEichrechtEnabled());
}

TEST_F(PermiraReader, LateServiceIsReadAtEachStartAndItsFlagKeptMeanwhile)
{
    ASSERT_TRUE(fakes->storeProperty(kPermira, "isCalibrationLawConfigEnabled", true));
    start();
    ASSERT_TRUE(waitFor([&] { return startedWith == 0; }));
    EXPECT_TRUE(log.contains("[CDBPermiraSync] dbus is not registered"));
    EXPECT_EQ(hub->calls("MarkCalibrationLawReady"), 0);

    ASSERT_TRUE(registerService(kPermiraService, true));
    ASSERT_TRUE(waitForCalls("MarkCalibrationLawReady", 1));
    EXPECT_TRUE(hub->IsEichrechtEnabled());

    ASSERT_TRUE(registerService(kPermiraService, false));
    ASSERT_TRUE(waitForLog("[CDBPermiraSync] Service was stopped during runtime"));
    EXPECT_TRUE(hub->IsEichrechtEnabled());

    ASSERT_TRUE(fakes->storeProperty(kPermira, "isCalibrationLawConfigEnabled", false));
    ASSERT_TRUE(registerService(kPermiraService, true));
    ASSERT_TRUE(waitForCalls("MarkCalibrationLawReady", 2));
    EXPECT_FALSE(hub->IsEichrechtEnabled());
}
