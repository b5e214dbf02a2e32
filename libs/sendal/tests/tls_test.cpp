// The TLS client against `openssl s_server` with a PKI made by the test.
#include "stationtest/LogCapture.h"
#include "Loopback.h"
#include "TlsPeers.h"

#include "sendal/TLSSocket.h"

#include "stationtest/ScratchRoot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <memory>

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <unistd.h>

using sendaltest::SServer;
using sendaltest::TestPki;
using utils::CSocket;
using utils::CTLSContext;
using utils::CTLSSocket;
using utils::Timeout;

namespace {

// Holds one scratch directory and one PKI for the whole suite, because making keys and
// certificates through openssl is slow. The tests share those files, so a file written by one test
// stays visible to the later ones; new files need names that no other test uses.
class SendalTls : public ::testing::Test
{
protected:
    // The PKI is made inside the scratch directory, so the directory comes first here and goes
    // last in TearDownTestSuite.
    static void SetUpTestSuite()
    {
        s_root = new stationtest::ScratchRoot();
        s_pki = new TestPki(s_root->file(QStringLiteral("/")));
    }
    static void TearDownTestSuite()
    {
        delete s_pki;
        delete s_root;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so a PKI that could not be made
    // shows up here and not as a puzzling handshake error.
    void SetUp() override { ASSERT_TRUE(s_pki->ok()); }

    static QString pki(const char* name) { return s_pki->path(QString::fromLatin1(name)); }
    static QString dir() { return s_root->file(QStringLiteral("/")); }

    // A client context that trusts the given CA file.
    static CTLSContext clientContext(const char* ca = "ca.pem", const QByteArray& host = "localhost")
    {
        CTLSContext context = utils::TLSFactory::CreateContext(false, host, nullptr, nullptr, nullptr);
        // EXPECT and not ASSERT: the fatal macros return without a value and so do not compile in
        // a function that returns a context.
        EXPECT_FALSE(context.isEmpty());
        const QFileInfo file(pki(ca));
        EXPECT_TRUE(context.loadVerifyLocations(&file, nullptr));
        return context;
    }
    static QStringList serverOptions(const char* certificate, const char* key = "server.key")
    {
        return {QStringLiteral("-cert"), pki(certificate), QStringLiteral("-key"), pki(key)};
    }

    static stationtest::ScratchRoot* s_root;
    static TestPki* s_pki;
};

// Static because gtest builds a new fixture object for every test; both stay null until
// SetUpTestSuite has run.
stationtest::ScratchRoot* SendalTls::s_root = nullptr;
TestPki* SendalTls::s_pki = nullptr;

TEST_F(SendalTls, ConnectsToTls12And13AndRefusesTls11)
{
    struct Case
    {
        const char* option;
        bool connects;
    };
    for (const Case& c : {Case{"-tls1_2", true}, Case{"-tls1_3", true}, Case{"-tls1_1", false}}) {
        SServer server;
        QStringList options = serverOptions("server.pem") << QString::fromLatin1(c.option);
        // Current OpenSSL disables TLS 1.1 above security level 0. Lowering the level on the
        // server makes it willing to speak that version, so the refusal this case expects comes
        // from the client and not from a server that cannot start the protocol.
        if (!c.connects)
            options << QStringLiteral("-cipher") << QStringLiteral("DEFAULT@SECLEVEL=0");
        ASSERT_TRUE(server.start(options, dir()));
        CTLSSocket socket = CTLSSocket::Connect(clientContext(), server.port(), "localhost", Timeout::Create(5000));
        EXPECT_EQ(socket.IsValid(), c.connects) << c.option;
        if (c.connects) {
            unsigned int sent = 0;
            EXPECT_TRUE(socket.Send("hello over tls\n", Timeout::Create(2000), sent));
            // "hello over tls" is 14 characters and the newline makes 15. The newline also ends
            // the line for the server's side of the exchange.
            EXPECT_EQ(sent, 15u);
            QElapsedTimer waited;
            waited.start();
            // Send returns before the other process has printed the text, so the output is polled
            // for up to 3 s. The expectation after the loop decides; running out of time is not a
            // failure by itself.
            while (!server.output().contains(QStringLiteral("hello over tls")) && waited.elapsed() < 3000) {
            }
            EXPECT_TRUE(server.output().contains(QStringLiteral("hello over tls"))) << server.output().toStdString();
        }
    }
}

TEST_F(SendalTls, RejectedPeerCertificatesReportTheSslError)
{
    struct Case
    {
        const char* certificate;
        const char* key;
        const char* trusted;
        const char* host;
    };
    // Every row breaks one condition. server.pem with server.key is the pair that connects in the
    // version test, so in the third row the trusted CA alone causes the refusal. The self-signed
    // certificate needs its own key, or the server would not start at all. The last row presents a
    // certificate for a name other than the host asked for.
    const Case cases[] = {
        {"expired.pem", "server.key", "ca.pem", "localhost"},
        {"selfsigned.pem", "selfsigned.key", "ca.pem", "localhost"},
        {"server.pem", "server.key", "other-ca.pem", "localhost"},
        {"wronghost.pem", "server.key", "ca.pem", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SServer server;
        ASSERT_TRUE(server.start(serverOptions(c.certificate, c.key), dir()));
        // Made anew in every round and before Connect, so a line logged for one certificate cannot
        // satisfy the checks for the next.
        stationtest::LogCapture log;
        CTLSSocket socket =
            CTLSSocket::Connect(clientContext(c.trusted, c.host), server.port(), c.host, Timeout::Create(5000));
        EXPECT_FALSE(socket.IsValid()) << c.certificate;
        // SSL_ERROR_SSL marks a failure in the protocol itself, as opposed to a timeout or a
        // closed connection. It shows that the client gave up because of the certificate and still
        // reports the reason after the socket has become invalid.
        EXPECT_EQ(socket.LastTLSError(), SSL_ERROR_SSL) << c.certificate;
        EXPECT_TRUE(log.contains(QStringLiteral("svc"), QStringLiteral("[SSL] Peer certificate verification error:num=")))
            << c.certificate << log.dump().toStdString();
        // OpenSSL's error stack is a plain critical line, not a service-log one.
        bool stackInDefault = false;
        // The loop alone would pass on a log without any matching line, so stackInDefault records
        // that at least one was found.
        for (const stationtest::LogLine& line : log.records()) {
            if (line.text.startsWith(QLatin1String("[TLSSocket] ")) && line.text.contains(QLatin1String("error:"))) {
                EXPECT_EQ(line.category, QStringLiteral("default")) << line.text.toStdString();
                EXPECT_EQ(line.type, QtCriticalMsg) << line.text.toStdString();
                stackInDefault = stackInDefault || line.category == QLatin1String("default");
            }
        }
        EXPECT_TRUE(stackInDefault) << c.certificate << log.dump().toStdString();
    }
}

TEST_F(SendalTls, ConnectWithAnEmptyContextLogsOnTheDefaultCategory)
{
    // A real listener stands behind the port, so the connection cannot fail for want of a peer:
    // the empty context is the one thing wrong with this call.
    sendaltest::V4Listener listener;
    stationtest::LogCapture log;
    CTLSSocket socket = CTLSSocket::Connect(CTLSContext(), listener.port, "127.0.0.1", Timeout::Create(2000));
    EXPECT_FALSE(socket.IsValid());
    const QString line = QStringLiteral("[TLSSocket] Invalid context. Cannot connect to any host.");
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtCriticalMsg, line)) << log.dump().toStdString();
    // The same text must not turn up under "svc" as well; the check above would not notice a line
    // logged in both categories.
    EXPECT_FALSE(log.contains(QStringLiteral("svc"), line)) << log.dump().toStdString();
}

TEST_F(SendalTls, MutualTlsWithAFileKeyAndTheCertificateChain)
{
    SServer server;
    // With a capital V, s_server demands a client certificate and ends the handshake if none
    // comes; the lower-case option would merely ask for one. The number is the allowed depth of
    // the chain.
    ASSERT_TRUE(server.start(serverOptions("server.pem")
                                 << QStringLiteral("-Verify") << QStringLiteral("2") << QStringLiteral("-CAfile")
                                 << pki("ca.pem"),
                             dir()));
    CTLSContext context = clientContext();
    ASSERT_TRUE(context.loadPrivateKey(pki("client.key")));
    ASSERT_TRUE(context.loadCertificate(pki("client.pem")));
    CTLSSocket socket = CTLSSocket::Connect(context, server.port(), "localhost", Timeout::Create(5000));
    ASSERT_TRUE(socket.IsValid()) << server.output().toStdString();
    EXPECT_TRUE(socket.CheckConnection());
    QByteArray ski;
    EXPECT_TRUE(socket.ReadPeerCertificateSKI(ski));
    // A subject key identifier is commonly the SHA-1 hash of the public key, which is 20 raw
    // bytes. A hex text of the same identifier would have 40 characters and fail here.
    EXPECT_EQ(ski.size(), 20);
    unsigned int sent = 0;
    EXPECT_TRUE(socket.Send("mutual\n", Timeout::Create(2000), sent));
    QElapsedTimer waited;
    waited.start();
    // The server prints the client's subject during the handshake and the payload after it. Once
    // "mutual" is in the output, the subject checked below must be there too.
    while (!server.output().contains(QStringLiteral("mutual")) && waited.elapsed() < 3000) {
    }
    EXPECT_TRUE(server.output().contains(QStringLiteral("CN = CP-1"))) << server.output().toStdString();
}

TEST_F(SendalTls, ServerWithoutOurCertificateRequirementStillNeedsOurs)
{
    // Mutual TLS required by the peer, no client certificate loaded: the handshake fails.
    SServer server;
    // The version is pinned because in TLS 1.3 the client finishes its handshake before the server
    // has judged the client certificate. Connect could then succeed and the refusal arrive later,
    // on a read. In TLS 1.2 the refusal falls inside the handshake, where IsValid can show it.
    ASSERT_TRUE(server.start(serverOptions("server.pem")
                                 << QStringLiteral("-Verify") << QStringLiteral("2") << QStringLiteral("-CAfile")
                                 << pki("ca.pem") << QStringLiteral("-tls1_2"),
                             dir()));
    CTLSSocket socket = CTLSSocket::Connect(clientContext(), server.port(), "localhost", Timeout::Create(5000));
    EXPECT_FALSE(socket.IsValid());
}

TEST_F(SendalTls, HandshakeWithoutHostNameIsRefusedBeforeAnyTraffic)
{
    sendaltest::Pair pair;
    // The client end moves into the TLS socket while the test keeps the server end, to see what
    // arrives there.
    CTLSSocket socket(std::move(pair.client));
    stationtest::LogCapture log;
    EXPECT_FALSE(socket.DoTLSHandshake(clientContext(), true, nullptr, Timeout::Create(1000)));
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QStringLiteral("no hostname provided")));
    // Nothing to read at the other end means that not even a ClientHello was sent: the missing
    // name is found before the handshake starts.
    EXPECT_FALSE(pair.server.IsDataAvailableForReading(nullptr));
}

