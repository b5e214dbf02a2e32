// The three sockets towards the vehicle in a network namespace of their own: the V2GTP listen
// socket with TLS clients (a small OpenSSL client sending trusted CA keys, openssl s_client,
// gnutls-cli), the SDP socket with datagrams over a veth pair and the SLAC raw socket.
#include "TestPki.h"

#include "v2g/certs/SecureStorage.h"
#include "v2g/transport/SocketThreads.h"
#include "v2g/transport/StackReceiver.h"
#include "v2g/transport/V2GTPConnection.h"

#include "core/store/cDatabase.h"

#include "HalvardTest.h"
#include "halvard/VV2GTPEntity.h"

#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <limits>
#include <set>
#include <thread>

using namespace v2gtest;
using namespace std::chrono_literals;
using stationtest::LogCapture;

namespace {

// Two veth pairs: eth1/ev0 is the vehicle's link, eth2/ev2 another network.
bool s_links = false;

// Runs the commands in order and gives up at the first that fails. The caller keeps the result in
// s_links, and the tests that need an interface skip themselves when it is false.
bool setUpLinks()
{
    // The pairs must exist before they can be brought up or given addresses. With nodad the kernel
    // skips duplicate address detection, so an address can be used at once instead of staying
    // tentative for a while.
    const QStringList commands{
        "ip link add eth1 type veth peer name ev0", "ip link add eth2 type veth peer name ev2",
        "ip link set eth1 up",                      "ip link set ev0 up",
        "ip link set eth2 up",                      "ip link set ev2 up",
        "ip -6 addr add fe80::1/64 dev eth1 nodad", "ip -6 addr add fe80::2/64 dev ev0 nodad",
        "ip -6 addr add fe80::3/64 dev eth2 nodad", "ip -6 addr add fe80::4/64 dev ev2 nodad",
    };
    for (const QString& command : commands) {
        // There is no shell behind this: the text is split at single spaces, the first word is the
        // program and the rest are its arguments, so quoting would not work here.
        QStringList parts = command.split(QLatin1Char(' '));
        const QString program = parts.takeFirst();
        if (run(program, parts) != 0)
            return false;
    }
    return true;
}

// A drawn port may be held by an earlier test's client socket in TIME_WAIT; the daemon then
// draws another, up to three times, and so do the tests.
bool openOnADrawnPort(V2G::V2GTPConnection& connection)
{
    // Draws before each attempt, the first included, so a port chosen earlier is lost. On success
    // the listen socket is open and connection.port() tells which port it got.
    for (int attempt = 0; attempt < 3; ++attempt) {
        connection.choosePort(false);
        if (connection.openListenSocket())
            return true;
    }
    return false;
}

// Compare two results instead of reading one alone: descriptors of the test program and its
// libraries are counted too.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

sockaddr_in6 address(const char* text, int port, const char* interface = nullptr)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(std::uint16_t(port));
    inet_pton(AF_INET6, text, &a.sin6_addr);
    // All four veth addresses are link-local and share the prefix fe80::/64, so the address alone
    // does not tell the kernel which link to use. Addresses such as ::1 need no interface and
    // leave the scope at 0.
    if (interface)
        a.sin6_scope_id = if_nametoindex(interface);
    return a;
}

// A store whose brand feature for the discovery wait can be set.
class TestStore : public cDatabase
{
public:
    // Only the discovery wait can be switched on; for any other feature the answer is no.
    bool checkFeature(cBranding::eFeatures feature) const override
    {
        return feature == cBranding::V2G_Custom_SECC_CommunicationSetup_Performance_Time && waitEnabled;
    }
    // Returns the same text whatever feature is asked for. Tests change it between two waits to
    // show that the setting is read anew.
    QString getFeatureValue(cBranding::eFeatures) const override { return waitValue; }
    bool waitEnabled = false;
    QString waitValue;
};

// The vehicle's side of a TLS handshake, optionally with trusted CA keys.
struct TlsClientResult
{
    bool handshake = false;
    // Filled only after a completed handshake, and compared as PEM text with the certificate a
    // test expects.
    QByteArray leafPem;
    // What came back for the "ping"; empty when the server closed without echoing it.
    QByteArray received;
};

// OpenSSL calls this while it writes the client hello, and returning 1 means the extension is
// sent. The output points straight into the caller's array, which therefore has to outlive the
// handshake; no free callback is registered, as nothing is allocated.
int addTrustedCaKeys(SSL*, unsigned int, unsigned int, const unsigned char** out, size_t* outlen, X509*, size_t, int*,
                     void* arg)
{
    const auto* body = static_cast<const QByteArray*>(arg);
    *out = reinterpret_cast<const unsigned char*>(body->constData());
    *outlen = size_t(body->size());
    return 1;
}

