#include "stationcan/Can.h"
#include "stationtest/CanBus.h"
#include "stationtest/Process.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/can/bcm.h>
#include <linux/can/isotp.h>
#include <linux/can/raw.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace stationtest;

namespace {

// One broadcast-manager message: the head and one frame, in the host's layout.
struct BcmMessage
{
    alignas(bcm_msg_head) unsigned char storage[sizeof(bcm_msg_head) + sizeof(can_frame)] = {};
    bcm_msg_head& head() { return *reinterpret_cast<bcm_msg_head*>(storage); }
    can_frame& frame() { return head().frames[0]; }
};

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class CanBusTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(bus.started()); }

    // Frames a reader gets within timeoutMs, until it has count of them.
    std::vector<can_frame> frames(int fd, size_t count, int timeoutMs)
    {
        std::vector<can_frame> got;
        const int64_t end = nowMs() + timeoutMs;
        while (got.size() < count) {
            const int64_t left = end - nowMs();
            can_frame frame{};
            if (left <= 0 || readRecord(fd, &frame, sizeof(frame), int(left)) != ssize_t(sizeof(frame)))
                break;
            got.push_back(frame);
        }
        return got;
    }

    ssize_t writeFrame(int fd, canid_t id, const std::vector<uint8_t>& data)
    {
        const can_frame frame = makeFrame(id, data);
        return stationcan::write(fd, &frame, sizeof(frame));
    }

    ScratchRoot root;
    CanBus bus{root};
};

TEST_F(CanBusTest, RawFramesReachOtherSocketsWhoseFiltersMatchButNotTheSender)
{
    const int filtered = openRawSocket({{0x170, 0x7FF}, {0x0E0, 0x7FF}});
    const int all = openRawSocket();
    const int sender = openRawSocket();
    ASSERT_GE(filtered, 0);
    ASSERT_GE(all, 0);
    ASSERT_GE(sender, 0);

    ASSERT_EQ(writeFrame(sender, 0x171, {1}), ssize_t(sizeof(can_frame)));
    ASSERT_EQ(writeFrame(sender, 0x170, {0x10, 0x20, 0x7F}), ssize_t(sizeof(can_frame)));
    ASSERT_EQ(writeFrame(sender, 0x0E0 | CAN_EFF_FLAG, {0xB5}), ssize_t(sizeof(can_frame)));

    const auto seenByAll = frames(all, 3, 2000);
    ASSERT_EQ(seenByAll.size(), 3u);
    EXPECT_EQ(seenByAll[0].can_id, 0x171u);
    EXPECT_EQ(seenByAll[1].can_id, 0x170u);

    // The mask leaves the flag bits out, so the extended frame passes as the kernel lets it.
    const auto seenFiltered = frames(filtered, 2, 2000);
    ASSERT_EQ(seenFiltered.size(), 2u);
    EXPECT_EQ(seenFiltered[0].can_id, 0x170u);
    EXPECT_EQ(seenFiltered[0].can_dlc, 3);
    EXPECT_EQ(std::vector<uint8_t>(seenFiltered[0].data, seenFiltered[0].data + 3),
              (std::vector<uint8_t>{0x10, 0x20, 0x7F}));
    EXPECT_EQ(seenFiltered[1].can_id, 0x0E0u | CAN_EFF_FLAG);
    EXPECT_TRUE(frames(sender, 1, 200).empty());

    // An empty filter list receives nothing.
    ASSERT_TRUE(stationcan::setOption(all, SOL_CAN_RAW, CAN_RAW_FILTER, nullptr, 0).ok());
    ASSERT_EQ(writeFrame(sender, 0x170, {1}), ssize_t(sizeof(can_frame)));
    EXPECT_EQ(frames(filtered, 1, 2000).size(), 1u);
    EXPECT_TRUE(frames(all, 1, 200).empty());
    for (const int fd : {filtered, all, sender})
        stationcan::close(fd);
}

