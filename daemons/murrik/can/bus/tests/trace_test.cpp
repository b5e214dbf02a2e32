// Control-pilot trace frames read on the far end of a veth pair "eth1" (the test runs in
// its own user and network namespace).

#include "bus/cEthernetInterface.h"

#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

using namespace stationtest;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

class CpTraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An eth1 left over from an earlier run is tolerated. Only the peer end is set up here;
        // eth1 stays down until a test brings it up.
        ASSERT_EQ(std::system("ip link add eth1 type veth peer name eth1peer >/dev/null 2>&1 || true; "
                              "ip link set eth1peer up"), 0);
        // A raw packet socket returns the Ethernet header too, so the sizes and offsets below
        // count from the destination address.
        peer = ::socket(AF_PACKET, SOCK_RAW, htons(cEthernetInterface::kEtherType));
        ASSERT_GE(peer, 0) << std::strerror(errno);
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(cEthernetInterface::kEtherType);
        // Bound to the one interface, so frames from elsewhere do not reach the comparisons.
        at.sll_ifindex = int(::if_nametoindex("eth1peer"));
        ASSERT_EQ(::bind(peer, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0) << std::strerror(errno);
    }
    void TearDown() override
    {
        ::close(peer);
        std::system("ip link del eth1 >/dev/null 2>&1");
    }
    // The next frame on the peer, empty after timeoutMs.
    QByteArray next(int timeoutMs = 1000)
    {
        pollfd p{peer, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return {};
        char buffer[128];
        const ssize_t n = ::recv(peer, buffer, sizeof(buffer), 0);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }
    int peer = -1;
    LogCapture log;
};

TEST_F(CpTraceTest, ChangesLeaveAsTheTwentyNineByteFrameWithHysteresis)
{
    ASSERT_EQ(std::system("ip link set eth1 up"), 0);
    cEthernetInterface trace;
    trace.publish(5, 9.0);
    const QByteArray first = next();
    ASSERT_EQ(first.size(), 29);
    EXPECT_EQ(first.left(6), hex("ffffffffffff"));
    // Multi-byte values at the end are low byte first: e803 is 1000, 3200 is 50 for 5 percent, and
    // 2823 is 9000 for 9.0 V.
    EXPECT_EQ(first.mid(12, 17), hex("88e1" "01" "0ea1" "0000" "0013d7" "06" "e803" "3200" "2823"));
    // 0.1 V away from the last value sent is too little for a frame; 0.3 V below is enough,
    // flagged 04 for the voltage alone.
    trace.publish(5, 9.1);
    EXPECT_TRUE(next(200).isEmpty());
    trace.publish(5, 9.3);
    EXPECT_EQ(next().mid(22, 7), hex("04" "e803" "3200" "5424"));
    // Full duty clears the frequency and reads 1000, flagged 02 for the duty alone.
    trace.publish(100, 9.3);
    EXPECT_EQ(next().mid(22, 7), hex("02" "0000" "e803" "5424"));
    // The duty change triggers this frame. The voltage moved by just 0.05 V and sets no flag, yet
    // its current value, 9250, is sent along.
    trace.publish(0, 9.25);
    EXPECT_EQ(next().mid(22, 7), hex("02" "0000" "0000" "2224"));
}

TEST_F(CpTraceTest, DownInterfaceIsRetriedOnEachPublish)
{
    cEthernetInterface trace;
    trace.publish(5, 9.0);
    EXPECT_TRUE(log.contains(QStringLiteral("[cEthernetInterface] Error: interface 'eth1' is down")));
    EXPECT_FALSE(trace.isInitialized());
    EXPECT_TRUE(next(100).isEmpty());
    ASSERT_EQ(std::system("ip link set eth1 up"), 0);
    trace.publish(5, 9.0);
    EXPECT_TRUE(trace.isInitialized());
    // Flag 06 marks both values as new, so the publish that failed was not remembered as sent.
    EXPECT_EQ(next().mid(22, 1), hex("06"));
}

TEST(CpTraceFrameTest, FrameHoldsFrequencyOnlyForPartialDuty)
{
    const std::array<quint8, 6> own{1, 2, 3, 4, 5, 6};
    struct Case
    {
        int duty;
        const char* frequency;
    };
    // The frequency is present from 1 to 999 and zero at both ends. The voltage 0x12345 keeps its
    // low 16 bits, sent as 45 23.
    for (const Case& c : {Case{0, "0000"}, Case{1, "e803"}, Case{999, "e803"}, Case{1000, "0000"}}) {
        const QByteArray frame = cEthernetInterface::buildFrame(own, 0x02, c.duty, 0x12345);
        ASSERT_EQ(frame.size(), 29);
        EXPECT_EQ(frame.mid(6, 6), hex("010203040506"));
        EXPECT_EQ(frame.mid(23, 2), hex(c.frequency)) << c.duty;
        EXPECT_EQ(frame.mid(27, 2), hex("4523"));
    }
}

} // namespace