// Connects, shakes hands, notes the server's certificate, sends "ping" and waits for the echo, so
// it needs a server running at the same time (see serveOne). When the connect or the handshake
// fails, the result keeps its defaults. The certificate chain is not verified here; tests compare
// the leaf instead.
TlsClientResult tlsClient(int port, const QByteArray* trustedCaKeys, bool tls13 = false)
{
    TlsClientResult result;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // Without tls13 the client offers TLS 1.2 with this one cipher suite. With it the library's
    // own version range applies, and the cipher list is left alone because it does not govern TLS
    // 1.3 suites.
    if (!tls13) {
        SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_cipher_list(ctx, "ECDHE-ECDSA-AES128-SHA256");
    }
    // Extension type 3 is trusted_ca_keys. It goes into the client hello only, and a null pointer
    // leaves it out altogether, which is a case of its own for the server.
    if (trustedCaKeys)
        SSL_CTX_add_custom_ext(ctx, 3, SSL_EXT_CLIENT_HELLO, addTrustedCaKeys, nullptr, const_cast<QByteArray*>(trustedCaKeys),
                               nullptr, nullptr);
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    const sockaddr_in6 server = address("::1", port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        result.handshake = SSL_connect(ssl) == 1;
        if (result.handshake) {
            // get1 hands over a reference of our own, hence the X509_free below.
            X509* peer = SSL_get1_peer_certificate(ssl);
            BIO* bio = BIO_new(BIO_s_mem());
            PEM_write_bio_X509(bio, peer);
            char* data = nullptr;
            // The data pointer belongs to the BIO, so the bytes are copied into leafPem before the
            // BIO is freed.
            const long length = BIO_get_mem_data(bio, &data);
            result.leafPem = QByteArray(data, int(length));
            BIO_free(bio);
            X509_free(peer);
            SSL_write(ssl, "ping", 4);
            char buffer[16];
            // Blocks until the server echoes or closes. Reading the echo shows that the encrypted
            // connection carries data both ways, not just that the handshake ended well.
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n > 0)
                result.received = QByteArray(buffer, n);
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::close(fd);
    SSL_CTX_free(ctx);
    // A failed handshake leaves entries in this thread's OpenSSL error queue, where they could be
    // taken for the result of a later call.
    ERR_clear_error();
    return result;
}

// The body of a trusted CA keys extension naming these certificates (type 3 each), or entries
// of another type first.
QByteArray trustedCaKeysBody(const QList<Certificate>& named, int firstType = 3)
{
    QByteArray entries;
    for (const Certificate& c : named) {
        // Only the first entry can get another type, because the array is empty just once. An
        // entry is one type byte and a 20-byte SHA-1 of the whole DER certificate.
        entries += char(entries.isEmpty() ? firstType : 3);
        entries += QCryptographicHash::hash(c.der(), QCryptographicHash::Sha1);
    }
    // The list is preceded by its length in two bytes, high byte first. Two certificates make 2 x
    // 21 = 42 bytes, so the body starts with 00 2A and is 44 bytes long.
    QByteArray body;
    body += char(entries.size() >> 8);
    body += char(entries.size() & 0xFF);
    return body + entries;
}

// Gives each test its own store and a connection that already listens on a drawn port, with the
// root digests of both environments known. Tests that need other time-outs replace the connection
// and have to open the new one themselves.
class V2GTPTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(seccPki().ok);
        qputenv("STATION_ROOT", seccPki().rootPath.toLocal8Bit());
        // The PKI is shared by all tests and one of them overwrites a certificate file, so the
        // files are put back before each test.
        seccPki().restoreFiles();
        // These digests are what the hashes in a client hello are matched against. A test that
        // wants an environment to be unknown empties its entry again.
        store.setV2GPrivateHashes(V2G::CertificateHash::fromHashesJson(SeccPki::hashesJson(seccPki().peRoot)));
        store.setV2GPublicHashes(V2G::CertificateHash::fromHashesJson(SeccPki::hashesJson(seccPki().pubRoot)));
        connection = std::make_unique<V2G::V2GTPConnection>(&store, new V2G::SecureStorageLibKeysmith, nullptr,
                                                            V2G::TransportTimeouts{2000ms, 2000ms, 300ms});
        ASSERT_TRUE(openOnADrawnPort(*connection));
    }
    void TearDown() override { connection->closeConnection(); }

    // Runs the client on a thread while this one serves one connection.
    TlsClientResult serveOne(const std::function<TlsClientResult()>& client)
    {
        // Client and server wait for each other, so they cannot share a thread. The result is read
        // only after the join. The connection is left open: a test that serves again must first
        // call closeConnection and openListenSocket.
        TlsClientResult result;
        std::thread vehicle([&] { result = client(); });
        if (connection->waitForConnection()) {
            std::uint8_t buffer[16];
            // One read and one write are enough for the four bytes of "ping".
            const int n = connection->read(buffer, sizeof buffer);
            if (n > 0)
                connection->write(buffer, std::size_t(n));
        }
        vehicle.join();
        return result;
    }

    TestStore store;
    std::unique_ptr<V2G::V2GTPConnection> connection;
};

