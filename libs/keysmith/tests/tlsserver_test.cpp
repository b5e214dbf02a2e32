// The TLS server socket against openssl s_client and an in-process OpenSSL client.
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CKeysmith.h"
#include "keysmith/CTLSSocket.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

using stationtest::LogCapture;

namespace {

// A server identity made once: a P-256 key and its self-signed certificate.
struct Identity
{
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
};

// Built on first use and then kept for the life of the process, so the servers in these tests
// present the same certificate. A function-local static is initialised once even when threads race
// for it.
const Identity& identity()
{
    static Identity id = [] {
        Identity made;
        CByteArray privatePem;
        CKeysmith::GenerateECCKeyPairEX(privatePem, nullptr, nullptr);
        made.key = CKeysmith::LoadPrivateKeyFromPem(privatePem, nullptr);
        CByteArray certificate;
        CKeysmith::GenerateSelfSignedX509Certificate(certificate, made.key, "DE", nullptr, nullptr, nullptr, nullptr,
                                                     "localhost", nullptr);
        // The BIO reads straight from the certificate's buffer without copying it, so that buffer
        // has to stay alive until parsing is done.
        BIO* bio = BIO_new_mem_buf(certificate.Data(), int(certificate.Length()));
        made.certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        return made;
    }();
    return id;
}

// Supplies the server's TLS settings, counts how often it is asked, and can be told to refuse.
class Provider : public ISSLCtxConfigProvider
{
public:
    bool ConfigureSSLContext(SSL_CTX* context) override
    {
        // Counted before the refusal, so a refused request shows up in the number too.
        ++calls;
        if (refuse)
            return false;
        ConfigureDefaultOptions(context, true);
        // The certificate goes in before the key because OpenSSL then checks the key against it
        // and fails on a mismatch. The context takes its own references, so the shared identity
        // can serve many contexts.
        return ConfigureDefaultCiphersuites(context) && ConfigureDefaultPeerVerification(context, 4)
            && SSL_CTX_use_certificate(context, identity().certificate) == 1
            && SSL_CTX_use_PrivateKey(context, identity().key) == 1;
    }
    int calls = 0;
    bool refuse = false;
};

// The client is a separate process, so its handshake can proceed while the test blocks in Accept.
// The caller owns the result and hands it to finish(), which deletes it. An IPv6 host must come in
// brackets to keep its colons apart from the port, as in [::1]:4433.
QProcess* startClient(int port, const QString& host, const QString& version)
{
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(QStringLiteral("openssl"),
                   {QStringLiteral("s_client"), QStringLiteral("-connect"), QStringLiteral("%1:%2").arg(host).arg(port),
                    version, QStringLiteral("-brief")});
    process->waitForStarted(5000);
    // With stdin at its end s_client has nothing to send and quits after the handshake, so
    // finish() does not have to stop it.
    process->closeWriteChannel();
    return process;
}

// Consumes the process: the pointer is invalid afterwards. The output pointer must not be null,
// and a crash is reported as -1.
int finish(QProcess* process, QByteArray* output)
{
    process->waitForFinished(15000);
    *output = process->readAll();
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    delete process;
    return code;
}

class KeysmithTlsServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Also triggers creation of the identity, so a broken key fails here and not as a
        // handshake error.
        ASSERT_NE(identity().key, nullptr);
        const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
        if (probe < 0)
            GTEST_SKIP() << "no IPv6 on this machine: the dual-stack server cannot be tried";
        ::close(probe);
        // Port 0 lets the system choose a free port, which keeps parallel runs from colliding;
        // BoundPort tells which one it was.
        ASSERT_TRUE(server.CreateServer(provider, 0, true, true, 5));
        port = server.BoundPort();
        ASSERT_GT(port, 0);
    }
    // Declared before the server, so it is destroyed after it and outlives it.
    Provider provider;
    CTLSSocket server;
    int port = -1;
};

