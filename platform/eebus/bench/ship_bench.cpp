// SPINE over SHIP as an overhead over its own transport doing the same trip, in one run:
//   a SPINE read of the manufacturer data answered by a device behind a SHIP server, sent and
//   awaited by a SHIP client on loopback (TLS, websocket, SHIP and SPINE on both sides)
//   vs  a libsendal TLS websocket client sending a frame of the read's size to a libsendal
//   server that answers with a frame of the reply's size
//   both trips up at once and run in alternated batches, the ratio the median of the pairs';
// and the memory a served connection costs:
//   resident memory with one SHIP connection in data exchange (shipdevice connected to the
//   server) vs the same process before the stack starts

#include "ShipPeer.h"
#include "SpineOverShip.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/Process.h"
#include "stationtest/ResidentMemory.h"

#include "sendal/Socket.h"
#include "sendal/TLSSocket.h"
#include "sendal/Websocket.h"

#include <benchmark/benchmark.h>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include <unistd.h>

using namespace zez_datagram;
using zez_ship::Bytes;

namespace {

const std::string kDevice = "d:_i:48213_BENCH-1";
const std::string kPeer = "d:_i:47110_HEMS-1";

using Pem = eebustest::PemCredentials;

// The resident memory with one connection over that before the stack.
constexpr double kIdleTarget = 1.6;

std::string g_directory;
// The SHIP data message of the station's reply as on the wire, once the read has run: the
// size of the bare server's answer.
std::atomic<int> g_replyMessageSize{0};

// A SHIP data message as on the wire around a payload of the size given.
int shipMessageSize(size_t payloadSize)
{
    return 1 + static_cast<int>(std::string(R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":)").size()
                                + payloadSize + 3);
}

Pem makePem(const std::string& name)
{
    return eebustest::makePemCredentials(g_directory, name);
}

// The station: entity 0 with its node management and manufacturer data, served over SHIP.
struct Station
{
    explicit Station(const Pem& own, const std::string& trusted)
    {
        NetworkManagementDeviceDescriptionData description;
        DeviceAddress address;
        address.setDevice(kDevice);
        description.setDeviceAddress(address);
        description.setDeviceType(DeviceType::ChargingStation);
        description.setNetworkFeatureSet(NetworkManagementFeatureSet::smart);
        device = std::make_shared<zez_spine::SmartDevice>(description, nullptr);
        auto entity0 = std::make_shared<zez_spine::PrimaryDeviceInformationEntity>();
        entity0->setNodeManagementFeature(std::make_shared<zez_spine::PrimaryNodeManagementFeature>(false));
        auto classification = std::make_shared<zez_spine::DeviceClassificationFeature>();
        DeviceClassificationManufacturerData manufacturer;
        manufacturer.setBrandName("Station");
        manufacturer.setDeviceName("Wallbox");
        manufacturer.setSerialNumber("0123456789");
        manufacturer.setVendorCode("48213");
        manufacturer.setSoftwareRevision("1.0.0");
        classification->setManufacturerData(manufacturer);
        entity0->setDeviceClassificationFeature(classification);
        device->setPrimaryDeviceInformationEntity(entity0);
        link.setMainDevice(device);
        device->initialize();

        zez_ship::ShipConfiguration configuration;
        configuration.shipId = "Station-Wallbox-BENCH";
        stack = std::make_unique<zez_ship::ShipStack>(
            configuration,
            std::make_shared<eebustools::FixedSecurity>(eebustools::certificateFileDer(own.certificateFile),
                                                        eebustools::privateKeyFileDer(own.keyFile)),
            std::make_shared<eebustools::SpineShipFactory>(std::set<std::string>{trusted}, link.getConnectionHandler()));
    }
    bool serve()
    {
        return stack->initialize() == 0 && stack->initializeServer({"::1"}, 0, "/ship/") && stack->startServer();
    }
    ~Station()
    {
        stack->shutdown();
        link.close();
    }

    zez_spine::SpineLink link;
    std::shared_ptr<zez_spine::SmartDevice> device;
    std::unique_ptr<zez_ship::ShipStack> stack;
};

// The energy manager's side of the trip: sends a read, waits for the message answering it.
class Reader : public zez_ship::ShipNodeFactory
{
public:
    class Node : public zez_ship::ShipNode
    {
    public:
        explicit Node(Reader& reader) : m_reader(reader) {}
        zez_ship::TrustLevel onTrustCertificate(const std::string&, const zez_ship::X509Certificate&) override
        {
            zez_ship::TrustLevel level;
            level.user = zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED;
            return level;
        }
        void onDataExchangeEnabled() override { m_reader.set(m_reader.m_ready); }
        void onMessage(const Bytes& payload) override
        {
            // The station's own discovery reads are left unanswered; only replies count.
            if (std::string(payload.begin(), payload.end()).find("\"reply\"") != std::string::npos) {
                g_replyMessageSize = shipMessageSize(payload.size());
                m_reader.set(m_reader.m_replies);
            }
        }
        void onClose(int, const std::string&) override {}

