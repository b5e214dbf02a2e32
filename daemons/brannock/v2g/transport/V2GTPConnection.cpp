/*
 * Brings up the single TCP or TLS connection of a session, carries bytes over it and takes it down
 * again. The port is chosen first; then openListenSocket, waitForConnection, read and write, and
 * closeConnection follow in that order. For TLS the certificate is picked inside the handshake:
 * callbacks on the client hello learn what the vehicle trusts, and configure_context installs an
 * identity, from memory while its files are unchanged. The waits also watch an eventfd, so another
 * thread can end them with cancelWaits until resumeWaits rearms them. m_clientMutex keeps that
 * thread from using a client descriptor that is being closed.
 */
#include "v2g/transport/V2GTPConnection.h"

#include "v2g/certs/CertDigest.h"
#include "v2g/certs/SecureStorage.h"

#include "core/limits/CurrentLimit.h"
#include "core/limits/SeccUtils.h"
#include "core/store/iDatabase.h"

#include "keysmith/COpenSSLInitializer.h"
#include "logwell/DLT_Logs.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace V2G {

namespace {

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// F_SETFL replaces the whole set of status flags, so they are read first and one bit is changed.
void setBlocking(int fd, bool blocking)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// The microsecond field has to stay below one million for setsockopt to take it: 2500 ms gives 2 s
// and 500000 µs.
timeval toTimeval(std::chrono::milliseconds ms)
{
    timeval tv{};
    tv.tv_sec = time_t(ms.count() / 1000);
    tv.tv_usec = suseconds_t((ms.count() % 1000) * 1000);
    return tv;
}

// Copies the context's certificate, key and chain into the connection already made.
bool syncCTXWithSSL(SSL_CTX* ctx, SSL* ssl)
{
    // Needed because SSL_new copied the context's identity before the callbacks chose one; what is
    // loaded into the context later does not reach ssl by itself. The pointers fetched here are
    // borrowed, and SSL_use_cert_and_key takes references of its own.
    static const char kWhere[] = "bool V2G::syncCTXWithSSL(SSL_CTX*, SSL*)";
    X509* certificate = SSL_CTX_get0_certificate(ctx);
    if (!certificate) {
        qCritical() << kWhere << "end with SSL_CTX_get0_certificate error";
        logOpenSSLErrors();
        return false;
    }
    EVP_PKEY* key = SSL_CTX_get0_privatekey(ctx);
    if (!key) {
        qCritical() << kWhere << "end with SSL_CTX_get0_privatekey error";
        logOpenSSLErrors();
        return false;
    }
    STACK_OF(X509)* chain = nullptr;
    if (SSL_CTX_get_extra_chain_certs(ctx, &chain) != 1) {
        qCritical() << kWhere << "end with SSL_CTX_get_extra_chain_certs error";
        logOpenSSLErrors();
        return false;
    }
    // The final 1 lets the call replace a certificate and key that ssl already holds; with 0 it
    // would fail in that case.
    if (SSL_use_cert_and_key(ssl, certificate, key, chain, 1) != 1) {
        qCritical() << kWhere << "end with SSL_use_cert_and_key error";
        logOpenSSLErrors();
        return false;
    }
    return true;
}

// Size and modification time of the environment's two files.
QString fileStamp(int environment)
{
    // A missing file adds "-;", so a file that appears, vanishes or is rewritten changes the text
    // and makes configure_context load again. A 1200-byte certificate without a key gives, for
    // instance, "1200:1700000000000;-;".
    QString stamp;
    for (const QString& path : {certificatePath(environment), privateKeyPath(environment)}) {
        const QFileInfo info(path);
        stamp += info.exists() ? QStringLiteral("%1:%2;").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch())
                               : QStringLiteral("-;");
    }
    return stamp;
}

} // namespace

