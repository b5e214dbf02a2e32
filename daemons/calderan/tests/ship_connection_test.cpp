// SHIP connections between two stacks over real TLS on loopback (in the test's own network
// namespace): the station side with its trust store on the real persistency daemon, both
// sides carrying SPINE datagrams through their connection handlers to recording SPINE seams.
#include "ShipTestSupport.h"

#include "ship/ShipConnectionHandler.h"
#include "ship/TrustStore.h"
#include "ship/ZezSecurityHandler.h"

#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <zez/zez_datagram.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace shiptest;

namespace {

// The tests compare toJson() of this parsed text with toJson() of what arrived, not the raw
// characters, so spacing or key order here does not have to match what the serializer writes. The
// msgCounter of 4711 also tells this datagram apart from the one with counter 2 in the binary
// test.
const std::string kDatagram =
    R"({"datagram":[{"header":[{"specificationVersion":"1.3.0"},{"addressSource":[{"device":"d:_i:47110_HEMS-1"},{"entity":[1]},{"feature":2}]},{"addressDestination":[{"device":"d:_i:48213_B-A1"},{"entity":[1]},{"feature":7}]},{"msgCounter":4711},{"cmdClassifier":"write"},{"ackRequest":true}]},{"payload":[{"cmd":[[{"function":"loadControlLimitListData"},{"filter":[[{"cmdControl":[{"partial":[]}]}]]},{"loadControlLimitListData":[{"loadControlLimitData":[[{"limitId":10},{"isLimitActive":true},{"timePeriod":[{"endTime":"PT2H"}]},{"value":[{"number":4200},{"scale":0}]}]]}]}]]}]}]})";

zez_datagram::Datagram datagram(const std::string& text = kDatagram)
{
    return zez_datagram::Datagram::fromJson(text);
}

// What the connections told their listener, and the transport's part of it (as the SHIP
// transport does): hand-over at data exchange, removal at the end.
class RecordingListener : public iShipControl
{
public:
    void onConnect(ShipConnection* connection) override
    {
        // The result is dropped on purpose. Asking for the list needs the handler's list lock, so
        // an onConnect raised while that lock is held would hang here and fail the test.
        if (handler)
            handler->getJsonList();
        add("connect", connection);
    }
    void onClose(ShipConnection* connection, int code, const std::string&, bool dataExchange) override
    {
        // The text carries the code and whether data exchange had been reached, for example "close
        // 1000 data" or "close 1008 nodata". It is recorded before the removal below, so a test
        // that has seen the event may still find the connection listed for a moment.
        add("close " + std::to_string(code) + (dataExchange ? " data" : " nodata"), connection);
        if (handler)
            handler->removeConnection(connection, dataExchange);
    }
    void onDataExchangeEnabled(ShipConnection* connection) override
    {
        add("data", connection);
        // This passes the connection on to the SPINE side: the handler looks it up in its list and
        // gives it to the link. Without this call link.connections() would stay empty and
        // connect() in the fixture would time out.
        if (handler)
            handler->onDataExchangeEnabled(connection);
    }
    zez_ship::TrustLevel onTrustCertificate(ShipConnection* connection, const std::string& ski,
                                            const zez_ship::X509Certificate&) override
    {
        add("trust " + ski, connection);
        // With trusting off the level goes back exactly as constructed, and the untrusted-peer
        // test expects the station to close on that answer before any data.
        zez_ship::TrustLevel level;
        if (trusting)
            level.user = zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED;
        return level;
    }
    uint16_t onValidatePin(ShipConnection* connection, const std::string&) override
    {
        // Only the fact that a PIN was offered is kept, not its text. The event is the bare word
        // "pin", which is also the start of the other three PIN events.
        add("pin", connection);
        return 0;
    }
    void onPinRequest(ShipConnection* connection) override { add("pin request", connection); }
    void onPinRecallTimeout(ShipConnection* connection) override { add("pin timeout", connection); }
    void onPinWrong(ShipConnection* connection) override { add("pin wrong", connection); }

