// The power-board simulator on the user-space bus: cyclic frames from the tables, the
// heartbeat modes, on-change messages, scenarios and the record of the station's frames.

#include "PowerBoard.h"

#include "bus/ciCanSignalCodec.h"
#include "bus/ciCanTables.h"
#include "stationcan/Can.h"
#include "stationtest/CanBus.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <vector>

using namespace stationtest;

namespace {

constexpr int kDivisor = 10;  // heartbeat every 100 ms

class PowerBoardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.started());
        QString error;
        ASSERT_TRUE(board.start(QStringLiteral("can0"), &error)) << error.toStdString();
    }
    void TearDown() override
    {
        if (tester >= 0)
            stationcan::close(tester);
    }
    // Opens the tester's socket for the given ids.
    void listen(std::vector<canid_t> ids)
    {
        std::vector<can_filter> filters;
        for (canid_t id : ids)
            filters.push_back({id, CAN_SFF_MASK});
        tester = openRawSocket(filters);
        ASSERT_GE(tester, 0);
    }
    // The next frame on the tester's socket, running the board's timers meanwhile.
    bool next(can_frame* frame, int timeoutMs = 3000)
    {
        return waitFor([&] { return readRecord(tester, frame, sizeof *frame, 0) == ssize_t(sizeof *frame); },
                       timeoutMs);
    }
    // The heartbeat counters of the next n frames.
    std::vector<int> heartbeats(int n)
    {
        std::vector<int> values;
        can_frame frame{};
        while (int(values.size()) < n && next(&frame))
            values.push_back((frame.data[0] >> 4) & 7);
        return values;
    }

    ScratchRoot root;
    CanBus bus{root};
    powerboard::PowerBoard board{nullptr, kDivisor};
    int tester = -1;
};

TEST_F(PowerBoardTest, CyclicMessagesCarryTheTableIdDlcAndACountingHeartbeat)
{
    listen({0x0E0, 0x160});
    bool stateSeen = false;
    std::vector<int> counters;
    can_frame frame{};
    while (counters.size() < 4 && next(&frame)) {
        if (frame.can_id == 0x160) {
            EXPECT_EQ(frame.can_dlc, 7);  // State_Charging's DLC
            stateSeen = true;
        } else {
            EXPECT_EQ(frame.can_dlc, 8);
            counters.push_back((frame.data[0] >> 4) & 7);
        }
    }
    ASSERT_EQ(counters.size(), 4u);
    for (size_t i = 1; i < counters.size(); ++i)
        EXPECT_EQ(counters[i], (counters[i - 1] + 1) % 8);
    EXPECT_TRUE(stateSeen);
}

TEST_F(PowerBoardTest, HeartbeatModes)
{
    listen({0x0E0});
    ASSERT_TRUE(board.SetHeartbeat(QStringLiteral("stuck")));
    const std::vector<int> stuck = heartbeats(3);
    ASSERT_EQ(stuck.size(), 3u);
    EXPECT_EQ(stuck[0], stuck[1]);
    EXPECT_EQ(stuck[1], stuck[2]);
    ASSERT_TRUE(board.SetHeartbeat(QStringLiteral("skip")));
    const std::vector<int> skip = heartbeats(3);
    ASSERT_EQ(skip.size(), 3u);
    EXPECT_EQ(skip[2], (skip[1] + 2) % 8);
    ASSERT_TRUE(board.SetHeartbeat(QStringLiteral("silent")));
    can_frame frame{};
    while (readRecord(tester, &frame, sizeof frame, 0) > 0) {
    }
    EXPECT_FALSE(next(&frame, 500));
    EXPECT_FALSE(board.SetHeartbeat(QStringLiteral("sometimes")));
}