TEST_F(CanBusTest, MalformedRecordsFailOnlyForTheirClient)
{
    const int reader = openRawSocket();
    const int sender = openRawSocket();
    const int bcm = openBcmSocket();
    const int isotp = openIsoTpSocket(0x250, 0x251);
    ASSERT_GE(isotp, 0);

    can_frame frame = makeFrame(0x100, {1, 2});
    EXPECT_EQ(stationcan::write(sender, &frame, 12), -1);
    EXPECT_EQ(errno, EINVAL);
    frame.can_dlc = 9;
    EXPECT_EQ(stationcan::write(sender, &frame, sizeof(frame)), -1);
    EXPECT_EQ(errno, EINVAL);
    BcmMessage message{};
    message.head().opcode = TX_SEND;
    message.head().nframes = 1;
    EXPECT_EQ(stationcan::write(bcm, &message, sizeof(message) - 8), -1);
    EXPECT_EQ(errno, EINVAL);
    const std::vector<uint8_t> tooLong(4096, 0x55);
    EXPECT_EQ(stationcan::write(isotp, tooLong.data(), tooLong.size()), -1);
    EXPECT_EQ(errno, EINVAL);
    const can_filter half{};
    EXPECT_EQ(stationcan::setOption(reader, SOL_CAN_RAW, CAN_RAW_FILTER, &half, 4).error, EINVAL);

    // The same client goes on, and so does everybody else.
    EXPECT_EQ(writeFrame(sender, 0x100, {7}), ssize_t(sizeof(can_frame)));
    const auto got = frames(reader, 1, 2000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data[0], 7);
    for (const int fd : {reader, sender, bcm, isotp})
        stationcan::close(fd);
}

TEST_F(CanBusTest, DownInterfaceRefusesWritesAndDeliversNothing)
{
    const int reader = openRawSocket();
    const int sender = openRawSocket();
    ASSERT_TRUE(bus.control("down can0"));
    EXPECT_FALSE(stationcan::interfaceFlags("can0").value & 1);  // IFF_UP
    EXPECT_EQ(writeFrame(sender, 0x100, {1}), -1);
    EXPECT_EQ(errno, ENETDOWN);
    // Binding to a down interface is allowed.
    const int late = openRawSocket();
    EXPECT_GE(late, 0);

    ASSERT_TRUE(bus.control("up can0"));
    EXPECT_TRUE(stationcan::interfaceFlags("can0").value & 1);
    EXPECT_EQ(writeFrame(sender, 0x101, {2}), ssize_t(sizeof(can_frame)));
    const auto got = frames(reader, 2, 1000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].can_id, 0x101u);
    EXPECT_EQ(frames(late, 1, 1000).size(), 1u);

    const auto fd = stationcan::openSocket(stationcan::Kind::Raw);
    const auto unknown = stationcan::interfaceIndex(fd.value, "can7");
    EXPECT_EQ(unknown.value, -1);
    EXPECT_EQ(unknown.error, ENODEV);
    EXPECT_EQ(stationcan::interfaceFlags("can7").error, ENODEV);
    for (const int f : {reader, sender, late, fd.value})
        stationcan::close(f);
}

TEST_F(CanBusTest, InjectedFailuresAppearAtExactlyTheChosenStep)
{
    struct Case
    {
        const char* step;
        int error;
    };
    for (const Case& c : {Case{"socket", EMFILE}, Case{"index", ENODEV}, Case{"bind", EADDRINUSE},
                          Case{"setsockopt", ENOPROTOOPT}, Case{"write", ENOBUFS}}) {
        SCOPED_TRACE(c.step);
        ASSERT_TRUE(bus.control(std::string("fail ") + c.step + " " + std::to_string(c.error)));
        std::string reached;
        int error = 0;
        const auto fd = stationcan::openSocket(stationcan::Kind::Raw);
        if (!fd.ok()) {
            reached = "socket";
            error = fd.error;
        } else if (const auto index = stationcan::interfaceIndex(fd.value, "can0"); !index.ok()) {
            reached = "index";
            error = index.error;
        } else if (const auto bound = stationcan::bindRaw(fd.value, index.value); !bound.ok()) {
            reached = "bind";
            error = bound.error;
        } else if (const can_filter f{0x100, 0x7FF};
                   !stationcan::setOption(fd.value, SOL_CAN_RAW, CAN_RAW_FILTER, &f, sizeof(f)).ok()) {
            reached = "setsockopt";
            error = errno;
        } else if (writeFrame(fd.value, 0x100, {1}) < 0) {
            reached = "write";
            error = errno;
        }
        EXPECT_EQ(reached, c.step);
        EXPECT_EQ(error, c.error);
        if (fd.ok())
            stationcan::close(fd.value);
        ASSERT_TRUE(bus.control("fail clear"));
    }
}

