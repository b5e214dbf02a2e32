// Sending on the user-space bus: cyclic broadcast-manager jobs whose data is replaced,
// on-change frames, fields batched by the ready flag, and the bounded queue of a sender
// that is not open.

#include "bus/CanSender.h"
#include "bus/cCanManager.h"
#include "bus/ciCanDatabase.h"

#include "stationcan/Can.h"
#include "stationtest/CanBus.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

using namespace stationtest;

namespace {

// Uses the steady clock, so a change of the system time cannot distort the intervals and
// deadlines.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The fixture owns the senders, while the database holds plain pointers to them through which the
// manager's calls reach the right one.
class CanSenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.started());
        // build() does nothing on a filled database, so it is emptied first.
        ciCanDatabase::instance().clear();
        ciCanDatabase::instance().build();
        // The images live for the whole process; bits packed by an earlier test would otherwise go
        // out with this test's frames.
        for (int i = 1; i <= kIcanMessageCount; ++i)
            std::memset(ciCanMessageTable[i].data, 0, 8);
        tester = openRawSocket();
        ASSERT_GE(tester, 0);
    }
    void TearDown() override
    {
        // The database goes first, so it never holds pointers to destroyed senders.
        ciCanDatabase::instance().clear();
        senders.clear();
        stationcan::close(tester);
    }
    // With initialize false the sender is registered but not open, so what it is given has to wait
    // in its queue.
    CanSender* makeSender(quint32 message, bool initialize = true)
    {
        senders.push_back(std::make_unique<CanSender>(ciCanMessageTable[message]));
        ciCanDatabase::instance().addSender(message, senders.back().get());
        if (initialize)
            senders.back()->initialize();
        return senders.back().get();
    }
    std::string job(const char* id)
    {
        std::string jobs;
        EXPECT_TRUE(bus.control("jobs", &jobs));
        // The id is lowercase hex, and the space after it keeps f0 from matching a longer id. The
        // result runs to the end of that job's line, or is empty if there is no such job.
        const auto at = jobs.find(std::string(" id ") + id + " ");
        if (at == std::string::npos)
            return {};
        return jobs.substr(at, jobs.find('\n', at) - at);
    }
    // The next frame of this id seen by the tester, or a frame with id 0 on time-out.
    can_frame next(canid_t id, int timeoutMs = 3000)
    {
        const int64_t end = nowMs() + timeoutMs;
        // Frames with other ids are read and thrown away. Each read gets only the time left, so
        // steady traffic cannot stretch the time-out.
        for (int64_t left = timeoutMs; left > 0; left = end - nowMs()) {
            can_frame frame{};
            if (readRecord(tester, &frame, sizeof(frame), int(left)) == ssize_t(sizeof(frame)) && frame.can_id == id)
                return frame;
        }
        return can_frame{};
    }

    ScratchRoot root;
    CanBus bus{root};
    LogCapture log;
    cCanManager manager;
    std::vector<std::unique_ptr<CanSender>> senders;
    int tester = -1;
};

TEST_F(CanSenderTest, CyclicMessagesBecomeKernelJobsAtTheirCycle)
{
    makeSender(2);
    makeSender(3);
    // Intervals are in microseconds: 1000000 is a cycle of one second, 100000 one of 100 ms. With
    // count 0 the broadcast manager uses the second interval from the start.
    EXPECT_NE(job("f0").find("count 0 ival1_us 0 ival2_us 1000000 running 1"), std::string::npos) << job("f0");
    EXPECT_NE(job("230").find("count 0 ival1_us 0 ival2_us 100000 running 1"), std::string::npos) << job("230");
    EXPECT_TRUE(log.contains(QStringLiteral("[CanSender]: Successfully Register [ HMI_SUPPORT ] ID 230")));
    // Waits for one cyclic frame to start the clock, then measures the gap to the next; 40 to 160
    // ms is accepted to allow for a busy machine.
    ASSERT_EQ(next(0x230).can_id, 0x230u);
    const int64_t first = nowMs();
    const can_frame frame = next(0x230);
    ASSERT_EQ(frame.can_id, 0x230u);
    EXPECT_EQ(frame.can_dlc, 8);
    EXPECT_NEAR(double(nowMs() - first), 100.0, 60.0);
}

TEST_F(CanSenderTest, ReadyFlagBatchesFieldsIntoOneUpdateOfTheJob)
{
    makeSender(2);
    makeSender(9);
    manager.onSendingMessageToICAN(ICAN_SIGNAME_TYP(3), 1, false);
    // Without the ready flag the job keeps its old data.
    EXPECT_NE(job("f0").find("data 0000000000000000"), std::string::npos) << job("f0");
    manager.onSendingMessageToICAN(ICAN_SIGNAME_TYP(4), 1, true);
    EXPECT_NE(job("f0").find("running 1 sent"), std::string::npos);
    // 0x18 has two bits set, one for each signal, so the field given without the flag went out
    // with the second.
    EXPECT_NE(job("f0").find("data 1800000000000000"), std::string::npos) << job("f0");
    EXPECT_EQ(log.count(QStringLiteral("[CanSender]: Successfully Sent [ HeartBeat ]")), 1);
    // The signal is 16 bits long, so only 0x2345 of 0x12345 is packed, low byte first as 45 23.
    // The log line still shows the full value, 74565.
    manager.onSendingMessageToICAN(ICAN_SIGNAME_TYP(40), 0x12345, true);
    EXPECT_NE(job("210").find("data 452300000000"), std::string::npos) << job("210");
    EXPECT_TRUE(log.contains(QStringLiteral("[ciCan]: Sending Signal 40 With value 74565 Start Bit 0 Length 16")));
}

