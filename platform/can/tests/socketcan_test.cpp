// The seam on the kernel's own SocketCAN (STATION_CAN_BUS unset), on "vcan0"
// (ip link add vcan0 type vcan && ip link set vcan0 up).

#include "stationcan/Can.h"
#include "stationtest/CanBus.h"
#include "stationtest/Process.h"

#include <gtest/gtest.h>

#include <linux/can/isotp.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace stationtest;

namespace {

class SocketCanTest : public ::testing::Test
{
protected:
    // Clears the variable first, as the seam reads it again on each setup call. A kernel without
    // CAN or a missing vcan0 skips the tests instead of failing them.
    void SetUp() override
    {
        ::unsetenv("STATION_CAN_BUS");
        const int probe = ::socket(PF_CAN, SOCK_RAW, CAN_RAW);
        if (probe < 0)
            GTEST_SKIP() << "AF_CAN not supported by this kernel (" << std::strerror(errno) << ")";
        ::close(probe);
        const auto flags = stationcan::interfaceFlags("vcan0");
        if (!flags.ok() || !(flags.value & IFF_UP))
            GTEST_SKIP() << "vcan0 missing or down";
    }
};

TEST_F(SocketCanTest, RawFramesPassTheKernelFilter)
{
    // A frame passes when its id and the filter's agree in the bits of the mask: 0x171 & 0x7FF is
    // not 0x170, so it is held back.
    const int reader = openRawSocket({{0x170, 0x7FF}}, "vcan0");
    const int sender = openRawSocket({}, "vcan0");
    ASSERT_GE(reader, 0) << std::strerror(errno);
    ASSERT_GE(sender, 0) << std::strerror(errno);
    // The unwanted id goes first; if the filter let it through, the single read below would return
    // 0x171.
    for (const canid_t id : {canid_t(0x171), canid_t(0x170)}) {
        const can_frame frame = makeFrame(id, {1, 2});
        ASSERT_EQ(stationcan::write(sender, &frame, sizeof(frame)), ssize_t(sizeof(frame)));
    }
    can_frame got{};
    ASSERT_EQ(readRecord(reader, &got, sizeof(got), 2000), ssize_t(sizeof(got)));
    EXPECT_EQ(got.can_id, 0x170u);
    stationcan::close(reader);
    stationcan::close(sender);
}

// can-utils as an independent node on the same kernel bus.
TEST_F(SocketCanTest, CansendReachesASeamReader)
{
    // Opened before cansend runs, since a raw socket gets only frames sent after it is bound.
    const int reader = openRawSocket({{0x123, 0x7FF}}, "vcan0");
    ASSERT_GE(reader, 0);
    const pid_t pid = spawn({"cansend", "vcan0", "123#1122"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitExit(pid, 5000), 0);
    can_frame got{};
    ASSERT_EQ(readRecord(reader, &got, sizeof(got), 2000), ssize_t(sizeof(got)));
    // 123#1122 is id 0x123 with the bytes 0x11 and 0x22, hence length 2.
    EXPECT_EQ(got.can_id, 0x123u);
    EXPECT_EQ(got.can_dlc, 2);
    EXPECT_EQ(got.data[1], 0x22);
    stationcan::close(reader);
}

TEST_F(SocketCanTest, UnknownInterfaceFailsAtTheIndexStep)
{
    const auto fd = stationcan::openSocket(stationcan::Kind::Raw);
    ASSERT_TRUE(fd.ok());
    // Opening a raw socket names no interface, so a wrong name first shows here.
    const auto index = stationcan::interfaceIndex(fd.value, "nocan9");
    EXPECT_EQ(index.error, ENODEV);
    stationcan::close(fd.value);
}

TEST_F(SocketCanTest, IsoTpPdusCrossTheKernel)
{
    const int server = openIsoTpSocket(0x250, 0x251, 16, 0, "vcan0");
    // errno must be checked before the next open can change it. Other failures go on to the ASSERT
    // below.
    if (server < 0 && (errno == EPROTONOSUPPORT || errno == EAFNOSUPPORT))
        GTEST_SKIP() << "CAN_ISOTP not supported by this kernel";
    const int tester = openIsoTpSocket(0x251, 0x250, 0, 0, "vcan0");
    ASSERT_GE(server, 0);
    ASSERT_GE(tester, 0);
    // Too long for one 8-byte frame: the kernel sends 6 bytes in a first frame and 194 in 28 more
    // of up to 7, yet the reader gets one 200-byte record.
    const std::vector<uint8_t> request(200, 0x5A);
    ASSERT_EQ(stationcan::write(tester, request.data(), request.size()), 200);
    std::vector<uint8_t> got(4096);
    EXPECT_EQ(readRecord(server, got.data(), got.size(), 3000), 200);
    stationcan::close(server);
    stationcan::close(tester);
}

} // namespace