// In the table 0 is the PE environment, 1 the PUB one and -1 neither. A root named alone wins
// whatever the other settings say. With both named, access mode 2 and OCPP state 0 give PE; at
// mode 3, OCPP state 1 gives PUB, and for state 2 the private environment flag decides: on gives
// PE, off gives PUB.
TEST(V2GTPRules, EnvironmentRulesInTheirOrder)
{
    struct Case
    {
        bool pe, pub;
        int ocpp, accessMode;
        bool privateEnv;
        int expected;
    } cases[] = {
        {true, true, 1, 2, false, 0},   {true, false, 2, 3, false, 0}, {true, true, 2, 3, false, 1},
        {true, true, 1, 3, false, 1},   {true, true, 2, 3, true, 0},   {false, true, 2, 3, true, 1},
        {true, true, 0, 3, false, 0},   {false, true, 0, 2, false, 1}, {false, true, 1, 2, false, 1},
        {false, false, 1, 2, true, -1}, {true, false, 1, 3, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(V2G::chooseEnvironment(c.pe, c.pub, c.ocpp, c.accessMode, c.privateEnv), c.expected)
            << c.pe << c.pub << " ocpp " << c.ocpp << " mode " << c.accessMode << " private " << c.privateEnv;
}

TEST(V2GTPPorts, FixedOrDrawnFromTheDynamicRange)
{
    cDatabase store;
    // Only port numbers are drawn and nothing is opened, so the connection gets no certificate
    // storage.
    V2G::V2GTPConnection connection(&store, nullptr);
    connection.choosePort(true);
    EXPECT_EQ(connection.port(), 54321);
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        connection.choosePort(false);
        EXPECT_GE(connection.port(), 49152);
        EXPECT_LE(connection.port(), 60900);
        seen.insert(connection.port());
    }
    // The range has 11749 ports, so 200 draws should hardly repeat. The bound of 150 leaves ample
    // room for chance and still catches a generator stuck on a few values.
    EXPECT_GT(seen.size(), 150u);
}

// One handshake per case on the same port. The PEM of the leaf shows which certificate really went
// out, and lastEnvironment() shows what the connection believes it chose.
TEST_F(V2GTPTest, TrustedCaKeysChooseTheEnvironment)
{
    struct Case
    {
        const char* name;
        QByteArray body;
        int ocpp;
        bool privateEnv;
        int environment;
        // A reference into the shared PKI, not a copy.
        const Certificate& leaf;
        const char* warning;
    };
    const QByteArray both = trustedCaKeysBody({seccPki().peRoot, seccPki().pubRoot});
    // The last two cases name nothing the store knows: one has a key hash entry (type 1) where a
    // certificate hash is expected, the other a sub CA instead of a root. Both must log the error
    // and carry on with the PE certificate instead of refusing the vehicle.
    const Case cases[] = {
        {"only the PUB root named", trustedCaKeysBody({seccPki().pubRoot}), 0, false, 1, seccPki().pub, nullptr},
        {"only the PE root named", trustedCaKeysBody({seccPki().peRoot}), 0, false, 0, seccPki().pe, nullptr},
        {"both named, OCPP 2.0.1 private environment off", both, 2, false, 1, seccPki().pub, nullptr},
        {"both named, OCPP 2.0.1 private environment on", both, 2, true, 0, seccPki().pe, nullptr},
        {"key hash entry first", trustedCaKeysBody({seccPki().pubRoot}, 1), 0, false, 0, seccPki().pe,
         "no known digest, trustedCAKeys ERROR"},
        {"unknown roots", trustedCaKeysBody({seccPki().peSub}), 0, false, 0, seccPki().pe,
         "no known digest, trustedCAKeys ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the client starts, because the choice between the environments falls during
        // the handshake.
        store.setOCPPServiceState(c.ocpp);
        store.setPrivateEnvEnabled(c.privateEnv);
        // A new capture per case, so a message from an earlier handshake cannot satisfy this one's
        // checks.
        LogCapture log;
        // Read before the client thread exists, so that thread never touches the connection
        // object.
        const int port = connection->port();
        const TlsClientResult result = serveOne([&] { return tlsClient(port, &c.body); });
        EXPECT_TRUE(result.handshake);
        EXPECT_EQ(result.received, QByteArray("ping"));
        EXPECT_EQ(connection->lastEnvironment(), c.environment);
        EXPECT_EQ(result.leafPem, c.leaf.pem());
        if (c.warning) {
            EXPECT_TRUE(log.contains(QLatin1String(c.warning)));
        }
        EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] trustedCAKeysParseCb end")));
        connection->closeConnection();
        // Reopening without choosePort keeps the port. An assertion, because without a listen
        // socket the remaining cases could only fail.
        ASSERT_TRUE(connection->openListenSocket());
    }
}

// Without the extension the digests in the store decide: PE while both are known, PUB once the
// private digest is gone.
TEST_F(V2GTPTest, ClientHelloWithoutKeysTakesTheEnvironmentsWithDigests)
{
    const int port = connection->port();
    // TLS 1.3 as well: the certificate is chosen before the version matters.
    for (bool tls13 : {false, true}) {
        const TlsClientResult result = serveOne([&] { return tlsClient(port, nullptr, tls13); });
        EXPECT_TRUE(result.handshake) << tls13;
        EXPECT_EQ(result.leafPem, seccPki().pe.pem()) << tls13;
        connection->closeConnection();
        ASSERT_TRUE(connection->openListenSocket());
    }
    // The extension has to work in a TLS 1.3 hello too. It names PUB here, since PE would also
    // come out if the keys were ignored.
    const QByteArray body = trustedCaKeysBody({seccPki().pubRoot});
    const TlsClientResult result = serveOne([&] { return tlsClient(port, &body, true); });
    EXPECT_TRUE(result.handshake);
    EXPECT_EQ(result.leafPem, seccPki().pub.pem());
    connection->closeConnection();
    ASSERT_TRUE(connection->openListenSocket());
    // Only the PUB digest known: PUB.
    store.setV2GPrivateHashes(V2G::CertificateHash());
    EXPECT_EQ(serveOne([&] { return tlsClient(port, nullptr); }).leafPem, seccPki().pub.pem());
}

// The file is replaced after the listen socket has been opened again, so the new certificate can
// only appear if it is read during the handshake itself.
TEST_F(V2GTPTest, RenewedCertificateFileIsTakenAtTheNextHandshake)
{
    const int port = connection->port();
    // The first handshake uses the old certificate, so a copy kept from it would show up in the
    // last comparison.
    EXPECT_EQ(serveOne([&] { return tlsClient(port, nullptr); }).leafPem, seccPki().pe.pem());
    connection->closeConnection();
    ASSERT_TRUE(connection->openListenSocket());
    // A new certificate for the same token key.
    const Certificate renewed = makeCertificate({QStringLiteral("/CN=DEU-12345.67.8912345679/O=Velmora KRO GmbH"),
                                                 {{"basicConstraints", "critical,CA:FALSE"}}},
                                                &seccPki().peSub, seccPki().pe.key);
    QFile file(V2G::certificatePath(V2G::PrivateEnvironment));
    // Truncating keeps the end of a longer old file from staying behind the new chain.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The leaf comes first, then its issuer, then the root, the order in which a certificate chain
    // file is read.
    file.write(pemChain({renewed, seccPki().peSub, seccPki().peRoot}) + "\n");
    // Closing flushes the buffered text; until then the handshake could find an incomplete file.
    file.close();
    EXPECT_EQ(serveOne([&] { return tlsClient(port, nullptr); }).leafPem, renewed.pem());
}

// Clients built on other code than the small one above, so an agreement between our own client and
// server is not mistaken for a correct handshake.
TEST_F(V2GTPTest, OutsideTlsClientsCompleteTheHandshake)
{
    const QString port = QString::number(connection->port());
    struct Tool
    {
        QString program;
        QStringList arguments;
        // Text the tool prints once the handshake is through; the checks look for it anywhere in
        // the output.
        const char* success;
    } tools[] = {
        {QStringLiteral("openssl"),
         {"s_client", "-6", "-tls1_2", "-connect", "[::1]:" + port, "-cipher", "ECDHE-ECDSA-AES128-SHA256"},
         "Cipher is ECDHE-ECDSA-AES128-SHA256"},
        {QStringLiteral("gnutls-cli"),
         {"--insecure", "-p", port, "--priority",
          "NONE:+VERS-TLS1.2:+ECDHE-ECDSA:+AES-128-CBC:+SHA256:+SIGN-ECDSA-SHA256:+COMP-NULL:+GROUP-ALL", "::1"},
         "Handshake was completed"},
    };
    for (const Tool& tool : tools) {
        QProcess process;
        // The success text may come on either output channel, so both are read as one.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tool.program, tool.arguments);
        if (!process.waitForStarted(5000)) {
            ADD_FAILURE() << tool.program.toStdString() << " did not start";
            // The listen socket is still open at this point and serves the next tool.
            continue;
        }
        const bool connected = connection->waitForConnection();
        // Ends the tool's standard input, which makes it finish; otherwise it would wait for
        // something to type into the session.
        process.closeWriteChannel();
        std::uint8_t buffer[16];
        if (connected)
            connection->read(buffer, sizeof buffer);
        // Closed before waiting for the tool, so a tool still holding on to the connection sees it
        // end.
        connection->closeConnection();
        process.waitForFinished(10000);
        const QByteArray output = process.readAll();
        EXPECT_TRUE(connected) << output.constData();
        EXPECT_TRUE(output.contains(tool.success)) << output.constData();
        ASSERT_TRUE(connection->openListenSocket());
    }
}

// Without TLS the accept alone makes a connection. That leaves the socket time-out and the
// shutdown to be tested on their own.
TEST_F(V2GTPTest, PlainTcpSilentVehicleAndDoubleShutdown)
{
    connection->setTlsMode(false);
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    const sockaddr_in6 server = address("::1", connection->port());
    // No thread is needed: the kernel completes the connect from the listen backlog before the
    // server accepts it.
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
    LogCapture log;
    ASSERT_TRUE(connection->waitForConnection());
    EXPECT_FALSE(connection->isSocketShutDown());
    EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] TCP communication established")));
    EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] V2G client has address ::1 and port")));
    // The vehicle says nothing: the read gives up after the socket time-out.
    std::uint8_t buffer[8];
    // Cleared so that the value checked below comes from this read and not from an earlier call.
    errno = 0;
    EXPECT_LT(connection->read(buffer, sizeof buffer), 0);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    connection->shutdownConnection();
    EXPECT_TRUE(connection->isSocketShutDown());
    // The log is emptied after the first shutdown, so any mention of one from here on would come
    // from closeConnection doing it a second time.
    log.clear();
    connection->closeConnection();
    EXPECT_FALSE(log.contains(QStringLiteral("shutdown")));
    ::close(fd);
}

