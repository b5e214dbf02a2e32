// The shipdevice program against the node SHIP peer (an energy manager written apart from the
// stack): SPINE discovery and use cases both ways over SHIP in either role, the end of a
// connection on the SPINE side, and the peer's faults refused without SPINE data or a crash.

#include "AvahiDaemon.h"
#include "LurkingClient.h"
#include "ShipPeer.h"

#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

using eebustest::LineProcess;
using eebustest::Lurk;
using eebustest::PemCredentials;
using eebustest::ShipPeer;
using nlohmann::json;

namespace {

const std::string kEnergyManagerDevice = "d:_i:47110_HEMS-1";

bool beginsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

class ShipDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/shipdevice-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_directory = pattern;
        device = eebustest::makePemCredentials(m_directory, "device");
        peerCredentials = eebustest::makePemCredentials(m_directory, "peer");
        ASSERT_FALSE(device.ski.empty());
        ASSERT_FALSE(peerCredentials.ski.empty());
    }
    void TearDown() override
    {
        peer.stop();
        program.stop();
        std::system(("rm -rf " + m_directory).c_str());
    }

    // shipdevice serving on a free port; its port, 0 when it did not start.
    int startDevice(const std::string& trust, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv{SHIPDEVICE_PROGRAM, "--cert", device.certificateFile, "--key",
                                      device.keyFile,     "--port", "0",                    "--trust", trust};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!program.start(argv))
            return 0;
        const auto line = program.waitLine([](const std::string& l) { return beginsWith(l, "listening "); });
        if (!line)
            return 0;
        EXPECT_NE(line->find(" ski " + device.ski), std::string::npos) << *line;
        return std::atoi(line->c_str() + 10);
    }

    std::vector<std::string> peerArguments(const std::vector<std::string>& more)
    {
        std::vector<std::string> out{"--cert", peerCredentials.certificateFile, "--key", peerCredentials.keyFile,
                                     "--trust", device.ski};
        out.insert(out.end(), more.begin(), more.end());
        return out;
    }

    std::string url(int port) const { return "wss://localhost:" + std::to_string(port) + "/ship/"; }

    std::optional<std::string> deviceLine(const std::string& prefix, int timeoutMs = 15000)
    {
        return program.waitLine([&](const std::string& l) { return beginsWith(l, prefix); }, timeoutMs);
    }

    // Both sides learnt the other's SPINE device over SHIP.
    void expectDiscoveryBothWays()
    {
        const auto discovery = peer.waitEvent("discovery");
        ASSERT_TRUE(discovery) << ::testing::PrintToString(peer.lines());
        std::set<std::string> evse;
        for (const json& feature : (*discovery)["features"])
            if (feature["entity"] == json::array({1}))
                evse.insert(std::to_string(feature["feature"].get<int>()) + " " + feature["type"].get<std::string>()
                            + " " + feature["role"].get<std::string>());
        EXPECT_EQ(evse, (std::set<std::string>{"1 DeviceClassification server", "2 DeviceDiagnosis server",
                                               "3 DeviceClassification client", "4 DeviceConfiguration server",
                                               "5 DeviceDiagnosis client", "6 Bill server", "7 LoadControl server",
                                               "8 Measurement server", "9 ElectricalConnection server"}));

        const auto useCases = peer.waitEvent("usecases");
        ASSERT_TRUE(useCases);
        EXPECT_EQ((*useCases)["useCases"],
                  json::parse(R"([{"actor":"ControllableSystem","name":"limitationOfPowerConsumption"},
                                  {"actor":"EVSE","name":"evseCommissioningAndConfiguration"}])"));

        const auto received = deviceLine("usecases ");
        ASSERT_TRUE(received) << ::testing::PrintToString(program.lines());
        EXPECT_EQ(*received,
                  "usecases " + kEnergyManagerDevice + " CEM:limitationOfPowerConsumption,CEM:monitoringOfPowerConsumption");
    }

    // One try of the paired manager at the URL: served when it reads the device's use cases in
    // 15 s; `slowest` keeps the longest try to that point.
    bool serveManager(const std::string& url, int attempt, std::chrono::steady_clock::duration& slowest)
    {
        const auto began = std::chrono::steady_clock::now();
        ShipPeer manager;
        const bool started = manager.start(peerArguments({"--connect", url}));
        const bool served = started && manager.waitEvent("usecases", {}, 15000);
        slowest = std::max(slowest, std::chrono::steady_clock::now() - began);
        EXPECT_TRUE(served) << "try " << attempt << ": " << ::testing::PrintToString(manager.lines());
        if (served) {
            manager.command({{"cmd", "close"}, {"reason", "try"}});
            EXPECT_EQ(manager.waitExit(5000), 0) << "try " << attempt;
        }
        return served;
    }

    PemCredentials device;
    PemCredentials peerCredentials;
    LineProcess program;
    ShipPeer peer;
    std::string m_directory;
};