TEST_F(SendalTls, CancelWaitEndsAHandshakeWithASilentPeer)
{
    // This peer accepts the TCP connection and then says nothing, so the client sends its
    // ClientHello and waits for an answer that does not come.
    sendaltest::V4Listener silent;
    CTLSSocket socket(CSocket::Connect(silent.port, "127.0.0.1", Timeout::Create(2000)));
    ASSERT_TRUE(socket.carrier().IsValid());
    const int accepted = silent.accept();
    bool result = true;
    QElapsedTimer took;
    took.start();
    // The handshake blocks, so it runs on a second thread while this one cancels it. The lambda
    // refers to locals of the test, which therefore must not go out of scope before the thread has
    // ended.
    QThread* thread = QThread::create([&] {
        result = socket.DoTLSHandshake(clientContext(), true, "localhost", Timeout::Create(15000));
    });
    thread->start();
    // Gives the thread time to reach the wait for the peer, so that the cancel meets a handshake
    // under way. These 300 ms count towards the time checked at the end.
    QThread::msleep(300);
    socket.CancelWait();
    // The thread writes result, so it must have finished before this thread reads it.
    ASSERT_TRUE(thread->wait(5000));
    delete thread;
    ::close(accepted);
    EXPECT_FALSE(result);
    // The handshake's own timeout is 15 s. Ending in under 3 s shows that CancelWait ended it and
    // not the timeout.
    EXPECT_LT(took.elapsed(), 3000);
}