    private:
        Reader& m_reader;
    };

    std::shared_ptr<zez_ship::ShipNode> createShipNode() override
    {
        auto made = std::make_shared<Node>(*this);
        node = made;
        return made;
    }
    void set(int& counter)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++counter;
        }
        m_changed.notify_all();
    }
    bool waitReady()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_ready > 0; });
    }
    // One read out, its reply in.
    bool trip(uint64_t counter)
    {
        int before;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            before = m_replies;
        }
        const std::string text = request(counter);
        if (!node->sendMessage(Bytes(text.begin(), text.end())))
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_replies > before; });
    }
    static std::string request(uint64_t counter)
    {
        return R"({"datagram":[{"header":[{"specificationVersion":"1.3.0"},{"addressSource":[{"device":")" + kPeer
               + R"("},{"entity":[1]},{"feature":3}]},{"addressDestination":[{"device":")" + kDevice
               + R"("},{"entity":[0]},{"feature":1}]},{"msgCounter":)" + std::to_string(counter)
               + R"(},{"cmdClassifier":"read"}]},{"payload":[{"cmd":[[{"function":"deviceClassificationManufacturerData"},{"deviceClassificationManufacturerData":[]}]]}]}]})";
    }

    std::shared_ptr<Node> node;

private:
    friend class Node;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_ready = 0;
    int m_replies = 0;
};

// The measured trip: the read out of a SHIP client, the station's reply back.
class ShipTrip
{
public:
    ShipTrip()
        : m_station(makePem("station")), m_manager(makePem("manager")), m_server(m_station, m_manager.ski),
          m_reader(std::make_shared<Reader>()),
          m_client(configuration(), std::make_shared<eebustools::FixedSecurity>(
                                        eebustools::certificateFileDer(m_manager.certificateFile),
                                        eebustools::privateKeyFileDer(m_manager.keyFile)),
                   m_reader)
    {
    }
    ~ShipTrip() { m_client.shutdown(); }

    // False when no data exchange came up or the first reads were not answered.
    bool start()
    {
        if (!m_server.serve() || m_client.initialize() != 0
            || !m_client.connectTo(
                zez_ship::Uri("wss://[::1]:" + std::to_string(m_server.stack->getServerPort()) + "/ship/"), {})
            || !m_reader->waitReady())
            return false;
        // The station's first reads of the new peer and the first trips' allocations stay out of
        // the measured ones.
        for (int i = 0; i < 20; ++i)
            if (!run())
                return false;
        return true;
    }
    bool run() { return m_reader->trip(++m_counter); }

private:
    static zez_ship::ShipConfiguration configuration()
    {
        zez_ship::ShipConfiguration c;
        c.shipId = "HEMS-Bench";
        return c;
    }

    const Pem m_station;
    const Pem m_manager;
    Station m_server;
    std::shared_ptr<Reader> m_reader;
    zez_ship::ShipStack m_client;
    uint64_t m_counter = 1000;
};

// The SHIP data message of the read, as on the wire: the size of the bare client's frame.
int readMessageSize()
{
    return shipMessageSize(Reader::request(1001).size());
}

// The bare server's answer: the reply's size, the read's when the read has not run.
int replyMessageSize()
{
    return g_replyMessageSize > 0 ? g_replyMessageSize.load() : readMessageSize();
}