TEST_F(ShipDeviceTest, PeerAsClientReadsTheEvseAndItsUseCasesAndClosesOnce)
{
    const int port = startDevice(peerCredentials.ski);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(peer.start(peerArguments({"--connect", url(port)})));
    expectDiscoveryBothWays();
    const auto connected = deviceLine("connected " + peerCredentials.ski + " ");
    ASSERT_TRUE(connected);

    // A read of a feature without data is answered with an error result, not left hanging.
    ASSERT_TRUE(peer.command({{"cmd", "read"}, {"entity", {1}}, {"feature", 7}, {"function", "loadControlLimitListData"}}));
    const auto result = peer.waitEvent("datagram", [](const json& e) { return e["cls"] == "result"; });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->at("source").at("entity"), json::array({1}));
    EXPECT_EQ(result->at("source").at("feature"), 7);

    ASSERT_TRUE(peer.command({{"cmd", "close"}, {"reason", "bye"}}));
    ASSERT_TRUE(deviceLine("closed " + peerCredentials.ski + " 1000 bye"));
    ASSERT_TRUE(deviceLine("disconnected " + connected->substr(connected->rfind(' ') + 1)));
    ASSERT_TRUE(deviceLine("removed " + kEnergyManagerDevice));
    EXPECT_EQ(peer.waitExit(5000), 0);
    EXPECT_FALSE(program.waitLine([](const std::string& l) { return beginsWith(l, "closed "); }, 300))
        << "a second close";
}

TEST_F(ShipDeviceTest, DeviceConnectsToThePeerServing)
{
    ASSERT_TRUE(peer.start(peerArguments({"--serve", "0"})));
    const auto listening = peer.waitEvent("listening");
    ASSERT_TRUE(listening);
    EXPECT_EQ((*listening)["ski"], peerCredentials.ski);
    ASSERT_GT(startDevice(peerCredentials.ski, {"--connect", url((*listening)["port"].get<int>())}), 0);
    expectDiscoveryBothWays();
    const auto connected = peer.waitEvent("connected");
    ASSERT_TRUE(connected);
    EXPECT_EQ((*connected)["role"], "server");
    ASSERT_TRUE(deviceLine("connected " + peerCredentials.ski + " ship-out-"));
}

TEST_F(ShipDeviceTest, StoppedPeerEndsTheConnectionAndItsDevice)
{
    const int port = startDevice(peerCredentials.ski);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(peer.start(peerArguments({"--connect", url(port)})));
    ASSERT_TRUE(deviceLine("usecases " + kEnergyManagerDevice));
    stationtest::signalChild(peer.pid(), SIGKILL);
    const auto closed = deviceLine("closed " + peerCredentials.ski + " ");
    ASSERT_TRUE(closed);
    EXPECT_TRUE(beginsWith(*closed, "closed " + peerCredentials.ski + " 1006")) << *closed;
    EXPECT_TRUE(deviceLine("disconnected "));
    EXPECT_TRUE(deviceLine("removed " + kEnergyManagerDevice));
}

