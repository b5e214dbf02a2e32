/*
 * Carries the session's bytes over a non-blocking IPv6 TCP socket, plain or under TLS. open()
 * connects and, if enabled, runs the handshake; write() and read() then branch on whether m_ssl is
 * set. Steps that have to wait go through waitFd() with an absolute monotonic deadline, so retries
 * do not extend the time allowed. read() does not wait: the caller polls and then drains what has
 * arrived.
 */
#include "Link.h"

#include "EvMessages.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace evsim {

namespace {

// Both suites ISO 15118-2 names; the library of this platform has only the first.
constexpr char kCipherSuites[] = "ECDHE-ECDSA-AES128-SHA256:ECDH-ECDSA-AES128-SHA256";

// Takes the oldest queued OpenSSL error and clears the rest, since leftovers would mislead a later
// SSL_get_error(). With an empty queue the cause is taken from errno, so call this before anything
// that may change errno.
std::string sslError(const char* what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return std::string(what) + ": " + std::strerror(errno);
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return std::string(what) + ": " + text;
}

} // namespace

// Unaffected by changes to the wall clock. Deadlines passed to this code must come from this same
// clock.
int64_t monotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Returns 1 when poll reports an event, 0 at the deadline and -1 on error. An event may also be a
// hang-up or socket error, which the caller's next socket call reveals. A deadline already passed
// gives 0 without polling.
int waitFd(int fd, short events, int64_t untilMs)
{
    for (;;) {
        const int64_t left = untilMs - monotonicMs();
        if (left <= 0)
            return 0;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, int(std::min<int64_t>(left, INT_MAX)));
        // A signal restarts the loop, which works out the remaining time afresh instead of waiting
        // the full span again.
        if (r < 0 && errno == EINTR)
            continue;
        return r < 0 ? -1 : r == 0 ? 0 : 1;
    }
}