    std::vector<std::pair<std::string, ShipConnection*>> events()
    {
        // Callbacks can arrive on a stack thread while the test thread polls, so the caller gets a
        // copy made under the lock and may walk it freely.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    int count(const std::string& prefix)
    {
        const auto all = events();
        // This matches by prefix: count("close") takes in both "close 1000 data" and "close 1008
        // nodata", while count("close 1000 data") leaves out "close 1000 nodata". For "pin" it
        // would also count "pin request", so exact matches have to compare the events themselves.
        return int(std::count_if(all.begin(), all.end(), [&](const auto& e) { return e.first.rfind(prefix, 0) == 0; }));
    }
    // The connections in order of their data exchange.
    std::vector<ShipConnection*> exchanging()
    {
        std::vector<ShipConnection*> out;
        for (const auto& event : events())
            if (event.first == "data")
                out.push_back(event.second);
        return out;
    }

    // Not owned, and null until Side or a test sets it. While it is null the listener only
    // records, and nothing is handed over or removed.
    ShipConnectionHandler* handler = nullptr;
    // Read in the callback without the lock, so a test sets it before it starts the connection.
    bool trusting = true;

private:
    void add(const std::string& event, ShipConnection* connection)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.emplace_back(event, connection);
    }
    std::mutex m_mutex;
    std::vector<std::pair<std::string, ShipConnection*>> m_events;
};

// The SPINE link's seam: keeps the connections it is handed, as the link does.
class RecordingLink : public zez_spine::TransportConnectionHandler
{
public:
    void onTransportConnectionAdded(std::shared_ptr<zez_spine::TransportConnection> connection) override
    {
        // The handler calls without its list mutex: asking it back must not hang.
        if (handler)
            handler->getJsonList();
        // Taken only after the question to the handler, so this lock is never held during a call
        // into the handler and the two locks cannot wait on each other.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.push_back(std::move(connection));
    }
    void onDatagramReceived(const zez_datagram::Datagram& datagram, const std::string& connectionId) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An empty datagram is stored as the marker "<empty>", so a test can tell "arrived but did
        // not parse to anything" from "nothing arrived". The second half of the pair is the
        // identifier the handler gave for the connection.
        m_received.emplace_back(datagram.isEmpty() ? std::string("<empty>") : datagram.toJson(), connectionId);
    }
    void onTransportConnectionClosed(const std::string& connectionId) override
    {
        if (handler)
            handler->getJsonList();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed.push_back(connectionId);
    }
    std::vector<std::shared_ptr<zez_spine::TransportConnection>> connections()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The copy shares ownership, so every result a test keeps also keeps its nodes alive,
        // independent of the link, the list and the stack.
        return m_connections;
    }
    std::vector<std::pair<std::string, std::string>> received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    std::vector<std::string> closed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Drops the link's share of the nodes, so that a test can hold the last SPINE-side
        // reference itself.
        m_connections.clear();
    }

    ShipConnectionHandler* handler = nullptr;

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<zez_spine::TransportConnection>> m_connections;
    std::vector<std::pair<std::string, std::string>> m_received;
    std::vector<std::string> m_closed;
};

// One side: its listener, its SPINE seam, its connection handler and its stack.
struct Side
{
    // The handler takes the addresses of link and listener, so both are declared before it and
    // already exist here. Reordering the members would hand it pointers to objects not yet built,
    // and would also change the order in which they are destroyed.
    Side(const std::string& shipId, std::shared_ptr<zez_ship::ShipSecurityHandler> security)
        : handler(&link, &listener)
    {
        // Both back pointers are set before the stack is created, so no callback can run while
        // they are still null.
        listener.handler = &handler;
        link.handler = &handler;
        zez_ship::ShipConfiguration configuration;
        configuration.shipId = shipId;
        configuration.maxConnections = 4;
        stack = std::make_unique<zez_ship::ShipStack>(configuration, std::move(security), handler.getShipNodeFactory());
    }
    // Runs before any member is destroyed, so callbacks raised by the shutdown still find the
    // listener, the link and the handler alive.
    ~Side() { stack->shutdown(); }
    bool serve()
    {
        // Port 0 lets the system pick a free port, so runs do not collide. The steps run in this
        // order and stop at the first failure, which the caller sees as false.
        return stack->initialize() == 0 && stack->initializeServer({"::1"}, 0, "/ship/") && stack->startServer();
    }
    zez_ship::Uri uri() const
    {
        // Asks the stack for the port really bound, so it is meaningful only after serve() has
        // succeeded.
        return zez_ship::Uri("wss://[::1]:" + std::to_string(stack->getServerPort()) + "/ship/");
    }

    RecordingListener listener;
    RecordingLink link;
    ShipConnectionHandler handler;
    // Declared last and therefore destroyed first, ahead of the handler that supplied its node
    // factory.
    std::unique_ptr<zez_ship::ShipStack> stack;
};