TEST_F(ShipDeviceTest, PeerReconnectingOnTheCloseConfirmationIsServed)
{
    // One place. The peer connects again the moment the close is confirmed on the wire and
    // leaves its old socket unread: the station's wait for that socket's end holds no place.
    const int port = startDevice(peerCredentials.ski, {"--max-connections", "1"});
    ASSERT_GT(port, 0);
    ASSERT_TRUE(peer.start(peerArguments({"--connect", url(port)})));
    for (int round = 1; round <= 10; ++round) {
        ASSERT_TRUE(peer.waitEvent("usecases")) << "round " << round << ": " << ::testing::PrintToString(peer.lines());
        ASSERT_TRUE(peer.command({{"cmd", "close"}, {"reason", "again"}, {"reconnect", true}}));
        ASSERT_TRUE(peer.waitEvent("reconnecting")) << "round " << round;
    }
    ASSERT_TRUE(peer.waitEvent("usecases")) << ::testing::PrintToString(peer.lines());
    ASSERT_TRUE(peer.command({{"cmd", "close"}, {"reason", "bye"}}));
    EXPECT_EQ(peer.waitExit(5000), 0);
}

class ShipDeviceBesideNeighbour : public ShipDeviceTest, public ::testing::WithParamInterface<eebustest::Lurk>
{
};

