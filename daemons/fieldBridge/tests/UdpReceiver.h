/*
 * Binds a UDP socket on the loopback address and hands out what arrives, one datagram per call.
 * The constructor does the whole set-up and records whether the bind succeeded, so a test checks
 * bound() before it relies on port(). Datagrams that arrive between calls wait in the socket's
 * queue, so a sender may run before next() is called.
 */
#pragma once
// A UDP socket on 127.0.0.1 in the relay's place: the datagrams exactly as they arrive.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace fieldbridgetest {

class UdpReceiver
{
public:
    // Port 0: any free one. AF_INET6 listens on ::1.
    explicit UdpReceiver(int port = 0, int family = AF_INET) : m_fd(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        if (family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(std::uint16_t(port));
            in6->sin6_addr = in6addr_loopback;
            n = sizeof(sockaddr_in6);
        } else {
            auto* in = reinterpret_cast<sockaddr_in*>(&a);
            in->sin_family = AF_INET;
            in->sin_port = htons(std::uint16_t(port));
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            n = sizeof(sockaddr_in);
        }
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&a), n) == 0;
        // The kernel fills in the address really bound: after a request for port 0, this is how
        // the chosen port becomes known.
        n = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    }
    ~UdpReceiver() { close(m_fd); }
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    bool bound() const { return m_bound; }
    int port() const { return m_port; }
    // The next datagram, or nothing once the time is up.
    std::optional<std::string> next(int timeoutMs = 5000)
    {
        pollfd p{m_fd, POLLIN, 0};
        // A time-out (0) and a poll error (-1) both give nothing.
        if (poll(&p, 1, timeoutMs) != 1)
            return std::nullopt;
        char buffer[2048];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        // An empty datagram gives an empty string, unlike a failed read.
        return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, std::size_t(n)));
    }

private:
    int m_fd;
    int m_port = 0;
    bool m_bound = false;
};

} // namespace fieldbridgetest