TEST_F(CanSenderTest, OnChangeMessagesLeaveAsOneFrameAndPowerBoardSignalsNever)
{
    makeSender(1);
    makeSender(5);
    manager.onSendingMessageToICAN(ICAN_SIGNAME_TYP(1), 2, true);
    const can_frame reset = next(0x270);
    ASSERT_EQ(reset.can_id, 0x270u);
    EXPECT_EQ(reset.can_dlc, 1);
    EXPECT_EQ(reset.data[0], 0x02);
    // Identity: every field but the last packed first, one frame.
    const quint64 fields[] = {3, 'V', 16, '1', '2', '3', '4'};
    // Signals 27 to 33 in turn; only the last carries the ready flag, so the seven calls produce
    // one frame.
    for (int k = 0; k < 7; ++k)
        manager.onSendingMessageToICAN(ICAN_SIGNAME_TYP(27 + k), fields[k], k == 6);
    const can_frame ident = next(0x200);
    ASSERT_EQ(ident.can_id, 0x200u);
    const quint8 want[8] = {3, 'V', 16, 0, '1', '2', '3', '4'};
    EXPECT_EQ(std::memcmp(ident.data, want, 8), 0);
    EXPECT_EQ(log.count(QStringLiteral("Successfully Sent [ Ident_SW ]")), 1);
    manager.onSendingMessageToICAN(ICAN_SIGNAME_TYP(72), 1, true);
    // The value reaches the image of message 21, but no sender is registered for it, so the bus
    // stays quiet for the 200 ms below.
    EXPECT_EQ(ciCanMessageTable[21].data[0], 0x01);
    can_frame other{};
    EXPECT_EQ(readRecord(tester, &other, sizeof(other), 200), -2) << std::hex << other.can_id;
}

TEST_F(CanSenderTest, WaitingOnChangeImagesLeaveInOrderOnceOpen)
{
    CanSender* onBoarding = makeSender(7, false);
    manager.onSendingMessageToICAN(ICAN_SIGNAME_TYP(35), 1, true);
    manager.onSendingMessageToICAN(ICAN_SIGNAME_TYP(36), 16, true);
    // Each call queued its own copy of the image. The first still has 0 in byte 1 although the
    // second call has since written 16 there, and byte 0 keeps its 1 in both.
    EXPECT_EQ(onBoarding->queueSize(), 2);
    onBoarding->initialize();
    EXPECT_EQ(onBoarding->queueSize(), 0);
    const can_frame a = next(0x20A);
    const can_frame b = next(0x20A);
    EXPECT_EQ(a.data[0], 1);
    EXPECT_EQ(a.data[1], 0);
    EXPECT_EQ(b.data[0], 1);
    EXPECT_EQ(b.data[1], 16);
}

TEST_F(CanSenderTest, FailedSenderLogsCannotSendAndKeepsItsQueueBounded)
{
    ASSERT_TRUE(bus.control("fail socket 24"));
    CanSender* ident = makeSender(4);
    CanSender* sensors = makeSender(8);
    ASSERT_TRUE(bus.control("fail clear"));
    EXPECT_FALSE(ident->isOpen());
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtCriticalMsg, QStringLiteral("[CanSender]: ERROR: Creating Socket Error")));
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtCriticalMsg, QStringLiteral("[CanSender]: ERROR: IOCTL Error")));
    EXPECT_FALSE(log.contains(QStringLiteral("[CanSender]: ERROR: Bind Error")));
    ident->setQueueLimit(3);
    // With a limit of 3, the fourth and fifth values each push out the oldest one, which gives the
    // two dropping lines.
    for (quint64 v = 1; v <= 5; ++v)
        manager.onSendingMessageToICAN(ICAN_SIGNAME_TYP(20), v, true);
    manager.onSendingMessageToICAN(ICAN_SIGNAME_TYP(37), 7, true);
    EXPECT_EQ(ident->queueSize(), 3);
    // The sender of message 8 logs that it cannot send but queues nothing; its line is the sixth,
    // after five from the other sender.
    EXPECT_EQ(sensors->queueSize(), 0);
    EXPECT_EQ(log.count(QStringLiteral("[CanSender]: Cannot send")), 6);
    EXPECT_EQ(log.count(QStringLiteral("full, dropping the oldest")), 2);
    std::string jobs;
    ASSERT_TRUE(bus.control("jobs", &jobs));
    EXPECT_TRUE(jobs.empty()) << jobs;
}

} // namespace
