// The OCPP websocket gateway against a CSMS on npm "ws", plain and over https.
#include "stationtest/LogCapture.h"
#include "Loopback.h"
#include "NodePeer.h"
#include "TlsPeers.h"

#include "sendal/OcppDatagram.h"
#include "sendal/OcppTraceLogger.h"
#include "sendal/WSGateway.h"

#include "stationtest/Process.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using ocpp::CWSGateway;
using ocpp::GatewayConnectError;
using ocpp::WebsocketGatewayConnectionStatus;
using ocpp::WSGatewayInitParameters;
using sendaltest::Peer;
using Status = WebsocketGatewayConnectionStatus;

namespace {

// What one gateway reported.
struct Events
{
    // Kept in order of arrival with repeats, so a test can compare the whole course of a session
    // and not just its end.
    std::vector<Status> statuses;
    QList<QByteArray> received;
    // The gateway's running count of failed attempts, together with the reason for this one.
    std::vector<std::pair<int, GatewayConnectError>> failures;
    std::vector<uint> acks;

    // Reads as Disconnected before the first report too, so waiting for Disconnected on a fresh
    // gateway returns at once.
    Status status() const { return statuses.empty() ? Status::Disconnected : statuses.back(); }
};

// Owns a gateway and writes what it signals into events. The gateway is the context object of each
// connection, so Qt runs the lambdas in the gateway's thread, queueing them when a signal comes
// from another one. The tests can then read events without a lock, but see something new only
// after the event loop has run.
class Gateway
{
public:
    Gateway() : gateway(QStringLiteral("ocpp2.0.1"))
    {
        QObject::connect(&gateway, &CWSGateway::sigWebsocketGatewayConnectionStatus, &gateway,
                         [this](Status s) { events.statuses.push_back(s); });
        QObject::connect(&gateway, &CWSGateway::sigWebsocketReceivedData, &gateway,
                         [this](const QByteArray& data) { events.received << data; });
        QObject::connect(&gateway, &CWSGateway::sigGatewayConnectionAttemptFailed, &gateway,
                         [this](int count, GatewayConnectError reason) { events.failures.emplace_back(count, reason); });
        QObject::connect(&gateway, &CWSGateway::sigAcknowledgeGatewayPacketTransferred, &gateway,
                         [this](uint id, bool) { events.acks.push_back(id); });
    }
    // Members are destroyed in reverse order, events before gateway, so the exit is requested
    // here, while the lambdas still have something to write to. A test may already have called
    // RequestExit itself, so a second call has to be harmless.
    ~Gateway() { gateway.RequestExit(); }

    // The back-off settings go in before the connection is started, so that they hold from the
    // first failure on. A random range of 0 makes each delay exact, and waitMinimum is the first
    // delay in seconds.
    void start(const WSGatewayInitParameters& p, int waitMinimum = 1)
    {
        gateway.onInitRetryBackOffRandomRange(0);
        gateway.onRetryBackOffWaitMinimumChanged(waitMinimum);
        gateway.onInit(p);
        gateway.onStartBackendConnection();
    }
    // Looks only at the latest status. One that came and went between two looks is missed, and one
    // that still holds from an earlier session satisfies the wait at once.
    bool waitForStatus(Status s, int timeoutMs = 8000)
    {
        return stationtest::waitFor([&] { return events.status() == s; }, timeoutMs);
    }
    // Searches everything received so far, so a text that arrived earlier ends the wait
    // immediately; use a different text for each step.
    bool waitForReceived(const QByteArray& text, int timeoutMs = 5000)
    {
        return stationtest::waitFor([&] { return events.received.contains(text); }, timeoutMs);
    }

