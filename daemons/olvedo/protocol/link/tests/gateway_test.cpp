// The OCPP 1.6 gateway: its send queue alone, its back-off and rejections with the clock and the
// random draw passed in, and sessions with a strict ocpp-rpc CSMS over ws and wss (client key
// on a SoftHSM token) and with openssl s_server.
#include "link/CWSGateway.h"
#include "link/Metatypes.h"

#include "KeysmithTest.h"
#include "NodePeer.h"
#include "TlsPeers.h"

#include "keysmith/CSecureStorage.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Process.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QFile>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>

namespace {

using ocpp16::CWSGateway;
using ocpp16::WebsocketGatewayConnectionStatus;

// ---------------------------------------------------------------------------------------------
// The send queue

TEST(OlvedoGatewayQueue, GeneralFirstTransactionalOnlyOnceBootWasAccepted)
{
    CWSGateway::COcppGatewaySendQueue queue;
    int wakeUps = 0;
    queue.SetDataAvailableCallback([&] { ++wakeUps; });
    queue.Enqueue("T1", true);
    queue.Enqueue("G1", false);
    queue.Enqueue("", false); // ignored
    queue.Enqueue("T2", true);
    // Four calls but three wake-ups: the empty frame is neither stored nor announced.
    EXPECT_EQ(wakeUps, 3);

    QByteArray frame;
    bool isText = false;
    // T1 was queued first, yet the general frame comes out. T1 and T2 have to wait for
    // SetBootAccepted.
    ASSERT_TRUE(queue.PeekMessage(frame, isText));
    EXPECT_EQ(frame, "G1");
    EXPECT_TRUE(isText);
    queue.Dequeue(); // the worker's acknowledgement takes nothing more
    EXPECT_FALSE(queue.PeekMessage(frame, isText)) << "transactional frames wait for the boot";
    // The refused peek above must not lose anything: both transactional frames are still counted.
    EXPECT_EQ(queue.TransactionalCount(), 2);

    queue.SetBootAccepted();
    queue.Enqueue("G2", false);
    QByteArrayList order;
    while (queue.PeekMessage(frame, isText)) {
        order << frame;
        queue.Dequeue();
    }
    // G2 overtakes T1 and T2 although it was queued last. Among themselves the transactional
    // frames keep their order.
    EXPECT_EQ(order, (QByteArrayList{"G2", "T1", "T2"}));
}

TEST(OlvedoGatewayQueue, EachListHoldsTwoThousandFramesAndTheGeneralOneIsCleared)
{
    stationtest::LogCapture log;
    CWSGateway::COcppGatewaySendQueue queue;
    // 2001 rounds offer each list exactly one frame more than it holds, the one numbered 2000.
    for (int i = 0; i < 2001; ++i) {
        queue.Enqueue(QByteArray::number(i), false);
        queue.Enqueue(QByteArray::number(i), true);
    }
    EXPECT_EQ(queue.GeneralCount(), 2000);
    EXPECT_EQ(queue.TransactionalCount(), 2000);
    // One line for each list, since each one overflows once.
    EXPECT_EQ(log.count(QStringLiteral("[Gateway] Send queue full")), 2);
    queue.ClearGeneral();
    EXPECT_EQ(queue.GeneralCount(), 0);
    EXPECT_EQ(queue.TransactionalCount(), 2000);
    queue.SetBootAccepted();
    QByteArray frame;
    bool isText = false;
    ASSERT_TRUE(queue.PeekMessage(frame, isText));
    // The first transactional frame is still at the front, so a full list refuses the new frame
    // and does not push out the oldest.
    EXPECT_EQ(frame, "0");
}

// ---------------------------------------------------------------------------------------------
// A gateway in its own thread, as the daemon runs it

class Rig
{
public:
    // Sets the gateway up completely before its thread starts: clock, random draws and the TLS
    // check are replaced, and the signals are recorded. From then on two threads are involved, so
    // whatever the recording functions write is guarded by m_mutex, and the clock is atomic.
    Rig()
    {
        ocpp16::RegisterMetatypes();
        m_gateway = new CWSGateway;
        m_gateway->SetClock([this] { return m_now.load(); });
        m_gateway->SetRandomSource([this] {
            QMutexLocker lock(&m_mutex);
            // Without a prepared draw the random part is 0, so tests that do not care about it
            // need not supply any.
            if (m_draws.empty())
                return 0;
            const int r = m_draws.front();
            m_draws.pop_front();
            return r;
        });
        m_gateway->SetExclusiveTlsCheck([] { return false; });
        auto* gw = m_gateway;
        // With the gateway itself as context object, the function runs in the gateway's thread and
        // not in the test's. The test therefore reads the results through the locked accessors.
        QObject::connect(gw, &CWSGateway::sigWebsocketGatewayConnectionStatus, gw,
                         [this](WebsocketGatewayConnectionStatus s) { record([&] { m_statuses << int(s); }); });
        QObject::connect(gw, &CWSGateway::sigNewErrorOccured, gw, [this](ocpp16::ErrorId id, bool active) {
            record([&] { m_errors << qMakePair(int(id), active); });
        });
        QObject::connect(gw, &CWSGateway::sigWebsocketReceivedData, gw,
                         [this](const QByteArray& data) { record([&] { m_received << data; }); });
        // A direct connection counts in whichever thread emits the signal, so the count is up to
        // date as soon as the emit returns.
        QObject::connect(gw, &CWSGateway::sigResetTransactionIds, gw,
                         [this] { record([&] { ++m_resets; }); }, Qt::DirectConnection);
        QObject::connect(gw, &CWSGateway::sigInvalidCertificate, gw,
                         [this](bool csms) { record([&] { m_invalid << csms; }); });
        // Moving comes last. An object can only be pushed to another thread from the one it lives
        // in, so this has to happen here, before the thread starts.
        m_gateway->moveToThread(&m_thread);
        m_thread.start();
    }
    // The order matters: the gateway is asked to exit, then its event loop ends, and only after
    // wait has confirmed that the thread is finished is the object deleted. The recording
    // functions hold this, so they must not run any more once the members are destroyed.
    ~Rig()
    {
        m_gateway->RequestExit();
        m_thread.quit();
        m_thread.wait();
        delete m_gateway;
    }

