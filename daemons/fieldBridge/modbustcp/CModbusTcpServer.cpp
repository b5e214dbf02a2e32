#include "modbustcp/CModbusTcpServer.h"

#include "logging/Logging.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fieldbridge::modbustcp {

namespace {
std::string errnoText(int error)
{
    std::string text = std::strerror(error);
    if (!text.empty())
        text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

bool sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

std::string peerText(const sockaddr_storage& peer)
{
    char host[INET6_ADDRSTRLEN] = {};
    unsigned port = 0;
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    return {};
}
} // namespace

Error CModbusTcpServer::create(const Settings& settings, IRequestHandler& handler,
                               std::unique_ptr<CModbusTcpServer>& out)
{
    const std::size_t scheme = settings.url.find("://");
    if (scheme == std::string::npos)
        return Error::text("configuration error");
    if (settings.url.compare(0, scheme, "tcp") != 0)
        return Error::text("unsupported scheme '" + settings.url.substr(0, scheme) + "'");
    const std::string hostPort = settings.url.substr(scheme + 3);
    const std::size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos)
        return Error::text("missing port in address " + hostPort);
    std::string host = hostPort.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string portText = hostPort.substr(colon + 1);
    char* end = nullptr;
    const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
    if (portText.empty() || *end != '\0' || port > 65535)
        return Error::text("invalid port in address " + hostPort);
    out.reset(new CModbusTcpServer(handler, settings.url, host, std::uint16_t(port),
                                   settings.timeoutSeconds ? settings.timeoutSeconds : 120,
                                   settings.maxClients ? settings.maxClients : 10));
    return {};
}

CModbusTcpServer::CModbusTcpServer(IRequestHandler& handler, std::string url, std::string host, std::uint16_t port,
                                   std::uint32_t timeoutSeconds, std::uint32_t maxClients)
    : m_handler(handler), m_url(std::move(url)), m_host(std::move(host)), m_port(port),
      m_timeoutMs(int(std::min<std::uint64_t>(std::uint64_t(timeoutSeconds) * 1000, 0x7fffffff))),
      m_maxClients(maxClients)
{
}

CModbusTcpServer::~CModbusTcpServer()
{
    stop();
}

Error CModbusTcpServer::start()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(m_port);
    const int rc = getaddrinfo(m_host.empty() ? nullptr : m_host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || !found)
        return Error::text("listen tcp " + m_host + ":" + port + ": " + gai_strerror(rc));
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        freeaddrinfo(found);
        return Error::text("listen tcp: socket: " + errnoText(errno));
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        freeaddrinfo(found);
        close(fd);
        return Error::text("listen tcp " + m_host + ":" + port + ": bind: " + errnoText(error));
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    m_boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    m_listenFd = fd;
    m_acceptor = std::thread([this] { acceptLoop(); });
    return {};
}

void CModbusTcpServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping || m_listenFd < 0)
            return;
        m_stopping = true;
        shutdown(m_listenFd, SHUT_RDWR);
        for (int fd : m_clients)
            shutdown(fd, SHUT_RDWR);
    }
    if (m_acceptor.joinable())
        m_acceptor.join();
    close(m_listenFd);
    std::unique_lock<std::mutex> lock(m_lock);
    m_idle.wait(lock, [this] { return m_clients.empty(); });
}

std::size_t CModbusTcpServer::connections() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_clients.size();
}

void CModbusTcpServer::acceptLoop()
{
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopping)
                return;
            // Out of descriptors or memory: let a connection end before the next try.
            poll(nullptr, 0, 50);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopping) {
                close(fd);
                return;
            }
            if (m_clients.size() >= m_maxClients) {
                close(fd);
                // Once per time the limit is reached, not per refused client: a flood must
                // not become a flood of log lines.
                if (!m_atLimit)
                    Logger().Warn("connection limit reached: ", m_maxClients, " clients served, refusing ",
                                  peerText(peer));
                m_atLimit = true;
                continue;
            }
            m_clients.insert(fd);
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::thread([this, fd, client = peerText(peer)] { serve(fd, client); }).detach();
    }
}

void CModbusTcpServer::serve(int fd, std::string client)
{
    Session session(m_handler, std::move(client));
    std::uint8_t buffer[512];
    std::string out;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, m_timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break; // idle for too long
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.clear();
        const bool ok = session.receive(buffer, std::size_t(n), out);
        if (!out.empty() && !sendAll(fd, out))
            break;
        if (!ok)
            break;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    close(fd);
    m_clients.erase(fd);
    m_atLimit = false;
    m_idle.notify_all();
}

} // namespace fieldbridge::modbustcp