    CWSGateway gateway;
    Events events;
};

// The shared starting point: credentials are set, and the back-off may double twice before it
// stays level. Tests change single fields of the copy they get.
WSGatewayInitParameters parameters(const QString& url, int profile = 1)
{
    WSGatewayInitParameters p;
    p.url = QUrl(url);
    p.userName = QStringLiteral("CP-1");
    p.password = QStringLiteral("s3cret");
    p.securityProfile = profile;
    p.retryBackOffRepeatTimes = 2;
    return p;
}

class SendalGateway : public ::testing::Test
{
protected:
    // The gateway's own types have to be known to Qt's meta-type system before a queued signal can
    // carry them, so this runs once ahead of the suite's tests.
    static void SetUpTestSuite() { ocpp::RegisterMetatypes(); }
};

TEST_F(SendalGateway, PlainSessionCarriesFramesAndAcknowledgesThem)
{
    stationtest::ScratchRoot root;
    const QString tracePath = root.file(QStringLiteral("/ocpp-trace.log"));
    // The trace logger is one instance for the whole process. It is pointed at a scratch file for
    // this test and set back to DLT once the file has been read.
    ocpp2::Logger::Instance().SetLoggingModeToFile(tracePath.toLatin1().constData());
    stationtest::LogCapture log;

    Peer csms;
    ASSERT_TRUE(csms.startNode(QStringLiteral("csms_peer.js"), {}));
    const unsigned short port = csms.port();
    Gateway g;
    // Offered before the gateway is started, with these flags, the text gets id 0. The
    // acknowledgements checked after the boot message hold the boot id alone, so this text was not
    // sent unnoticed.
    EXPECT_EQ(g.gateway.m_sendQueue.Enqueue("early", false, true, true), 0u);
    g.start(parameters(QStringLiteral("ws://127.0.0.1:%1/ocpp/CP-1").arg(port)));
    ASSERT_TRUE(g.waitForStatus(Status::Connected));
    // Compares the complete list, so an extra Disconnected or a second attempt on the way to the
    // connection would fail here.
    EXPECT_EQ(g.events.statuses, (std::vector<Status>{Status::AttemptingToConnect, Status::Connected}));
    // The peer prints the subprotocol and the Authorization header it was given; Basic credentials
    // are the base64 form of user:password.
    EXPECT_EQ(csms.waitForLine(QStringLiteral("OPEN ")),
              QStringLiteral("OPEN ocpp2.0.1 Basic ") + QString::fromLatin1(QByteArray("CP-1:s3cret").toBase64()));

    // Before the boot is accepted only frames marked for it leave; the others wait.
    const QByteArray boot = "[2,\"1\",\"BootNotification\",{}]";
    // Differs from the boot message in the second flag, which lets a frame leave before the boot
    // is accepted. It is queued first on purpose: the boot message has to overtake it.
    const uint held = g.gateway.m_sendQueue.Enqueue("[2,\"2\",\"StatusNotification\",{}]", false, false, true);
    const uint bootId = g.gateway.m_sendQueue.Enqueue(boot, false, true, true);
    ASSERT_TRUE(g.waitForReceived(boot));
    EXPECT_EQ(g.events.acks, std::vector<uint>{bootId});
    EXPECT_TRUE(csms.linesStartingWith(QStringLiteral("MSG 33 [2,\"2\"")).isEmpty());
    emit g.gateway.sigSetCSMSBootAccepted();
    // Accepting the boot is enough to release the held frame; nothing further is enqueued to push
    // it out.
    ASSERT_TRUE(stationtest::waitFor([&] { return g.events.acks.size() == 2; }, 3000));
    EXPECT_EQ(g.events.acks.back(), held);

    // A message in three fragments arrives once, whole; binary messages are not forwarded.
    g.gateway.m_sendQueue.Enqueue("binary", false, false, true);
    // The binary answer was asked for first, so by the time the fragmented one is in, a forwarded
    // binary message would normally be in the list as well.
    g.gateway.m_sendQueue.Enqueue("frag3", false, false, true);
    ASSERT_TRUE(g.waitForReceived("[3,\"1\",{\"part\":\"one-two-three\"}]"));
    // An exact count catches a message that is delivered again for a later fragment.
    EXPECT_EQ(g.events.received.count("[3,\"1\",{\"part\":\"one-two-three\"}]"), 1);
    EXPECT_FALSE(g.events.received.contains("bin"));

    // A 70000-byte frame leaves in fragments and is acknowledged once.
    const size_t acksBefore = g.events.acks.size();
    const QByteArray head = "[2,\"9\",\"DataTransfer\",{\"data\":\"";
    // The filler makes up the total: 31 bytes of head, 69966 letters and the 3 closing characters
    // give 70000.
    const QByteArray big = head + QByteArray(70000 - head.size() - 3, 'z') + "\"}]";
    ASSERT_EQ(big.size(), 70000);
    g.gateway.m_sendQueue.Enqueue(big, false, false, true);
    EXPECT_FALSE(csms.waitForLine(QStringLiteral("MSG 70000 ")).isEmpty());
    ASSERT_TRUE(g.waitForReceived("[3,\"big\",{\"length\":70000}]"));
    // Acknowledgements count whole queue entries, not websocket fragments.
    EXPECT_EQ(g.events.acks.size(), acksBefore + 1);

    // A CSMS message twice as large as the charge point announces arrives in one frame and is
    // taken, so that the charge point can answer it.
    g.gateway.m_sendQueue.Enqueue("large 2048000", false, false, true);
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return !g.events.received.isEmpty() && g.events.received.back().startsWith("[3,\"large\""); }, 5000));
    EXPECT_EQ(g.events.received.back().size(), 2048000);
    EXPECT_EQ(g.events.status(), Status::Connected);

    // Credentials sent by the CSMS reach neither the trace nor the log.
    g.gateway.m_sendQueue.Enqueue("secret", false, false, true);
    // Waits until the message with the credentials has really arrived. Without this the checks for
    // a missing secret would pass simply because nothing had been logged yet.
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            return !g.events.received.isEmpty() && g.events.received.back().contains("SetVariables");
        },
        5000));
    QFile trace(tracePath);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    // The two positive checks show that the trace was written in both directions, which gives the
    // absence of the secret its meaning. For what was received, the trace holds a placeholder in
    // place of the text.
    EXPECT_TRUE(traced.contains("SEND to 1 MSG: [2,\"1\",\"BootNotification\",{}]")) << traced.left(300).constData();
    EXPECT_TRUE(traced.contains("RECV from 1 MSG: {message of "));
    EXPECT_FALSE(traced.contains("hunter2secret"));
    EXPECT_FALSE(log.dump().contains(QStringLiteral("hunter2secret")));
    ocpp2::Logger::Instance().SetLoggingModeToDLT();

    // New parameters during a session: the session ends and the next one starts.
    WSGatewayInitParameters second = parameters(QStringLiteral("ws://127.0.0.1:%1/ocpp/CP-2").arg(port));
    second.password.clear();
    g.gateway.onInit(second);
    // The drop has to be awaited first: the latest status is still Connected from the old session,
    // and waiting for Connected right away would succeed without a new one.
    ASSERT_TRUE(g.waitForStatus(Status::Disconnected));
    EXPECT_EQ(csms.waitForLine(QStringLiteral("CLOSE ")), QStringLiteral("CLOSE 1001 -"));
    // The reconnect comes after the back-off of one second, so the time allowed has to be longer
    // than that.
    ASSERT_TRUE(g.waitForStatus(Status::Connected, 6000));
    // No password, no credentials.
    EXPECT_EQ(csms.waitForLine(QStringLiteral("OPEN ")), QStringLiteral("OPEN ocpp2.0.1 -"));
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QStringLiteral("[Gateway] Lost connection id=1, backoff delay 1s")))
        << log.dump().toStdString();

    // Taking the link down closes with 1001 and makes no new attempt.
    g.gateway.onGracefulDisconnection();
    EXPECT_EQ(csms.waitForLine(QStringLiteral("CLOSE ")), QStringLiteral("CLOSE 1001 -"));
    ASSERT_TRUE(g.waitForStatus(Status::Disconnected));
    // The condition is never true, so this runs the full 2.5 seconds on purpose. That is longer
    // than the one-second back-off, and a new attempt would show up as a changed status.
    stationtest::waitFor([] { return false; }, 2500);
    EXPECT_EQ(g.events.status(), Status::Disconnected);
}