TEST_F(CanBusTest, BcmCyclicJobUpdatesDataFromTheNextCycleAndSendsSingleFrames)
{
    const int reader = openRawSocket();
    const int bcm = openBcmSocket();
    ASSERT_GE(bcm, 0);
    

    BcmMessage setup{};
    setup.head().opcode = TX_SETUP;
    setup.head().flags = SETTIMER | STARTTIMER;
    setup.head().ival2.tv_usec = 30000;
    setup.head().can_id = 0x0F0;
    setup.head().nframes = 1;
    setup.frame() = makeFrame(0x0F0, {0, 0});
    const int64_t start = nowMs();
    ASSERT_EQ(stationcan::write(bcm, &setup, sizeof(setup)), ssize_t(sizeof(setup)));

    auto cycle = frames(reader, 3, 2000);
    ASSERT_EQ(cycle.size(), 3u);
    // The first frame comes after one interval, not at once.
    EXPECT_GE(nowMs() - start, 3 * 30 - 10);
    for (const can_frame& f : cycle) {
        EXPECT_EQ(f.can_id, 0x0F0u);
        EXPECT_EQ(f.data[0], 0);
    }

    // Data only: the new bytes ride the following cycles, which keep their period. A cycle that
    // was due as the update went in may still carry the old bytes (on a loaded machine the
    // simulator can take the update a moment after the test wrote it).
    BcmMessage update = setup;
    update.head().flags = TX_CP_CAN_ID;
    update.frame() = makeFrame(0, {0x18, 0x01});
    const int64_t updated = nowMs();
    ASSERT_EQ(stationcan::write(bcm, &update, sizeof(update)), ssize_t(sizeof(update)));
    int old = 0;
    std::vector<can_frame> next;
    while (next.size() < 3) {
        const auto one = frames(reader, 1, 2000);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].can_id, 0x0F0u);
        if (next.empty() && one[0].data[0] == 0 && ++old <= 2)
            continue;
        next.push_back(one[0]);
    }
    for (const can_frame& f : next) {
        EXPECT_EQ(f.data[0], 0x18);
        EXPECT_EQ(f.data[1], 0x01);
    }
    // Three cycles after the update: at least two periods, with no extra frame at the update.
    EXPECT_GE(nowMs() - updated, 2 * 30 - 10);

    BcmMessage single{};
    single.head().opcode = TX_SEND;
    single.head().flags = TX_CP_CAN_ID;
    single.head().can_id = 0x270;
    single.head().nframes = 1;
    single.frame() = makeFrame(0, {0x02});
    single.frame().can_dlc = 1;
    ASSERT_EQ(stationcan::write(bcm, &single, sizeof(single)), ssize_t(sizeof(single)));
    bool sawSingle = false;
    for (const can_frame& f : frames(reader, 3, 2000))
        sawSingle = sawSingle || (f.can_id == 0x270 && f.can_dlc == 1 && f.data[0] == 0x02);
    EXPECT_TRUE(sawSingle);

    std::string jobs;
    ASSERT_TRUE(bus.control("jobs", &jobs));
    EXPECT_NE(jobs.find("id f0"), std::string::npos) << jobs;

    // The job ends with its socket.
    stationcan::close(bcm);
    EXPECT_TRUE(waitFor([&] { return bus.control("jobs", &jobs) && jobs.empty(); }, 2000)) << jobs;
    frames(reader, 10, 50);  // drain what was already on its way
    EXPECT_TRUE(frames(reader, 1, 150).empty());
    stationcan::close(reader);
}

