#include "stationtest/PrivateDlt.h"
#include "stationtest/Process.h"
#include "stationtest/ScratchRoot.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(PrivateDlt, StartsWithFifoAndStops)
{
    stationtest::ScratchRoot root(false);
    stationtest::PrivateDlt dlt;
    QString error;
    ASSERT_TRUE(dlt.start(root.file(QStringLiteral("/tmp/dlt")), {}, false, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dlt.pipeDir() + QStringLiteral("/dlt")));
    EXPECT_GT(dlt.port(), 0);
    const pid_t pid = dlt.pid();
    dlt.stop();
    EXPECT_FALSE(stationtest::isRunning(pid));
}

} // namespace