// Each round fails at the bind on a taken port and then, on a drawn port, at the wait for a
// vehicle that never comes. One leaked descriptor per round would make a difference of 100 at the
// end.
TEST_F(V2GTPTest, FailedAttemptsLeaveNoDescriptorOpen)
{
    // Very short time-outs, since the test sits through the wait up to 100 times.
    connection = std::make_unique<V2G::V2GTPConnection>(&store, new V2G::SecureStorageLibKeysmith, nullptr,
                                                        V2G::TransportTimeouts{5ms, 100ms, 100ms});
    // A port taken by someone else: every bind fails.
    const int blocker = ::socket(AF_INET6, SOCK_STREAM, 0);
    // The port choosePort(true) settles on. Bound to the any-address, it blocks the whole port for
    // the connection's own bind.
    const sockaddr_in6 taken = address("::", 54321);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<const sockaddr*>(&taken), sizeof taken), 0);
    ::listen(blocker, 1);
    // Counted after the blocker is open, as that stays open until after the comparison.
    const int before = openDescriptors();
    LogCapture log;
    for (int i = 0; i < 100; ++i) {
        connection->choosePort(true);
        EXPECT_FALSE(connection->openListenSocket());
        connection->choosePort(false);
        // A drawn port may be taken as well; the round then skips the wait but still has to close
        // cleanly.
        if (connection->openListenSocket()) {
            EXPECT_FALSE(connection->waitForConnection());
        }
        connection->closeConnection();
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] ERROR: Failed to bind TCP listen socket. Error code: -1")));
    EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] ERROR: timeout reached while waiting for V2G client connection")));
    EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] ERROR: Unable to accept connection from client")));
    ::close(blocker);
}