TEST_F(PowerBoardTest, SignalsAndScenariosFillTheImagesAndOnChangeMessagesLeaveAtOnce)
{
    listen({0x108});
    // Ident_HW is sent on change only.
    const ciCanSignalDef* identHw = nullptr;
    for (const ciCanSignalDef& row : ciCanSignalTable) {
        if (ciCanMessageTable[row.message].canId == 0x108 && ciCanMessageTable[row.message].sender == kIcanNodePwr) {
            identHw = &row;
            break;
        }
    }
    ASSERT_NE(identHw, nullptr);
    ASSERT_TRUE(board.SetSignal(identHw->signal, 1));
    can_frame frame{};
    ASSERT_TRUE(next(&frame));
    EXPECT_EQ(frame.can_id, 0x108u);
    EXPECT_EQ(frame.can_dlc, 7);

    ASSERT_TRUE(board.RunScenario(QStringLiteral("charge")));
    const QByteArray cp = board.image(ciCanSignal(48)->message);
    EXPECT_EQ(cp.at(2) & 0x7F, 16);  // PWM duty %
    EXPECT_FALSE(board.RunScenario(QStringLiteral("explode")));
    // Signal 1 belongs to the station's board.
    EXPECT_FALSE(board.SetSignal(1, 1));
    EXPECT_FALSE(board.SetSignal(431, 1));
}