TEST_F(SendalGateway, RequestTargetKeepsThePercentEncodingOfTheUrl)
{
    // A station identity with a blank or a non-ASCII letter must reach the CSMS encoded: a
    // decoded blank would split the request line.
    Peer csms;
    ASSERT_TRUE(csms.startNode(QStringLiteral("csms_peer.js"), {}));
    Gateway g;
    // QString::arg replaces only the lowest-numbered marker, here %1 with the port. The %20 in the
    // path also looks like a marker, number 20, and survives because arg is called just once.
    g.start(parameters(QStringLiteral("ws://127.0.0.1:%1/ocpp/CP%201/St%C3%BCck").arg(csms.port())));
    ASSERT_TRUE(g.waitForStatus(Status::Connected));
    EXPECT_EQ(csms.waitForLine(QStringLiteral("PATH ")), QStringLiteral("PATH /ocpp/CP%201/St%C3%BCck"));
}

TEST_F(SendalGateway, UnreachableCsmsBacksOffExponentially)
{
    stationtest::LogCapture log;
    Gateway g;
    g.start(parameters(QStringLiteral("ws://127.0.0.1:%1/ocpp").arg(stationtest::freePort())));
    // Queued while disconnected: dropped with the failed attempt, never acknowledged.
    EXPECT_EQ(g.gateway.m_sendQueue.Enqueue("[2,\"1\",\"Heartbeat\",{}]", true, true, true), 1u);
    // The three delays before the fourth failure add up to 1 + 2 + 4 = 7 seconds, so the limit
    // leaves ample room for slow attempts.
    ASSERT_TRUE(stationtest::waitFor([&] { return g.events.failures.size() >= 4; }, 25000));
    EXPECT_TRUE(log.contains(QStringLiteral("default"),
                             QStringLiteral("[Gateway] Lost connection id=1, backoff delay 1s, random 0, dropped 1 pending packets")))
        << log.dump().toStdString();
    EXPECT_TRUE(g.events.acks.empty());
    EXPECT_TRUE(g.gateway.m_sendQueue.IsEmpty());
    QStringList delays;
    for (const stationtest::LogLine& line : log.records()) {
        // Cuts the delay out of the log line: from "backoff delay 1s, random 0" the part after the
        // label and before the comma is "1s".
        if (line.text.startsWith(QStringLiteral("[Gateway] Lost connection")))
            delays << line.text.section(QStringLiteral("backoff delay "), 1).section(QLatin1Char(','), 0, 0);
    }
    // The delay doubles as often as retryBackOffRepeatTimes says, here twice: 1, 2, 4, and then it
    // stays at 4. Only four entries are compared, since a further attempt may already have been
    // logged.
    EXPECT_EQ(delays.mid(0, 4), (QStringList{QStringLiteral("1s"), QStringLiteral("2s"), QStringLiteral("4s"),
                                             QStringLiteral("4s")}));
    for (int i = 0; i < 4; ++i) {
        // The count carries on from one attempt to the next, starting at 1.
        EXPECT_EQ(g.events.failures[i].first, i + 1);
        EXPECT_EQ(g.events.failures[i].second, GatewayConnectError::ConnectionFailed);
    }
}