// Two ways to leave a handshake unfinished, which must be told apart in the log: a vehicle that
// connects and stays silent, and one that closes its sending side.
TEST_F(V2GTPTest, AbandonedHandshakeTimesOut)
{
    connection = std::make_unique<V2G::V2GTPConnection>(&store, new V2G::SecureStorageLibKeysmith, nullptr,
                                                        V2G::TransportTimeouts{1000ms, 200ms, 100ms});
    ASSERT_TRUE(openOnADrawnPort(*connection));
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    const sockaddr_in6 server = address("::1", connection->port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
    LogCapture log;
    EXPECT_FALSE(connection->waitForConnection());
    EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] SSL handshake timed out.")));
    EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] ERROR: TLS handshake failed.")));
    // A peer that goes away mid-handshake.
    log.clear();
    const int second = ::socket(AF_INET6, SOCK_STREAM, 0);
    // Connects without opening the socket again, so the listen socket has to survive the failed
    // handshake before it.
    ASSERT_EQ(::connect(second, reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
    ::shutdown(second, SHUT_WR);
    EXPECT_FALSE(connection->waitForConnection());
    EXPECT_TRUE(log.contains(QStringLiteral("[V2GTPConnection] Peer closed connection during SSL handshake")));
    ::close(fd);
    ::close(second);
}

TEST_F(V2GTPTest, ListenSocketOnTheVehicleInterfaceOnly)
{
    if (!s_links)
        GTEST_SKIP() << "no veth pairs in this namespace";
    // The client socket is non-blocking, so the connect returns at once and its result is not
    // looked at; whether waitForConnection accepts is the answer. The connection is opened anew
    // afterwards, so the next try starts with a fresh listen socket.
    const auto tryConnect = [this](const char* host, const char* interface) {
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const sockaddr_in6 server = address(host, connection->port(), interface);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server);
        const bool accepted = connection->waitForConnection();
        ::close(fd);
        connection->closeConnection();
        connection->openListenSocket();
        return accepted;
    };
    // A refused try shows only when the wait runs out, so the time-outs are kept short.
    connection = std::make_unique<V2G::V2GTPConnection>(&store, new V2G::SecureStorageLibKeysmith, nullptr,
                                                        V2G::TransportTimeouts{300ms, 300ms, 300ms});
    connection->setTlsMode(false);
    // Set before the open, because the listen socket is opened for the interface known at that
    // moment.
    connection->setInterface(QStringLiteral("eth1"));
    ASSERT_TRUE(openOnADrawnPort(*connection));
    EXPECT_TRUE(tryConnect("fe80::1", "ev0"));
    // This address belongs to eth2 and the next one to the loopback. Both are local to this
    // machine, so only the tie to eth1 can keep them out.
    EXPECT_FALSE(tryConnect("fe80::3", "ev2"));
    EXPECT_FALSE(tryConnect("::1", nullptr));
}

// SDP

// Answers a discovery request (its first two payload bytes 0x90 0x00) with a fixed datagram
// through the connection, as the stack does from within the hand-over.
class FakeStack : public V2G::IStackReceiver
{
public:
    // Called on the SDP thread. The request is recorded before the answer leaves, so a test that
    // has received its answer finds it here.
    bool receive(const VV2GRawMessage& message, ReceiveSocketType socket) override
    {
        lastSocket = socket;
        lastRequest = QByteArray(reinterpret_cast<const char*>(message.data), int(message.count));
        // Counts requests that are turned down below too, so an unchanged count means nothing was
        // handed over at all.
        ++requests;
        // Eight header bytes and two payload bytes are the least a request can have. The length is
        // checked first, so the type bytes are not read from a shorter message.
        if (message.count < 10 || message.data[2] != 0x90 || message.data[3] != 0x00)
            return false;
        static const std::uint8_t answer[] = {0x01, 0xFE, 0x90, 0x01, 0, 0, 0, 2, 0x10, 0x00};
        if (sdp)
            sdp->send(answer, sizeof answer);
        return true;
    }
    void receiveEthernet(unsigned length, const std::uint8_t* frame) override
    {
        frames.fetch_add(1);
        lastFrameLength = length;
        firstByte = frame[0];
    }
    // While this is null, requests are recorded and accepted but not answered.
    V2G::SDPConnection* sdp = nullptr;
    // Written by the socket threads and polled by the test thread, hence atomic.
    std::atomic<int> requests{0};
    std::atomic<int> frames{0};
    std::atomic<unsigned> lastFrameLength{0};
    std::atomic<int> firstByte{0};
    ReceiveSocketType lastSocket = ReceiveSocketV2GTP;
    QByteArray lastRequest;
};

// Header 01 FE, type 9000, payload length 2, payload 10 00, then five bytes the header does not
// account for: 15 bytes sent, of which the stack may see ten.
const QByteArray kRequest = QByteArray::fromHex("01fe900000000002" "1000") + QByteArray("extra");

class SdpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A short receive time-out in place of the default; the test of the wake-up makes its own
        // connection with the default.
        sdp = std::make_unique<V2G::SDPConnection>(&store, nullptr, 50ms);
        stack.sdp = sdp.get();
    }
    void TearDown() override { sdp->stop(); }
    void start(const QString& interface)
    {
        // The order matters: the interface must be known when the socket opens, and the entity
        // must be in place before the thread can hand it a request.
        sdp->setInterface(interface);
        ASSERT_TRUE(sdp->open());
        sdp->setEntity(&stack);
        sdp->start();
    }
    // Sends from a socket of the vehicle's side; returns the answer or an empty array.
    QByteArray ask(const char* host, const char* interface, const QByteArray& datagram = kRequest)
    {
        const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
        // Tests that expect silence wait this long for it, 300 ms per question.
        timeval tv{0, 300000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const sockaddr_in6 to = address(host, 15118, interface);
        ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ::close(fd);
        // A time-out and an empty datagram both come back as an empty array, so callers only ask
        // whether there was an answer.
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }

    TestStore store;
    FakeStack stack;
    // Declared last and so destroyed first, before the stack and the store it points to.
    std::unique_ptr<V2G::SDPConnection> sdp;
};