// Trace datagrams of the HEMS manager's logging, received on their loopback port.
class TraceReceiver
{
public:
    TraceReceiver()
    {
        // Non-blocking, so take() can empty the socket and return at once when nothing is waiting.
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(65432);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is fixed, so the bind fails if another socket already holds it. The result is
        // kept for the test to assert, otherwise the failure would only show up later as missing
        // traces.
        bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~TraceReceiver() { ::close(m_fd); }
    std::vector<std::string> take()
    {
        char buffer[65536];
        ssize_t length;
        // One recv gives one datagram, and the buffer is larger than the biggest UDP payload, so
        // no trace is cut. The loop ends when the socket has nothing more to give.
        while ((length = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
            m_lines.emplace_back(buffer, size_t(length));
        // Returns everything received since construction, not just the new part. A test can
        // therefore poll take() for a count and afterwards call it again for the same lines.
        return m_lines;
    }
    bool bound = false;

private:
    int m_fd = -1;
    std::vector<std::string> m_lines;
};

// The station serves and judges its peer through the real trust store, while the peer only dials
// out with the fixed answers of PeerSecurity. The store must exist before the security handler
// that refers to it, and that one before the station's stack.
class ShipConnections : public VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        installOwnCredentials(credentials("hemsmgr"));
        store = std::make_unique<TrustStore>(vault->client());
        zez = std::make_unique<ZezSecurityHandler>(*store);
        station = std::make_unique<Side>("Station-1", std::make_shared<shipSecurityHandler>(*zez));
        peer = std::make_unique<Side>("HEMS-1", std::make_shared<PeerSecurity>(credentials("hems-peer")));
        ASSERT_TRUE(station->serve());
        // The peer's stack is initialised but starts no server: every connection in these tests is
        // opened from this side.
        ASSERT_EQ(peer->stack->initialize(), 0);
    }
    void TearDown() override
    {
        // The stacks go first: the security handlers, the store and the handlers outlive them.
        peer.reset();
        station.reset();
        zez.reset();
        store.reset();
    }
    bool connect(size_t exchanging)
    {
        // The argument is the total expected, not the number to add: connect(1) followed by
        // connect(2) opens one more connection each time. Both links are watched because the two
        // sides reach data exchange separately, and a test that sends at once needs both ready.
        return peer->stack->connectTo(station->uri(), "") && stationtest::waitFor([&] {
                   return station->link.connections().size() >= exchanging
                          && peer->link.connections().size() >= exchanging;
               }, 15000);
    }

    std::unique_ptr<TrustStore> store;
    std::unique_ptr<ZezSecurityHandler> zez;
    std::unique_ptr<Side> station;
    std::unique_ptr<Side> peer;
};

TEST_F(ShipConnections, DatagramsTravelAsJsonBothWaysTracedAndTheTrustedPeerIsStored)
{
    TraceReceiver trace;
    ASSERT_TRUE(trace.bound);
    ASSERT_TRUE(connect(1));
    const auto stationSide = station->link.connections().at(0);
    const auto peerSide = peer->link.connections().at(0);
    // The qualified call skips the override and yields the stack's own node id. The plain getId()
    // used below goes to the override, which builds the longer identifier.
    const std::string& nodeId = dynamic_cast<zez_ship::ShipNode&>(*stationSide).zez_ship::ShipNode::getId();
    char address[32];
    // The address is appended in lower-case hex without padding, so node id N at 0x7f10 gives
    // "ship_N_0x7f10". The cast matters, since with several base classes the TransportConnection
    // pointer may hold a different address from the object's own.
    std::snprintf(address, sizeof address, "_0x%" PRIxPTR,
                  reinterpret_cast<uintptr_t>(dynamic_cast<ShipConnectionImplementation*>(stationSide.get())));
    EXPECT_EQ(stationSide->getId(), "ship_" + nodeId + address);
    EXPECT_EQ(station->listener.count("connect"), 1);
    EXPECT_EQ(station->listener.count("trust " + credentials("hems-peer").ski), 1);

    peerSide->sendDatagram(datagram());
    ASSERT_TRUE(stationtest::waitFor([&] { return !station->link.received().empty(); }, 10000));
    // The identifier is that of the receiving side's connection, the same one the link would use
    // to match a reply.
    EXPECT_EQ(station->link.received().at(0), std::make_pair(datagram().toJson(), stationSide->getId()));
    stationSide->sendDatagram(datagram());
    ASSERT_TRUE(stationtest::waitFor([&] { return !peer->link.received().empty(); }, 10000));
    EXPECT_EQ(peer->link.received().at(0).first, datagram().toJson());

    // Each message traced once per side and direction, whole.
    ASSERT_TRUE(stationtest::waitFor([&] { return trace.take().size() >= 4; }, 5000));
    // Both stacks live in this process, so two datagrams give four traces: a SEND at the sender
    // and a RECV at the receiver for each. Searching for the station's identifier picks out its
    // two, because the peer's connection has a different one.
    const auto lines = trace.take();
    const std::string stationId = stationSide->getId();
    // The line end directly after the JSON in the search text shows that the message was not
    // shortened.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                  return line.find("] RECV from " + stationId + " MSG: " + datagram().toJson() + "\r\n") != std::string::npos;
              }),
              1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                  return line.find("] SEND to " + stationId + " MSG: " + datagram().toJson() + "\r\n") != std::string::npos;
              }),
              1);

    // The stack's trust reached the store with the peer's certificate, and the persistency service.
    ASSERT_TRUE(stationtest::waitFor([&] { return store->getNumberOfEntries() == 1; }, 5000));
    // An entry is keyed by the peer's SHIP id, a dot and its SKI, so the same id with another
    // certificate would be another entry.
    const QString entryId = "HEMS-1." + QString::fromStdString(credentials("hems-peer").ski);
    EXPECT_EQ(store->getCertificate(entryId), QSslCertificate(credentials("hems-peer").certificatePem, QSsl::Pem));
    EXPECT_EQ(store->getTrustLevel(entryId).trustLevel, zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED);

    // Closed after data exchange: the SPINE side hears the same identifier.
    stationSide->closeConnection();
    ASSERT_TRUE(stationtest::waitFor([&] { return !station->link.closed().empty(); }, 10000));
    EXPECT_EQ(station->link.closed(), std::vector<std::string>{stationId});
    // 1000 is the websocket code for a normal closure, and "data" shows that data exchange had
    // been reached, which is the condition for telling the link.
    EXPECT_EQ(station->listener.count("close 1000 data"), 1);
    // Checked without waiting: the wait above ended on the link's notice, so the handler must have
    // dropped its entry before it told the link.
    EXPECT_TRUE(station->handler.getJsonList().isEmpty());

    // Sending on the closed connection fails twice, is logged and harms nothing.
    stationtest::LogCapture log;
    stationSide->sendDatagram(datagram());
    // The capture began after the close, so both counts come from this one send: the first attempt
    // fails and is logged, the second fails and ends it. There is no third.
    EXPECT_EQ(log.count("[ShipConnImpl] Could not sent message - retry"), 1);
    EXPECT_EQ(log.count("[ShipConnImpl] Retry Failed!"), 1);
}