    // The address and credentials are handed over directly from the test's thread, and the start
    // is queued to the gateway's thread. A tick requested afterwards is queued behind it and so
    // finds the start already handled.
    void connectTo(const QString& url, const QString& user = QString(), const QString& password = QString(),
                   const QString& rootCa = QString())
    {
        m_gateway->ConnectTo(QUrl(url), user, password, rootCa);
        QMetaObject::invokeMethod(m_gateway, "onStartBackendConnection", Qt::QueuedConnection);
    }
    void certificatePaths(KeyPaths::eSecureKeyPath certificate, KeyPaths::eSecureKeyPath key)
    {
        // A queued call by name copies its arguments into the event, for which the enum type has
        // to be known to Qt's type system.
        QMetaObject::invokeMethod(m_gateway, "onCertPathChanged", Qt::QueuedConnection,
                                  Q_ARG(KeyPaths::eSecureKeyPath, certificate), Q_ARG(KeyPaths::eSecureKeyPath, key));
    }
    // Tests drive the gateway with single calls of onTimer and a clock they set themselves, so
    // delays of many seconds pass without waiting. The call is queued: its effect has to be
    // awaited, for instance through the log.
    void tick() { QMetaObject::invokeMethod(m_gateway, "onTimer", Qt::QueuedConnection); }
    void advance(qint64 ms) { m_now += ms; }
    void draws(std::initializer_list<int> values)
    {
        QMutexLocker lock(&m_mutex);
        m_draws.insert(m_draws.end(), values);
    }