// With a single candidate available the answer is that one, whatever the settings say; with
// neither it is -1. The settings decide when both are available: PUB for version 2 with the
// private environment off, or for version 1 with access mode 3, and PE otherwise. So version 1
// with both flags set gives PUB in mode 3, while mode 1 falls through to PE.
int chooseEnvironment(bool pe, bool pub, int ocppVersionInUse, int accessMode, bool privateEnvEnabled)
{
    const bool ocpp16 = ocppVersionInUse == 1;
    const bool ocpp201 = ocppVersionInUse == 2;
    if (ocpp16 && accessMode == 2 && pe)
        return CandidatePE;
    if (ocpp201 && !privateEnvEnabled && pub)
        return CandidatePUB;
    if (ocpp16 && accessMode == 3 && pub)
        return CandidatePUB;
    if (ocpp201 && privateEnvEnabled && pe)
        return CandidatePE;
    if (pe)
        return CandidatePE;
    if (pub)
        return CandidatePUB;
    return -1;
}

// Takes over storage, which the destructor deletes. The store stays the caller's and is used
// during handshakes, so it has to live at least as long as connections are made.
V2GTPConnection::V2GTPConnection(iDatabase* store, SecureStorage* storage, QObject* parent, TransportTimeouts timeouts)
    : QObject(parent), m_storage(storage), m_store(store), m_timeouts(timeouts),
      m_cancel(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_serverAddress.sin6_family = AF_INET6;
    m_serverAddress.sin6_addr = in6addr_any;
    initTlsContext();
}

V2GTPConnection::~V2GTPConnection()
{
    qInfo().nospace() << "[V2GTPConnection] Destructor (bUseTLS:" << m_useTls << ")";
    // Also when the last session ran without TLS: an earlier one may have made the context.
    // Only what exists is freed: a station that never saw a TLS vehicle has not opened
    // OpenSSL, and a call with nothing to free would open it on the way out.
    if (m_ssl)
        SSL_free(m_ssl);
    if (m_sslCtx)
        SSL_CTX_free(m_sslCtx);
    m_ssl = nullptr;
    m_sslCtx = nullptr;
    // The identities hold references of their own, so freeing the context above did not release
    // them.
    dropIdentity(CandidatePE);
    dropIdentity(CandidatePUB);
    // Descriptors left by an attempt that never reached closeConnection.
    if (m_clientSocket >= 0)
        ::close(m_clientSocket);
    closeListenSocket();
    if (m_cancel >= 0)
        ::close(m_cancel);
    delete m_storage;
}

// Meant for a thread other than the waiting one. The eventfd ends a poll in pollWithin, current or
// later, and the socket shutdown ends a blocked read, which does not poll.
void V2GTPConnection::cancelWaits()
{
    const std::uint64_t one = 1;
    if (m_cancel >= 0)
        (void)!::write(m_cancel, &one, sizeof one);
    // A read blocked on the connection returns 0, and the session ends as one we shut down.
    std::lock_guard<std::mutex> lock(m_clientMutex);
    // Tested and shut down under the lock closeClientSocket takes; otherwise the number could be
    // closed in between and already belong to another file.
    if (m_clientSocket >= 0) {
        m_socketShutDown = true;
        ::shutdown(m_clientSocket, SHUT_RDWR);
    }
}

// Reading sets the eventfd's counter to zero however many cancels were added. It is non-blocking,
// so the read returns at once when there was none.
void V2GTPConnection::resumeWaits()
{
    std::uint64_t count = 0;
    if (m_cancel >= 0)
        (void)!::read(m_cancel, &count, sizeof count);
}

// Returns what poll does: above 0 when ready, 0 on a time-out, -1 on an error, and -1 also when
// cancelled. The cancel count is not read here, so one cancelWaits ends the following waits too,
// until resumeWaits. If the eventfd could not be made, poll gets one entry and the second keeps
// its zero revents.
int V2GTPConnection::pollWithin(int socket, short events, std::chrono::milliseconds limit)
{
    pollfd fds[2] = {{socket, events, 0}, {m_cancel, POLLIN, 0}};
    const int ready = ::poll(fds, m_cancel >= 0 ? 2 : 1, int(limit.count()));
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        qCWarning(svc) << "[V2GTPConnection] The vehicle has gone: its connection is no longer awaited";
        return -1;
    }
    return ready;
}

