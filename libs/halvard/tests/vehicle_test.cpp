// A scripted vehicle on one end of a veth pair, the station with its sockets on the other:
// discovery to ff02::1, then the captured AC session over the announced TCP address.

#include "SessionSupport.h"

#include "halvard/VV2GTPEntity.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace halvardtest;

namespace {

const char kStationLink[] = "hvst0";
const char kVehicleLink[] = "hvev0";
const char kStationAddress[] = "fe80::5e";
const char kVehicleAddress[] = "fe80::e5";
constexpr int kTimeoutMs = 5000;

sockaddr_in6 address(const char* text, uint16_t port, const char* link)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &a.sin6_addr);
    a.sin6_scope_id = if_nametoindex(link);
    return a;
}

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, kTimeoutMs) == 1;
}

bool readExactly(int fd, uint8_t* out, size_t n)
{
    for (size_t got = 0; got < n;) {
        if (!readable(fd))
            return false;
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

// The station: its discovery socket and V2GTP connection around one entity under its guard.
class Station : public SessionEnvironment
{
public:
    VV2GTPEntity entity{this, AF_INET6, kStationAddress, EvseIdType{"", "ZZ00000"}, {0, 1, 2, 3, 4, 5}};

    Station()
    {
        m_udp = socket(AF_INET6, SOCK_DGRAM, 0);
        const sockaddr_in6 any = address("::", 15118, kStationLink);
        bound = bind(m_udp, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) == 0;
        on["IndSECCDiscovery"] = [this](uint64_t) { openListener(); };
        on["IndSessionSetup"] = [this](uint64_t) { entity.SCC_SetSessionId(0x0899A6647929A1B0ull); };
        on["IndServiceDiscovery"] = [this](uint64_t sid) {
            entity.SCC_SetChargingMode(sid, "AC_three_phase_core", true);
        };
        on["IndChargeParameterDiscoveryAC"] = [this](uint64_t sid) {
            entity.SCC_SetEVSEMaxCurrent(sid, 16, true);
            entity.SCC_SetEVSEMaxVoltage(sid, 230, true);
            entity.SCC_AddPMaxSchedule(sid, 1, 0, 86400, 11000);
        };
        m_thread = std::thread([this] { run(); });
    }
    ~Station() override
    {
        m_stop = true;
        m_thread.join();
        for (int fd : {m_udp, m_listener, m_connection})
            if (fd >= 0)
                ::close(fd);
    }

    int SendV2GMessage(VV2GRawMessage* message, bool onConnection) override
    {
        SessionEnvironment::SendV2GMessage(message, onConnection);
        if (onConnection)
            return int(::write(m_connection, message->data, message->count));
        return int(sendto(m_udp, message->data, message->count, 0, reinterpret_cast<sockaddr*>(&m_peer),
                          sizeof(m_peer)));
    }

    bool bound = false;
    std::atomic<bool> receiveFailed{false};

private:
    // The all-nodes request also arrives looped back: one listener serves every answer.
    void openListener()
    {
        if (m_listener >= 0)
            return;
        m_listener = socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 local = address(kStationAddress, 0, kStationLink);
        bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        listen(m_listener, 1);
        socklen_t length = sizeof(local);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin6_port);
        entity.SCC_SetListenPort(m_port);
    }

    void receive(const uint8_t* data, size_t n, ReceiveSocketType socket)
    {
        VV2GRawMessage m;
        std::copy(data, data + n, m.data);
        m.count = uint32_t(n);
        VV2GTPLock lock(entity);
        if (!entity.Receive(&m, socket))
            receiveFailed = true;
    }

    void run()
    {
        uint8_t buffer[VV2GRawMessage::kCapacity];
        while (!m_stop) {
            pollfd fds[3] = {{m_udp, POLLIN, 0}, {m_listener, POLLIN, 0}, {m_connection, POLLIN, 0}};
            if (poll(fds, 3, 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                socklen_t length = sizeof(m_peer);
                const ssize_t n = recvfrom(m_udp, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&m_peer), &length);
                if (n > 0)
                    receive(buffer, size_t(n), ReceiveSocketDiscovery);
            }
            if (fds[1].revents & POLLIN)
                m_connection = accept(m_listener, nullptr, nullptr);
            if (fds[2].revents & POLLIN) {
                const ssize_t n = ::read(m_connection, buffer, sizeof(buffer));
                if (n > 0)
                    receive(buffer, size_t(n), ReceiveSocketV2GTP);
            }
        }
    }

    uint16_t m_port = 0;
    int m_udp = -1;
    int m_listener = -1;
    int m_connection = -1;
    sockaddr_in6 m_peer{};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class Vehicle : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Addresses without duplicate detection: usable at once.
        const std::string script = std::string("ip link add ") + kStationLink + " type veth peer name " + kVehicleLink +
                                   " && ip link set " + kStationLink + " up && ip link set " + kVehicleLink +
                                   " up && ip -6 addr add " + kStationAddress + "/64 dev " + kStationLink +
                                   " nodad && ip -6 addr add " + kVehicleAddress + "/64 dev " + kVehicleLink +
                                   " nodad && echo ready";
        s_ready = run(script).find("ready") != std::string::npos;
    }
    static bool s_ready;
};