TEST_F(ShipConnections, TheTrustStoreComesBackAfterAPersistencyRestart)
{
    ASSERT_TRUE(connect(1));
    // The stack's thread stores after it added the entry.
    ASSERT_TRUE(stationtest::waitFor([&] { return !vault->readFromOutside("trustStore").second.isEmpty(); }, 5000));
    const QString devices = store->json_deviceList();
    // The stored key "HEMS-1.<ski>" appears here split into its two parts, id and ski.
    EXPECT_EQ(devices, QString(R"([{"id":"HEMS-1","ski":"%1"}])").arg(QString::fromStdString(credentials("hems-peer").ski)));

    ASSERT_TRUE(vault->restart());
    // The old store still has the entry in memory and would prove nothing, so a fresh one is
    // filled from the restarted service and compared with the list saved before.
    TrustStore again(vault->client());
    ZezSecurityHandler loader(again); // loads the store, as at start-up
    EXPECT_EQ(again.json_deviceList(), devices);
    const auto [code, text] = vault->readFromOutside("trustStore");
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(text.startsWith("[\n    {")) << text.toStdString();
    // The search text holds a backslash followed by n, not a line break: the PEM's line ends are
    // escaped inside the JSON string.
    EXPECT_TRUE(text.contains("-----BEGIN CERTIFICATE-----\\n")) << text.toStdString();
}