void V2GTPConnection::initTlsContext()
{
    // m_tlsInitialized says that the context has been arranged for, not that it exists.
    if (!m_tlsInitialized && m_useTls) {
        // OpenSSL and the context are made when the first vehicle comes over TLS (context()):
        // a station that sees none never pays the resident memory they take.
        m_contextPending = true;
        qCInfo(svc) << "[V2GTPConnection] Setting TLS context done";
        m_tlsInitialized = true;
    } else {
        qCInfo(svc).nospace() << "[V2GTPConnection] Setting TLS context SKIPPED. bInitialized:"
                              << boolText(m_tlsInitialized) << "  bUseTLS:" << boolText(m_useTls);
    }
}

// The pending flag is cleared before the attempt, so creation is tried once: if SSL_CTX_new fails,
// this call and later ones return null, which waitForConnection tests.
SSL_CTX* V2GTPConnection::context()
{
    if (m_contextPending) {
        m_contextPending = false;
        COpenSSLInitializer::GetInstance();
        createContext();
    }
    return m_sslCtx;
}

bool V2GTPConnection::createContext()
{
    m_sslCtx = SSL_CTX_new(TLS_server_method());
    if (!m_sslCtx) {
        qCCritical(svc) << "[V2GTPConnection] ERROR: Unable to create SSL context";
        qCCritical(svc) << "[V2GTPConnection] ERROR:" << ERR_error_string(ERR_get_error(), nullptr);
        return false;
    }
    // With SSL 3, TLS 1.0 and TLS 1.1 switched off, TLS 1.2 and 1.3 remain. The cipher list below
    // governs TLS 1.2; OpenSSL keeps the TLS 1.3 suites in a separate setting.
    SSL_CTX_set_options(m_sslCtx, SSL_OP_SAFARI_ECDHE_ECDSA_BUG | SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS
                                      | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_SSLv3
                                      | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1);
    SSL_CTX_set_cipher_list(m_sslCtx, "ECDHE-ECDSA-AES128-SHA256:ECDH-ECDSA-AES128-SHA256");
    SSL_CTX_set1_sigalgs_list(m_sslCtx, "ECDSA+SHA256");
    // OpenSSL runs this callback before it parses the extensions, so it comes ahead of
    // trustedCAKeysParseCb. Both receive this object as their argument, so the context must not be
    // used after it is gone.
    SSL_CTX_set_client_hello_cb(m_sslCtx, &V2GTPConnection::clientHelloCallback, this);
    // Parsed in every client hello, TLS 1.3 ones too: the certificate must be chosen whatever
    // version the handshake settles on. Nothing is sent back.
    return SSL_CTX_add_custom_ext(m_sslCtx, 3, SSL_EXT_CLIENT_HELLO, nullptr, nullptr, nullptr,
                                  &V2GTPConnection::trustedCAKeysParseCb, this)
        == 1;
}

// Has to run before openListenSocket, because bind takes the port from the address filled in here.
// Both ends of the random range can be drawn.
void V2GTPConnection::choosePort(bool fixed)
{
    if (fixed) {
        m_port = kFixedPort;
    } else {
        std::mt19937 generator(std::random_device{}());
        m_port = std::uniform_int_distribution<int>(kFirstPort, kLastPort)(generator);
    }
    qInfo() << "[V2GTPConnection] Set TCP port number for V2G to " << m_port;
    m_serverAddress.sin6_port = htons(std::uint16_t(m_port));
}

// Gives back one reference each to the certificate and the key, and for the chain the stack along
// with a reference to each certificate in it. An SSL object holds its own references, so a
// connection using this identity is not disturbed. The reset also clears the stamp, which makes
// the next configure_context load the files.
void V2GTPConnection::dropIdentity(int environment)
{
    Identity& identity = m_identities[environment];
    if (identity.certificate)
        X509_free(identity.certificate);
    if (identity.key)
        EVP_PKEY_free(identity.key);
    if (identity.chain)
        sk_X509_pop_free(identity.chain, X509_free);
    identity = Identity();
}