TEST_F(CanBusTest, BcmCountedJobRunsIval1ThenStops)
{
    const int reader = openRawSocket({{0x240, 0x7FF}});
    const int bcm = openBcmSocket();
    BcmMessage setup{};
    setup.head().opcode = TX_SETUP;
    setup.head().flags = SETTIMER | STARTTIMER;
    setup.head().count = 3;
    setup.head().ival1.tv_usec = 10000;
    setup.head().can_id = 0x240;
    setup.head().nframes = 1;
    setup.frame() = makeFrame(0x240, {9});
    ASSERT_EQ(stationcan::write(bcm, &setup, sizeof(setup)), ssize_t(sizeof(setup)));
    EXPECT_EQ(frames(reader, 3, 2000).size(), 3u);
    EXPECT_TRUE(frames(reader, 1, 200).empty());
    stationcan::close(bcm);
    stationcan::close(reader);
}

std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

TEST_F(CanBusTest, IsoTpExchangesWholePdusSegmentedWithFlowControl)
{
    const int server = openIsoTpSocket(0x250, 0x251, 16, 0);
    const int tester = openIsoTpSocket(0x251, 0x250, 4, 0);
    ASSERT_GE(server, 0);
    ASSERT_GE(tester, 0);

    for (const size_t size : {size_t(5), size_t(200), size_t(4095)}) {
        SCOPED_TRACE(size);
        const auto request = pattern(size, 1);
        ASSERT_EQ(stationcan::write(tester, request.data(), request.size()), ssize_t(size));
        std::vector<uint8_t> got(4096);
        const ssize_t n = readRecord(server, got.data(), got.size(), 3000);
        ASSERT_EQ(n, ssize_t(size));
        got.resize(size_t(n));
        EXPECT_EQ(got, request);
    }

    // Watched from here on only: a reader that does not keep up loses frames.
    const int observer = openRawSocket();
    const auto answer = pattern(300, 9);
    ASSERT_EQ(stationcan::write(server, answer.data(), answer.size()), 300);
    std::vector<uint8_t> got(4096);
    ASSERT_EQ(readRecord(tester, got.data(), got.size(), 3000), 300);
    got.resize(300);
    EXPECT_EQ(got, answer);

    // What the bus carried for the 300-byte answer: FF, then CFs in blocks of 4 with a
    // flow control from 0x250 before each block; no padding.
    std::vector<can_frame> trace = frames(observer, 1000, 500);
    size_t ff = 0;
    while (ff < trace.size() && !(trace[ff].can_id == 0x251 && (trace[ff].data[0] >> 4) == 1))
        ++ff;
    ASSERT_LT(ff, trace.size());
    EXPECT_EQ(trace[ff].data[0], 0x11);
    EXPECT_EQ(trace[ff].data[1], 300 - 256);
    int consecutive = 0, flowControls = 0, sinceFc = 0;
    for (size_t i = ff + 1; i < trace.size(); ++i) {
        if (trace[i].can_id == 0x250) {
            EXPECT_EQ(trace[i].data[0], 0x30);
            EXPECT_EQ(trace[i].data[1], 4);
            EXPECT_EQ(trace[i].can_dlc, 3);
            ++flowControls;
            sinceFc = 0;
        } else {
            EXPECT_EQ(trace[i].data[0], 0x20 | ((consecutive + 1) & 0x0F));
            ++consecutive;
            EXPECT_LE(++sinceFc, 4);
        }
    }
    // 294 bytes after the first frame fill 42 consecutive frames of 7 exactly.
    EXPECT_EQ(consecutive, 42);
    EXPECT_EQ(flowControls, (consecutive + 3) / 4);
    EXPECT_EQ(trace.back().can_dlc, 8);
    for (const int fd : {observer, server, tester})
        stationcan::close(fd);
}