    QList<int> statuses() { return read(m_statuses); }
    QList<QPair<int, bool>> errors() { return read(m_errors); }
    QByteArrayList received() { return read(m_received); }
    QList<bool> invalid() { return read(m_invalid); }
    int resets()
    {
        QMutexLocker lock(&m_mutex);
        return m_resets;
    }

    CWSGateway* gateway() { return m_gateway; }

private:
    // Every signal recorder goes through here, so that a list is never changed while read copies
    // it.
    template <typename F>
    void record(F f)
    {
        QMutexLocker lock(&m_mutex);
        f();
    }
    // Returns a copy made under the lock; a reference would be read after the lock is released.
    template <typename T>
    T read(const T& value)
    {
        QMutexLocker lock(&m_mutex);
        return value;
    }

    QThread m_thread;
    CWSGateway* m_gateway = nullptr;
    std::atomic<qint64> m_now{1000000};
    QMutex m_mutex;
    std::deque<int> m_draws;
    QList<int> m_statuses;
    QList<QPair<int, bool>> m_errors;
    QByteArrayList m_received;
    QList<bool> m_invalid;
    int m_resets = 0;
};

// The tests count on nobody listening on this port, so that a connection attempt fails at once.
QString closedPortUrl()
{
    return QStringLiteral("ws://127.0.0.1:%1/CP1").arg(stationtest::freePort());
}

// The first delay is 10 s plus the draw, 10 + 5 = 15. The next three add their draws: 15 + 7 = 22,
// 22 + 0 = 22, 22 + 9 = 31. The fifth draw of 4 is still logged but no longer added, so the delay
// stays at 31.
TEST(OlvedoGateway, BackOffGrowsThreeTimesThenStays)
{
    stationtest::LogCapture log;
    Rig rig;
    rig.draws({5, 7, 0, 9, 4});
    rig.connectTo(closedPortUrl());
    const int expected[] = {15, 22, 22, 31, 31};
    const int random[] = {5, 7, 0, 9, 4};
    for (int i = 0; i < 5; ++i) {
        const QString line =
            QStringLiteral("[Gateway] Lost connection id=%1, backoff delay %2s, random %3").arg(i + 1).arg(expected[i]).arg(random[i]);
        rig.tick();
        // The log line shows that the gateway's thread has finished the attempt. Only then may the
        // clock move on, because the delay counts from that failure.
        ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(line); }, 10000)) << line.toStdString() << log.dump().toStdString();
        // Not yet due: a tick at exactly the delay does nothing.
        rig.advance(qint64(expected[i]) * 1000);
        rig.tick();
        rig.advance(1);
    }
    EXPECT_EQ(log.count(QStringLiteral("[Gateway] Try to connect to ws://127.0.0.1")), 5);
    // A plain TCP connect that fails reports no error.
    EXPECT_TRUE(rig.errors().isEmpty());
    // Each of the five attempts reports 1 and falls back to 0. The value 2, which the successful
    // sessions below reach, does not occur.
    EXPECT_EQ(rig.statuses(), (QList<int>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
}

// A rejection comes before any connection is tried, so it leaves neither a connect line nor a
// status. Its wait is fixed and takes no random draw, unlike the back-off after a failed
// connection.
TEST(OlvedoGateway, RejectedAttemptsWaitFifteenSeconds)
{
    stationtest::ScratchRoot root;
    struct Case
    {
        const char* url;
        const char* line;
        bool error1;
    } cases[] = {
        {"ws://127.0.0.1:65535/CP1", "[Gateway] ConnectTo rejected because of invalid url \"ws://127.0.0.1:65535/CP1\"", false},
        {"ws://127.0.0.1:0/CP1", "[Gateway] ConnectTo rejected because of invalid url", false},
        // No key and certificate ids delivered yet.
        {"wss://localhost/CP1", "[Gateway] ConnectTo rejected. Missing credentials file. Check both paths", true},
        // An upper-case scheme is TLS all the same: the credentials never go out in the clear.
        {"WSS://localhost/CP1", "[Gateway] ConnectTo rejected. Missing credentials file. Check both paths", true},
    };
    for (const Case& c : cases) {
        stationtest::LogCapture log;
        // A new gateway and a new log for each case keep the counts of 1 and 2 rejections
        // independent of the earlier cases.
        Rig rig;
        rig.connectTo(QString::fromLatin1(c.url));
        rig.tick();
        ASSERT_TRUE(stationtest::waitFor([&] { return log.count(QString::fromLatin1(c.line)) == 1; }, 5000)) << c.url;
        // The clock goes to exactly 15000 ms first and then one beyond, where the second rejection
        // is due.
        rig.advance(15000);
        rig.tick();
        rig.advance(1);
        rig.tick();
        ASSERT_TRUE(stationtest::waitFor([&] { return log.count(QString::fromLatin1(c.line)) == 2; }, 5000)) << c.url;
        EXPECT_EQ(log.count(QStringLiteral("[Gateway] Try to connect")), 0) << c.url;
        // Error 1 belongs to the missing TLS credentials. A bad port in a plain ws address does
        // not raise it.
        EXPECT_EQ(rig.errors().contains(qMakePair(1, true)), c.error1) << c.url;
        EXPECT_TRUE(rig.statuses().isEmpty()) << c.url;
    }
}

TEST(OlvedoGateway, BasicCredentialsOnlyWhenBothAreSet)
{
    // The address carries a user and password of its own. They must neither be sent nor appear in
    // the log; the peer has to see the pair passed as arguments.
    const QString userInfo = QStringLiteral("ws://secretuser:secretpw@127.0.0.1:%1/CP1");
    {
        sendaltest::Peer peer;
        ASSERT_TRUE(peer.startNode(QStringLiteral("daemons/olvedo/protocol/link/tests/peers/csms16.js"),
                                   {QStringLiteral("ws"), QStringLiteral("CP1"), QStringLiteral("p:ss")}));
        const unsigned short port = peer.port();
        stationtest::LogCapture log;
        Rig rig;
        rig.connectTo(userInfo.arg(port), QStringLiteral("CP1"), QStringLiteral("p:ss"));
        rig.tick();
        EXPECT_FALSE(peer.waitForLine(QStringLiteral("AUTH CP1:p:ss")).isEmpty());
        EXPECT_FALSE(peer.waitForLine(QStringLiteral("CONNECT CP1")).isEmpty());
        // The comparison is with the whole list, so an extra status from a failed first attempt
        // would be noticed too.
        ASSERT_TRUE(stationtest::waitFor([&] { return rig.statuses() == QList<int>{1, 2}; }, 5000));
        EXPECT_FALSE(log.contains(QStringLiteral("secretpw")));
        EXPECT_TRUE(log.contains(QStringLiteral("[Gateway] Try to connect to ws://127.0.0.1:%1/CP1, protocols ocpp1.6").arg(port)));

        // A general frame goes at once; the answer comes back as received data.
        rig.gateway()->m_sendQueue.Enqueue(R"([2,"h1","Heartbeat",{}])", false);
        EXPECT_FALSE(peer.waitForLine(QStringLiteral("CALL Heartbeat h1")).isEmpty());
        ASSERT_TRUE(stationtest::waitFor([&] { return rig.received().size() == 1; }, 5000));
        // Only the beginning is compared, because the time in the answer differs on every run.
        EXPECT_TRUE(rig.received().at(0).startsWith(R"([3,"h1",{"currentTime":")"));
        EXPECT_TRUE(peer.linesStartingWith(QStringLiteral("FAIL")).isEmpty());
    }
    {
        sendaltest::Peer peer;
        ASSERT_TRUE(peer.startNode(QStringLiteral("daemons/olvedo/protocol/link/tests/peers/csms16.js"), {QStringLiteral("ws")}));
        const unsigned short port = peer.port();
        Rig rig;
        // A user without a password counts as no credentials: the peer must see no authorization
        // at all, not one with an empty password.
        rig.connectTo(QStringLiteral("ws://127.0.0.1:%1/CP2").arg(port), QStringLiteral("CP2"), QString());
        rig.tick();
        EXPECT_FALSE(peer.waitForLine(QStringLiteral("AUTH none")).isEmpty());
        EXPECT_TRUE(stationtest::waitFor([&] { return rig.statuses() == QList<int>{1, 2}; }, 5000));
    }
}

// ---------------------------------------------------------------------------------------------
// TLS: the station's key on a SoftHSM token, the test CA's server, s_server

class OlvedoGatewayTls : public ::testing::Test
{
protected:
    // Token, storage and test PKI are created once and shared by all tests of the suite. The PKI
    // works in the token's scratch directory, so TearDownTestSuite deletes the token last.
    static void SetUpTestSuite()
    {
        s_token = new keysmithtest::SoftHsmToken();
        keysmithtest::useSoftHsmAsPlatformModule(*s_token);
        s_token->root().makeDir(QStringLiteral("/media/persistence/secrets/ocpp/rootcert"));
        s_storage = new CSecureStorage(CSecureStorage::Automatic);
        s_pki = new sendaltest::TestPki(s_token->root().file(QStringLiteral("/")));
    }
    static void TearDownTestSuite()
    {
        delete s_pki;
        delete s_storage;
        delete s_token;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test starts on a token or
    // PKI that was not created properly.
    void SetUp() override
    {
        ASSERT_TRUE(s_token->ok());
        ASSERT_TRUE(s_pki->ok());
    }
    static QString file(const char* name) { return s_pki->path(QString::fromLatin1(name)); }
    static QString secret(KeyPaths::eSecureKeyPath id) { return KeyPaths::GetSecretFilePath(id); }
    // QFile::copy does not overwrite, and earlier tests leave their files in the shared directory,
    // so the old file has to go first.
    static bool place(const QString& from, KeyPaths::eSecureKeyPath id)
    {
        QFile::remove(secret(id));
        return QFile::copy(from, secret(id));
    }

    static keysmithtest::SoftHsmToken* s_token;
    static CSecureStorage* s_storage;
    static sendaltest::TestPki* s_pki;
};

keysmithtest::SoftHsmToken* OlvedoGatewayTls::s_token = nullptr;
CSecureStorage* OlvedoGatewayTls::s_storage = nullptr;
sendaltest::TestPki* OlvedoGatewayTls::s_pki = nullptr;

// Walks through a whole session: a key generated through the storage, a CSR signed by the test CA,
// a wss connection, and frames queued before there is any connection. Transactional frames may
// leave only after the boot was accepted.
TEST_F(OlvedoGatewayTls, TokenKeySessionHoldsTransactionFramesUntilTheBoot)
{
    // The byte arrays are kept in variables because the storage calls take plain character
    // pointers into them, and the paths are needed again further down.
    const QByteArray keyFile = secret(KeyPaths::OcppPrivateKey).toLocal8Bit();
    const QByteArray csr = file("station.csr").toLocal8Bit();
    ASSERT_TRUE(s_storage->GenerateNewKey(keyFile.constData(), file("station-pub.pem").toLocal8Bit().constData(), false,
                                          "ocpp"));
    CSRFields fields;
    fields.Country = "DE";
    fields.Organization = "Station";
    fields.CommonName = "CP-TOKEN";
    ASSERT_TRUE(s_storage->CreateCSR(fields, keyFile.constData(), csr.constData()));
    // The signed certificate is written straight to the path the gateway is later told to use.
    ASSERT_TRUE(s_pki->sign(QString::fromLocal8Bit(csr), secret(KeyPaths::OcppCertificate)));
    ASSERT_TRUE(place(file("ca.pem"), KeyPaths::OcppRootCa));

    sendaltest::Peer peer;
    ASSERT_TRUE(peer.startNode(QStringLiteral("daemons/olvedo/protocol/link/tests/peers/csms16.js"),
                               {QStringLiteral("wss"), QStringLiteral("CP1"), QStringLiteral("pw"), file("server.key"),
                                file("server.pem"), file("ca.pem")}));
    const unsigned short port = peer.port();
    stationtest::LogCapture log;
    Rig rig;
    EXPECT_EQ(rig.gateway()->connectionStatus(), WebsocketGatewayConnectionStatus::Disconnected);
    auto& queue = rig.gateway()->m_sendQueue;
    // The boot frame is queued last on purpose: it has to overtake the three transactional frames,
    // or it would never go out and nothing would release them.
    queue.Enqueue(R"([2,"t1","StartTransaction",{"connectorId":1,"idTag":"TAG","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"}])", true);
    queue.Enqueue(R"([2,"t2","MeterValues",{"connectorId":1,"meterValue":[{"sampledValue":[{"value":"1"}],"timestamp":"2024-05-01T10:00:30Z"}],"transactionId":7}])", true);
    queue.Enqueue(R"([2,"t3","StopTransaction",{"meterStop":10,"timestamp":"2024-05-01T10:01:00Z","transactionId":7}])", true);
    queue.Enqueue(R"([2,"g1","BootNotification",{"chargePointModel":"M","chargePointVendor":"V"}])", false);

    rig.certificatePaths(KeyPaths::OcppCertificate, KeyPaths::OcppPrivateKey);
    rig.connectTo(QStringLiteral("wss://localhost:%1/CP1").arg(port), QStringLiteral("CP1"), QStringLiteral("pw"),
                  secret(KeyPaths::OcppRootCa));
    rig.tick();
    EXPECT_FALSE(peer.waitForLine(QStringLiteral("CALL BootNotification g1")).isEmpty());
    ASSERT_TRUE(stationtest::waitFor([&] { return rig.statuses() == QList<int>{1, 2}; }, 5000)) << log.dump().toStdString();
    // Error 1, which missing or unloadable credentials raise in other tests, is reported here as
    // inactive.
    EXPECT_TRUE(rig.errors().contains(qMakePair(1, false)));
    EXPECT_TRUE(log.contains(QStringLiteral("[Gateway] Feature OCPP_ExclusiveTLS is Disabled")));

    // A later general frame still goes before the boot is accepted; the transactional ones wait.
    queue.Enqueue(R"([2,"g2","Heartbeat",{}])", false);
    EXPECT_FALSE(peer.waitForLine(QStringLiteral("CALL Heartbeat g2")).isEmpty());
    EXPECT_TRUE(peer.linesStartingWith(QStringLiteral("CALL StartTransaction")).isEmpty());
    // The peer's silence alone could mean a slow delivery. The count shows that the three frames
    // have not left the queue.
    EXPECT_EQ(queue.TransactionalCount(), 3);

    emit rig.gateway()->sigSetCSMSBootAccepted();
    emit rig.gateway()->sigSetCSMSBootAccepted(); // within one session: nothing more
    EXPECT_FALSE(peer.waitForLine(QStringLiteral("CALL StartTransaction t1")).isEmpty());
    EXPECT_FALSE(peer.waitForLine(QStringLiteral("CALL MeterValues t2")).isEmpty());
    EXPECT_FALSE(peer.waitForLine(QStringLiteral("CALL StopTransaction t3")).isEmpty());
    // One answer for each call: g1, g2, t1, t2 and t3.
    ASSERT_TRUE(stationtest::waitFor([&] { return rig.received().size() == 5; }, 5000));
    EXPECT_EQ(peer.linesStartingWith(QStringLiteral("CALL ")).size(), 5);
    // Two emits but a single reset, so the second acceptance within the session had no effect.
    EXPECT_EQ(rig.resets(), 1);
    EXPECT_EQ(rig.gateway()->gatewayStatus(), ocpp16::WebsocketGatewayStatus::BootAccepted);
    EXPECT_TRUE(peer.linesStartingWith(QStringLiteral("FAIL")).isEmpty());
}

TEST_F(OlvedoGatewayTls, FailedHandshakesRaiseTheWebsocketError)
{
    ASSERT_TRUE(place(file("client.key"), KeyPaths::OcppPrivateKey));
    ASSERT_TRUE(place(file("client.pem"), KeyPaths::OcppCertificate));
    // Each case breaks one thing. The first server's certificate comes with the expected root but
    // is made for another host; the second has the right server certificate, but the station is
    // given a different root.
    struct Case
    {
        const char* name;
        QStringList options;
        const char* rootCa;
    } cases[] = {
        {"wrong host", {"-cert", file("wronghost.pem"), "-key", file("server.key")}, "ca.pem"},
        {"unknown CA", {"-cert", file("server.pem"), "-key", file("server.key")}, "other-ca.pem"},
    };
    for (const Case& c : cases) {
        sendaltest::SServer server;
        ASSERT_TRUE(server.start(c.options, s_pki->path(QString())));
        ASSERT_TRUE(place(file(c.rootCa), KeyPaths::OcppRootCa));
        stationtest::LogCapture log;
        Rig rig;
        // With a first draw of 3 the delay is 10 + 3 = 13 s, the value awaited in the log below.
        rig.draws({3});
        rig.certificatePaths(KeyPaths::OcppCertificate, KeyPaths::OcppPrivateKey);
        rig.connectTo(QStringLiteral("wss://localhost:%1/CP1").arg(server.port()), QString(), QString(),
                      secret(KeyPaths::OcppRootCa));
        rig.tick();
        ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("backoff delay 13s, random 3")); }, 15000))
            << c.name << log.dump().toStdString();
        // Error 6 stands for the failed handshake, and error 1 is not reported as inactive as it
        // is in a successful session.
        EXPECT_TRUE(rig.errors().contains(qMakePair(6, true))) << c.name;
        EXPECT_FALSE(rig.errors().contains(qMakePair(1, false))) << c.name;
        // Unlike a rejected attempt, a failed handshake does show up in the status: 1 while it
        // runs, then 0.
        EXPECT_EQ(rig.statuses(), (QList<int>{1, 0})) << c.name;
    }
}