void V2GTPConnection::closeListenSocket()
{
    if (m_listenSocket >= 0)
        ::close(m_listenSocket);
    m_listenSocket = -1;
}

bool V2GTPConnection::openListenSocket()
{
    // A socket of an earlier try, or one whose bind failed, must not leak.
    closeListenSocket();
    m_listenSocket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenSocket < 0) {
        qCCritical(svc) << "[V2GTPConnection] ERROR opening socket TCP listen socket";
        return false;
    }
    // Allows the port to be bound again while an earlier connection on it is still in TIME_WAIT. A
    // failure is logged and bind is tried all the same.
    const int one = 1;
    if (setsockopt(m_listenSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0)
        qCCritical(svc) << "[V2GTPConnection] ERROR setting socket option reuse (application has to wait 2 min before "
                           "rebinding this socket will work)";
    if (!m_interface.isEmpty()) {
        // A Linux interface name has at most 15 characters besides its terminating zero.
        const QByteArray name = m_interface.toLatin1().left(15);
        if (setsockopt(m_listenSocket, SOL_SOCKET, SO_BINDTODEVICE, name.constData(), socklen_t(name.size())) < 0) {
            const int error = errno;
            qCCritical(svc).nospace() << "[V2GTPConnection] ERROR: Failed to bind TCP listen socket to interface "
                                      << name.constData() << ": " << std::strerror(error) << " (errno:" << error << ")";
            closeListenSocket();
            return false;
        }
    }
    const int result = ::bind(m_listenSocket, reinterpret_cast<sockaddr*>(&m_serverAddress), sizeof m_serverAddress);
    if (result < 0) {
        const int error = errno;
        qCCritical(svc).nospace() << "[V2GTPConnection] ERROR: Failed to bind TCP listen socket. Error code: " << result
                                  << "," << std::strerror(error) << " (errno:" << error << ")";
        closeListenSocket();
        return false;
    }
    ::listen(m_listenSocket, 1);
    return true;
}

bool V2GTPConnection::acceptWithin(std::chrono::milliseconds limit)
{
    // A cancelled wait returns -1 without an error code of its own; starting from 0 lets the end
    // of this method tell it from a failed poll and log nothing more.
    errno = 0;
    const int ready = pollWithin(m_listenSocket, POLLIN, limit);
    if (ready > 0) {
        socklen_t length = sizeof m_clientAddress;
        // Close-on-exec is not inherited from the listen socket, so accept4 sets it anew. The call
        // runs outside the lock, which guards just the store of the descriptor against
        // cancelWaits.
        const int client = ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&m_clientAddress), &length, SOCK_CLOEXEC);
        {
            std::lock_guard<std::mutex> lock(m_clientMutex);
            m_clientSocket = client;
        }
        m_clientAddressLength = length;
        if (m_clientSocket >= 0) {
            char host[NI_MAXHOST] = {};
            getnameinfo(reinterpret_cast<sockaddr*>(&m_clientAddress), length, host, sizeof host, nullptr, 0,
                        NI_NUMERICHOST);
            qInfo("[V2GTPConnection] V2G client has address %s and port %u", host, unsigned(ntohs(m_clientAddress.sin6_port)));
            return true;
        }
        const int error = errno;
        logOpenSSLErrors();
        qCWarning(svc).nospace() << "[V2GTPConnection] ERROR: V2G server cannot accept connection:" << std::strerror(error)
                                 << " (errno:" << error << ")";
        return false;
    }
    if (ready == 0) {
        qCWarning(svc) << "[V2GTPConnection] ERROR: timeout reached while waiting for V2G client connection";
        return false;
    }
    const int error = errno;
    if (error != 0)
        qCWarning(svc).nospace()
            << "[V2GTPConnection] ERROR: Failed determining the status of V2G socket during specified timeout:"
            << std::strerror(error) << " (errno: " << error << ")";
    return false;
}