TEST_F(CanBusTest, IsoTpTimeoutsAreReportedOnTheSocket)
{
    // Nobody answers the first frame: the sender learns ECOMM.
    const int lonely = openIsoTpSocket(0x351, 0x350);
    const auto pdu = pattern(100, 3);
    const int64_t start = nowMs();
    ASSERT_EQ(stationcan::write(lonely, pdu.data(), pdu.size()), 100);
    char buffer[4096];
    EXPECT_EQ(readRecord(lonely, buffer, sizeof(buffer), 3000), -1);
    EXPECT_EQ(errno, ECOMM);
    EXPECT_GE(nowMs() - start, 900);

    // A first frame without its consecutive frames: the receiver learns ETIMEDOUT.
    const int server = openIsoTpSocket(0x250, 0x251);
    const int raw = openRawSocket({{0x251, 0x7FF}});
    ASSERT_EQ(writeFrame(raw, 0x250, {0x10, 20, 1, 2, 3, 4, 5, 6}), ssize_t(sizeof(can_frame)));
    const auto fc = frames(raw, 1, 1000);
    ASSERT_EQ(fc.size(), 1u);
    EXPECT_EQ(fc[0].data[0], 0x30);
    EXPECT_EQ(readRecord(server, buffer, sizeof(buffer), 3000), -1);
    EXPECT_EQ(errno, ETIMEDOUT);

    // Wrong sequence number ends the reception as well.
    ASSERT_EQ(writeFrame(raw, 0x250, {0x10, 20, 1, 2, 3, 4, 5, 6}), ssize_t(sizeof(can_frame)));
    ASSERT_EQ(writeFrame(raw, 0x250, {0x22, 7}), ssize_t(sizeof(can_frame)));
    EXPECT_EQ(readRecord(server, buffer, sizeof(buffer), 3000), -1);
    EXPECT_EQ(errno, EILSEQ);
    for (const int fd : {lonely, server, raw})
        stationcan::close(fd);
}

TEST_F(CanBusTest, IsoTpPaddingOnlyWhenAsked)
{
    const auto fd = stationcan::openSocket(stationcan::Kind::IsoTp);
    can_isotp_options options{};
    options.flags = CAN_ISOTP_TX_PADDING;
    options.txpad_content = 0xAA;
    ASSERT_TRUE(stationcan::setOption(fd.value, SOL_CAN_ISOTP, CAN_ISOTP_OPTS, &options, sizeof(options)).ok());
    ASSERT_TRUE(stationcan::bindIsoTp(fd.value, 1, 0x7E8, 0x7E0).ok());
    // Options after bind are refused as the kernel does.
    EXPECT_EQ(stationcan::setOption(fd.value, SOL_CAN_ISOTP, CAN_ISOTP_OPTS, &options, sizeof(options)).error,
              EISCONN);
    const int raw = openRawSocket();
    const std::vector<uint8_t> pdu{0x22, 0xF1, 0x90};
    ASSERT_EQ(stationcan::write(fd.value, pdu.data(), pdu.size()), 3);
    const auto got = frames(raw, 1, 1000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].can_dlc, 8);
    EXPECT_EQ(got[0].data[0], 3);
    EXPECT_EQ(got[0].data[7], 0xAA);
    stationcan::close(fd.value);
    stationcan::close(raw);
}

TEST(CanBusAbsent, SocketCreationFailsWithoutHanging)
{
    ScratchRoot root;
    const std::string path = root.path().toStdString() + "/run/none.sock";
    ::setenv("STATION_CAN_BUS", path.c_str(), 1);
    const auto fd = stationcan::openSocket(stationcan::Kind::Raw);
    ::unsetenv("STATION_CAN_BUS");
    EXPECT_EQ(fd.value, -1);
    EXPECT_TRUE(fd.error == ENOENT || fd.error == ECONNREFUSED) << fd.error;
}