TEST_F(SendalTls, PeerThatClosesFailsTheConnectionCheck)
{
    // Held by pointer so that the test can end the server in the middle of the connection while
    // the client socket lives on.
    auto server = std::make_unique<SServer>();
    ASSERT_TRUE(server->start(serverOptions("server.pem"), dir()));
    CTLSSocket socket = CTLSSocket::Connect(clientContext(), server->port(), "localhost", Timeout::Create(5000));
    ASSERT_TRUE(socket.IsValid());
    server.reset();
    QElapsedTimer waited;
    waited.start();
    bool alive = true;
    while (alive && waited.elapsed() < 3000) {
        QByteArray scratch;
        // Reads off whatever the server had still sent, such as TLS 1.3 session tickets, so that
        // the check can get to the end of the stream. The result is ignored because a timeout is
        // normal here; CheckConnection alone decides whether the loop goes on.
        socket.Receive(scratch, Timeout::Create(100));
        alive = socket.CheckConnection();
    }
    EXPECT_FALSE(alive);
    EXPECT_FALSE(socket.IsValid());
}

// The identifier names the CSMS's certificate to the caller: a certificate without one gives
// nothing, not a stale or partial identifier.
TEST_F(SendalTls, PeerCertificateWithoutKeyIdentifierGivesNoIdentifier)
{
    SServer server;
    ASSERT_TRUE(server.start(serverOptions("noski.pem"), dir()));
    CTLSSocket socket = CTLSSocket::Connect(clientContext(), server.port(), "localhost", Timeout::Create(5000));
    ASSERT_TRUE(socket.IsValid()) << server.output().toStdString();
    QByteArray ski;
    // The key identifier is an optional extension of a certificate. Its absence does not stop the
    // connection, so the caller has to look at the return value before using the identifier.
    EXPECT_FALSE(socket.ReadPeerCertificateSKI(ski));
    EXPECT_TRUE(ski.isEmpty());
    QByteArray der;
    EXPECT_TRUE(socket.ReadPeerCertificate(der)) << "the certificate itself is there";
}