// Connect and handshake share the one deadline. Failure returns null with the reason in why, and
// the unique_ptr then releases whatever had been set up.
std::unique_ptr<CLink> CLink::open(const sockaddr_in6& secc, const TlsOptions& tls, int64_t untilMs,
                                   std::vector<std::string>* lines, std::string* why)
{
    std::unique_ptr<CLink> link(new CLink);
    link->m_fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (link->m_fd < 0) {
        *why = std::string("socket: ") + std::strerror(errno);
        return nullptr;
    }
    // A non-blocking connect normally reports EINPROGRESS, which only means that the result is
    // still to come.
    if (::connect(link->m_fd, reinterpret_cast<const sockaddr*>(&secc), sizeof(secc)) != 0 && errno != EINPROGRESS) {
        *why = std::string("connect: ") + std::strerror(errno);
        return nullptr;
    }
    const int ready = waitFd(link->m_fd, POLLOUT, untilMs);
    int error = 0;
    socklen_t length = sizeof(error);
    if (ready <= 0) {
        *why = ready == 0 ? "connect: timed out" : std::string("connect: ") + std::strerror(errno);
        return nullptr;
    }
    // Writable means the attempt has ended, not that it succeeded; SO_ERROR tells which, with 0
    // for a connection.
    if (getsockopt(link->m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        *why = std::string("connect: ") + std::strerror(error);
        return nullptr;
    }
    if (tls.enabled && !link->handshake(tls, untilMs, lines, why))
        return nullptr;
    return link;
}

bool CLink::handshake(const TlsOptions& tls, int64_t untilMs, std::vector<std::string>* lines, std::string* why)
{
    m_context = SSL_CTX_new(TLS_client_method());
    if (m_context == nullptr) {
        *why = sslError("TLS context");
        return false;
    }
    // Minimum and maximum together fix the version at TLS 1.2, the version the cipher list above
    // applies to.
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(m_context, TLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(m_context, kCipherSuites) != 1 || SSL_CTX_set1_groups_list(m_context, "P-256") != 1 ||
        SSL_CTX_set1_sigalgs_list(m_context, "ECDSA+SHA256") != 1) {
        *why = sslError("TLS parameters");
        return false;
    }
    // With a CA file, a certificate that does not verify aborts the handshake. Without one the
    // handshake goes on regardless of the result, and the report line says server=unverified.
    if (!tls.caFile.empty()) {
        if (SSL_CTX_load_verify_locations(m_context, tls.caFile.c_str(), nullptr) != 1) {
            *why = sslError(("CA file " + tls.caFile).c_str());
            return false;
        }
        SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(m_context, SSL_VERIFY_NONE, nullptr);
    }
    m_ssl = SSL_new(m_context);
    if (m_ssl == nullptr || SSL_set_fd(m_ssl, m_fd) != 1) {
        *why = sslError("TLS session");
        return false;
    }
    // On a non-blocking socket SSL_connect() has to be called again until it finishes, each time
    // after waiting for the direction it asked for.
    for (;;) {
        const int r = SSL_connect(m_ssl);
        if (r == 1)
            break;
        const int error = SSL_get_error(m_ssl, r);
        short events = 0;
        if (error == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (error == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        // Neither direction is wanted, so the handshake has failed. The verification result is
        // looked at first because it names the cause more precisely than the general error.
        if (events == 0) {
            const long verify = SSL_get_verify_result(m_ssl);
            *why = verify != X509_V_OK ? std::string("TLS handshake: server certificate: ") +
                                             X509_verify_cert_error_string(verify)
                                       : sslError("TLS handshake");
            return false;
        }
        if (waitFd(m_fd, events, untilMs) <= 0) {
            *why = "TLS handshake: timed out";
            return false;
        }
    }
    std::string subject = "-";
    // The get1 call hands over a reference, which X509_free() gives back. The name comes from the
    // peer, so printable() turns it into a single word for the report line.
    if (X509* peer = SSL_get1_peer_certificate(m_ssl)) {
        char name[256];
        X509_NAME_oneline(X509_get_subject_name(peer), name, sizeof(name));
        subject = printable(name);
        X509_free(peer);
    }
    lines->push_back(std::string("TLS established version=") + SSL_get_version(m_ssl) +
                     " cipher=" + SSL_get_cipher_name(m_ssl) +
                     " server=" + (tls.caFile.empty() ? "unverified" : "verified") + " subject=" + subject);
    return true;
}

// SSL_shutdown() sends its closing alert through the socket, so the descriptor is closed last.
// SSL_set_fd() does not pass ownership of it to OpenSSL. A link that failed part-way is handled
// too, as SSL_CTX_free() accepts null.
CLink::~CLink()
{
    if (m_ssl != nullptr) {
        SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
    }
    SSL_CTX_free(m_context);
    if (m_fd >= 0)
        ::close(m_fd);
}

// Returns true only once every byte has been handed over. After a false return part of the data
// may already be sent, so the message cannot simply be written again.
bool CLink::write(const std::vector<uint8_t>& bytes, int64_t untilMs, std::string* why)
{
    size_t done = 0;
    while (done < bytes.size()) {
        short events = POLLOUT;
        if (m_ssl != nullptr) {
            // done moves only on success, so a retry passes the same pointer and length, as
            // OpenSSL requires after a WANT result.
            const int r = SSL_write(m_ssl, bytes.data() + done, int(bytes.size() - done));
            if (r > 0) {
                done += size_t(r);
                continue;
            }
            const int error = SSL_get_error(m_ssl, r);
            if (error == SSL_ERROR_WANT_READ)
                events = POLLIN;
            else if (error != SSL_ERROR_WANT_WRITE) {
                *why = sslError("TLS write");
                return false;
            }
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
            // SIGPIPE that would end the process.
            const ssize_t r = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (r > 0) {
                done += size_t(r);
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 && errno != EAGAIN) {
                *why = std::string("write: ") + std::strerror(errno);
                return false;
            }
        }
        if (waitFd(m_fd, events, untilMs) <= 0) {
            *why = "write: timed out";
            return false;
        }
    }
    return true;
}

// Appends to out until the socket would block. Draining matters under TLS, where decrypted bytes
// may sit inside OpenSSL and poll() on the descriptor would not report them.
CLink::Read CLink::read(std::vector<uint8_t>* out, std::string* why)
{
    uint8_t buffer[4096];
    Read result = Read::Nothing;
    for (;;) {
        if (m_ssl != nullptr) {
            const int r = SSL_read(m_ssl, buffer, sizeof(buffer));
            if (r > 0) {
                out->insert(out->end(), buffer, buffer + r);
                result = Read::Data;
                continue;
            }
            const int error = SSL_get_error(m_ssl, r);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                return result;
            // Covers a proper TLS close and a bare end of stream. If data arrived in the same
            // call, Data is returned first and the next call reports Closed.
            if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && r == 0))
                return result == Read::Data ? result : Read::Closed;
            *why = sslError("TLS read");
            return Read::Error;
        }
        const ssize_t r = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (r > 0) {
            out->insert(out->end(), buffer, buffer + r);
            result = Read::Data;
            continue;
        }
        if (r == 0)
            return result == Read::Data ? result : Read::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return result;
        *why = std::string("read: ") + std::strerror(errno);
        return Read::Error;
    }
}

} // namespace evsim