TEST_F(CanBusTest, KilledBusEndsEveryReader)
{
    const int reader = openRawSocket();
    const int isotp = openIsoTpSocket(0x250, 0x251);
    bus.kill();
    char buffer[4096];
    EXPECT_EQ(readRecord(reader, buffer, sizeof(buffer), 2000), 0);
    EXPECT_EQ(readRecord(isotp, buffer, sizeof(buffer), 2000), 0);
    EXPECT_EQ(writeFrame(reader, 0x100, {1}), -1);
    stationcan::close(reader);
    stationcan::close(isotp);
}

class Tcp
{
public:
    explicit Tcp(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Tcp()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void send(const std::string& text) { (void)!::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL); }
    // What arrives until the text contains want (or the peer closes / time-out).
    std::string receive(const std::string& want, int timeoutMs = 2000)
    {
        const int64_t end = nowMs() + timeoutMs;
        while (m_buffer.find(want) == std::string::npos) {
            pollfd p{m_fd, POLLIN, 0};
            const int64_t left = end - nowMs();
            if (left <= 0 || ::poll(&p, 1, int(left)) != 1)
                break;
            char chunk[1024];
            const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            m_buffer.append(chunk, size_t(n));
        }
        std::string out;
        out.swap(m_buffer);
        return out;
    }
    bool closed = false;

private:
    int m_fd = -1;
    std::string m_buffer;
};

TEST_F(CanBusTest, SocketcandClientsJoinInRawMode)
{
    Tcp client(bus.socketcandPort());
    EXPECT_EQ(client.receive("< hi >"), "< hi >");
    client.send("< open can9 >");
    EXPECT_EQ(client.receive(">").rfind("< error", 0), 0u);
    client.send("< open can0 >");
    EXPECT_EQ(client.receive("< ok >"), "< ok >");
    client.send("< rawmode >");
    EXPECT_EQ(client.receive("< ok >"), "< ok >");

    const int raw = openRawSocket();
    ASSERT_EQ(writeFrame(raw, 0x123, {0x11, 0x22}), ssize_t(sizeof(can_frame)));
    const std::string frame = client.receive("> ");
    EXPECT_EQ(frame.rfind("< frame 123 ", 0), 0u) << frame;
    EXPECT_NE(frame.find(" 1122 > "), std::string::npos) << frame;

    client.send("< send 124 2 aa bb >");
    const auto got = frames(raw, 1, 2000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].can_id, 0x124u);
    EXPECT_EQ(got[0].data[1], 0xBB);

    // Garbage ends that client only.
    Tcp rude(bus.socketcandPort());
    rude.receive("< hi >");
    rude.send("hello there\n");
    rude.receive("never", 2000);
    EXPECT_TRUE(rude.closed);
    ASSERT_EQ(writeFrame(raw, 0x125, {}), ssize_t(sizeof(can_frame)));
    EXPECT_NE(client.receive("< frame 125").find("< frame 125 "), std::string::npos);
    stationcan::close(raw);
}

} // namespace

namespace {

TEST_F(CanBusTest, CanbusctlShowsOptionsTraceAndJobs)
{
    const int isotp = openIsoTpSocket(0x250, 0x251, 16, 20);
    const int raw = openRawSocket({{0x170, 0x7FF}});
    ASSERT_EQ(writeFrame(raw, 0x321, {0xAB, 0xCD}), ssize_t(sizeof(can_frame)));
    const std::string output = root.path().toStdString() + "/ctl.out";
    const std::string ctl = std::string(std::getenv("STATION_BINARY_DIR")) + "/platform/sim/canbus/canbusctl";
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), ctl);
        const pid_t pid = spawn(args, output);
        const int status = waitExit(pid, 5000);
        return std::make_pair(status, root.readFile("/ctl.out").toStdString());
    };
    const auto sockets = run({"sockets"});
    EXPECT_EQ(sockets.first, 0);
    EXPECT_NE(sockets.second.find("isotp ifindex 1 rx 250 tx 251 bs 16 stmin 20"), std::string::npos) << sockets.second;
    EXPECT_NE(sockets.second.find("filters 170/7FF"), std::string::npos) << sockets.second;
    const auto trace = run({"trace", "5"});
    EXPECT_NE(trace.second.find(" can0 321 [2] ABCD raw#"), std::string::npos) << trace.second;
    EXPECT_EQ(run({"down", "can9"}).first, 1);
    EXPECT_EQ(run({"fail", "nonsense", "5"}).first, 1);
    stationcan::close(isotp);
    stationcan::close(raw);
}

} // namespace

