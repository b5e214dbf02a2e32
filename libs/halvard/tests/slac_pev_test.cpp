// The station against plc-utils' vehicle emulator: a bridge with three ports in the test's
// own network namespace, the station's "eth1" (a packet socket driving the entity and its
// MainFunction every 10 ms), pev, and the modem simulator at the modem's local address.

#include "HalvardTest.h"
#include "SessionSupport.h"

#include "halvard/VV2GTPEntity.h"
#include "plcmodem/PlcModem.h"

#include <stationtest/Process.h>
#include <stationtest/ScratchRoot.h>
#include <stationtest/Wait.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace halvardtest;

namespace {

const Bytes kStationMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x5E};
const Bytes kNmk = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
const Bytes kNid = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
constexpr int kTimeoutMs = 15000;

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The bridge and its three ports; the modem simulator's port carries the modem's address.
bool buildNetwork()
{
    static const bool built = shell("ip link add br0 type bridge && ip link set br0 up"
               " && for p in eth1 pev0 plc0; do ip link add $p type veth peer name $p-br"
               " && ip link set $p-br master br0 && ip link set $p-br up; done"
               " && ip link set eth1 address 02:00:00:00:00:5e && ip link set plc0 address 00:b0:52:00:00:01"
               " && ip link set eth1 up && ip link set pev0 up && ip link set plc0 up");
    return built;
}

// The test application: the entity under its guard, fed from a packet socket.
class Station : public RecordingEnvironment
{
public:
    VV2GTPEntity entity{this, AF_INET6, "fe80::5e", EvseIdType{"", "ZZ00000"}, kStationMac};
    std::atomic<int> finished{-1};  // -1 none yet, else the last matched flag
    // From the vehicle's CM_SLAC_PARM.REQ off the socket to the confirmation onto it.
    std::atomic<long> parmMicroseconds{-1};

    bool start()
    {
        m_socket = socket(AF_PACKET, SOCK_RAW, htons(0x88E1));
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(0x88E1);
        address.sll_ifindex = int(if_nametoindex("eth1"));
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return false;
        m_thread = std::thread([this] { loop(); });
        return true;
    }
    ~Station() override
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            close(m_socket);
    }
    // Padded to the Ethernet minimum as a network card does; a veth sends short frames as
    // they are and pev reads its structures at their full size.
    int SendEthernetFrame(int length, const uint8_t* frame) override
    {
        if (length > 16 && frame[15] == 0x65 && frame[16] == 0x60 && parmMicroseconds < 0)
            parmMicroseconds = long(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - m_parmIn).count());
        uint8_t padded[60] = {};
        if (length > 0 && length < int(sizeof(padded))) {
            std::copy(frame, frame + length, padded);
            return ::send(m_socket, padded, sizeof(padded), 0) == sizeof(padded) ? length : -1;
        }
        return int(::send(m_socket, frame, size_t(length), 0));
    }
    void IndSlacFinished(const uint8_t*, bool matched) override { finished = matched ? 1 : 0; }

private:
    void loop()
    {
        uint8_t frame[1600];
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            const int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     next - std::chrono::steady_clock::now()).count());
            pollfd p{m_socket, POLLIN, 0};
            if (poll(&p, 1, std::max(wait, 0)) == 1) {
                const ssize_t n = recv(m_socket, frame, sizeof(frame), 0);
                if (n > 16 && frame[15] == 0x64 && frame[16] == 0x60)
                    m_parmIn = std::chrono::steady_clock::now();
                if (n > 0) {
                    VV2GTPLock lock(entity);
                    entity.ReceiveEthernet(unsigned(n), frame);
                }
            }
            if (std::chrono::steady_clock::now() >= next) {
                VV2GTPLock lock(entity);
                entity.MainFunction(10);
                next += std::chrono::milliseconds(10);
            }
        }
    }
    int m_socket = -1;
    std::chrono::steady_clock::time_point m_parmIn;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

uint16_t typeOf(const Bytes& f) { return uint16_t(f[15] | f[16] << 8); }

} // namespace