// Expects a non-blocking socket: each pass runs SSL_accept until OpenSSL wants to read or write,
// then waits for that direction. The limit applies to each wait and starts anew with every pass,
// so at 5 s two waits of 4 s are both within it. The callbacks that choose the certificate run
// inside SSL_accept.
bool V2GTPConnection::handshakeWithin(std::chrono::milliseconds limit)
{
    for (;;) {
        const int status = SSL_accept(m_ssl);
        const int error = SSL_get_error(m_ssl, status);
        if (status == 1 && error == SSL_ERROR_NONE)
            return true;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            errno = 0;
            const int ready = pollWithin(m_clientSocket, short(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), limit);
            if (ready > 0) {
                // Poll also reports a socket as ready when it has failed; SO_ERROR tells the two
                // apart.
                int pending = 0;
                socklen_t length = sizeof pending;
                if (getsockopt(m_clientSocket, SOL_SOCKET, SO_ERROR, &pending, &length) < 0) {
                    const int e = errno;
                    if (e != EAGAIN) {
                        qCWarning(svc) << "[V2GTPConnection] getsockopt failed:" << std::strerror(e);
                        return false;
                    }
                    qCWarning(svc) << "[V2GTPConnection] Socket operation would block, retrying (EWOULDBLOCK)";
                    if (ready != 1)
                        return false;
                }
                if (pending != 0) {
                    qCWarning(svc) << "[V2GTPConnection] getsockopt indicates socket error:" << pending;
                    return false;
                }
                continue;
            }
            if (ready == 0) {
                qCWarning(svc) << "[V2GTPConnection] SSL handshake timed out.";
                return false;
            }
            if (errno != 0)
                qCWarning(svc) << "[V2GTPConnection] select() failed:" << std::strerror(errno);
            return false;
        }
        // OpenSSL 3 reports the peer's end of stream as an SSL error of its own.
        const bool eof = error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
        if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN || eof) {
            qCWarning(svc) << "[V2GTPConnection] Peer closed connection during SSL handshake, status:" << status;
            // SSL_get_error looks at the thread's error queue, so an entry left here could be
            // taken for a failure of the next handshake.
            ERR_clear_error();
            return false;
        }
        qCWarning(svc) << "[V2GTPConnection] Unexpected error during SSL handshake, status:" << status;
        logOpenSSLErrors();
        return false;
    }
}