TEST_F(SendalGateway, RefusedAttemptsReportTheirReason)
{
    stationtest::LogCapture log;
    stationtest::ScratchRoot root;
    sendaltest::TestPki pki(root.file(QStringLiteral("/")));
    ASSERT_TRUE(pki.ok());
    Peer rejecting;
    ASSERT_TRUE(rejecting.startNode(QStringLiteral("csms_peer.js"), {QStringLiteral("--reject")}));
    Peer wrongHost;
    // This peer speaks TLS with a certificate made for another host, so the connection itself
    // succeeds and the refusal has to come from checking the certificate.
    ASSERT_TRUE(wrongHost.startNode(QStringLiteral("csms_peer.js"),
                                    {QStringLiteral("--tls"), pki.path(QStringLiteral("wronghost.pem")),
                                     pki.path(QStringLiteral("server.key"))}));
    const unsigned short wrongHostPort = wrongHost.port();

    // Profile 2 with a complete set of credential files. Each case below spoils one thing, so the
    // reason reported can be traced to it.
    auto tls = [&](const QString& url) {
        WSGatewayInitParameters p = parameters(url, 2);
        p.privateKeyPath = pki.path(QStringLiteral("client.key"));
        p.certificatePath = pki.path(QStringLiteral("client.pem"));
        p.caCertificatePath = pki.path(QStringLiteral("ca.pem"));
        return p;
    };
    // Profile 2 needs the files even with a ws address. They have to be looked at before
    // connecting, or an unused port 1 would give ConnectionFailed instead.
    WSGatewayInitParameters missing = tls(QStringLiteral("ws://127.0.0.1:1/ocpp"));
    missing.certificatePath = pki.path(QStringLiteral("nothing.pem"));
    WSGatewayInitParameters badKey = tls(QStringLiteral("wss://127.0.0.1:1/ocpp"));
    // The file exists, so the check for missing files lets it pass; it holds no private key, so
    // the failure comes when it is loaded as one.
    badKey.privateKeyPath = pki.path(QStringLiteral("ca.pem"));
    // A CA file that exists but holds no certificate stops the attempt; a missing one lets it go
    // on with the default trust, which does not know the test CA.
    WSGatewayInitParameters unreadableCa = tls(QStringLiteral("wss://127.0.0.1:1/ocpp"));
    unreadableCa.caCertificatePath = pki.path(QStringLiteral("client.csr"));
    // Uses a peer that really listens, because this attempt is expected to get as far as the TLS
    // handshake.
    WSGatewayInitParameters noCa = tls(QStringLiteral("wss://127.0.0.1:%1/ocpp").arg(wrongHostPort));
    noCa.caCertificatePath = pki.path(QStringLiteral("nothing.pem"));

    struct Case
    {
        WSGatewayInitParameters p;
        GatewayConnectError reason;
    };
    // The position in this list is the only link between a case and its gateway, since the results
    // are matched by index further down.
    const Case cases[] = {
        {parameters(QStringLiteral("ws://cp:s3cret@127.0.0.1:65535/ocpp")), GatewayConnectError::InvalidUrl},
        {parameters(QStringLiteral("ws://127.0.0.1:0/ocpp")), GatewayConnectError::InvalidUrl},
        {missing, GatewayConnectError::MissingCredentialFiles},
        {badKey, GatewayConnectError::PrivateKeyLoadFailed},
        {parameters(QStringLiteral("ws://127.0.0.1:%1/ocpp").arg(rejecting.port())),
         GatewayConnectError::WebsocketHandshakeFailed},
        {tls(QStringLiteral("wss://127.0.0.1:%1/ocpp").arg(wrongHostPort)),
         GatewayConnectError::PeerCertificateVerificationFailed},
        {unreadableCa, GatewayConnectError::RootCaLoadFailed},
        {noCa, GatewayConnectError::PeerCertificateVerificationFailed},
    };
    // The signal lambdas hold the address of their Gateway. Each one lives on the heap so that it
    // stays put when the vector grows.
    std::vector<std::unique_ptr<Gateway>> gateways;
    for (const Case& c : cases) {
        gateways.push_back(std::make_unique<Gateway>());
        // All the gateways run side by side. The minimum back-off of 30 seconds is longer than the
        // wait below, so each makes a single attempt in that time.
        gateways.back()->start(c.p, 30);
    }
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            for (const auto& g : gateways) {
                if (g->events.failures.empty())
                    return false;
            }
            return true;
        },
        10000));
    // The first failure of each gateway must carry count 1 and the reason of its own case.
    for (size_t i = 0; i < gateways.size(); ++i) {
        EXPECT_EQ(gateways[i]->events.failures.front(), std::make_pair(1, cases[i].reason)) << "case " << i;
    }
    // The address was configured with user and password in it; the logged one has lost both.
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtCriticalMsg,
                             QStringLiteral("[Gateway] ConnectTo rejected because of invalid url ws://127.0.0.1:65535/ocpp "
                                            "or url without valid port number.")))
        << log.dump().toStdString();
    // Covers all the gateways at once, since the password from parameters() is the same text as
    // the one in the address.
    EXPECT_EQ(log.count(QStringLiteral("s3cret")), 0) << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[Gateway] ConnectTo rejected. Failed to load root CA file into TLS context")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Gateway] ATTENTION! Using DEFAULT ROOT CA locations to verify host")));
}