TEST(SdpWait, BrandSettingOrEighteenSeconds)
{
    // With the feature off the value is ignored, even though it is a valid number. With it on, the
    // text is taken as seconds, and text that is no number gives no wait at all.
    EXPECT_EQ(V2G::discoveryWaitTime(false, QStringLiteral("30")), 18000ms);
    EXPECT_EQ(V2G::discoveryWaitTime(true, QStringLiteral("30")), 30000ms);
    EXPECT_EQ(V2G::discoveryWaitTime(true, QStringLiteral("thirty")), 0ms);
    EXPECT_EQ(V2G::discoveryWaitTime(true, QString()), 0ms);
}

TEST_F(SdpTest, RequestBeforeTheWaitEndsItAtOnce)
{
    // The request is answered before anyone waits. The connection has to remember it, or the wait
    // below would last its full 18 seconds.
    start(QString());
    const QByteArray answer = ask("::1", nullptr);
    EXPECT_EQ(answer.toHex(), QByteArray("01fe900100000002" "1000"));
    // Only the request's ten bytes reach the stack, as a discovery datagram.
    EXPECT_EQ(stack.lastRequest, kRequest.left(10));
    EXPECT_EQ(stack.lastSocket, ReceiveSocketDiscovery);
    QElapsedTimer timer;
    timer.start();
    int waitMs = 0;
    EXPECT_TRUE(sdp->waitForDiscovery(waitMs));
    EXPECT_LT(timer.elapsed(), 1000);
    // Reports the configured wait, not the time that passed.
    EXPECT_EQ(waitMs, 18000);
    // The next attempt starts unlatched.
    sdp->setEntity(&stack);
    store.waitEnabled = true;
    store.waitValue = QStringLiteral("not a number");
    // With the remembered request gone and a wait of 0 ms this returns false immediately; a
    // request still remembered would make it true.
    EXPECT_FALSE(sdp->waitForDiscovery(waitMs));
    EXPECT_EQ(waitMs, 0);
}

TEST_F(SdpTest, SettingBeyondAnIntOfMillisecondsWaitsTheLongestItCan)
{
    start(QString());
    // The request is sent first, so the waits below end at once. Without it the longest wait,
    // 2147483647 ms, would last almost 25 days.
    ask("::1", nullptr);
    store.waitEnabled = true;
    // 4294967 s is 4294967000 ms: wrapped into an int it was -296 ms, a wait without end.
    for (const char* seconds : {"4294967", "4294967295"}) {
        SCOPED_TRACE(seconds);
        store.waitValue = QString::fromLatin1(seconds);
        int waitMs = 0;
        // The request stays remembered between the two rounds, as setEntity is not called again.
        EXPECT_TRUE(sdp->waitForDiscovery(waitMs));
        EXPECT_EQ(waitMs, std::numeric_limits<int>::max());
    }
}

TEST_F(SdpTest, RequestDuringTheWaitWakesIt)
{
    start(QString());
    store.waitEnabled = true;
    store.waitValue = QStringLiteral("5");
    std::thread vehicle([this] {
        // Gives the wait time to begin. Should it begin later all the same, the request is
        // remembered and the test still holds.
        std::this_thread::sleep_for(100ms);
        ask("::1", nullptr);
    });
    QElapsedTimer timer;
    timer.start();
    int waitMs = 0;
    EXPECT_TRUE(sdp->waitForDiscovery(waitMs));
    // Below the five seconds of the setting, so a wait that merely ran out does not pass for one
    // that was woken.
    EXPECT_LT(timer.elapsed(), 4000);
    EXPECT_EQ(waitMs, 5000);
    vehicle.join();
}

