// Test main: the Qt application object exists for the whole run; the per-binary daemons
// are stopped after the last test, and whatever the tests left running ends with the binary,
// whether the tests passed, failed or crashed.

#include "stationtest/DaemonRunner.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {
class StationEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { stationtest::shutdownStation(); }
};

// A failed assertion names any daemon that ended behind the test's back, with its last lines.
class DaemonEnds : public ::testing::EmptyTestEventListener
{
public:
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (result.failed())
            stationtest::reportUnexpectedDaemonEnds();
    }
};
} // namespace

int main(int argc, char** argv)
{
    stationtest::endDescendantsAtExit();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::AddGlobalTestEnvironment(new StationEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DaemonEnds);
    return RUN_ALL_TESTS();
}