bool Vehicle::s_ready = false;

} // namespace

TEST_F(Vehicle, DiscoversTheStationAndRunsTheCapturedAcSession)
{
    ASSERT_TRUE(s_ready);
    Station station;
    ASSERT_TRUE(station.bound);

    // Discovery: the captured request to all nodes of the link.
    Bytes request;
    for (const auto& f : vectors()["sdp_frames"])
        if (f["capture"] == "ISO-2_AC_DS5366" && f["kind"] == "SDP request")
            request = fromHex(f["v2gtp_hex"].get<std::string>());
    ASSERT_EQ(request.size(), 10u);
    const int udp = socket(AF_INET6, SOCK_DGRAM, 0);
    const sockaddr_in6 group = address("ff02::1", 15118, kVehicleLink);
    ASSERT_EQ(sendto(udp, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&group), sizeof(group)),
              ssize_t(request.size()));
    ASSERT_TRUE(readable(udp));
    uint8_t answer[64];
    const ssize_t n = recv(udp, answer, sizeof(answer), 0);
    ::close(udp);
    ASSERT_EQ(n, 28);
    char announced[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, answer + 8, announced, sizeof(announced));
    EXPECT_STREQ(announced, kStationAddress);
    const uint16_t port = uint16_t(answer[24] << 8 | answer[25]);
    EXPECT_NE(port, 0);
    EXPECT_EQ(answer[26], 0x10);
    EXPECT_EQ(answer[27], 0x00);

    // The session over the announced address and port.
    const int tcp = socket(AF_INET6, SOCK_STREAM, 0);
    const sockaddr_in6 secc = address(announced, port, kVehicleLink);
    ASSERT_EQ(connect(tcp, reinterpret_cast<const sockaddr*>(&secc), sizeof(secc)), 0);
    int requests = 0;
    for (const auto& v : vectors()["vectors"]) {
        if (v["capture"] != "ISO-2_AC_DS5366" || v["direction"] != "EV->EVSE")
            continue;
        const std::string name = v["message"];
        const Bytes message = frame(fromHex(v["exi_hex"].get<std::string>()));
        ASSERT_EQ(::write(tcp, message.data(), message.size()), ssize_t(message.size())) << name;
        uint8_t header[8];
        ASSERT_TRUE(readExactly(tcp, header, 8)) << name;
        const uint32_t length = uint32_t(header[4]) << 24 | uint32_t(header[5]) << 16 | uint32_t(header[6]) << 8 | header[7];
        Bytes response(header, header + 8);
        response.resize(8 + length);
        ASSERT_TRUE(readExactly(tcp, response.data() + 8, length)) << name;
        const nlohmann::json decoded = decodeSent(response);
        ASSERT_FALSE(decoded.is_null()) << name;
        const std::string code = responseCode(decoded);
        EXPECT_EQ(code.rfind("OK", 0), 0u) << name << ": " << code;
        if (name == "SessionStopReq") {
            EXPECT_EQ(code, "OK");
        }
        ++requests;
    }
    ::close(tcp);
    EXPECT_EQ(requests, 10);
    EXPECT_FALSE(station.receiveFailed);
    VV2GTPLock lock(station.entity);
    EXPECT_EQ(station.entity.SCC_GetProtocolState(), 0);
}