// One place, as on the station. A client that holds a connection without getting to trust, and
// is back as soon as it is closed, never keeps the paired energy manager out: it connects six
// times, the untrusted neighbour's connections closing right beside its own.
TEST_P(ShipDeviceBesideNeighbour, PairedManagerIsServedEveryTime)
{
    const int port = startDevice(peerCredentials.ski, {"--max-connections", "1"});
    ASSERT_GT(port, 0);
    const PemCredentials stranger = eebustest::makePemCredentials(m_directory, "stranger");
    eebustest::LurkingClient neighbour(port, GetParam(), stranger);
    ASSERT_TRUE(stationtest::waitFor([&] { return neighbour.connections() > 0; }, 5000));
    for (int round = 1; round <= 6; ++round) {
        ShipPeer manager;
        ASSERT_TRUE(manager.start(peerArguments({"--connect", url(port)})));
        ASSERT_TRUE(manager.waitEvent("usecases"))
            << "round " << round << ": " << ::testing::PrintToString(manager.lines())
            << ::testing::PrintToString(program.lines());
        ASSERT_TRUE(manager.command({{"cmd", "close"}, {"reason", "round"}}));
        EXPECT_EQ(manager.waitExit(5000), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Lurking, ShipDeviceBesideNeighbour,
                         ::testing::Values(Lurk::SilentTcp, Lurk::PartialHello, Lurk::UntrustedTls),
                         [](const ::testing::TestParamInfo<eebustest::Lurk>& info) {
                             switch (info.param) {
                             case Lurk::SilentTcp: return std::string("silent_tcp");
                             case Lurk::PartialHello: return std::string("partial_hello");
                             case Lurk::StalledHello: return std::string("stalled_hello");
                             case Lurk::UntrustedTls: return std::string("untrusted_tls");
                             }
                             return std::string();
                         });

// Silent connections from one source address: `initial` opened at once and left open, and one
// more every `everyMs` (0: none); those the station ends are closed, none is opened again.
class SilentConnections
{
public:
    SilentConnections(int port, const std::string& source, int initial, int everyMs)
    {
        m_thread = std::thread([=] {
            eebustest::yieldTheCores();
            std::vector<int> open;
            auto due = std::chrono::steady_clock::now();
            for (int i = 0; i < initial; ++i)
                open.push_back(eebustest::connectLoopback(port, source.c_str()));
            m_opened = initial;
            while (!m_stop) {
                if (everyMs > 0 && std::chrono::steady_clock::now() >= due && open.size() < 512) {
                    open.push_back(eebustest::connectLoopback(port, source.c_str()));
                    ++m_opened;
                    due += std::chrono::milliseconds(everyMs);
                }
                for (auto it = open.begin(); it != open.end();) {
                    if (*it < 0 || eebustest::endedByServer(*it)) {
                        if (*it >= 0)
                            ::close(*it);
                        it = open.erase(it);
                    } else {
                        ++it;
                    }
                }
                // Paces the next one; the descriptors only wake it early.
                std::vector<pollfd> entries;
                for (int fd : open)
                    entries.push_back({fd, POLLIN, 0});
                ::poll(entries.data(), entries.size(), everyMs > 0 ? everyMs : 100);
            }
            for (int fd : open)
                ::close(fd);
        });
    }
    ~SilentConnections()
    {
        m_stop = true;
        m_thread.join();
    }
    int opened() const { return m_opened; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_opened{0};
    std::thread m_thread;
};

struct Crowd
{
    const char* name;
    Lurk kind;
    int holders;
    // The holders' source addresses, 127.0.0.2 on, in turn; 0: the manager's own (127.0.0.1).
    int addresses;
    // The manager was served from its address once before the crowd came.
    bool managerKnown = false;
    // Silent connections that are not opened again once closed: a new one every `everyMs`
    // (0: the holders, opened once, stay), instead of holders back at once.
    bool stay = false;
    int everyMs = 0;
};

class ShipDeviceBesideCrowd : public ShipDeviceTest, public ::testing::WithParamInterface<Crowd>
{
};

// One place, as on the station. A crowd of holders that never get to trust, each back the
// moment it is closed, from one address or many, fewer or more than the port holds in their
// handshake (and the last round's silent ones that stay, or come every 2 ms, at the manager's
// own address): the paired energy manager is served in each of 20 tries. Run by the tests
// eebus_ship_crowd_<kind>, one kind each, beside the others: the crowds take their cores.
TEST_P(ShipDeviceBesideCrowd, PairedManagerIsServedInEveryTry)
{
    if (!std::getenv("STATION_SHIP_CROWD"))
        GTEST_SKIP() << "runs as the tests eebus_ship_crowd_<kind>";
    const Crowd& c = GetParam();
    const int port = startDevice(peerCredentials.ski, {"--max-connections", "1"});
    ASSERT_GT(port, 0);
    const std::string managerUrl = "wss://127.0.0.1:" + std::to_string(port) + "/ship/";
    // How long the slowest try took to data exchange.
    std::chrono::steady_clock::duration slowest{};
    const auto serve = [&](int attempt) { return serveManager(managerUrl, attempt, slowest); };
    if (c.managerKnown)
        ASSERT_TRUE(serve(0));

    const PemCredentials stranger = eebustest::makePemCredentials(m_directory, "stranger");
    const auto source = [&](int i) {
        return c.addresses == 0 ? std::string("127.0.0.1") : "127.0.0." + std::to_string(2 + i % c.addresses);
    };
    std::vector<std::unique_ptr<eebustest::LurkingClient>> crowd;
    std::unique_ptr<SilentConnections> silent;
    if (c.stay || c.everyMs > 0) {
        silent = std::make_unique<SilentConnections>(port, source(0), c.holders, c.everyMs);
    } else {
        for (int i = 0; i < c.holders; ++i)
            crowd.push_back(std::make_unique<eebustest::LurkingClient>(port, c.kind, stranger, source(i)));
    }
    const auto connections = [&] {
        int total = silent ? silent->opened() : 0;
        for (const auto& holder : crowd)
            total += holder->connections();
        return total;
    };
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            return std::all_of(crowd.begin(), crowd.end(), [](const auto& holder) { return holder->connections() > 0; })
                   && connections() > 0;
        },
        10000));

    const int before = connections();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    int served = 0;
    int tries = 0;
    while (tries < 20 && std::chrono::steady_clock::now() < deadline)
        served += serve(++tries) ? 1 : 0;
    EXPECT_EQ(served, 20) << connections() - before << " connections of the crowd meanwhile";
    std::printf("[ crowd    ] %s: %d of %d served, the slowest in %lld ms; %d connections of the crowd meanwhile\n",
                c.name, served, tries,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()),
                connections() - before);
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, ShipDeviceBesideCrowd,
    ::testing::Values(Crowd{"silent_tcp_8_at_one_address", Lurk::SilentTcp, 8, 1},
                      Crowd{"silent_tcp_16_at_one_address", Lurk::SilentTcp, 16, 1},
                      Crowd{"silent_tcp_8_at_8_addresses", Lurk::SilentTcp, 8, 8},
                      Crowd{"silent_tcp_40_at_10_addresses", Lurk::SilentTcp, 40, 10},
                      Crowd{"silent_tcp_40_at_40_addresses", Lurk::SilentTcp, 40, 40},
                      Crowd{"silent_tcp_9_staying_at_the_managers_address", Lurk::SilentTcp, 9, 0, false, true},
                      Crowd{"silent_tcp_every_2_ms_at_the_managers_address", Lurk::SilentTcp, 0, 0, false, false, 2},
                      Crowd{"partial_hello_8_at_one_address", Lurk::PartialHello, 8, 1},
                      Crowd{"partial_hello_16_at_one_address", Lurk::PartialHello, 16, 1},
                      Crowd{"partial_hello_8_at_8_addresses", Lurk::PartialHello, 8, 8},
                      Crowd{"partial_hello_40_at_10_addresses", Lurk::PartialHello, 40, 10},
                      Crowd{"partial_hello_40_at_40_addresses", Lurk::PartialHello, 40, 40},
                      Crowd{"partial_hello_40_at_40_addresses_manager_known", Lurk::PartialHello, 40, 40, true},
                      Crowd{"untrusted_tls_8_at_one_address", Lurk::UntrustedTls, 8, 1},
                      Crowd{"untrusted_tls_16_at_one_address", Lurk::UntrustedTls, 16, 1},
                      Crowd{"untrusted_tls_8_at_8_addresses", Lurk::UntrustedTls, 8, 8},
                      Crowd{"untrusted_tls_40_at_10_addresses", Lurk::UntrustedTls, 40, 10},
                      Crowd{"untrusted_tls_40_at_40_addresses", Lurk::UntrustedTls, 40, 40}),
    [](const ::testing::TestParamInfo<Crowd>& info) { return std::string(info.param.name); });