TEST_F(OlvedoGatewayTls, UnloadableFilesAreRejectedWithTheirSignals)
{
    ASSERT_TRUE(place(file("client.key"), KeyPaths::OcppPrivateKey));
    ASSERT_TRUE(place(file("client.pem"), KeyPaths::OcppCertificate));
    // Truncate replaces whatever root certificate an earlier test left at this path. Client key
    // and certificate are proper files, so only the root can be the cause of the rejection.
    QFile garbage(secret(KeyPaths::OcppRootCa));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write("not a certificate\n");
    garbage.close();
    stationtest::LogCapture log;
    Rig rig;
    rig.certificatePaths(KeyPaths::OcppCertificate, KeyPaths::OcppPrivateKey);
    // No server is needed on this port, since the root file is refused before a connection is
    // opened.
    rig.connectTo(QStringLiteral("wss://localhost:1/CP1"), QString(), QString(), secret(KeyPaths::OcppRootCa));
    rig.tick();
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[Gateway] ConnectTo rejected. Failed to load root CA file")); }, 5000));
    EXPECT_TRUE(rig.errors().contains(qMakePair(1, true)));
    // Exactly one signal is expected, with true for the unusable root certificate.
    EXPECT_EQ(rig.invalid(), QList<bool>{true});
}

} // namespace