TEST(SlacPev, VehicleEmulatorMatchesAndTakesTheNetworkKey)
{
    ASSERT_TRUE(buildNetwork());
    stationtest::ScratchRoot root(false);
    const std::string ini = (root.path() + "/pev.ini").toStdString();
    const pid_t template_ = stationtest::spawn({"pev", "-c"}, ini);
    ASSERT_EQ(stationtest::waitExit(template_, 5000), 0);
    // pev's own template as it is (vehicle id zero, threshold 40), but without the ten seconds
    // it waits after its first key before probing.
    ASSERT_TRUE(shell("sed -i 's/^settle time = .*/settle time = 0/' " + ini));

    plcmodem::Options options;
    std::copy(kStationMac.begin(), kStationMac.end(), options.station.begin());
    plcmodem::CPlcModem modem("plc0", options);
    ASSERT_TRUE(modem.Start());

    Station station;
    {
        VV2GTPLock lock(station.entity);
        Bytes nmk = kNmk, nid = kNid;
        ASSERT_TRUE(station.entity.SCC_SetValidationRequired(false, false));
        ASSERT_TRUE(station.entity.SCC_SetNmkAndNid(nmk, nid, true, false));
        ASSERT_TRUE(station.entity.SCC_SetLinkStatePollingInterval(100, true));
    }
    ASSERT_TRUE(station.start());

    const std::string output = (root.path() + "/pev.out").toStdString();
    const pid_t pev = stationtest::spawn({"pev", "-i", "pev0", "-p", ini, "-v"}, output);
    ASSERT_GT(pev, 0);

    // pev's second key request is the one of the match: it carries the station's NMK and NID.
    auto matchKey = [&]() -> Bytes {
        int seen = 0;
        for (const Bytes& f : modem.Received())
            if (f.size() >= 19 + 38 && typeOf(f) == 0x6008 && !std::equal(kStationMac.begin(), kStationMac.end(), f.begin() + 6)
                && ++seen == 2)
                return f;
        return {};
    };
    const bool keyed = stationtest::waitFor([&] { return !matchKey().empty(); }, kTimeoutMs);
    const bool reported = stationtest::waitFor([&] { return station.finished >= 0; }, 2000);
    stationtest::stop(pev, SIGTERM, 2000);
    modem.Stop();
    QFile log(QString::fromStdString(output));
    log.open(QIODevice::ReadOnly);
    const std::string pevText = log.readAll().toStdString();

    ASSERT_TRUE(keyed) << pevText;
    const Bytes key = matchKey();
    const size_t body = key[14] == 0x00 ? 17 : 19;
    EXPECT_EQ(Bytes(key.begin() + body + 14, key.begin() + body + 21), kNid);
    EXPECT_EQ(Bytes(key.begin() + body + 22, key.begin() + body + 38), kNmk);
    EXPECT_NE(pevText.find("CM_SLAC_MATCH.CNF"), std::string::npos) << pevText;
    ASSERT_TRUE(reported);
    EXPECT_EQ(station.finished, 1);
    // The vehicle waits 200 ms for the confirmation.
    std::printf("CM_SLAC_PARM.REQ in to CM_SLAC_PARM.CNF out: %ld us (vehicle waits 200000 us)\n",
                long(station.parmMicroseconds));
    RecordProperty("slac_parm_us", int(station.parmMicroseconds));
    EXPECT_GE(station.parmMicroseconds, 0);
    EXPECT_LT(station.parmMicroseconds, 200000);
}

// The simulator checked against a second station: Debian's evse in the station's place on
// "eth1" matches pev with the simulator's attenuation profiles.
TEST(SlacPev, DebianEvseInTheStationsPlaceMatches)
{
    ASSERT_TRUE(buildNetwork());
    stationtest::ScratchRoot root(false);
    const std::string pevIni = (root.path() + "/pev.ini").toStdString();
    const std::string evseIni = (root.path() + "/evse.ini").toStdString();
    ASSERT_EQ(stationtest::waitExit(stationtest::spawn({"pev", "-c"}, pevIni), 5000), 0);
    ASSERT_EQ(stationtest::waitExit(stationtest::spawn({"evse", "-c"}, evseIni), 5000), 0);
    ASSERT_TRUE(shell("sed -i 's/^settle time = .*/settle time = 0/' " + pevIni + " " + evseIni));

    plcmodem::Options options;
    std::copy(kStationMac.begin(), kStationMac.end(), options.station.begin());
    plcmodem::CPlcModem modem("plc0", options);
    ASSERT_TRUE(modem.Start());
    const std::string evseOut = (root.path() + "/evse.out").toStdString();
    const std::string pevOut = (root.path() + "/pev.out").toStdString();
    const pid_t evse = stationtest::spawn({"evse", "-i", "eth1", "-p", evseIni, "-v"}, evseOut);
    const pid_t pev = stationtest::spawn({"pev", "-i", "pev0", "-p", pevIni, "-v"}, pevOut);
    auto text = [](const std::string& path) {
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::ReadOnly);
        return f.readAll().toStdString();
    };
    const bool matched = stationtest::waitFor(
        [&] { return text(pevOut).find("<-- CM_SLAC_MATCH.CNF\n") != std::string::npos; }, kTimeoutMs);
    stationtest::stop(pev, SIGTERM, 2000);
    stationtest::stop(evse, SIGTERM, 2000);
    modem.Stop();
    EXPECT_TRUE(matched) << text(pevOut) << "\n--- evse\n" << text(evseOut);
}

