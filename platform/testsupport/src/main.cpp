// Test main: the Qt application object exists for the whole run; the per-binary daemons
// are stopped after the last test.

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
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::AddGlobalTestEnvironment(new StationEnvironment);
    return RUN_ALL_TESTS();
}