TEST_F(ShipConnections, TwoConnectionsToOnePeerHaveTheirOwnIdsAndCloseAlone)
{
    ASSERT_TRUE(connect(1));
    ASSERT_TRUE(connect(2));
    const auto connections = station->link.connections();
    const std::string first = connections.at(0)->getId();
    const std::string second = connections.at(1)->getId();
    // Same peer, same certificate and same SHIP id, so an identifier built from those alone would
    // be equal for both.
    EXPECT_NE(first, second);
    const QJsonArray list = station->handler.getJsonList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).toObject().value("ski").toString().toStdString(), credentials("hems-peer").ski);

    stationtest::LogCapture log;
    // Well formed but unknown: the handler goes through its two entries, finds no match and closes
    // neither.
    station->handler.closeConnection("ship_nobody_0x0");
    EXPECT_TRUE(log.contains("[ShipConnHandler] Transport List contains 2 items"));
    EXPECT_EQ(station->handler.getJsonList().size(), 2);

    station->handler.closeConnection(second);
    EXPECT_TRUE(log.contains("[ShipConnHandler] Found item - closing"));
    ASSERT_TRUE(stationtest::waitFor([&] { return !station->link.closed().empty(); }, 10000));
    // A single entry with the second identifier shows that the close was aimed by identifier and
    // not by peer, which would have ended both.
    EXPECT_EQ(station->link.closed(), std::vector<std::string>{second});
    ASSERT_EQ(station->handler.getJsonList().size(), 1);
    EXPECT_EQ(station->handler.getJsonList().at(0).toObject().value("id").toString().toStdString(), first);

    // The first still carries data.
    connections.at(0)->sendDatagram(datagram());
    ASSERT_TRUE(stationtest::waitFor([&] { return !peer->link.received().empty(); }, 10000));
}

TEST_F(ShipConnections, BinaryEmptyAndUnreadableMessagesAreHandledApart)
{
    ASSERT_TRUE(connect(1));
    auto stationSide = station->link.connections().at(0);
    auto peerSide = peer->link.connections().at(0);
    auto* implementation = dynamic_cast<ShipConnectionImplementation*>(stationSide.get());
    ASSERT_NE(implementation, nullptr);

    stationtest::LogCapture log;
    // Empty datagrams are not sent at all.
    stationSide->sendDatagram(zez_datagram::Datagram());
    EXPECT_TRUE(log.contains("[ShipConnImpl] Sending invalid datagram discarded"));

    // A text that is no datagram reaches the SPINE side as parsed (empty).
    const std::string noDatagram = R"({"datagram":"no"})";
    // Sent through the node itself, because sendDatagram() would discard this text as an empty
    // datagram before it reached the wire.
    ASSERT_TRUE(dynamic_cast<zez_ship::ShipNode&>(*peerSide).sendMessage(zez_ship::Bytes(noDatagram.begin(), noDatagram.end())));
    ASSERT_TRUE(stationtest::waitFor([&] { return !station->link.received().empty(); }, 10000));
    EXPECT_EQ(station->link.received().at(0).first, "<empty>");

    // Binary is neither sent nor taken.
    implementation->setMessageEncoderType(ShipConnectionImplementation::Binary);
    // The encoder type was switched on the station only and governs both directions there: it
    // refuses to send and drops what it receives. The peer still uses JSON, so its datagram below
    // really goes out.
    stationSide->sendDatagram(datagram());
    EXPECT_TRUE(log.contains("[ShipConnImpl] Cannot send binary message. Not supported. \"" + QString::fromStdString(stationSide->getId())));
    peerSide->sendDatagram(datagram());
    const QString dropped = "[ShipConnImpl] Received binary msg from '\"" + QString::fromStdString(stationSide->getId())
                            + "\"'. Not supported!";
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(dropped); }, 10000));
    // The one entry is the "<empty>" from the earlier step, so the dropped message added nothing.
    EXPECT_EQ(station->link.received().size(), 1u);
    // Nothing went out: the peer got nothing.
    implementation->setMessageEncoderType(ShipConnectionImplementation::JsonText);
    // The counter differs from kDatagram's 4711 so that a datagram that slipped out in binary mode
    // would be recognised. It would have arrived first and made the count two.
    stationSide->sendDatagram(datagram("{\"datagram\":[{\"header\":[{\"msgCounter\":2}]},{\"payload\":[{\"cmd\":[]}]}]}"));
    ASSERT_TRUE(stationtest::waitFor([&] { return !peer->link.received().empty(); }, 10000));
    EXPECT_EQ(peer->link.received().size(), 1u);
    EXPECT_NE(peer->link.received().at(0).first.find("\"msgCounter\":2"), std::string::npos);
}