// The station's modem polled on the bridge: its answers give the link state, an unanswered
// request or one with a failure status gives unknown (0xFF).
class SlacModemLink : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(buildNetwork()); }
    plcmodem::Options options()
    {
        plcmodem::Options o;
        std::copy(kStationMac.begin(), kStationMac.end(), o.station.begin());
        return o;
    }
    uint8_t linkState(Station& station)
    {
        VV2GTPLock lock(station.entity);
        return station.entity.SCC_GetLinkState();
    }
    void poll(Station& station)
    {
        VV2GTPLock lock(station.entity);
        ASSERT_TRUE(station.entity.SCC_SetLinkStatePollingInterval(50, true));
    }
    static size_t requests(plcmodem::CPlcModem& modem)
    {
        size_t n = 0;
        for (const Bytes& f : modem.Received())
            n += typeOf(f) == 0xA0B8;
        return n;
    }
};

TEST_F(SlacModemLink, AnsweredThenSilentModem)
{
    plcmodem::CPlcModem modem("plc0", options());
    ASSERT_TRUE(modem.Start());
    Station station;
    poll(station);
    ASSERT_TRUE(station.start());
    EXPECT_TRUE(stationtest::waitFor([&] { return linkState(station) == 0x00; }, 3000));
    modem.Stop();
    EXPECT_TRUE(stationtest::waitFor([&] { return linkState(station) == 0xFF; }, 3000));
}

TEST_F(SlacModemLink, FailureStatusLeavesTheStateUnknown)
{
    plcmodem::Options o = options();
    o.wrongStatus = true;
    plcmodem::CPlcModem modem("plc0", o);
    ASSERT_TRUE(modem.Start());
    Station station;
    poll(station);
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(stationtest::waitFor([&] { return requests(modem) >= 3; }, 3000));
    EXPECT_EQ(linkState(station), 0xFF);
}

// Frames scripted with scapy's HomePlug layers from the vehicle's port.
class SlacScripted : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(buildNetwork()); }
    static bool script(const char* mode)
    {
        // Debian's interpreter: scapy is its package.
        return shell(std::string("PATH=/usr/bin:$PATH python3 ") + HALVARD_SLAC_SCAPY + " pev0 02:00:00:00:00:5e " + mode);
    }
    bool logged(Station& station, const std::string& text)
    {
        VV2GTPLock lock(station.entity);
        return hasLog(station, text);
    }
    bool called(Station& station, const std::string& prefix)
    {
        VV2GTPLock lock(station.entity);
        return hasCall(station, prefix);
    }
};

TEST_F(SlacScripted, BadFramesAreDroppedWithoutASession)
{
    Station station;
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(script("negative"));
    EXPECT_TRUE(stationtest::waitFor([&] { return logged(station, "CM_Atten_Char_Rsp as Broadcast received"); }, 3000));
    EXPECT_TRUE(logged(station, "Message was not decoded successfully"));
    EXPECT_TRUE(logged(station, "CM_SLAC_Parm_Req received with invalid parameters set."));
    EXPECT_TRUE(logged(station, "CM_SLAC_Match_Req received but Session not found."));
    EXPECT_FALSE(called(station, "IndSlacStarted"));
    EXPECT_LT(station.finished, 0);
}

TEST_F(SlacScripted, ParameterExchangeWithoutStartFailsAfter400Ms)
{
    Station station;
    ASSERT_TRUE(station.start());
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(script("parm-only"));
    ASSERT_TRUE(stationtest::waitFor([&] { return station.finished >= 0; }, 3000));
    const auto elapsed = std::chrono::steady_clock::now() - sent;
    EXPECT_TRUE(called(station, "IndSlacStarted"));
    EXPECT_EQ(station.finished, 0);
    EXPECT_GE(elapsed, std::chrono::milliseconds(400));
}