TEST_F(KeysmithTlsServer, CreateServerRules)
{
    CTLSSocket other;
    Provider p;
    LogCapture log;
    // Both port numbers are turned down before any work is done: nothing is logged and the
    // provider is not asked.
    EXPECT_FALSE(other.CreateServer(p, 65535, false, true, 1));
    EXPECT_FALSE(other.CreateServer(p, -1, false, true, 1));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(p.calls, 0);

    p.refuse = true;
    EXPECT_FALSE(other.CreateServer(p, 0, false, true, 1));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[TLSSocket] Failed to configure SSL context")});
    // A failed creation leaves no socket to poll.
    EXPECT_EQ(other.PollIn(0), -1);
    p.refuse = false;

    ASSERT_TRUE(other.CreateServer(p, 0, false, false, 1));
    // One refused call and one successful call make 2. Creating a server that already exists
    // returns true without configuring a new context, so the count stays there.
    EXPECT_EQ(p.calls, 2);
    EXPECT_TRUE(other.CreateServer(p, 0, false, false, 1));
    EXPECT_EQ(p.calls, 2);

    // The port in use is a failure, not a quiet move to another port.
    log.clear();
    CTLSSocket clash;
    // The fixture's server already holds this port. The provider accepts by now, so binding is the
    // step that fails.
    EXPECT_FALSE(clash.CreateServer(p, port, true, true, 1));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[TLSSocket] Failed to bind socket: Address already in use")});
    EXPECT_EQ(clash.BoundPort(), -1);
    EXPECT_EQ(clash.Accept(), nullptr);
    // Cleared first, so the EBADF below must have been set by PollIn.
    errno = 0;
    EXPECT_EQ(clash.PollIn(10), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(KeysmithTlsServer, DefaultOptionsAndSuites)
{
    Provider p;
    // Runs with both settings, so the server preference flag is seen to follow the argument while
    // the other options stay the same.
    for (bool preference : {false, true}) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        p.ConfigureDefaultOptions(context, preference);
        const uint64_t options = SSL_CTX_get_options(context);
        EXPECT_TRUE(options & SSL_OP_NO_SSLv3);
        EXPECT_TRUE(options & SSL_OP_NO_TLSv1);
        EXPECT_TRUE(options & SSL_OP_NO_TLSv1_1);
        EXPECT_TRUE(options & SSL_OP_NO_COMPRESSION);
        EXPECT_FALSE(options & SSL_OP_NO_TLSv1_2);
        // The masked value is the flag's own bit, not 1, so it is converted to bool before the
        // comparison.
        EXPECT_EQ(bool(options & SSL_OP_CIPHER_SERVER_PREFERENCE), preference);
        EXPECT_TRUE(SSL_CTX_get_mode(context) & SSL_MODE_AUTO_RETRY);
        ASSERT_TRUE(p.ConfigureDefaultCiphersuites(context));
        EXPECT_TRUE(p.ConfigureDefaultPeerVerification(context, 3));
        EXPECT_EQ(SSL_CTX_get_verify_depth(context), 3);
        STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context);
        // OpenSSL configures TLS 1.3 suites separately from the older ones, yet this list holds
        // both. They are filtered out so that the first and last entries show the order of the
        // suites for TLS 1.2.
        QStringList below13;
        for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
            const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
            // TLS 1.3 suites are the ones named "TLS_...".
            if (std::strncmp(SSL_CIPHER_get_name(cipher), "TLS_", 4) != 0)
                below13.append(QString::fromLatin1(SSL_CIPHER_get_name(cipher)));
        }
        ASSERT_FALSE(below13.isEmpty());
        EXPECT_EQ(below13.first(), QStringLiteral("ECDHE-ECDSA-AES128-SHA256"));
        EXPECT_EQ(below13.last(), QStringLiteral("ECDHE-RSA-AES256-GCM-SHA384"));
        SSL_CTX_free(context);
    }
}

TEST_F(KeysmithTlsServer, OpensslClientsByVersion)
{
    // The IPv4 and the IPv6 address reach the same port, which shows that one socket serves both
    // families. The last case offers TLS 1.1, which the default options switch off.
    const struct
    {
        QString host;
        QString version;
        bool accepted;
    } cases[] = {
        {QStringLiteral("127.0.0.1"), QStringLiteral("-tls1_2"), true},
        {QStringLiteral("[::1]"), QStringLiteral("-tls1_3"), true},
        {QStringLiteral("127.0.0.1"), QStringLiteral("-tls1_1"), false},
    };
    for (const auto& c : cases) {
        QProcess* client = startClient(port, c.host, c.version);
        // A client with a refused version still completes the TCP connection, so the listener
        // becomes readable in all three cases and the difference shows up in Accept.
        ASSERT_EQ(server.PollIn(10000), 1) << c.version.toStdString();
        LogCapture log;
        std::unique_ptr<CTLSConnection> connection(server.Accept());
        EXPECT_EQ(connection != nullptr, c.accepted) << c.version.toStdString();
        // Closes the server's side before waiting, so the client is not left with an open
        // connection.
        connection.reset();
        QByteArray output;
        const int code = finish(client, &output);
        // The client has to agree with the server: exit code 0 after a handshake, something else
        // after a refusal.
        EXPECT_EQ(code == 0, c.accepted) << output.constData();
        if (!c.accepted) {
            EXPECT_TRUE(log.contains(QStringLiteral("[TLSSocket] Unable to create SSL context: ")));
        }
    }
}

