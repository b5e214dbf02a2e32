/*
 * Runs the server side of TLS over OpenSSL. CTLSSocket owns the listening socket and the SSL_CTX,
 * which a caller's ISSLCtxConfigProvider sets up during CreateServer. An accepted descriptor goes
 * through Handshake and comes out as a CTLSConnection, which owns both the SSL object and the
 * descriptor. Reads and writes report TLSIo codes instead of raw OpenSSL errors, and calls that
 * may write to a peer run under SigpipeGuard.
 */
#include "keysmith/CTLSSocket.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CKeysmith.h"
#include "keysmith/COpenSSLInitializer.h"

#include <QtGlobal>

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

const char kDefaultCipherList[] =
    "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDH-ECDSA-AES128-SHA256:ECDH-ECDSA-AES256-SHA384:ECDH-ECDSA-AES128-GCM-SHA256:ECDH-ECDSA-AES256-GCM-SHA384:"
    "ECDH-RSA-AES128-SHA256:ECDH-RSA-AES256-SHA384:ECDH-RSA-AES128-GCM-SHA256:ECDH-RSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384";

// Returns 1 when something happened, 0 on timeout and a negative number on failure. A hang-up
// alone also makes poll report an event and gives 1, so the read that follows must be ready to
// find the end of the stream.
int pollIn(int socket, int timeoutMs)
{
    // poll skips negative descriptors and would just wait out the timeout, so a closed socket is
    // reported here.
    if (socket < 0) {
        errno = EBADF;
        return -1;
    }
    pollfd entry{socket, POLLIN | POLLPRI, 0};
    const int result = ::poll(&entry, 1, timeoutMs);
    // poll counts an invalid descriptor as an event, so this has to come before the result is read
    // as ready.
    if (entry.revents & POLLNVAL)
        return -3;
    const bool hangUp = entry.revents & POLLHUP;
    if (result < 0)
        return hangUp ? -2 : -1;
    if (result == 0)
        return hangUp ? -2 : 0;
    return 1;
}

// SSL_get_error also looks at this thread's error queue. Callers therefore clear the queue before
// the SSL call and come here right after it, on the same thread.
int ioResult(SSL* ssl, int ret)
{
    switch (SSL_get_error(ssl, ret)) {
    case SSL_ERROR_NONE:
        return TLSIoSuccess;
    case SSL_ERROR_ZERO_RETURN:
        return TLSIoPeerClosed;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
    case SSL_ERROR_WANT_CONNECT:
    case SSL_ERROR_WANT_ACCEPT:
        return TLSIoTryAgain;
    case SSL_ERROR_WANT_X509_LOOKUP:
        return TLSIoLookupPending;
    case SSL_ERROR_SYSCALL:
        return TLSIoSyscallError;
    case SSL_ERROR_SSL:
        return TLSIoProtocolError;
    default:
        return TLSIoOther;
    }
}