TEST_F(SendalTls, CertificateFilesWithChainsAndPkcs7Containers)
{
    // With -nocrl this packs the three certificates into one PKCS#7 container, in the same order
    // as the PEM chain written below.
    ASSERT_TRUE(sendaltest::openssl({QStringLiteral("crl2pkcs7"), QStringLiteral("-nocrl"), QStringLiteral("-certfile"),
                                     pki("client.pem"), QStringLiteral("-certfile"), pki("ca.pem"),
                                     QStringLiteral("-certfile"), pki("other-ca.pem"), QStringLiteral("-out"),
                                     pki("chain.p7b")},
                                    dir()));
    QFile chain(pki("chain.pem"));
    ASSERT_TRUE(chain.open(QIODevice::WriteOnly));
    // The client's own certificate goes first, since a PEM chain file starts with the leaf.
    for (const char* name : {"client.pem", "ca.pem", "other-ca.pem"}) {
        QFile part(pki(name));
        ASSERT_TRUE(part.open(QIODevice::ReadOnly));
        chain.write(part.readAll());
    }
    // Closing flushes the buffered data; the file is read again by path further down.
    chain.close();
    QFile shortFile(pki("short.pem"));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    shortFile.write(QByteArray(21, 'x'));
    shortFile.close();

    for (const char* name : {"chain.pem", "chain.p7b"}) {
        CTLSContext context = clientContext();
        ASSERT_TRUE(context.loadCertificate(pki(name))) << name;
        STACK_OF(X509)* extra = nullptr;
        // A get0 call lends the stack and the context keeps owning it, so it must not be freed
        // here. The pointer stays null when no chain is stored.
        SSL_CTX_get0_chain_certs(context.get(), &extra);
        // Of three certificates one becomes the context's own and two remain as the chain.
        // other-ca.pem did not sign client.pem and still counts, so the chain is taken over as the
        // file gives it.
        EXPECT_EQ(extra ? sk_X509_num(extra) : 0, 2) << name;
        EXPECT_NE(SSL_CTX_get0_certificate(context.get()), nullptr);
    }
    stationtest::LogCapture log;
    CTLSContext context = clientContext();
    EXPECT_FALSE(context.loadCertificate(pki("short.pem")));
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QStringLiteral("[TLS-CTX] Certificate too short:")));
    EXPECT_FALSE(context.loadCertificate(pki("missing.pem")));
    // This file holds a certificate and no key, so it exists and is valid PEM but has to be
    // refused as a private key.
    EXPECT_FALSE(context.loadPrivateKey(pki("client.pem")));
    // The key file is a good one here; the empty context is the reason for the refusal.
    EXPECT_FALSE(CTLSContext().loadPrivateKey(pki("client.key")));
}