TEST_F(SendalGateway, MutualTlsOverHttps)
{
    stationtest::ScratchRoot root;
    sendaltest::TestPki pki(root.file(QStringLiteral("/")));
    ASSERT_TRUE(pki.ok());
    Peer csms;
    ASSERT_TRUE(csms.startNode(QStringLiteral("csms_peer.js"),
                               {QStringLiteral("--tls"), pki.path(QStringLiteral("server.pem")),
                                pki.path(QStringLiteral("server.key")), pki.path(QStringLiteral("ca.pem"))}));
    // Profile 2 and 3 go over TLS whatever the scheme; profile 3 authenticates by its
    // certificate alone, so user and password never leave the station.
    struct Case
    {
        const char* url;
        int profile;
        // The line the peer is expected to print on opening, with "-" where no credentials were
        // sent.
        QString open;
    };
    const Case cases[] = {
        {"wss://localhost:%1/ocpp/CP-1", 2,
         QStringLiteral("OPEN ocpp2.0.1 Basic ") + QString::fromLatin1(QByteArray("CP-1:s3cret").toBase64())},
        {"ws://localhost:%1/ocpp/CP-1", 3, QStringLiteral("OPEN ocpp2.0.1 -")},
    };
    const unsigned short port = csms.port();
    for (const Case& c : cases) {
        WSGatewayInitParameters p = parameters(QString::fromLatin1(c.url).arg(port), c.profile);
        p.privateKeyPath = pki.path(QStringLiteral("client.key"));
        p.certificatePath = pki.path(QStringLiteral("client.pem"));
        p.caCertificatePath = pki.path(QStringLiteral("ca.pem"));
        // Made anew in each round, so one profile's session is told to exit before the next
        // begins, while the peer stays the same.
        Gateway g;
        g.start(p);
        // On failure the peer's complete output is added, as the reason for a refused handshake
        // may be visible only on that side.
        ASSERT_TRUE(g.waitForStatus(Status::Connected))
            << c.url << csms.linesStartingWith(QString()).join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(csms.waitForLine(QStringLiteral("OPEN ")), c.open) << c.url;
        g.gateway.m_sendQueue.Enqueue("[2,\"1\",\"Heartbeat\",{}]", false, true, true);
        // This peer sends the text straight back, so its return proves both directions over TLS.
        EXPECT_TRUE(g.waitForReceived("[2,\"1\",\"Heartbeat\",{}]")) << c.url;
        EXPECT_EQ(g.events.acks.size(), 1u) << c.url;
    }
}