// Requests that reached the socket before the vehicle of the attempt was there never reach
// the stack; the vehicle's own are answered.
TEST_F(SdpTest, RequestsQueuedBeforeTheVehicleAreDropped)
{
    sdp->setInterface(QString());
    // Opened but not started: nobody reads yet, and the kernel queues the three datagrams on the
    // socket.
    ASSERT_TRUE(sdp->open());
    const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    const sockaddr_in6 to = address("::1", 15118, nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::sendto(fd, kRequest.constData(), size_t(kRequest.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                           sizeof to),
                  kRequest.size());
    ::close(fd);
    LogCapture log;
    sdp->setEntity(&stack);
    sdp->start();
    // Looked up without waiting, so the drop has to be done by the time start() returns.
    EXPECT_TRUE(log.contains(QStringLiteral("[SDPConnection] 3 discovery requests sent before the vehicle was matched dropped")));
    EXPECT_EQ(ask("::1", nullptr).toHex(), QByteArray("01fe900100000002" "1000"));
    // Only the request sent after the start; the three older ones would have made it four.
    EXPECT_EQ(stack.requests, 1);
    int waitMs = 0;
    EXPECT_TRUE(sdp->waitForDiscovery(waitMs));
}

TEST_F(SdpTest, OnlyTheVehicleInterfaceIsServed)
{
    if (!s_links)
        GTEST_SKIP() << "no veth pairs in this namespace";
    start(QStringLiteral("eth1"));
    EXPECT_FALSE(ask("fe80::1", "ev0").isEmpty());
    // Comparing the count shows that the other requests never reached the stack, which a missing
    // answer alone would not prove.
    const int before = stack.requests;
    EXPECT_TRUE(ask("fe80::3", "ev2").isEmpty());
    EXPECT_TRUE(ask("::1", nullptr).isEmpty());
    EXPECT_EQ(stack.requests, before);
}

TEST_F(SdpTest, ZeroLengthDatagramEndsTheThreadAndSendsNeedAPeer)
{
    const std::uint8_t byte = 0;
    // No request has come in yet, so there is no peer to send to and the send must report an
    // error.
    EXPECT_LT(sdp->send(&byte, 1), 0);
    start(QString());
    LogCapture log;
    // An empty datagram makes the receive return 0, which the thread takes for an orderly end, and
    // it closes its own socket.
    ask("::1", nullptr, QByteArray());
    EXPECT_TRUE(stationtest::waitFor([this] { return sdp->isFinished(); }, 2000));
    EXPECT_TRUE(log.contains(QStringLiteral("[SDPConnection] SDP client performed an orderly shutdown")));
    EXPECT_EQ(sdp->socketDescriptor(), -1);
    // Reopened for the next attempt.
    ASSERT_TRUE(sdp->open());
    // Opening a socket that is already open must succeed as well.
    ASSERT_TRUE(sdp->open());
    sdp->start();
    // The entity from the first start is still set, so the restarted thread gets its answer
    // without another setEntity.
    EXPECT_FALSE(ask("::1", nullptr).isEmpty());
    QElapsedTimer timer;
    timer.start();
    sdp->stop();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(sdp->socketDescriptor(), -1);
}

// The stack itself behind the SDP thread: its discovery answer leaves through the socket.
class StackEnvironment : public halvardtest::RecordingEnvironment
{
public:
    // Recorded by the base class first, then sent on if it is a discovery answer. Messages for the
    // V2GTP connection get -1, since this test has none.
    int SendV2GMessage(VV2GRawMessage* message, bool onV2gtpConnection) override
    {
        halvardtest::RecordingEnvironment::SendV2GMessage(message, onV2gtpConnection);
        return onV2gtpConnection || !sdp ? -1 : sdp->send(message->data, message->count);
    }
    V2G::SDPConnection* sdp = nullptr;
};

TEST_F(SdpTest, TheStackAnswersTheDiscovery)
{
    StackEnvironment environment;
    environment.sdp = sdp.get();
    VV2GTPEntity entity(&environment, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, {0, 1, 2, 3, 4, 5});
    {
        // The settings are made under the entity's lock, which is released at the end of the
        // block, before the SDP thread starts calling into the entity.
        VV2GTPLock lock(entity);
        entity.SCC_SetListenPort(54321);
        entity.SCC_SetTransportLayerSecurity(0x00);
    }
    V2G::EntityReceiver receiver(entity);
    sdp->setInterface(QString());
    ASSERT_TRUE(sdp->open());
    sdp->setEntity(&receiver);
    sdp->start();
    const QByteArray answer = ask("::1", nullptr, QByteArray::fromHex("01fe900000000002" "0000"));
    // Header, the SECC's address, its port and the security byte.
    ASSERT_EQ(answer.size(), 8 + 20);
    // The 20 payload bytes are 16 of address, two of port and two single ones, the first of which
    // is the security byte. Port 54321 is 0xD431, sent high byte first.
    EXPECT_EQ(answer.left(4).toHex(), QByteArray("01fe9001"));
    EXPECT_EQ(answer.mid(8, 16).toHex(), QByteArray("fe800000000000000000000000000001"));
    EXPECT_EQ(answer.mid(24, 2).toHex(), QByteArray("d431"));
    EXPECT_EQ(answer.at(26), char(0x00));
    int waitMs = 0;
    EXPECT_TRUE(sdp->waitForDiscovery(waitMs));
}

// SLAC

TEST(Slac, FramesOfTheInterfaceReachTheStackAndRepliesLeaveOnIt)
{
    if (!s_links)
        GTEST_SKIP() << "no veth pairs in this namespace";
    V2G::SLACConnection slac(nullptr, 50ms);
    std::uint8_t mac[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(slac.configure(QStringLiteral("eth1"), mac));
    EXPECT_NE(QByteArray(reinterpret_cast<char*>(mac), 6), QByteArray(6, '\0'));
    FakeStack stack;
    slac.setEntity(&stack);
    slac.start();

    // The vehicle's raw socket on ev0.
    const int ev = ::socket(AF_PACKET, SOCK_RAW, htons(0x88E1));
    // Ties the vehicle's socket to ev0 and to this one protocol, so frames of other protocols do
    // not turn up in the receives below.
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(0x88E1);
    link.sll_ifindex = int(if_nametoindex("ev0"));
    ASSERT_EQ(::bind(ev, reinterpret_cast<sockaddr*>(&link), sizeof link), 0);
    // 60 bytes is the smallest Ethernet frame without its checksum, so this one needs no padding.
    // Bytes 0 to 5 are the destination, 6 to 11 the source, 12 and 13 the protocol.
    QByteArray frame(60, '\0');
    frame.replace(0, 6, QByteArray(reinterpret_cast<char*>(mac), 6));
    frame[6] = 0x02;
    frame[12] = char(0x88);
    frame[13] = char(0xE1);
    frame[14] = 0x01;
    ASSERT_EQ(::sendto(ev, frame.constData(), size_t(frame.size()), 0, reinterpret_cast<sockaddr*>(&link), sizeof link),
              frame.size());
    EXPECT_TRUE(stationtest::waitFor([&] { return stack.frames > 0; }, 2000));
    EXPECT_EQ(stack.lastFrameLength, 60u);

    QByteArray reply = frame;
    // The first destination byte marks the reply, so the loop below can tell it from other frames.
    reply[0] = 0x02;
    ASSERT_EQ(slac.send(reinterpret_cast<const std::uint8_t*>(reply.constData()), std::size_t(reply.size())), 60);
    timeval tv{1, 0};
    setsockopt(ev, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[1514];
    ssize_t n = 0;
    // Skips other frames until the marked one arrives. If none does, the receive times out with -1
    // and the length check fails.
    do
        n = ::recv(ev, buffer, sizeof buffer, 0);
    while (n > 0 && buffer[0] != 0x02);
    EXPECT_EQ(n, 60);

    // A short management frame leaves padded with zeros to the Ethernet minimum, as a network
    // card pads it; the caller is told the frame's own length.
    QByteArray shortReply = reply.left(20);
    // A marker of its own, so a late copy of the first reply is not taken for the short one.
    shortReply[0] = 0x03;
    ASSERT_EQ(slac.send(reinterpret_cast<const std::uint8_t*>(shortReply.constData()), std::size_t(shortReply.size())),
              20);
    do
        n = ::recv(ev, buffer, sizeof buffer, 0);
    while (n > 0 && buffer[0] != 0x03);
    // Asserted, because the comparisons below read all 60 bytes: 20 of the frame and 40 of
    // padding.
    ASSERT_EQ(n, 60);
    EXPECT_EQ(QByteArray(buffer, 20), shortReply);
    EXPECT_EQ(QByteArray(buffer + 20, 40), QByteArray(40, '\0'));
    QElapsedTimer timer;
    timer.start();
    slac.stop();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(slac.socketDescriptor(), -1);
    ::close(ev);
}

TEST(Slac, InterfaceNamesAndStates)
{
    if (!s_links)
        GTEST_SKIP() << "no veth pairs in this namespace";
    V2G::SLACConnection slac(nullptr, 50ms);
    std::uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
    LogCapture log;
    // Interface names on Linux hold 15 characters and a closing zero. The name is cut to
    // 'eth1-and-a-long', which is what the later messages show, and no such interface exists.
    EXPECT_FALSE(slac.configure(QStringLiteral("eth1-and-a-long-name"), mac));
    EXPECT_TRUE(log.contains(QStringLiteral("[SLACConnection] interface name 'eth1-and-a-long-name' is too long")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SLACConnection] V2G-QCA Network IF: 'eth1-and-a-long' ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SLACConnection] eth1-and-a-long Interface not available!")));
    // The nines are gone: a failed configure clears the address instead of leaving an old one that
    // looks valid.
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(mac), 6), QByteArray(6, '\0'));
    run(QStringLiteral("ip"), {"link", "set", "eth2", "down"});
    EXPECT_FALSE(slac.configure(QStringLiteral("eth2"), mac));
    EXPECT_TRUE(log.contains(QStringLiteral("[SLACConnection] Error: interface 'eth2' is down")));
    // Brought up again, because the links are set up once for the whole run and other tests use
    // them.
    run(QStringLiteral("ip"), {"link", "set", "eth2", "up"});
    const int before = openDescriptors();
    for (int i = 0; i < 100; ++i)
        slac.configure(QStringLiteral("nonexistent"), mac);
    // One descriptor may stay with the object, but a hundred failed attempts must not add one
    // each.
    EXPECT_LE(openDescriptors(), before + 1);
    // A thread that never started: stop only closes.
    slac.stop();
    EXPECT_EQ(slac.socketDescriptor(), -1);
}

// A stop wakes the thread out of its receive at once instead of after the receive time-out
// (the session's first answer waited for the discovery thread's one second).
TEST_F(SdpTest, StopWakesBothSocketThreadsAtOnce)
{
    if (!s_links)
        GTEST_SKIP() << "no veth pairs in this namespace";
    sdp = std::make_unique<V2G::SDPConnection>(&store); // the daemon's one-second receive time-out
    stack.sdp = sdp.get();
    V2G::SLACConnection slac;
    std::uint8_t mac[6] = {};
    ASSERT_TRUE(slac.configure(QStringLiteral("eth1"), mac));
    slac.setEntity(&stack);
    // Started before the threads, whose first messages are awaited below.
    LogCapture log;
    start(QString());
    slac.start();
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("Entering SDP thread")) && log.contains(QStringLiteral("Entering SLAC thread")); },
        2000));
    // Whether a thread is in its receive yet or about to enter it, the wake is waiting for it.
    for (V2G::SocketThread* thread : {static_cast<V2G::SocketThread*>(sdp.get()), static_cast<V2G::SocketThread*>(&slac)}) {
        QElapsedTimer timer;
        timer.start();
        thread->stop();
        // Half the receive time-out of one second. A stop that only waited for the receive to run
        // out would usually take longer.
        EXPECT_LT(timer.elapsed(), 500);
        // Checked without waiting: stop() returns only once the thread has ended.
        EXPECT_TRUE(thread->isFinished());
        EXPECT_EQ(thread->socketDescriptor(), -1);
    }
    // Opened and started again for the next attempt: the wake of the stop before is spent.
    start(QString());
    // A wake left over from the stop would end the new thread before it could answer.
    EXPECT_FALSE(ask("::1", nullptr).isEmpty());
}

class LinksEnvironment : public ::testing::Environment
{
public:
    // Runs once before the first test, so s_links is settled when the tests look at it.
    void SetUp() override { s_links = setUpLinks(); }
};

// The variable exists for its initialiser, which registers the environment while the program
// loads, before main runs the tests. GoogleTest takes ownership of the object, so nothing here
// deletes it.
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new LinksEnvironment);

} // namespace