TEST_F(ShipConnections, AnUntrustedPeerIsClosedBeforeDataAndNeverReachesTheSpineSide)
{
    station->listener.trusting = false;
    // Called directly and not through connect(), which would wait for a data exchange that never
    // comes here.
    ASSERT_TRUE(peer->stack->connectTo(station->uri(), ""));
    ASSERT_TRUE(stationtest::waitFor([&] { return station->listener.count("close") == 1; }, 15000));
    // 1008 is the websocket code for a policy violation. Because data exchange was not reached,
    // the handler tells the link nothing, as the next two checks show.
    EXPECT_EQ(station->listener.count("close 1008 nodata"), 1);
    EXPECT_TRUE(station->link.connections().empty());
    EXPECT_TRUE(station->link.closed().empty());
    // The listener records the close just before it removes the connection.
    EXPECT_TRUE(stationtest::waitFor([&] { return station->handler.getJsonList().isEmpty(); }, 5000));
    EXPECT_EQ(store->getNumberOfEntries(), 0);
}

TEST_F(ShipConnections, ANodeTheSpineSideHoldsOutlivesTheStackAndTheList)
{
    ASSERT_TRUE(connect(1));
    std::shared_ptr<zez_spine::TransportConnection> held = station->link.connections().at(0);
    // After this `held` stands alone for the SPINE side, so the node's survival does not hang on
    // the recording link.
    station->link.release();
    const std::string id = held->getId();
    stationtest::LogCapture log;
    // The fixture's teardown shuts the same stack down again through ~Side(), so a second shutdown
    // has to be harmless.
    station->stack->shutdown();
    ASSERT_TRUE(stationtest::waitFor([&] { return station->handler.getJsonList().isEmpty(); }, 10000));
    // Still usable: the send fails, logged, no crash.
    held->sendDatagram(datagram());
    EXPECT_EQ(log.count("[ShipConnImpl] Retry Failed!"), 1);
    EXPECT_EQ(held->getId(), id);
}

