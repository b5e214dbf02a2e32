// Test main: the Qt application object exists for the whole run; the per-binary daemons
// are stopped after the last test, and whatever the tests left running ends with the binary,
// whether the tests passed, failed or crashed.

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
} // namespace

int main(int argc, char** argv)
{
    stationtest::endDescendantsAtExit();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::AddGlobalTestEnvironment(new StationEnvironment);
    return RUN_ALL_TESTS();
}
