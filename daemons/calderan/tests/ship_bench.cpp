// A 2 KB SPINE datagram through a SHIP connection's sendDatagram (JSON text, trace, send)
// until the peer has it, against the stack's bare ShipNode::sendMessage of the same bytes on
// the same connection, interleaved.
#include "ship/ShipConnectionHandler.h"

#include "stationtest/BenchTimes.h"

#include <zez/zez_datagram.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Credentials
{
    zez_ship::Bytes certificate;
    zez_ship::Bytes key;
};

// Copies the whole file into the byte type of the SHIP library. If the file can't be opened, the
// result is empty and no error is raised.
zez_ship::Bytes fileBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray content = file.readAll();
    return zez_ship::Bytes(content.begin(), content.end());
}

// A self-signed P-256 certificate from openssl, in DER.
Credentials makeCredentials(const QString& name)
{
    // The directory and the key files in it are deleted when this function returns, so the bytes
    // have to be read before that, in the return statement.
    QTemporaryDir dir;
    const auto run = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("openssl"), arguments);
        process.waitForFinished(30000);
    };
    // The later calls read the files this one writes, so it has to finish first. The option -nodes
    // leaves the key without a passphrase, so the conversion to DER doesn't stop to ask for one.
    run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         dir.filePath("key.pem"), "-out", dir.filePath("cert.pem"), "-subj", "/CN=" + name, "-days", "1"});
    run({"x509", "-in", dir.filePath("cert.pem"), "-outform", "DER", "-out", dir.filePath("cert.der")});
    run({"pkey", "-in", dir.filePath("key.pem"), "-outform", "DER", "-out", dir.filePath("key.der")});
    return Credentials{fileBytes(dir.filePath("cert.der")), fileBytes(dir.filePath("key.der"))};
}

// Hands the stack its own certificate and key and derives the SKI from that certificate. It stores
// no trust and gives back default values when asked for it; trust comes from the
// onTrustCertificate callbacks of Station and Peer::Node.
class Security : public zez_ship::ShipSecurityHandler
{
public:
    explicit Security(Credentials credentials) : m_credentials(std::move(credentials)) {}
    zez_ship::Bytes getOwnCertificate() override { return m_credentials.certificate; }
    zez_ship::Bytes getOwnPrivateKey() override { return m_credentials.key; }
    std::string getOwnSKI() override { return zez_ship::skiOfCertificate(m_credentials.certificate); }
    zez_ship::X509Certificate getCertificate(const std::string&) override { return {}; }
    zez_ship::TrustLevel getTrustLevel(const std::string&, const std::string&) override { return {}; }
    std::string getId(const zez_ship::X509Certificate&) override { return {}; }
    using zez_ship::ShipSecurityHandler::setTrustlevel;
    // The using declaration above is needed because this override would otherwise hide the base
    // class's other overloads of the same name.
    void setTrustlevel(const std::string&, const std::string&, const zez_ship::TrustLevel&) override {}
    void revokeTrust(const std::string&) override {}

private:
    Credentials m_credentials;
};

zez_ship::TrustLevel trusted()
{
    zez_ship::TrustLevel level;
    level.user = zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED;
    return level;
}

// The station: trusts, hands the connection over at data exchange and keeps it.
class Station : public iShipControl, public zez_spine::TransportConnectionHandler
{
public:
    void onConnect(ShipConnection*) override {}
    void onClose(ShipConnection* connection, int, const std::string&, bool dataExchange) override
    {
        handler->removeConnection(connection, dataExchange);
    }
    void onDataExchangeEnabled(ShipConnection* connection) override { handler->onDataExchangeEnabled(connection); }
    zez_ship::TrustLevel onTrustCertificate(ShipConnection*, const std::string&, const zez_ship::X509Certificate&) override
    {
        return trusted();
    }
    uint16_t onValidatePin(ShipConnection*, const std::string&) override { return 0; }
    void onPinRequest(ShipConnection*) override {}
    void onPinRecallTimeout(ShipConnection*) override {}
    void onPinWrong(ShipConnection*) override {}