TEST_F(SendalGateway, OcppFramesWithAStrictRpcCsms)
{
    Peer csms;
    ASSERT_TRUE(csms.startNode(QStringLiteral("rpc_csms.js"), {}));
    Gateway g;
    // Each message the CSMS sends is taken apart as the daemon does; its calls are answered.
    QList<ocpp::COcppDatagram> messages;
    // Connected before the start, so that no message is missed. It takes its place beside the
    // fixture's own recording lambda, and both get each message.
    QObject::connect(&g.gateway, &CWSGateway::sigWebsocketReceivedData, &g.gateway, [&](const QByteArray& data) {
        ocpp::COcppDatagram datagram;
        ocpp::ErrorCode code;
        EXPECT_TRUE(datagram.Deserialize(data, &code, nullptr)) << data.constData();
        messages << datagram;
        // The answer repeats the message id of the call, by which the CSMS matches the two. Its
        // second flag is false, so if the call arrives before the boot is accepted, the answer
        // waits in the queue.
        if (datagram.messageType == ocpp::MessageType::Call && datagram.action == QLatin1String("Reset"))
            g.gateway.m_sendQueue.Enqueue("[3,\"" + datagram.messageId.toUtf8() + "\",{\"status\":\"Scheduled\"}]", false,
                                          false, false);
    });
    g.start(parameters(QStringLiteral("ws://127.0.0.1:%1/ocpp/CP-7").arg(csms.port())));
    ASSERT_TRUE(g.waitForStatus(Status::Connected));
    EXPECT_EQ(csms.waitForLine(QStringLiteral("CONNECT ")), QStringLiteral("CONNECT CP-7"));

    g.gateway.m_sendQueue.Enqueue("[2,\"b-1\",\"BootNotification\",{\"chargingStation\":{\"model\":\"W1\","
                                  "\"vendorName\":\"Station\"},\"reason\":\"PowerUp\"}]",
                                  false, true, true);
    ASSERT_TRUE(stationtest::waitFor([&] { return !messages.isEmpty(); }, 5000));
    EXPECT_EQ(messages.first().messageType, ocpp::MessageType::CallResult);
    EXPECT_EQ(messages.first().messageId, QStringLiteral("b-1"));
    // The empty default means that a missing status shows up as a failed comparison and not as an
    // exception.
    EXPECT_EQ(messages.first().payload.value("status", ""), "Accepted");
    emit g.gateway.sigSetCSMSBootAccepted();

    // The CSMS's own call is answered after the boot; the strict peer checks the answer.
    EXPECT_EQ(csms.waitForLine(QStringLiteral("RESET ")), QStringLiteral("RESET Scheduled"));
    g.gateway.m_sendQueue.Enqueue("[2,\"h-1\",\"Heartbeat\",{}]", false, false, true);
    EXPECT_FALSE(csms.waitForLine(QStringLiteral("CALL Heartbeat")).isEmpty());
    // Three messages in all: the boot result, the Reset call and the Heartbeat result. The last
    // one is therefore the answer to h-1.
    ASSERT_TRUE(stationtest::waitFor([&] { return messages.size() == 3; }, 5000));
    EXPECT_EQ(messages.last().messageId, QStringLiteral("h-1"));
    EXPECT_TRUE(messages.last().payload.contains("currentTime"));
}

