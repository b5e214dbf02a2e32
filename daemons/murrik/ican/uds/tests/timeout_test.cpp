// The pending time-out at the daemon's own interval: a read the co-processor never answers is
// re-run every second and answered 0x7F 0x22 0x25 about 31 s after its first 0x78.

#include "UdsRig.h"

#include "stationcan/Can.h"
#include "stationtest/CanBus.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <utility>
#include <vector>

TEST(UdsPendingTimeout, SilentCoProcessorIsAnswered0x25AfterThirtyOneSeconds)
{
    stationtest::ScratchRoot root;
    stationtest::CanBus bus(root);
    ASSERT_TRUE(bus.started());
    UdsRig rig(cUdsCore::kDefaultPendingMs);
    ASSERT_EQ(cUdsCore::kDefaultPendingMs, 1000);
    ASSERT_TRUE(rig.start());
    const int tester = stationtest::openIsoTpSocket(0x251, 0x250);
    ASSERT_GE(tester, 0);

    std::vector<std::pair<qint64, QByteArray>> answers;
    QElapsedTimer clock;
    clock.start();
    const QByteArray request = QByteArray::fromHex("221184");
    ASSERT_EQ(stationcan::write(tester, request.constData(), size_t(request.size())), request.size());
    const auto finished = [&] {
        char buffer[64];
        const ssize_t n = stationtest::readRecord(tester, buffer, sizeof(buffer), 0);
        if (n > 0)
            answers.emplace_back(clock.elapsed(), QByteArray(buffer, int(n)));
        return !answers.empty() && answers.back().second == QByteArray::fromHex("7f2225");
    };
    ASSERT_TRUE(stationtest::waitFor(finished, 40000));
    ASSERT_EQ(answers.size(), 32u);
    for (size_t i = 0; i + 1 < answers.size(); ++i)
        EXPECT_EQ(answers[i].second, QByteArray::fromHex("7f2278")) << i;
    EXPECT_EQ(rig.sent().size(), 31u);
    EXPECT_GE(answers.back().first, 30500);
    EXPECT_LE(answers.back().first, 34000);
    EXPECT_TRUE(rig.app->isReady());
    stationcan::close(tester);
}