struct RestartCrowd
{
    const char* name;
    Lurk kind;
    // One holder at each address, 127.0.0.2 on.
    int addresses;
};

class ShipDeviceRestartedBesideCrowd : public ShipDeviceTest, public ::testing::WithParamInterface<RestartCrowd>
{
};

// One place, as on the station, and a directory the stack keeps its files in. The paired
// energy manager was served once; then, 20 times, the device is killed (SIGKILL) and started
// again on the same port and directory, the crowd (one holder at each of 40 or 80 addresses,
// back the moment it is closed or the port listens again) is at the new one before the
// manager, and the manager's first connection to it is served. Run by the tests
// eebus_ship_crowd_after_restart_<kind>.
TEST_P(ShipDeviceRestartedBesideCrowd, PairedManagerIsServedRightAfterEachRestart)
{
    if (!std::getenv("STATION_SHIP_CROWD"))
        GTEST_SKIP() << "runs as the tests eebus_ship_crowd_after_restart_<kind>";
    const RestartCrowd& c = GetParam();
    const std::vector<std::string> options{"--max-connections", "1", "--state", m_directory + "/state"};
    const int port = startDevice(peerCredentials.ski, options);
    ASSERT_GT(port, 0);
    std::vector<std::string> again = options;
    again.insert(again.end(), {"--port", std::to_string(port)});
    const std::string managerUrl = "wss://127.0.0.1:" + std::to_string(port) + "/ship/";
    std::chrono::steady_clock::duration slowest{};
    ASSERT_TRUE(serveManager(managerUrl, 0, slowest));

    const PemCredentials stranger = eebustest::makePemCredentials(m_directory, "stranger");
    eebustest::LurkingCrowd crowd(port, c.kind, stranger, c.addresses, true);
    // As many connections of the crowd since `before` as it has holders: it is at the port. (A
    // holder may wait out its SYN's retries while the port's queue is full.)
    const auto crowdBack = [&](int before) {
        return stationtest::waitFor([&] { return crowd.connections() - before >= c.addresses; }, 10000);
    };
    ASSERT_TRUE(crowdBack(0));

    const int first = crowd.connections();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    int served = 0;
    int tries = 0;
    while (tries < 20 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(program.kill(), 128 + SIGKILL);
        const int before = crowd.connections();
        ASSERT_EQ(startDevice(peerCredentials.ski, again), port) << "try " << tries + 1;
        ASSERT_TRUE(crowdBack(before)) << "the crowd never came back, try " << tries + 1;
        served += serveManager(managerUrl, ++tries, slowest) ? 1 : 0;
    }
    EXPECT_EQ(served, 20) << crowd.connections() - first << " connections of the crowd meanwhile";
    std::printf("[ crowd    ] %s after restarts: %d of %d served, the slowest in %lld ms; %d connections of the "
                "crowd meanwhile\n",
                c.name, served, tries,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()),
                crowd.connections() - first);
}