namespace {

// python-can and scapy as independent nodes over the socketcand endpoint.
TEST_F(CanBusTest, PythonCanAndScapyNodesSeeCyclesAndTalkIsoTp)
{
    const int bcm = openBcmSocket();
    BcmMessage setup{};
    setup.head().opcode = TX_SETUP;
    setup.head().flags = SETTIMER | STARTTIMER | TX_CP_CAN_ID;
    setup.head().ival2.tv_usec = 30000;
    setup.head().can_id = 0x0F0;
    setup.head().nframes = 1;
    setup.frame() = makeFrame(0, {0x18, 0x00});
    ASSERT_EQ(stationcan::write(bcm, &setup, sizeof(setup)), ssize_t(sizeof(setup)));
    const int server = openIsoTpSocket(0x250, 0x251, 16, 0);
    ASSERT_GE(server, 0);

    const std::string script = std::string(std::getenv("STATION_SOURCE_DIR")) + "/platform/sim/canbus/tests/canbus_peers.py";
    const std::string output = root.path().toStdString() + "/peers.out";
    // Debian's python3, which has python3-can and python3-scapy.
    const pid_t pid = spawn({"/usr/bin/python3", script, std::to_string(bus.socketcandPort())}, output);
    ASSERT_GT(pid, 0);

    // Each request the tester sends is answered, until it has its answer: scapy's soft socket
    // gives up on a transfer whose frames a starved interpreter read too late, and asks again.
    const auto answer = pattern(300, 9);
    int requests = 0;
    for (const int64_t end = nowMs() + stationtest::scaled(60000); isRunning(pid) && nowMs() < end;) {
        std::vector<uint8_t> request(4096);
        const ssize_t n = readRecord(server, request.data(), request.size(), 200);
        // Nothing yet, or a transfer this side gave up on (a frame later than its time-out).
        if (n == -2 || n == -1)
            continue;
        ++requests;
        ASSERT_EQ(n, 200) << root.readFile("/peers.out").toStdString();
        request.resize(200);
        EXPECT_EQ(request, pattern(200, 1));
        ASSERT_EQ(stationcan::write(server, answer.data(), answer.size()), 300);
    }
    EXPECT_GE(requests, 1) << root.readFile("/peers.out").toStdString();
    EXPECT_EQ(waitExit(pid, 20000), 0) << root.readFile("/peers.out").toStdString();
    stationcan::close(server);
    stationcan::close(bcm);
}

} // namespace

namespace {

// Two threads writing one socket each get the answer to their own write.
TEST_F(CanBusTest, ConcurrentWritersOnOneSocketGetTheirOwnResults)
{
    const int sender = openRawSocket();
    ASSERT_GE(sender, 0);
    std::atomic<int> crossed{0};
    std::thread good([&] {
        const can_frame frame = makeFrame(0x100, {1});
        for (int i = 0; i < 300; ++i)
            if (stationcan::write(sender, &frame, sizeof(frame)) != ssize_t(sizeof(frame)))
                ++crossed;
    });
    std::thread bad([&] {
        const can_frame frame = makeFrame(0x100, {1});
        for (int i = 0; i < 300; ++i)
            if (stationcan::write(sender, &frame, 12) != -1)
                ++crossed;
    });
    good.join();
    bad.join();
    EXPECT_EQ(crossed.load(), 0);
    stationcan::close(sender);
}

} // namespace