    void onTransportConnectionAdded(std::shared_ptr<zez_spine::TransportConnection> added) override
    {
        // SendDatagram waits on the same mutex and condition for this pointer, so it is set under
        // the lock before the waiter is woken.
        std::lock_guard<std::mutex> lock(mutex);
        connection = std::move(added);
        changed.notify_all();
    }
    void onDatagramReceived(const zez_datagram::Datagram&, const std::string&) override {}
    void onTransportConnectionClosed(const std::string&) override {}

    // Not owned. The handler takes the station in its constructor, so this can only be set
    // afterwards, and it must be set before a connection comes up because the callbacks use it
    // without a null check.
    ShipConnectionHandler* handler = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<zez_spine::TransportConnection> connection;
};

// The energy manager: counts what arrives.
class Peer : public zez_ship::ShipNodeFactory
{
public:
    class Node : public zez_ship::ShipNode
    {
    public:
        // The node keeps a plain reference, so the Peer has to outlive the nodes it creates.
        explicit Node(Peer& peer) : m_peer(peer) {}
        zez_ship::TrustLevel onTrustCertificate(const std::string&, const zez_ship::X509Certificate&) override
        {
            return trusted();
        }
        void onMessage(const zez_ship::Bytes&) override
        {
            std::lock_guard<std::mutex> lock(m_peer.mutex);
            ++m_peer.received;
            m_peer.changed.notify_all();
        }
        void onClose(int, const std::string&) override {}

    private:
        Peer& m_peer;
    };
    std::shared_ptr<zez_ship::ShipNode> createShipNode() override { return std::make_shared<Node>(*this); }