TEST_F(KeysmithTlsServer, SilentClientDoesNotBlockTheNext)
{
    server.SetHandshakeTimeout(300);
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes this connection without Accept, so the silent client is first in the
    // queue. It has to connect before the second client is started, or the order could be
    // reversed.
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QProcess* client = startClient(port, QStringLiteral("127.0.0.1"), QStringLiteral("-tls1_2"));

    QElapsedTimer timer;
    timer.start();
    LogCapture log;
    // Takes the silent connection, waits out the handshake timeout of 300 and gives up. The limit
    // of 3000 ms leaves room for a slow machine but still catches a wait without end.
    EXPECT_EQ(server.Accept(), nullptr);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_TRUE(log.contains(QStringLiteral("[TLSSocket] Unable to create SSL context: ")));
    // The same listener goes on to serve the next client in the queue. The silent socket stays
    // open until the end, so the failure above comes from silence and not from a closed
    // connection.
    std::unique_ptr<CTLSConnection> connection(server.Accept());
    EXPECT_NE(connection, nullptr);
    connection.reset();
    QByteArray output;
    EXPECT_EQ(finish(client, &output), 0) << output.constData();
    ::close(silent);
}

TEST_F(KeysmithTlsServer, ReadWriteAndResultCodes)
{
    QByteArray received;
    // The client needs its own thread because both ends of a handshake wait for each other. It
    // does not verify the self-signed certificate, as an OpenSSL client context does not do so by
    // default.
    std::thread peer([this, &received] {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        SSL* ssl = SSL_new(context);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            SSL_set_fd(ssl, fd);
            if (SSL_connect(ssl) == 1) {
                SSL_write(ssl, "hello", 5);
                char buffer[64];
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n > 0)
                    received = QByteArray(buffer, n);
                // Sends the TLS close notice, which is what the server's last Read reports as
                // TLSIoPeerClosed.
                SSL_shutdown(ssl);
            }
        }
        SSL_free(ssl);
        SSL_CTX_free(context);
        ::close(fd);
    });
    std::unique_ptr<CTLSConnection> connection(server.Accept());
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->PollIn(5000), 1);
    char buffer[64];
    unsigned int n = 0;
    ASSERT_EQ(connection->Read(buffer, sizeof buffer, n), TLSIoSuccess);
    EXPECT_EQ(QByteArray(buffer, int(n)), QByteArray("hello"));
    // Read took all five bytes of "hello", so nothing is left pending.
    EXPECT_EQ(connection->GetBytesAvailableForReading(), 0);
    EXPECT_EQ(connection->WriteAll("world", 5), TLSIoSuccess);
    // The peer ends with a clean TLS close.
    EXPECT_EQ(connection->Read(buffer, sizeof buffer, n), TLSIoPeerClosed);
    EXPECT_EQ(n, 0u);
    // The peer thread writes to received, so it may be read once the thread has ended.
    peer.join();
    EXPECT_EQ(received, QByteArray("world"));

    // Starts at a value that cannot be the result, so the 0 below proves that Write resets the
    // count even when it rejects its arguments.
    unsigned int written = 7;
    EXPECT_EQ(connection->Write("x", 0, written), TLSIoInvalidArgument);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(connection->Read(nullptr, 4, n), TLSIoInvalidArgument);

    // The move takes the connection away from the old object, which must then answer
    // TLSIoNotConnected to reads and writes instead of touching the session it gave up.
    CTLSConnection moved(std::move(*connection));
    EXPECT_EQ(connection->Write("x", 1, written), TLSIoNotConnected);
    EXPECT_EQ(connection->WriteAll("x", 1), TLSIoNotConnected);
    EXPECT_EQ(connection->Read(buffer, 4, n), TLSIoNotConnected);
    errno = 0;
    EXPECT_EQ(connection->PollIn(0), -1);
    EXPECT_EQ(errno, EBADF);
    // Without a connection this reports 0 bytes and not an error, unlike PollIn.
    EXPECT_EQ(connection->GetBytesAvailableForReading(), 0);
    // Closing a connection that was moved away has to be possible, since there is nothing left in
    // it to close.
    connection->Close();
    // Starts without a session or descriptor, so whatever it can do later came from the move
    // assignment.
    CTLSConnection target(nullptr, -1);
    target = std::move(moved);
    // Moved onto itself (through a reference, as real code would): nothing changes.
    CTLSConnection& self = target;
    target = std::move(self);
    EXPECT_EQ(moved.WriteAll("x", 1), TLSIoNotConnected);
    // The peer has already closed, so the exact outcome of this write is left open. It just must
    // not be TLSIoNotConnected, which would mean that the self-move dropped the connection.
    EXPECT_NE(target.Write("x", 1, written), TLSIoNotConnected);
}

} // namespace
