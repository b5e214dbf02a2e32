// A scripted vehicle on one end of a veth pair, the station with its sockets on the other:
// discovery to ff02::1, then the captured AC session over the announced TCP address.

#include "SocketStation.h"

#include "halvard/VV2GTPEntity.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace halvardtest;

namespace {

const char kStationLink[] = "hvst0";
const char kVehicleLink[] = "hvev0";
// Compared as text with the output of inet_ntop, so it has to stay in the shortest lower-case
// form.
const char kStationAddress[] = "fe80::5e";
const char kVehicleAddress[] = "fe80::e5";
// Limits a single wait, not the whole test.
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
    // A hang-up or socket error also counts as readable; the read that follows reports it.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, kTimeoutMs) == 1;
}

bool readExactly(int fd, uint8_t* out, size_t n)
{
    // TCP may deliver a message in pieces, so reading goes on at the offset reached. End of stream
    // or a timeout gives false, and n of 0 succeeds without a read.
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

// The station of the captured session around the entity on its link.
class Station : public SocketStation
{
public:
    Station() : SocketStation(kStationLink, kStationAddress, "ZZ00000")
    {
        // The hooks run on the station's thread inside entity.Receive, where the guard is already
        // held, so they call the entity without taking it. That thread is running by now, so they
        // must be set before the first datagram is sent.
        on["IndSessionSetup"] = [this](uint64_t) { entity.SCC_SetSessionId(0x0899A6647929A1B0ull); };
        on["IndServiceDiscovery"] = [this](uint64_t sid) {
            entity.SCC_SetChargingMode(sid, "AC_three_phase_core", true);
        };
        on["IndChargeParameterDiscoveryAC"] = [this](uint64_t sid) {
            entity.SCC_SetEVSEMaxCurrent(sid, 16, true);
            entity.SCC_SetEVSEMaxVoltage(sid, 230, true);
            entity.SCC_AddPMaxSchedule(sid, 1, 0, 86400, 11000);
        };
    }
};

class Vehicle : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The pair is made once per suite; the result is kept for the test to assert.
        s_ready = makeVethPair(kStationLink, kStationAddress, kVehicleLink, kVehicleAddress);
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
    // The JSON vectors hold several captures; request stays empty if none matches, and the size
    // check then stops the test.
    for (const auto& f : vectors()["sdp_frames"])
        if (f["capture"] == "ISO-2_AC_DS5366" && f["kind"] == "SDP request")
            request = fromHex(f["v2gtp_hex"].get<std::string>());
    // 8 header bytes and 2 payload bytes.
    ASSERT_EQ(request.size(), 10u);
    const int udp = socket(AF_INET6, SOCK_DGRAM, 0);
    // The multicast group exists on every link, so the scope id selects the vehicle's end of the
    // pair.
    const sockaddr_in6 group = address("ff02::1", 15118, kVehicleLink);
    ASSERT_EQ(sendto(udp, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&group), sizeof(group)),
              ssize_t(request.size()));
    ASSERT_TRUE(readable(udp));
    uint8_t answer[64];
    const ssize_t n = recv(udp, answer, sizeof(answer), 0);
    ::close(udp);
    // 8 header bytes and 20 of payload: the address takes bytes 8 to 23, the port 24 and 25, and
    // two single-byte fields follow.
    ASSERT_EQ(n, 28);
    char announced[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, answer + 8, announced, sizeof(announced));
    EXPECT_STREQ(announced, kStationAddress);
    // High byte first: 0xC3 0x50 is port 50000.
    const uint16_t port = uint16_t(answer[24] << 8 | answer[25]);
    EXPECT_NE(port, 0);
    EXPECT_EQ(answer[26], 0x10);
    EXPECT_EQ(answer[27], 0x00);

    // The session over the announced address and port.
    const int tcp = socket(AF_INET6, SOCK_STREAM, 0);
    // The answer carries no interface, so the vehicle adds its own link as the scope.
    const sockaddr_in6 secc = address(announced, port, kVehicleLink);
    ASSERT_EQ(connect(tcp, reinterpret_cast<const sockaddr*>(&secc), sizeof(secc)), 0);
    int requests = 0;
    // Requests go in captured order and in lock step: the next is written after the whole answer
    // to the last has been read.
    for (const auto& v : vectors()["vectors"]) {
        if (v["capture"] != "ISO-2_AC_DS5366" || v["direction"] != "EV->EVSE")
            continue;
        const std::string name = v["message"];
        const Bytes message = frame(fromHex(v["exi_hex"].get<std::string>()));
        ASSERT_EQ(::write(tcp, message.data(), message.size()), ssize_t(message.size())) << name;
        uint8_t header[8];
        ASSERT_TRUE(readExactly(tcp, header, 8)) << name;
        const uint32_t length = uint32_t(header[4]) << 24 | uint32_t(header[5]) << 16 | uint32_t(header[6]) << 8 | header[7];
        // The header is kept in front of the payload because decodeSent skips 8 bytes itself.
        Bytes response(header, header + 8);
        response.resize(8 + length);
        ASSERT_TRUE(readExactly(tcp, response.data() + 8, length)) << name;
        const nlohmann::json decoded = decodeSent(response);
        ASSERT_FALSE(decoded.is_null()) << name;
        const std::string code = responseCode(decoded);
        // A prefix match, so variants such as OK_SuccessfulNegotiation pass too; the session stop
        // below must be plain OK.
        EXPECT_EQ(code.rfind("OK", 0), 0u) << name << ": " << code;
        if (name == "SessionStopReq") {
            EXPECT_EQ(code, "OK");
        }
        ++requests;
    }
    ::close(tcp);
    // Catches a filter that matches too few vectors, which would otherwise let the loop pass
    // unnoticed.
    EXPECT_EQ(requests, 10);
    EXPECT_FALSE(station.receiveFailed);
    // The station's thread is still running, so the state is read under the guard.
    VV2GTPLock lock(station.entity);
    EXPECT_EQ(station.entity.SCC_GetProtocolState(), 0);
}