    // Runs the send and waits until one more message arrived.
    template <typename Send>
    bool roundTrip(Send&& send)
    {
        // The count is read before sending, so an answer that arrives at once is still seen as
        // new. The lock is released for the send because onMessage needs the same mutex to count
        // the message.
        std::unique_lock<std::mutex> lock(mutex);
        const long before = received;
        lock.unlock();
        send();
        lock.lock();
        // The condition is tested before sleeping, so a message that came in between isn't missed:
        // with before at 7 and received already 8, this returns true at once. After ten seconds
        // without a message it returns false.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return received > before; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    long received = 0;
};

// About 2 KB of SPINE: a load-control limit list.
zez_datagram::Datagram twoKilobytes()
{
    std::string limits;
    std::string text;
    // The loop ends only through the return. Each round adds one limit and rebuilds the whole
    // text, so the result is the first text of at least 2048 bytes and exceeds that by at most one
    // entry.
    for (int id = 1;; ++id) {
        if (!limits.empty())
            limits += ",";
        limits += R"([{"limitId":)" + std::to_string(id)
                  + R"(},{"isLimitActive":true},{"timePeriod":[{"endTime":"PT2H"}]},{"value":[{"number":4200},{"scale":0}]}])";
        text = R"({"datagram":[{"header":[{"specificationVersion":"1.3.0"},{"addressSource":[{"device":"d:_i:48213_B-A1"},{"entity":[1]},{"feature":7}]},{"addressDestination":[{"device":"d:_i:47110_HEMS-1"},{"entity":[1]},{"feature":2}]},{"msgCounter":4711},{"cmdClassifier":"notify"}]},{"payload":[{"cmd":[[{"function":"loadControlLimitListData"},{"loadControlLimitListData":[{"loadControlLimitData":[)"
               + limits + R"(]}]}]]}]}]})";
        if (text.size() >= 2048)
            return zez_datagram::Datagram::fromJson(text);
    }
}

double s_bareSeconds = 0;
long s_bareRounds = 0;
// Each round is a pair, which of its two sends first alternating; the row's figure is the median
// of the pairs' ratios.
std::vector<double> s_ratios;

void SendDatagram(benchmark::State& state)
{
    // The order of these objects matters: the handler keeps working with the station and the stack
    // uses the handler's node factory, so each is built before its user and destroyed after it.
    Station station;
    ShipConnectionHandler handler(&station, &station);
    station.handler = &handler;
    zez_ship::ShipConfiguration stationConfiguration;
    stationConfiguration.shipId = "Station-1";
    zez_ship::ShipStack stationStack(stationConfiguration, std::make_shared<Security>(makeCredentials("station")),
                                     handler.getShipNodeFactory());
    auto peer = std::make_shared<Peer>();
    zez_ship::ShipConfiguration peerConfiguration;
    peerConfiguration.shipId = "HEMS-1";
    zez_ship::ShipStack peerStack(peerConfiguration, std::make_shared<Security>(makeCredentials("peer")), peer);
    // The conditions run from left to right and stop at the first failure. Port 0 lets the system
    // choose a free port, so the server must be started before getServerPort can supply the number
    // for the peer's address.
    if (stationStack.initialize() != 0 || !stationStack.initializeServer({"::1"}, 0, "/ship/")
        || !stationStack.startServer() || peerStack.initialize() != 0
        || !peerStack.connectTo(zez_ship::Uri("wss://[::1]:" + std::to_string(stationStack.getServerPort()) + "/ship/"),
                                "")) {
        state.SkipWithError("no SHIP connection");
        return;
    }
    std::shared_ptr<zez_spine::TransportConnection> connection;
    {
        // The pointer is copied under the lock because the callback writes it. If no connection is
        // added within 15 seconds it stays null, and the benchmark is skipped.
        std::unique_lock<std::mutex> lock(station.mutex);
        station.changed.wait_for(lock, std::chrono::seconds(15), [&] { return station.connection != nullptr; });
        connection = station.connection;
    }
    if (!connection) {
        state.SkipWithError("no data exchange");
        return;
    }
    // The transport connection is also the SHIP node, so both sends use the same object and the
    // same link. The cast to a reference throws if that doesn't hold.
    auto& node = dynamic_cast<zez_ship::ShipNode&>(*connection);
    const zez_datagram::Datagram datagram = twoKilobytes();
    // The text is made once, outside the timed part, so the bare send carries ready bytes while
    // sendDatagram has to produce its text in each round.
    const std::string text = datagram.toJson();
    const zez_ship::Bytes bytes(text.begin(), text.end());
    for (auto _ : state) {
        bool arrived = true;
        const auto bareSend = [&] {
            // The round trip stands before && so that it runs even after an earlier failure, and
            // that failure still isn't overwritten by a later success.
            return stationtest::secondsOf([&] { arrived = peer->roundTrip([&] { node.sendMessage(bytes); }) && arrived; });
        };
        // Round 0 sends the datagram first, round 1 the bare bytes, and so on. This keeps an
        // advantage of going first or second from always falling to the same side.
        const bool bareFirst = s_bareRounds % 2 == 1;
        double bare = bareFirst ? bareSend() : 0;
        const double measured = stationtest::secondsOf(
            [&] { arrived = peer->roundTrip([&] { connection->sendDatagram(datagram); }) && arrived; });
        if (!bareFirst)
            bare = bareSend();
        // Only the datagram's half of the pair is reported as the iteration's time. The bare half
        // goes into the sums and the ratio, so a datagram of 105 µs against a bare 100 µs adds
        // 1.05.
        state.SetIterationTime(measured);
        s_bareSeconds += bare;
        ++s_bareRounds;
        s_ratios.push_back(measured / bare);
        if (!arrived) {
            // A lost message means a time that includes the ten-second wait, so the ratios
            // gathered so far are dropped and main reports 0 for the overhead.
            s_ratios.clear();
            return state.SkipWithError("not received");
        }
    }
    peerStack.shutdown();
    stationStack.shutdown();
}

// Manual time makes the library use the value from SetIterationTime instead of timing the whole
// loop body, which holds both sends. The fixed count gives 2000 pairs per run.
BENCHMARK(SendDatagram)->UseManualTime()->Iterations(2000);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without this, writing to a socket that the other end has closed could end the process with a
    // signal instead of returning an error.
    std::signal(SIGPIPE, SIG_IGN);
    stationtest::registerMeanBaseline("BareSendMessage", s_bareSeconds, s_bareRounds);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // The stack is the stand-in of our own: the line tells what the connection layer adds.
    std::sort(s_ratios.begin(), s_ratios.end());
    // The ratios must be sorted by now for the middle element to be the median. With 2000 pairs
    // that is index 1000, the upper of the two middle ones. The empty check avoids reading past an
    // empty list, and the returned result becomes the exit status, 0 for true.
    return stationtest::reportRatioOf("overhead SendDatagram", s_ratios.empty() ? 0 : s_ratios[s_ratios.size() / 2],
                                      "BareSendMessage", 1.0, 1.1,
                                      "median of " + std::to_string(s_ratios.size()) + " alternated pairs")
               ? 0
               : 1;
}