TEST_F(PowerBoardTest, RecordsTheStationsFramesById)
{
    listen({});
    const can_frame frame = makeFrame(0x0F0, {0x15, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(stationcan::write(tester, &frame, sizeof frame), ssize_t(sizeof frame));
    ASSERT_TRUE(waitFor([&] { return !board.Received(0x0F0).isEmpty(); }, 3000));
    EXPECT_EQ(board.Received(0x0F0), QByteArray::fromHex("1500000000000000"));
    EXPECT_TRUE(board.Received(0x0E0).isEmpty());
}

// HLC_Allowed (bit 0 of the board's HeartBeat) follows the station's HLC_Request (bit 3 of its own).
TEST_F(PowerBoardTest, AllowsHighLevelCommunicationWhileTheStationAsksForIt)
{
    listen({0x0E0});
    const auto allowedAfter = [&](uint8_t stationByte) {
        const can_frame request = makeFrame(0x0F0, {stationByte, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(stationcan::write(tester, &request, sizeof request), ssize_t(sizeof request));
        EXPECT_TRUE(waitFor([&] { return !board.Received(0x0F0).isEmpty() && uint8_t(board.Received(0x0F0)[0]) == stationByte; }, 3000));
        return board.image(21).at(0) & 1;
    };
    EXPECT_EQ(allowedAfter(0x08), 1);
    EXPECT_EQ(allowedAfter(0x15), 0);  // other flags, no request
    EXPECT_EQ(allowedAfter(0x0D), 1);
    can_frame frame{};
    ASSERT_TRUE(next(&frame));
    EXPECT_EQ(frame.data[0] & 1, 1);
}

// A board with a socket lock (SocketLockConfigStat not 0) locks and unlocks it as the
// station's ChargeLock asks and reports it in LockState (1 locked, 2 unlocked); one without
// reports nothing.
TEST_F(PowerBoardTest, AnEquippedLockFollowsTheStationsChargeLockRequest)
{
    listen({});
    const ciCanSignalDef* chargeLock = ciCanSignal(11);
    const canid_t requestId = ciCanMessageTable[chargeLock->message].canId;
    const quint32 stateMessage = ciCanSignal(77)->message;
    struct Step
    {
        quint64 equipped, request, lockState;
    };
    // Each request differs from the one before, so that its record shows it arrived.
    const Step steps[] = {{0, 1, 0}, {1, 0, 2}, {1, 1, 1}, {2, 0, 2}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "equipped " << step.equipped << ", request " << step.request);
        ASSERT_TRUE(board.SetSignal(78, step.equipped));
        std::vector<uint8_t> data(8, 0);
        ciCanPackSignal(data.data(), chargeLock->startBit, chargeLock->length, step.request);
        const can_frame frame = makeFrame(requestId, data);
        ASSERT_EQ(stationcan::write(tester, &frame, sizeof frame), ssize_t(sizeof frame));
        const QByteArray sent(reinterpret_cast<const char*>(data.data()), 8);
        ASSERT_TRUE(waitFor([&] { return board.Received(requestId) == sent; }, 3000));
        EXPECT_EQ(powerboard::PowerBoard::signalIn(reinterpret_cast<const quint8*>(board.image(stateMessage).constData()), 77),
                  step.lockState);
    }
}

// The vehicle in state C draws up to its own 16 A, or less when the station's pilot limit
// (SetCurrentMax) says so; the energy grows with that power in real time and is reported in
// the Energy and Meter messages; unplugged it draws nothing and the meter stands still.
TEST_F(PowerBoardTest, TheVehicleDrawsWhatThePilotAllowsAndTheMeterCountsIt)
{
    listen({0x110, 0x114});
    ASSERT_TRUE(board.RunScenario(QStringLiteral("plug-in")));
    EXPECT_DOUBLE_EQ(board.Current(), 0.0);
    ASSERT_TRUE(board.RunScenario(QStringLiteral("charge")));
    ASSERT_TRUE(waitFor([&] { return board.Current() == 16.0; }, 3000));
    EXPECT_DOUBLE_EQ(board.Power(), 3 * 16.0 * 230.0);
    ASSERT_TRUE(waitFor([&] { return board.Energy() > 0.5; }, 3000));

    const can_frame limit = makeFrame(0x210, {100, 0, 100, 0, 100, 0});
    ASSERT_EQ(stationcan::write(tester, &limit, sizeof limit), ssize_t(sizeof limit));
    ASSERT_TRUE(waitFor([&] { return board.Current() == 10.0; }, 3000));
    // Energy_L1: 10.0 A, 230.0 V, 2300.0 W in tenths; Meter_SUM: the whole energy in Wh.
    can_frame frame{};
    bool energySeen = false, meterSeen = false;
    while ((!energySeen || !meterSeen) && next(&frame)) {
        if (frame.can_id == 0x110 && frame.data[0] == 100) {
            EXPECT_EQ(frame.data[2] | frame.data[3] << 8, 2300);
            EXPECT_EQ(frame.data[4] | frame.data[5] << 8 | frame.data[6] << 16, 23000);
            energySeen = true;
        }
        if (frame.can_id == 0x114 && frame.data[0] > 0)
            meterSeen = true;
    }
    EXPECT_TRUE(energySeen);
    EXPECT_TRUE(meterSeen);

    ASSERT_TRUE(board.RunScenario(QStringLiteral("unplug")));
    ASSERT_TRUE(waitFor([&] { return board.Current() == 0.0; }, 3000));
    const double standing = board.Energy();
    EXPECT_FALSE(waitFor([&] { return board.Energy() > standing; }, 500));
}

// The identification a real board sends from power-on: the station's daemon checks the iCAN
// protocol generation and version before it uses the board's error messages.
TEST_F(PowerBoardTest, ReportsItsIdentificationFromTheStart)
{
    listen({0x100});
    can_frame frame{};
    ASSERT_TRUE(next(&frame));
    ASSERT_EQ(frame.can_dlc, 8);
    const auto field = [&](quint32 signal) {
        const ciCanSignalDef* def = ciCanSignal(signal);
        quint8 bytes[8] = {};
        const int n = ciCanExtractSignal(frame.data, def->startBit, def->length, bytes);
        quint32 value = 0;
        for (int i = n - 1; i >= 0; --i)
            value = (value << 8) | bytes[i];
        return value;
    };
    EXPECT_EQ(field(96), 3u);     // protocol generation
    EXPECT_EQ(field(98), 0x10u);  // protocol version
    for (quint32 signal : {97u, 99u, 100u, 101u, 102u})
        EXPECT_NE(field(signal), 0u) << "software version character " << signal;
    const QByteArray hardware = board.image(ciCanSignal(95)->message);
    EXPECT_NE(hardware.at(6), 0) << "board id";
    const QByteArray bootLoader = board.image(ciCanSignal(84)->message);
    EXPECT_EQ(bootLoader.at(0), 'B');
}

} // namespace
