// Debounce of the two flapping codes without the trouble-code daemon (its confirmation is
// tested against the real daemon in faultwarden_test.cpp).

#include "dtc/cFLTWSync.h"

#include <stationtest/LogCapture.h>
#include <stationtest/Wait.h>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using Request = std::tuple<qint32, bool, QString, bool>;

class Debounce : public ::testing::Test
{
protected:
    Debounce()
    {
        QObject::connect(&sync, &cFLTWSync::sigSetDTC, [this](int32_t code, bool active, QString txt, bool pwr) {
            forwarded.push_back({code, active, txt, pwr});
        });
    }
    stationtest::LogCapture log;
    cFLTWSync sync{QDBusConnection(QStringLiteral("no-bus")), nullptr, 100, 50};
    std::vector<Request> forwarded;
};

TEST_F(Debounce, OtherCodesPassAtOnceUnchanged)
{
    sync.onSetDTC(0x300001, true, "m4", true);
    sync.onSetDTC(0x100100, false, "x", false);
    EXPECT_EQ(forwarded, (std::vector<Request>{{0x300001, true, "m4", true}, {0x100100, false, "x", false}}));
    EXPECT_TRUE(sync.pending().empty());
}

TEST_F(Debounce, ForwardedOnceAfterTheDebounceTimeWithoutThePowerBoardFlag)
{
    sync.onSetDTC(0xD1210A, true, "ipc", true);
    EXPECT_TRUE(forwarded.empty());
    ASSERT_TRUE(stationtest::waitFor([&] { return !forwarded.empty(); }, 2000));
    EXPECT_EQ(forwarded, (std::vector<Request>{{0xD1210A, true, "ipc", false}}));
    const cDtcEntry& e = *sync.pending().at(0xD1210A).first();
    EXPECT_TRUE(e.confirmed());
    EXPECT_FALSE(e.monitored());
    // Without the daemon the confirmation pauses; the entry stays.
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("Faultwarden Interface not valid"); }, 2000));
    EXPECT_FALSE(sync.isFeedbackRunning());
    EXPECT_EQ(sync.pending().at(0xD1210A).size(), 1);
}

TEST_F(Debounce, ReversalInsideTheWindowDropsBothRequests)
{
    sync.onSetDTC(0xC00201, true, "no com", false);
    sync.onSetDTC(0xC00201, false, "back", false);
    EXPECT_TRUE(log.contains("Discard DTC \"c00201\" under monitor, ignore all activities!"));
    EXPECT_TRUE(sync.pending().empty());
    // The other code's time-out forwards only that one.
    sync.onSetDTC(0xD1210A, true, "ipc", false);
    ASSERT_TRUE(stationtest::waitFor([&] { return !forwarded.empty(); }, 2000));
    EXPECT_EQ(forwarded, (std::vector<Request>{{0xD1210A, true, "ipc", false}}));
}

// A repeat of the same request inside its window keeps the first one instead of losing both.
TEST_F(Debounce, RepeatInsideTheWindowKeepsTheRequest)
{
    sync.onSetDTC(0xC00201, true, "no com", false);
    sync.onSetDTC(0xC00201, true, "again", false);
    ASSERT_TRUE(stationtest::waitFor([&] { return !forwarded.empty(); }, 2000));
    EXPECT_EQ(forwarded, (std::vector<Request>{{0xC00201, true, "no com", false}}));
}

TEST_F(Debounce, NewRequestAfterConfirmationIsAppendedAndForwardedNext)
{
    sync.onSetDTC(0xC00201, true, "no com", false);
    ASSERT_TRUE(stationtest::waitFor([&] { return forwarded.size() == 1; }, 2000));
    sync.onSetDTC(0xC00201, false, "back", false);
    EXPECT_TRUE(log.contains("DTC is fired again while the old instance confirmed and out of monitor"));
    ASSERT_EQ(sync.pending().at(0xC00201).size(), 2);
    ASSERT_TRUE(stationtest::waitFor([&] { return forwarded.size() == 2; }, 2000));
    EXPECT_EQ(forwarded.back(), (Request{0xC00201, false, "back", false}));
}

} // namespace