// A peer that went away must not kill the process with SIGPIPE when OpenSSL writes to
// its socket (an alert, a close notification, data): the signal is held back for the
// call and a SIGPIPE it raised is taken off this thread again.
class SigpipeGuard
{
public:
    SigpipeGuard()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was already waiting belongs to someone else, so the destructor must then
        // leave it in place.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    }
    ~SigpipeGuard()
    {
        if (!m_wasPending) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec none{0, 0};
            // The zero timeout makes this a check without waiting. It must run before the old mask
            // returns, or the pending signal would be delivered at that moment.
            while (sigtimedwait(&pipe, nullptr, &none) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_old;
    bool m_wasPending = false;
};

void setTimeouts(int socket, int milliseconds)
{
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us. 0 removes
    // the limit.
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

} // namespace

bool ISSLCtxConfigProvider::ConfigureDefaultCiphersuites(SSL_CTX* context) const
{
    // This list governs suites up to TLS 1.2; OpenSSL configures those of TLS 1.3 separately.
    // Names the library does not know are skipped, and the call fails only if none remains.
    return SSL_CTX_set_cipher_list(context, kDefaultCipherList) == 1;
}

// Sets only the chain depth; the verify mode is left as the provider has it.
bool ISSLCtxConfigProvider::ConfigureDefaultPeerVerification(SSL_CTX* context, int depth) const
{
    SSL_CTX_set_verify_depth(context, depth);
    return true;
}

void ISSLCtxConfigProvider::ConfigureDefaultOptions(SSL_CTX* context, bool serverPreference) const
{
    uint64_t options = SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_COMPRESSION;
    if (serverPreference)
        options |= SSL_OP_CIPHER_SERVER_PREFERENCE;
    SSL_CTX_set_options(context, options);
    // Lets a blocking SSL_read carry on after a record without application data instead of
    // returning with a retry request.
    SSL_CTX_set_mode(context, SSL_MODE_AUTO_RETRY);
}

CTLSConnection::CTLSConnection(SSL* ssl, int socket) : m_ssl(ssl), m_socket(socket) {}

// The source is left with nullptr and -1, so its destructor closes nothing.
CTLSConnection::CTLSConnection(CTLSConnection&& other) noexcept
    : m_ssl(std::exchange(other.m_ssl, nullptr)), m_socket(std::exchange(other.m_socket, -1))
{
}

CTLSConnection& CTLSConnection::operator=(CTLSConnection&& other) noexcept
{
    // Without this check, assigning an object to itself would close its own connection.
    if (this != &other) {
        Close();
        m_ssl = std::exchange(other.m_ssl, nullptr);
        m_socket = std::exchange(other.m_socket, -1);
    }
    return *this;
}

CTLSConnection::~CTLSConnection()
{
    Close();
}

// The order matters: SSL_shutdown still writes a close notification through the descriptor, so the
// descriptor is closed last. The notification is sent without waiting for the peer's answer.
// Calling this twice is harmless.
void CTLSConnection::Close()
{
    if (m_ssl) {
        SigpipeGuard guard;
        SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    // SSL_set_fd does not hand over the descriptor, so SSL_free leaves it open.
    if (m_socket != -1) {
        ::close(m_socket);
        m_socket = -1;
    }
    // Errors left by a failed shutdown would otherwise show up in the next error report on this
    // thread.
    ERR_clear_error();
}

// May be called again after TLSIoTryAgain; written is 0 on every result but success.
int CTLSConnection::Write(const void* data, unsigned int length, unsigned int& written)
{
    written = 0;
    if (!m_ssl || m_socket == -1)
        return TLSIoNotConnected;
    if (!data || !length)
        return TLSIoInvalidArgument;
    ERR_clear_error();
    SigpipeGuard guard;
    const int ret = SSL_write(m_ssl, data, int(length));
    if (ret > 0) {
        written = unsigned(ret);
        return TLSIoSuccess;
    }
    return ioResult(m_ssl, ret);
}

// Repeats Write until everything is sent. Any other result, TLSIoTryAgain included, ends it at
// once, and the caller does not learn how many bytes had already gone out.
int CTLSConnection::WriteAll(const void* data, unsigned int length)
{
    if (!m_ssl || m_socket == -1)
        return TLSIoNotConnected;
    if (!data || !length)
        return TLSIoInvalidArgument;
    const auto* bytes = static_cast<const unsigned char*>(data);
    unsigned int done = 0;
    while (done < length) {
        unsigned int written = 0;
        const int result = Write(bytes + done, length - done, written);
        if (result != TLSIoSuccess)
            return result;
        done += written;
    }
    return TLSIoSuccess;
}

// Success can mean fewer bytes than capacity, so callers that need a fixed amount must loop.
int CTLSConnection::Read(void* data, unsigned int capacity, unsigned int& read)
{
    read = 0;
    if (!m_ssl || m_socket == -1)
        return TLSIoNotConnected;
    if (!data || !capacity)
        return TLSIoInvalidArgument;
    ERR_clear_error();
    SigpipeGuard guard;
    const int ret = SSL_read(m_ssl, data, int(capacity));
    if (ret > 0) {
        read = unsigned(ret);
        return TLSIoSuccess;
    }
    return ioResult(m_ssl, ret);
}

// Watches only the socket. Bytes OpenSSL has already decrypted do not wake it, so check
// GetBytesAvailableForReading before waiting.
int CTLSConnection::PollIn(int timeoutMs)
{
    return pollIn(m_ssl ? m_socket : -1, timeoutMs);
}

int CTLSConnection::GetBytesAvailableForReading() const
{
    return m_ssl ? SSL_pending(m_ssl) : 0;
}

CTLSSocket::CTLSSocket() = default;

CTLSSocket::~CTLSSocket()
{
    Close();
}

void CTLSSocket::Close()
{
    if (m_listenSocket != -1) {
        ::close(m_listenSocket);
        m_listenSocket = -1;
    }
    // Accepts null. The context is reference counted, so connections made from it keep working
    // after the listener closes.
    SSL_CTX_free(m_context);
    m_context = nullptr;
    m_port = -1;
}

// Port 0 lets the system choose a port, which BoundPort then reports. Every failure after the
// first checks goes through Close and leaves no half-open server.
bool CTLSSocket::CreateServer(ISSLCtxConfigProvider& provider, int port, bool ipv6, bool reuseAddress, int backlog)
{
    if (port > 65534 || port < 0)
        return false;
    // A call for the port already being served changes nothing: the provider, address family and
    // backlog of this call are not applied.
    if (m_listenSocket != -1 && m_context && m_port == port)
        return true;
    COpenSSLInitializer::GetInstance().Initialize();
    // The old listener must go first, or it could still hold the port when bind is called.
    Close();
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context) {
        CByteArray errors;
        CKeysmith::PrintOpensslErrors(errors);
        qCritical("[TLSSocket] Unable to create server SSL context: %s", errors.Chars());
        Close();
        return false;
    }
    if (!provider.ConfigureSSLContext(m_context)) {
        qCritical("[TLSSocket] Failed to configure SSL context");
        Close();
        return false;
    }
    m_listenSocket = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenSocket < 0) {
        qCritical("[TLSSocket] Failed to create socket: %s", std::strerror(errno));
        Close();
        return false;
    }
    if (reuseAddress) {
        const int on = 1;
        if (::setsockopt(m_listenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
            qWarning("[TLSSocket] Reuse option was not set ");
    }
    int bound;
    if (ipv6) {
        // Turned off so that the IPv6 socket can take IPv4 clients too.
        const int off = 0;
        ::setsockopt(m_listenSocket, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(uint16_t(port));
        bound = ::bind(m_listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(uint16_t(port));
        bound = ::bind(m_listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // A port in use is a failure: listening on whatever port the system picks instead
    // would leave the server unreachable while reporting success.
    if (bound != 0) {
        qCritical("[TLSSocket] Failed to bind socket: %s", std::strerror(errno));
        Close();
        return false;
    }
    if (::listen(m_listenSocket, backlog) != 0) {
        qCritical("[TLSSocket] Failed to listen on port %d: %s", port, std::strerror(errno));
        Close();
        return false;
    }
    // Set last, so that the early return above only matches a server that is really listening.
    m_port = port;
    return true;
}

int CTLSSocket::PollIn(int timeoutMs)
{
    return pollIn(m_context ? m_listenSocket : -1, timeoutMs);
}

// Asks the system instead of returning m_port, which stays 0 when the system chose the port.
int CTLSSocket::BoundPort() const
{
    if (m_listenSocket == -1)
        return -1;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_listenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// Takes the TCP connection only; the caller owns the descriptor until it passes it to Handshake.
int CTLSSocket::AcceptSocket()
{
    if (m_listenSocket == -1 || !m_context)
        return -1;
    const int socket = ::accept4(m_listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0)
        qCritical("[TLSSocket] Failed to accept new connection: %s", std::strerror(errno));
    return socket;
}

// Takes over the descriptor in every case: on success the returned connection owns it, on failure
// it is closed here. The caller must delete the connection. A negative descriptor gives null, so
// Accept can pass on a failed AcceptSocket unchecked.
CTLSConnection* CTLSSocket::Handshake(int socket)
{
    if (socket < 0)
        return nullptr;
    SSL* ssl = m_context ? SSL_new(m_context) : nullptr;
    bool ok = ssl && SSL_set_fd(ssl, socket) == 1;
    if (ok) {
        // Bounded: a silent client is dropped instead of holding every other client.
        setTimeouts(socket, m_handshakeTimeoutMs);
        SigpipeGuard guard;
        ok = SSL_accept(ssl) == 1;
        // The limit is meant for the handshake alone; left in place, it would make later reads on
        // an idle connection time out.
        setTimeouts(socket, 0);
    }
    if (ok)
        return new CTLSConnection(ssl, socket);
    CByteArray errors;
    CKeysmith::PrintOpensslErrors(errors);
    qCritical("[TLSSocket] Unable to create SSL context: %s", errors.Chars());
    // ssl may be null here, when there is no context or SSL_new failed; SSL_free accepts that.
    SSL_free(ssl);
    ::close(socket);
    return nullptr;
}

CTLSConnection* CTLSSocket::Accept()
{
    return Handshake(AcceptSocket());
}
