#include "LurkingClient.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace eebustest {

namespace {

// Sends a connection's first bytes as the kind says; false when the server ended it already.
bool beginLurking(int fd, Lurk kind, SSL_CTX* context)
{
    if (kind == Lurk::PartialHello)
        return ::send(fd, "\x16\x03\x01\x02\x00\x01", 6, MSG_NOSIGNAL) == 6;
    if (kind == Lurk::StalledHello) {
        // The hello as OpenSSL writes it, made in memory: the client never reads the answer.
        SSL* ssl = SSL_new(context);
        SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        SSL_connect(ssl);
        char* hello = nullptr;
        const long size = BIO_get_mem_data(SSL_get_wbio(ssl), &hello);
        const bool sent = size > 0 && ::send(fd, hello, size_t(size), MSG_NOSIGNAL) == size;
        SSL_free(ssl);
        return sent;
    }
    if (kind != Lurk::UntrustedTls)
        return true;
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    const bool through = SSL_connect(ssl) == 1;
    SSL_free(ssl); // sends nothing: the close alert stays unanswered
    return through;
}

} // namespace

void yieldTheCores()
{
    // A crowd's clients run on other machines, not on the station's cores: here they yield to
    // the station, still pressing with whatever it leaves, so that the test times the station.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
}

int connectLoopback(int port, const char* source)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && source) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        // The port is picked at the connect, by the whole address pair: a client coming back
        // at once never runs out of ports of its own.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        if (::inet_pton(AF_INET, source, &local.sin_addr) != 1
            || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // Bounds a TLS handshake the server never finishes, so the client's end never waits long.
        const timeval limit{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool endedByServer(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    char sink[4096];
    const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

LurkingClient::LurkingClient(int port, Lurk kind, const PemCredentials& credentials, const std::string& source,
                             bool outlastsRestarts)
    : m_context(SSL_CTX_new(TLS_client_method()))
{
    ::signal(SIGPIPE, SIG_IGN); // a TLS write into a connection the server closed
    SSL_CTX_use_certificate_file(m_context, credentials.certificateFile.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(m_context, credentials.keyFile.c_str(), SSL_FILETYPE_PEM);
    m_thread = std::thread([this, port, kind, source, outlastsRestarts] {
        yieldTheCores();
        while (!m_stop) {
            const int fd = connectLoopback(port, source.empty() ? nullptr : source.c_str());
            if (fd < 0 && !outlastsRestarts)
                break; // the server is gone
            if (fd < 0) {
                // Nobody listens: the server restarts. The pace of a client that tries again.
                std::unique_lock<std::mutex> lock(m_stopMutex);
                m_stopped.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_stop.load(); });
                continue;
            }
            ++m_connections;
            bool ended = !beginLurking(fd, kind, m_context);
            while (!ended && !m_stop) {
                pollfd entry{fd, POLLIN, 0};
                ::poll(&entry, 1, 100);
                ended = endedByServer(fd);
            }
            ::close(fd);
        }
    });
}

LurkingClient::~LurkingClient()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stop = true;
    }
    m_stopped.notify_all();
    m_thread.join();
    SSL_CTX_free(m_context);
}

LurkingCrowd::LurkingCrowd(int port, Lurk kind, const PemCredentials& credentials, int addresses,
                           bool outlastsRestarts)
{
    for (int i = 0; i < addresses; ++i)
        m_holders.push_back(std::make_unique<LurkingClient>(port, kind, credentials, "127.0.0." + std::to_string(2 + i),
                                                            outlastsRestarts));
}

int LurkingCrowd::connections() const
{
    int total = 0;
    for (const auto& holder : m_holders)
        total += holder->connections();
    return total;
}

} // namespace eebustest