bool V2GTPConnection::waitForConnection()
{
    // The offer may change while accept waits, so a copy steers the start and is compared
    // afterwards. A vehicle offered TCP first and TLS last passes here with false, has the copy
    // corrected after the accept, and gets its context from the later context() call.
    m_useTls = m_offeredTls;
    if (m_useTls) {
        qInfo("Start TLS channel");
        // Made while the vehicle connects; a failure shows below as the missing context.
        context();
    }
    const bool accepted = acceptWithin(m_timeouts.accept);
    // A vehicle that asked again, for the other transport, connects as its last answer said.
    if (m_useTls != m_offeredTls) {
        m_useTls = m_offeredTls;
        qInfo() << "[V2GTPConnection] The vehicle was offered" << (m_useTls ? "TLS" : "TCP") << "last";
    }
    if (m_useTls) {
        if (!accepted) {
            qCCritical(svc) << "[V2GTPConnection] ERROR: Unable to accept connection from client";
            return false;
        }
        qInfo("Client connection accepted");
        bool attached = false;
        if (!context()) {
            qCCritical(svc) << "[V2GTPConnection] Error: No OpenSSL context found (m_sslCtx is nullptr)!";
        } else {
            // The context is shared by successive sessions and SSL_new copies its present state,
            // so chain certificates left by an earlier session have to go first.
            if (SSL_CTX_clear_extra_chain_certs(m_sslCtx) != 1)
                logOpenSSLErrors();
            SSL_free(m_ssl);
            m_ssl = SSL_new(m_sslCtx);
            if (!m_ssl) {
                qCCritical(svc).nospace() << "[V2GTPConnection] Error: Could not instantiate SSL object (V2GServerComSocket:"
                                          << m_clientSocket << ")";
            } else if (SSL_set_fd(m_ssl, m_clientSocket) != 1) {
                qCCritical(svc) << "[V2GTPConnection] ERROR: SSL_set_fd returned error";
            } else {
                attached = true;
            }
        }
        // SSL_set_fd does not hand over the descriptor, and SSL_free leaves it open, so the
        // failing paths close the socket themselves. Resetting m_ssl to null keeps read and
        // closeConnection away from the freed object.
        if (!attached) {
            qCCritical(svc) << "[V2GTPConnection] ERROR: could not connect the SSL object with the file descriptor";
            closeClientSocket();
            SSL_free(m_ssl);
            m_ssl = nullptr;
            return false;
        }
        // Non-blocking mode makes SSL_accept return whenever it would have to wait, which is what
        // lets the limit and a cancel take effect. Afterwards the socket blocks again, because
        // read and write rely on the socket time-outs set below.
        setBlocking(m_clientSocket, false);
        const bool shaken = handshakeWithin(m_timeouts.handshakeWait);
        setBlocking(m_clientSocket, true);
        if (!shaken) {
            closeClientSocket();
            SSL_free(m_ssl);
            m_ssl = nullptr;
            qCCritical(svc) << "[V2GTPConnection] ERROR: TLS handshake failed.";
            return false;
        }
        qCInfo(svc) << "[V2GTPConnection] TLS handshake successful. Secure communication channel established.";
    } else {
        if (!accepted) {
            qCCritical(svc) << "[V2GTPConnection] ERROR on accept TCP socket";
            return false;
        }
        qCInfo(svc) << "[V2GTPConnection] TCP communication established";
    }
    // One vehicle per session: closing the listen socket refuses every later connection at
    // once, so none waits in the backlog or holds memory until the session ends. A failed
    // handshake leaves it open.
    closeListenSocket();
    qCWarning(svc) << "[V2GTPConnection] Connection limit of 1 reached: further V2G clients are refused until "
                      "the next session";
    // From here on a silent peer makes a read or write fail after this time; a value of 0 would
    // mean no limit.
    const timeval tv = toTimeval(m_timeouts.socket);
    setsockopt(m_clientSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(m_clientSocket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    m_socketShutDown = false;
    return true;
}

// A result of 0 or less means no data: the peer closed, the time-out passed or an error occurred.
// A TLS session without its SSL object gives -1. The size has to fit an int, because SSL_read
// takes one.
int V2GTPConnection::read(std::uint8_t* buffer, std::size_t size)
{
    if (m_useTls)
        return m_ssl ? SSL_read(m_ssl, buffer, int(size)) : -1;
    return int(::read(m_clientSocket, buffer, size));
}

// Plain TCP may take just part of the bytes and return that smaller count, so the caller has to
// compare the result with length.
int V2GTPConnection::write(const std::uint8_t* bytes, std::size_t length)
{
    if (m_useTls)
        return m_ssl ? SSL_write(m_ssl, bytes, int(length)) : -1;
    return int(::write(m_clientSocket, bytes, length));
}

// Shuts the sockets down but does not close them; closeConnection does that. The TLS close message
// goes first, since nothing can be sent after the TCP shutdown.
void V2GTPConnection::shutdownConnection()
{
    if (m_listenSocket >= 0 && ::shutdown(m_listenSocket, SHUT_RDWR) < 0) {
        const int error = errno;
        qCCritical(svc).nospace() << "[V2GTPConnection] shutdown() failed in V2G Server Listening Socket:"
                                  << std::strerror(error) << " (errno:" << error << ")";
    }
    if (m_clientSocket >= 0) {
        if (m_useTls && m_ssl) {
            const int result = SSL_shutdown(m_ssl);
            // A result of 0 is no error: the station's close message is out and the vehicle's has
            // not come yet, which is not waited for.
            if (result < 0) {
                const unsigned long code = ERR_peek_error();
                if (code != 0)
                    qCCritical(svc).nospace() << "[V2GTPConnection] SSL_shutdown failed(" << code
                                              << "):" << ERR_error_string(code, nullptr);
                ERR_clear_error();
            }
        }
        if (::shutdown(m_clientSocket, SHUT_RDWR) < 0 && errno != ENOTCONN) {
            const int error = errno;
            qCCritical(svc).nospace() << "[V2GTPConnection] shutdown failed in V2G Server Communication Socket:"
                                      << std::strerror(error) << " (errno:" << error << ")";
        }
    }
    m_socketShutDown = true;
}

// After cancelWaits the shutdown flag is already set, so just the release is left to do. The SSL
// object is freed before the descriptor it works on is closed. Pointers and descriptors are reset
// on the way, so a second call finds nothing to release.
void V2GTPConnection::closeConnection()
{
    qCInfo(svc) << "[V2GTPConnection] closing TCP connection";
    if (!m_socketShutDown)
        shutdownConnection();
    if (m_useTls) {
        qCInfo(svc) << "[V2GTPConnection] cleaning up OpenSSL connection";
        if (m_ssl) {
            qInfo("[V2GTPConnection] Free ssl context");
            SSL_free(m_ssl);
            m_ssl = nullptr;
        }
    }
    closeClientSocket();
    closeListenSocket();
}

// The lock covers the close and the reset to -1 together, so cancelWaits sees either an open
// descriptor or none.
void V2GTPConnection::closeClientSocket()
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    if (m_clientSocket >= 0)
        ::close(m_clientSocket);
    m_clientSocket = -1;
}

int V2GTPConnection::clientHelloCallback(SSL* ssl, int* /*alert*/, void* arg)
{
    auto* self = static_cast<V2GTPConnection*>(arg);
    qInfo("[V2GTPConnection] SSL_client_hello_cb_fn begin");
    const unsigned char* data = nullptr;
    size_t length = 0;
    // Extension 3 is the one createContext registered trustedCAKeysParseCb for. If the vehicle
    // sent it, that callback chooses the certificate and this one leaves it alone; otherwise the
    // choice rests on which stored hashes are valid. With neither valid the list is empty, and
    // configure_context falls back to PE.
    if (SSL_client_hello_get0_ext(ssl, 3, &data, &length) != 1) {
        std::vector<int> candidates;
        if (self->m_store->getV2GPrivateHashes().isValid())
            candidates.push_back(CandidatePE);
        if (self->m_store->getV2GPublicHashes().isValid())
            candidates.push_back(CandidatePUB);
        self->configure_context(ssl, candidates);
    }
    qInfo("[V2GTPConnection] SSL_client_hello_cb_fn end");
    return SSL_CLIENT_HELLO_SUCCESS;
}

int V2GTPConnection::trustedCAKeysParseCb(SSL* ssl, unsigned int, unsigned int, const unsigned char* in, size_t length,
                                          X509*, size_t, int*, void* arg)
{
    auto* self = static_cast<V2GTPConnection*>(arg);
    qInfo("[V2GTPConnection] trustedCAKeysParseCb begin");
    QStringList texts;
    std::vector<CertDigestView> digests;
    for (const std::uint8_t* entry : parseTrustedCaKeys(in, length)) {
        digests.emplace_back(entry);
        texts << QString::fromStdString(digests.back().toString());
    }
    const CertificateHash pe = self->m_store->getV2GPrivateHashes();
    const CertificateHash pub = self->m_store->getV2GPublicHashes();
    qInfo().noquote() << "[V2GTPConnection] peer digests:" << texts.join(QStringLiteral(", "));
    qInfo().noquote() << "[V2GTPConnection] local digest PE: " << QString::fromStdString(digestText(pe))
                      << "PUB:" << QString::fromStdString(digestText(pub));
    // One matching digest is enough. A vehicle that names PUB alone leaves {PUB}, which
    // chooseEnvironment takes whatever the settings are.
    const auto named = [&digests](const CertificateHash& hash) {
        for (const CertDigestView& view : digests)
            if (matches(hash, view))
                return true;
        return false;
    };
    std::vector<int> candidates;
    if (named(pe))
        candidates.push_back(CandidatePE);
    if (named(pub))
        candidates.push_back(CandidatePUB);
    if (candidates.empty()) {
        qWarning("[V2GTPConnection] no known digest, trustedCAKeys ERROR");
        // An unknown digest does not end the handshake: with both offered, the station's settings
        // choose. The 1 returned below accepts the extension, where 0 would make OpenSSL abort.
        candidates = {CandidatePE, CandidatePUB};
    }
    self->configure_context(ssl, candidates);
    qInfo("[V2GTPConnection] trustedCAKeysParseCb end");
    return 1;
}

bool V2GTPConnection::configure_context(SSL* ssl, const std::vector<int>& candidates)
{
    // The order of the list carries no preference; it is reduced to two flags, and
    // chooseEnvironment sets the priority.
    const bool pe = std::find(candidates.begin(), candidates.end(), int(CandidatePE)) != candidates.end();
    const bool pub = std::find(candidates.begin(), candidates.end(), int(CandidatePUB)) != candidates.end();
    const int accessMode = m_store->getAccessMode();
    const int ocppVersion = m_store->getOCPPServiceState();
    const bool privateEnv = m_store->getPrivateEnvEnabled();
    const bool ocppAvailable = m_store->getOCPPType() != int(OCPPFeatureAvailability::NoOCPP);
    qInfo().nospace() << "[V2GTPConnection] configure_context begin: " << "isPEAvailable:" << boolText(pe)
                      << " isPUBAvailable:" << boolText(pub) << " isOCPPAvailable:" << boolText(ocppAvailable)
                      << " PrivateEnvEnabled:" << boolText(privateEnv);
    int environment = chooseEnvironment(pe, pub, ocppVersion, accessMode, privateEnv);
    if (environment == CandidatePUB) {
        qInfo("[V2GTPConnection] Use Public Env");
    } else if (environment == CandidatePE) {
        qInfo("[V2GTPConnection] Use Private Env ");
    } else {
        qWarning("[V2GTPConnection] Failed to find valid cert env, try to load PE anyway");
        environment = CandidatePE;
    }
    // Recorded after the fallback, so it names the environment really tried, even if loading it
    // fails below.
    m_lastEnvironment = environment;
    qInfo() << "[V2GTPConnection] configure_context" << (environment == CandidatePUB ? "PUB" : "PE");
    Identity& identity = m_identities[environment];
    // Taken before the files are read: if one is replaced during the load, the older stamp is
    // remembered and the next handshake loads again.
    const QString stamp = fileStamp(environment);
    bool status = false;
    if (identity.certificate && identity.stamp == stamp) {
        // Goes straight into this connection, without the storage and without changing the shared
        // context.
        status = SSL_use_cert_and_key(ssl, identity.certificate, identity.key, identity.chain, 1) == 1;
        if (!status)
            logOpenSSLErrors();
    } else {
        // Dropped before the load, so that a failure leaves no outdated identity behind; the empty
        // entry makes the next handshake try the files again.
        dropIdentity(environment);
        SSL_CTX* ctx = SSL_get_SSL_CTX(ssl);
        status = m_storage && m_storage->configureSSLContext(ctx, environment == CandidatePUB ? 1 : 0);
        if (status && syncCTXWithSSL(ctx, ssl)) {
            STACK_OF(X509)* chain = nullptr;
            SSL_CTX_get_extra_chain_certs(ctx, &chain);
            identity.certificate = SSL_CTX_get0_certificate(ctx);
            identity.key = SSL_CTX_get0_privatekey(ctx);
            // The context merely lends its certificate and key. Own references keep them alive
            // when a later load puts others into the context.
            X509_up_ref(identity.certificate);
            EVP_PKEY_up_ref(identity.key);
            // Makes a new stack with a reference to each certificate, so that clearing the
            // context's chain for the next session leaves this copy intact.
            identity.chain = chain ? X509_chain_up_ref(chain) : nullptr;
            identity.stamp = stamp;
        }
    }
    qInfo() << "[V2GTPConnection] configure_context end, status:" << boolText(status);
    return status;
}

} // namespace V2G