TEST(ShipConnectionParts, MissingListenerOrHandlerIsLoggedAndAnsweredSafely)
{
    stationtest::LogCapture log;
    RecordingListener listener;
    RecordingLink link;
    // Both missing and just one missing are logged with different words, "and" against "or", so
    // each case needs its own handler.
    ShipConnectionHandler none(nullptr, nullptr);
    ShipConnectionHandler one(&link, nullptr);
    EXPECT_TRUE(log.contains("[ShipConnHandler] Handler and listener Null - function not guaranteed"));
    EXPECT_TRUE(log.contains("[ShipConnHandler] Handler or listener Null - function not guaranteed"));

    auto node = std::dynamic_pointer_cast<ShipConnectionImplementation>(none.getShipNodeFactory()->createShipNode());
    ASSERT_TRUE(node);
    EXPECT_TRUE(log.contains("[ShipConnImpl] Connection Handler and Listener NULL"));
    // With nobody to ask, the node refuses: the missing listener counts as an untrusted peer and
    // not as consent.
    EXPECT_EQ(node->onTrustCertificate("ab", zez_ship::X509Certificate()).user,
              zez_ship::TrustLevel::TRUST_VALUE_USER_UNTRUSTED);
    EXPECT_EQ(node->onValidatePin("1234"), zez_ship::TrustLevel::TRUST_VALUE_2NDFACTOR_NONE);
    node->onConnect();
    node->onDataExchangeEnabled();
    node->onPinRequest();
    node->onPinRecallTimeout();
    node->onPinWrong();
    node->onMessage(zez_ship::Bytes{'{', '}'});
    node->onClose(1000, "bye");
    for (const char* line : {"[ShipConnImpl] onTrustCertificate fail - shipListener not set",
                             "[ShipConnImpl] onValidatePin fail - shipListener not set",
                             "[ShipConnImpl] onConnect fail - shipListener not set!",
                             "[ShipConnImpl] onDataExchangeEnabled fail - shipListener not set",
                             "[ShipConnImpl] onPinRequest fail - shipListener not set",
                             "[ShipConnImpl] onPinRecallTimeout shipListener not set",
                             "[ShipConnImpl] onPinWrong fail - shipListener not set",
                             "[ShipConnImpl] onMessage fail - connectionHandler not set",
                             "[ShipConnImpl] onClose fail - shipListener not set"})
        EXPECT_TRUE(log.contains(line)) << line;

    // A node that never connected: both sends fail; the list logs what it holds.
    node->sendDatagram(datagram());
    EXPECT_EQ(log.count("[ShipConnImpl] Could not sent message - retry"), 1);
    EXPECT_EQ(log.count("[ShipConnImpl] Retry Failed!"), 1);
    one.getShipNodeFactory()->createShipNode();
    one.getShipNodeFactory()->createShipNode();
    // Three nodes exist by now, one from `none` and two from `one`. Only the last had a
    // predecessor in its handler's list, hence a single line.
    EXPECT_EQ(log.count("[ShipConnHandler-Factory] List contains"), 1);

    // Not listed: no hand-over; the data-exchange flag follows the node's events.
    ShipConnectionHandler withListener(&link, &listener);
    listener.handler = &withListener;
    // `node` was made by the factory of `none`, so this handler does not find it in its list and
    // gives the link nothing.
    withListener.onDataExchangeEnabled(node.get());
    EXPECT_TRUE(link.connections().empty());
    auto listed = std::dynamic_pointer_cast<ShipConnectionImplementation>(withListener.getShipNodeFactory()->createShipNode());
    // The whole path in one call: node to listener, listener to handler, handler to link. The
    // handler finds this node because its own factory made it.
    listed->onDataExchangeEnabled();
    EXPECT_EQ(link.connections().size(), 1u);
    // With a listener the PIN events reach it, each with the connection.
    listed->onPinRequest();
    listed->onPinRecallTimeout();
    listed->onPinWrong();
    listed->onValidatePin("7096");
    const auto events = listener.events();
    for (const std::string event : {"pin request", "pin timeout", "pin wrong", "pin"}) {
        // Compared for equality, since a prefix search for "pin" would stop at "pin request".
        const auto it = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.first == event; });
        ASSERT_NE(it, events.end()) << event;
        EXPECT_EQ(it->second, static_cast<ShipConnection*>(listed.get())) << event;
    }
    listed->onClose(1000, "");
    listed->onClose(1000, "");
    // The first close reports data exchange and clears the flag, so the second one reports
    // "nodata" and does not reach the link. That leaves one identifier in closed().
    EXPECT_EQ(listener.count("close 1000 data"), 1);
    EXPECT_EQ(listener.count("close 1000 nodata"), 1);
    EXPECT_EQ(link.closed(), std::vector<std::string>{listed->getId()});
    // A connection no longer listed still tells the SPINE side, with the empty identifier.
    withListener.removeConnection(listed.get(), true);
    // The first close had already taken the node off the list, so no identifier can be looked up,
    // but the true flag still makes the handler notify the link.
    EXPECT_EQ(link.closed(), (std::vector<std::string>{listed->getId(), ""}));
}

// openssl as an outside client: the station asks for a client certificate and shows its own.
TEST_F(ShipConnections, TheServerAsksForAClientCertificateAndShowsItsOwn)
{
    QProcess client;
    client.start("openssl", {"s_client", "-connect", "[::1]:" + QString::number(station->stack->getServerPort()),
                             "-showcerts"});
    ASSERT_TRUE(client.waitForStarted());
    // End of input makes s_client finish after the handshake. With the channel open it would wait
    // for something to send and the test would time out.
    client.closeWriteChannel();
    ASSERT_TRUE(client.waitForFinished(15000));
    const QString out = QString::fromUtf8(client.readAllStandardOutput());
    // s_client prints either line only when the server sent a certificate request.
    EXPECT_TRUE(out.contains("No client certificate CA names sent") || out.contains("Acceptable client certificate CA names"))
        << out.toStdString();
    // Versions of openssl print the subject with or without spaces around the equals sign, so both
    // forms are accepted.
    EXPECT_TRUE(out.contains("CN = hemsmgr") || out.contains("CN=hemsmgr")) << out.toStdString();
    // Section 1 is the second line of the PEM, the first one of its base64 body. Finding it in the
    // output ties the shown certificate to the installed one and not merely to its name.
    EXPECT_TRUE(out.contains(QString::fromLatin1(credentials("hemsmgr").certificatePem).section('\n', 1, 1)))
        << out.toStdString();
}

} // namespace