// Without a terminal OpenSSL's own prompt reads standard input: the pass phrase waiting there
// must not open the key, and nothing may wait for one.
TEST_F(SendalTls, EncipheredKeyIsRefusedWithoutAskingForAPassPhrase)
{
    ASSERT_TRUE(sendaltest::openssl({QStringLiteral("pkey"), QStringLiteral("-in"), pki("client.key"),
                                     QStringLiteral("-aes256"), QStringLiteral("-passout"), QStringLiteral("pass:secret"),
                                     QStringLiteral("-out"), pki("enciphered.key")},
                                    dir()));
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Seven bytes are the six letters and the newline that ends a prompt's input. They fit into
    // the pipe's buffer, so the write does not block though nobody reads yet. Closing the write
    // end afterwards gives a reader an end of file instead of an endless wait.
    ASSERT_EQ(::write(pipeEnds[1], "secret\n", 7), 7);
    ::close(pipeEnds[1]);
    // Keeps the real standard input, so it can be put back before the expectations run and later
    // tests find it unchanged.
    const int savedInput = ::dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    ::dup2(pipeEnds[0], STDIN_FILENO);
    ::close(pipeEnds[0]);

    stationtest::LogCapture log;
    CTLSContext context = clientContext();
    const bool loaded = context.loadPrivateKey(pki("enciphered.key"));
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);

    EXPECT_FALSE(loaded);
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QStringLiteral("[TLS-CTX] Failed to parse private key file")));
    // The refused key must leave the context usable: the plain key still loads into the same one.
    EXPECT_TRUE(context.loadPrivateKey(pki("client.key")));
}

TEST_F(SendalTls, ConfigurationDataWithFileKeys)
{
    utils::CTLSConfigurationData data;
    EXPECT_FALSE(data.init(pki("missing.pem").toStdString(), pki("client.key").toStdString(), "ca"));
    EXPECT_FALSE(data.isValid());
    // The same object is filled again after its failed init, so a failure must not keep a later
    // init from succeeding.
    ASSERT_TRUE(data.init(pki("client.pem").toStdString(), pki("client.key").toStdString(), pki("ca.pem").toStdString()));
    EXPECT_TRUE(data.isValid());
    EXPECT_FALSE(data.useEngine());
    // For a key in a plain file the record returns the path as it was given, and useEngine stays
    // false.
    EXPECT_EQ(data.getPrivateKey(), pki("client.key").toStdString());
    EXPECT_EQ(data.getPathToCa(), pki("ca.pem").toStdString());

    utils::CTLSConfigurationData same;
    same.init(pki("client.pem").toStdString(), pki("client.key").toStdString(), pki("ca.pem").toStdString());
    EXPECT_TRUE(data == same);
    same.clear();
    // After clear the answer depends on which side stands on the left: the cleared record on the
    // left compares unequal, the filled one on the left still equal. Both directions are pinned,
    // so swapping the operands in a caller changes the result.
    EXPECT_FALSE(same == data);
    EXPECT_TRUE(data == same);
}

} // namespace