utils::CTLSContext bareContext(const Pem& own)
{
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_use_certificate_file(context, own.certificateFile.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(context, own.keyFile.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, [](int, X509_STORE_CTX*) { return 1; });
    utils::CTLSContext counted(context, QByteArray());
    SSL_CTX_free(context);
    return counted;
}

// The bare trip: a frame of the read's size out of a libsendal TLS websocket client, a frame of
// the reply's size back from a libsendal server.
class BareTrip
{
public:
    BareTrip()
        : m_station(makePem("echo-station")), m_manager(makePem("echo-manager")),
          m_serverContext(bareContext(m_station)), m_clientContext(bareContext(m_manager)),
          m_answer(replyMessageSize(), 'x'), m_payload(readMessageSize(), 'x')
    {
        m_out.opCode = websocket::OpCode::Binary;
        m_out.fin = true;
    }
    ~BareTrip()
    {
        if (m_socket)
            m_socket->Close();
        if (m_server.joinable())
            m_server.join();
        m_listener.Close();
    }

    bool start()
    {
        if (!m_listener.Bind(0, true, true) || !m_listener.Listen(4))
            return false;
        const unsigned short port = static_cast<unsigned short>(m_listener.GetBoundPort());
        m_server = std::thread([this] { serve(); });
        m_socket = std::make_unique<utils::CTLSSocket>(
            utils::CTLSSocket::Connect(m_clientContext, port, "::1", utils::Timeout::Create(5000)));
        m_endpoint = std::make_unique<websocket::CWebsocket>(*m_socket, websocket::Role::Client, 1 << 20);
        return m_socket->IsValid()
               && m_endpoint->DoWebsocketHandshake(QStringLiteral("localhost"), QStringLiteral("/ship/"), QString(),
                                                   QStringLiteral("ship"), QByteArray(), false, 5000);
    }
    bool run()
    {
        m_out.payload = m_payload;
        websocket::Frame in;
        return m_endpoint->SendFrame(m_out, 5000) && m_endpoint->ReceiveFrame(in, 5000)
               && in.payload.size() == m_answer.size();
    }

private:
    void serve()
    {
        utils::CTLSSocket socket(m_listener.Accept());
        if (!socket.DoTLSHandshake(m_serverContext, false, "", utils::Timeout::Create(5000)))
            return;
        websocket::CWebsocket endpoint(socket, websocket::Role::Server, 1 << 20);
        if (!endpoint.DoWebsocketHandshake(QString(), QStringLiteral("/ship/"), QString(), QStringLiteral("ship"),
                                           QByteArray(), false, 5000))
            return;
        websocket::Frame frame;
        while (endpoint.ReceiveFrame(frame, 10000) && frame.opCode == websocket::OpCode::Binary) {
            frame.payload = m_answer;
            endpoint.SendFrame(frame, 5000);
        }
        socket.Close();
    }

    const Pem m_station;
    const Pem m_manager;
    const utils::CTLSContext m_serverContext;
    const utils::CTLSContext m_clientContext;
    const QByteArray m_answer;
    const QByteArray m_payload;
    utils::CSocket m_listener;
    std::thread m_server;
    std::unique_ptr<utils::CTLSSocket> m_socket;
    std::unique_ptr<websocket::CWebsocket> m_endpoint;
    websocket::Frame m_out;
};

// This process's resident memory before the stack and with one connection served, shipdevice
// being the peer; false when the connection did not come up.
bool reportIdleMemory(const char* shipdevice)
{
    const long before = stationtest::residentKiB(::getpid());
    const Pem station = makePem("idle-station");
    const Pem manager = makePem("idle-manager");
    long after = 0;
    {
        Station server(station, manager.ski);
        if (!server.serve())
            return stationtest::reportRatioOf("idle_rss_one_connection", 0, "before_stack", before, kIdleTarget);
        const std::string uri = "wss://[::1]:" + std::to_string(server.stack->getServerPort()) + "/ship/";
        const pid_t peer = stationtest::spawn({shipdevice, "--cert", manager.certificateFile, "--key", manager.keyFile,
                                               "--port", "0", "--bind", "::1", "--trust", station.ski, "--connect", uri},
                                              g_directory + "/shipdevice.log");
        // Idle: the link learnt the peer's device, so the discovery both ways is over.
        const auto discovered = [&] {
            for (const std::string& id : server.link.getConnectionIds())
                if (!server.link.getRemoteDevice(id).empty())
                    return true;
            return false;
        };
        for (int i = 0; i < 1000 && !discovered(); ++i)
            ::usleep(10000);
        if (discovered()) {
            after = stationtest::residentKiB(::getpid());
            stationtest::printResidentParts("with one connection", ::getpid());
        }
        stationtest::stop(peer, SIGTERM, 5000);
    }
    return stationtest::reportRatioOf("idle_rss_one_connection", static_cast<double>(after), "before_stack",
                                      static_cast<double>(before), kIdleTarget, "KiB");
}

} // namespace

int main(int argc, char** argv)
{
    stationtest::endDescendantsAtExit();
    // The stacks' threads on both sides take turns: on one core the ratio is their work, not
    // how the scheduler spread them.
    stationtest::pinToCurrentCore();
    char pattern[] = "/tmp/ship-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    g_directory = pattern;
    // The memory check first, while the process holds nothing of a benchmark run.
    bool ok = reportIdleMemory(SHIPDEVICE_PROGRAM);
    {
        // Both trips stay up while the two rows run in alternated batches: a busy spell of the
        // machine falls on both. The read's trips first, so that the bare answer has its size.
        ShipTrip ship;
        const bool shipUp = ship.start();
        BareTrip bare;
        const bool bareUp = bare.start();
        if (!shipUp || !bareUp)
            std::printf("%s\n", shipUp ? "no bare TLS websocket connection" : "no SHIP data exchange");
        stationtest::AlternatedPair pair("ShipSpineReadReply", "SendalTlsWebsocketEcho",
                                         [&] { return shipUp && bareUp && ship.run(); },
                                         [&] { return shipUp && bareUp && bare.run(); });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        std::printf("frames of the bare trip: %d bytes out, %d bytes back\n", readMessageSize(), replyMessageSize());
        ok = pair.report("overhead ", 3.8) && ok;
    }
    std::system(("rm -rf " + g_directory).c_str());
    // libsendal is static in this program and in libeebus_ship: its static objects would be
    // destroyed twice at exit.
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}