INSTANTIATE_TEST_SUITE_P(Restarts, ShipDeviceRestartedBesideCrowd,
                         ::testing::Values(RestartCrowd{"silent_tcp_40_addresses", Lurk::SilentTcp, 40},
                                           RestartCrowd{"silent_tcp_80_addresses", Lurk::SilentTcp, 80},
                                           RestartCrowd{"partial_hello_40_addresses", Lurk::PartialHello, 40},
                                           RestartCrowd{"partial_hello_80_addresses", Lurk::PartialHello, 80},
                                           RestartCrowd{"stalled_hello_40_addresses", Lurk::StalledHello, 40},
                                           RestartCrowd{"stalled_hello_80_addresses", Lurk::StalledHello, 80},
                                           RestartCrowd{"untrusted_tls_40_addresses", Lurk::UntrustedTls, 40},
                                           RestartCrowd{"untrusted_tls_80_addresses", Lurk::UntrustedTls, 80}),
                         [](const ::testing::TestParamInfo<RestartCrowd>& info) { return std::string(info.param.name); });

// Many silent clients at once from one address: the station keeps at most the port's 32 of them,
// closing the oldest as new ones come, long before their handshake time-out (10 s), and the
// paired energy manager is served while the newest still wait.
TEST_F(ShipDeviceTest, ManySilentClientsAreHeldBoundedAndTheManagerIsServed)
{
    const int port = startDevice(peerCredentials.ski, {"--max-connections", "1"});
    ASSERT_GT(port, 0);
    std::vector<int> silent;
    for (int i = 0; i < 40; ++i) {
        const int fd = eebustest::connectLoopback(port);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    std::vector<bool> ended(silent.size(), false);
    const auto held = [&] {
        int open = 0;
        for (size_t i = 0; i < silent.size(); ++i) {
            ended[i] = ended[i] || eebustest::endedByServer(silent[i]);
            open += ended[i] ? 0 : 1;
        }
        return open;
    };
    EXPECT_TRUE(stationtest::waitFor([&] { return held() <= 32; }, 5000)) << held() << " still held";
    EXPECT_GT(held(), 0) << "none waits its handshake time-out";
    ASSERT_TRUE(peer.start(peerArguments({"--connect", url(port)})));
    EXPECT_TRUE(peer.waitEvent("usecases")) << ::testing::PrintToString(peer.lines());
    for (int fd : silent)
        ::close(fd);
}

// A peer that stops answering in data exchange (no pong, no SHIP) is closed by the websocket
// ping time-out within about a minute. Run alone by eebus_ship_silent_peer: it mostly waits.
TEST_F(ShipDeviceTest, SilentPeerIsClosedWithinAMinute)
{
    if (!std::getenv("STATION_SHIP_SILENT_PEER"))
        GTEST_SKIP() << "runs as the test eebus_ship_silent_peer";
    const int port = startDevice(peerCredentials.ski);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(peer.start(peerArguments({"--connect", url(port)})));
    ASSERT_TRUE(deviceLine("usecases " + kEnergyManagerDevice));
    ASSERT_TRUE(peer.command({{"cmd", "silent"}}));
    const auto silentSince = std::chrono::steady_clock::now();
    const auto closed = deviceLine("closed " + peerCredentials.ski + " ", 65000);
    ASSERT_TRUE(closed) << "still open after 65 s";
    EXPECT_TRUE(beginsWith(*closed, "closed " + peerCredentials.ski + " 1006 ")) << *closed;
    EXPECT_GT(std::chrono::steady_clock::now() - silentSince, std::chrono::seconds(20)) << "closed before any ping was due";
    EXPECT_TRUE(deviceLine("removed " + kEnergyManagerDevice));
}

struct PeerFault
{
    const char* fault;
    bool trusted;          // the device trusts the peer's SKI
    const char* closeCode; // the device's close code, after the peer's SKI
    bool shipStarted;      // the peer got as far as the SHIP messages
};

class ShipDeviceFaults : public ShipDeviceTest, public ::testing::WithParamInterface<PeerFault>
{
};

// Every fault closes the connection with a log line before any SPINE data; the program lives on
// and serves the next peer.
TEST_P(ShipDeviceFaults, ClosedWithoutSpineDataAndTheProgramServesOn)
{
    const PeerFault& c = GetParam();
    const int port = startDevice(c.trusted ? peerCredentials.ski : std::string(40, 'a'));
    ASSERT_GT(port, 0);
    std::vector<std::string> arguments{"--connect", url(port)};
    if (*c.fault)
        arguments.insert(arguments.end(), {"--fault", c.fault});
    ASSERT_TRUE(peer.start(peerArguments(arguments)));

    const std::string ski = std::string(c.fault) == "no-cert" ? "" : peerCredentials.ski;
    const auto closed = deviceLine("closed " + ski + " ");
    ASSERT_TRUE(closed) << ::testing::PrintToString(program.lines());
    EXPECT_TRUE(beginsWith(*closed, "closed " + ski + " " + c.closeCode)) << *closed;
    ASSERT_TRUE(peer.waitEvent("closed"));
    EXPECT_EQ(peer.waitExit(5000), 0);
    EXPECT_EQ(!peer.events("state").empty(), c.shipStarted);
    EXPECT_TRUE(peer.events("datagram").empty()) << "SPINE data reached the peer";
    for (const std::string& line : program.lines())
        EXPECT_FALSE(beginsWith(line, "usecases ")) << line;

    // Still serving: a well-behaved peer gets through.
    ShipPeer next;
    ASSERT_TRUE(next.start(peerArguments({"--connect", url(port)})));
    if (c.trusted)
        EXPECT_TRUE(next.waitEvent("usecases")) << ::testing::PrintToString(next.lines());
    else
        EXPECT_TRUE(deviceLine("closed " + peerCredentials.ski + " 1008"));
    next.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ShipDeviceFaults,
    ::testing::Values(PeerFault{"", false, "1008", false}, PeerFault{"no-cert", true, "1008", false},
                      PeerFault{"no-subprotocol", true, "1002", false},
                      PeerFault{"bad-first-byte", true, "1002", false}, PeerFault{"bad-json", true, "1002", true}),
    [](const ::testing::TestParamInfo<PeerFault>& info) {
        std::string name = *info.param.fault ? info.param.fault : "untrusted";
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

// Faults inside data exchange: an oversized frame ends the connection, a malformed SPINE
// datagram is dropped and the connection carries on.
TEST_F(ShipDeviceTest, OversizedFrameClosesAndMalformedSpineIsDropped)
{
    const int port = startDevice(peerCredentials.ski);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(peer.start(peerArguments({"--connect", url(port), "--fault", "oversized"})));
    const auto closed = deviceLine("closed " + peerCredentials.ski + " ");
    ASSERT_TRUE(closed) << ::testing::PrintToString(program.lines());
    EXPECT_FALSE(beginsWith(*closed, "closed " + peerCredentials.ski + " 1000")) << *closed;
    ASSERT_TRUE(peer.waitEvent("closed"));
    peer.stop();

    ShipPeer malformed;
    ASSERT_TRUE(malformed.start(peerArguments({"--connect", url(port), "--fault", "bad-spine"})));
    ASSERT_TRUE(malformed.waitEvent("state", [](const json& e) { return e["state"] == "data"; }));
    ASSERT_TRUE(malformed.command({{"cmd", "read"}, {"entity", {0}}, {"feature", 0}, {"function", "nodeManagementUseCaseData"}}));
    EXPECT_TRUE(malformed.waitEvent("usecases")) << ::testing::PrintToString(malformed.lines());
    EXPECT_FALSE(program.waitLine([](const std::string& l) { return beginsWith(l, "closed "); }, 300));
    malformed.stop();
}

// The peer's own announcement is read back by avahi-browse; announced by avahi-publish, the
// station is found by the peer browsing and connected to up to data exchange.
TEST_F(ShipDeviceTest, PeerAnnouncesItselfAndFindsTheStationByMdns)
{
    if (!eebustest::ownNetworkNamespace())
        GTEST_SKIP() << "needs a network namespace of its own (ctest runs it in one)";
    eebustest::AvahiDaemon avahi;
    ASSERT_TRUE(avahi.start());

    ShipPeer announcing;
    ASSERT_TRUE(announcing.start(peerArguments({"--serve", "0", "--announce", "Test HEMS"})));
    ASSERT_TRUE(announcing.waitEvent("announced")) << ::testing::PrintToString(announcing.lines());
    const std::string browsed = eebustest::commandOutput("timeout 10 avahi-browse -rpt _ship._tcp");
    for (const std::string& key : {"\"ski=" + peerCredentials.ski + "\"", std::string("\"id=HEMS-Test-1\""),
                                   std::string("\"path=/ship/\""), std::string("\"txtvers=1\""),
                                   std::string("\"type=EnergyManagementSystem\"")})
        EXPECT_NE(browsed.find(key), std::string::npos) << key << " in " << browsed;
    announcing.stop();

    const int port = startDevice(peerCredentials.ski);
    ASSERT_GT(port, 0);
    // Announced from a process of its own: libdbus keeps the first system bus address a process
    // used, and an earlier test may have pointed it nowhere.
    LineProcess station;
    ASSERT_TRUE(station.start({"avahi-publish", "-s", "Station", "_ship._tcp", std::to_string(port), "txtvers=1",
                               "id=Station-Wallbox-1", "path=/ship/", "ski=" + device.ski, "register=false"}));
    ASSERT_TRUE(peer.start(peerArguments({"--browse"})));
    const auto service = peer.waitEvent("service", [&](const json& e) { return e["txt"]["ski"] == device.ski; });
    ASSERT_TRUE(service) << ::testing::PrintToString(peer.lines());
    EXPECT_EQ((*service)["port"], port);
    EXPECT_EQ((*service)["txt"]["id"], "Station-Wallbox-1");
    EXPECT_TRUE(peer.waitEvent("usecases")) << ::testing::PrintToString(peer.lines());
    EXPECT_TRUE(deviceLine("usecases " + kEnergyManagerDevice));
}

} // namespace