TEST_F(SendalGateway, RequestExitEndsAHandshakeWithASilentPeer)
{
    stationtest::ScratchRoot root;
    sendaltest::TestPki pki(root.file(QStringLiteral("/")));
    ASSERT_TRUE(pki.ok());
    // Takes the connection and never says a word of TLS.
    sendaltest::V4Listener silent;
    // No CA file is given; the peer never sends a certificate, so none gets checked.
    WSGatewayInitParameters p = parameters(QStringLiteral("wss://127.0.0.1:%1/ocpp").arg(silent.port), 2);
    p.privateKeyPath = pki.path(QStringLiteral("client.key"));
    p.certificatePath = pki.path(QStringLiteral("client.pem"));
    Gateway g;
    g.start(p);
    ASSERT_TRUE(g.waitForStatus(Status::AttemptingToConnect));
    // AttemptingToConnect is reported early. The pause gives the worker time to connect and to be
    // waiting inside the TLS handshake when the exit comes.
    stationtest::waitFor([] { return false; }, 300);
    QElapsedTimer took;
    took.start();
    g.gateway.RequestExit();
    // The peer will never answer, so a prompt return means the exit interrupts the handshake and
    // does not wait for a network time-out.
    EXPECT_LT(took.elapsed(), 3000);
    ASSERT_TRUE(g.waitForStatus(Status::Disconnected, 2000));
    // The interrupted attempt is reported as a failure, and only once: no retry follows an exit.
    EXPECT_EQ(g.events.failures.size(), 1u);
}

// The gateway is never started here: the signal reaches the send queue without a connection, and
// only the change from not accepted to accepted may wake it.
TEST_F(SendalGateway, BootAcceptedTwiceWakesTheWorkerOnce)
{
    Gateway g;
    int wakes = 0;
    g.gateway.m_sendQueue.SetDataAvailableCallback([&] { ++wakes; });
    emit g.gateway.sigSetCSMSBootAccepted();
    emit g.gateway.sigSetCSMSBootAccepted();
    // Lets queued calls run and gives a second, unwanted wake the time to appear before the count
    // is read.
    stationtest::waitFor([] { return false; }, 100);
    EXPECT_EQ(wakes, 1);
    // The callback refers to the local counter, which is destroyed before the gateway. It has to
    // be taken out while both still exist.
    g.gateway.m_sendQueue.ResetDataAvailableCallback();
}

} // namespace
