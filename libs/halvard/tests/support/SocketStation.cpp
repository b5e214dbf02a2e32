/*
 * Puts the protocol entity behind a UDP discovery socket and a TCP listener, both polled by one
 * background thread. A datagram is passed to the entity, whose discovery indication opens the
 * listener and reports its port; the entity's answers leave through the send override to the last
 * datagram sender or the current connection. The sockets and the peer address belong to that
 * thread once it runs, so the destructor joins it before closing them.
 */
#include "SocketStation.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvardtest {

namespace {

sockaddr_in6 address(const std::string& text, uint16_t port, const std::string& link)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    inet_pton(AF_INET6, text.c_str(), &a.sin6_addr);
    // A link-local address is ambiguous without its interface, so the scope id is filled from the
    // link name.
    a.sin6_scope_id = if_nametoindex(link.c_str());
    return a;
}

} // namespace

bool makeVethPair(const std::string& first, const std::string& firstAddress, const std::string& second,
                  const std::string& secondAddress, const std::string& secondMac)
{
    // The commands are chained with &&, so "ready" is printed only when all of them succeeded.
    std::string script = "ip link add " + first + " type veth peer name " + second;
    if (!secondMac.empty())
        script += " && ip link set " + second + " address " + secondMac;
    for (const auto& [link, address] : {std::pair(first, firstAddress), std::pair(second, secondAddress)})
        script += " && ip link set " + link + " up && ip -6 addr add " + address + "/64 dev " + link + " nodad";
    return run(script + " && echo ready").find("ready") != std::string::npos;
}

SocketStation::SocketStation(const std::string& link, const std::string& stationAddress, const std::string& evseId)
    : entity(this, AF_INET6, stationAddress, EvseIdType{"", evseId}, {0, 1, 2, 3, 4, 5}), m_link(link),
      m_address(stationAddress)
{
    m_udp = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in6 any = address("::", 15118, link);
    bound = ::bind(m_udp, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) == 0;
    on["IndSECCDiscovery"] = [this](uint64_t) { listen(); };
    // Started last, because the loop uses the sockets and the hook set up above.
    m_thread = std::thread([this] { run(); });
}

SocketStation::~SocketStation()
{
    // The loop sees the flag after at most one 50 ms poll, or after the input it is handling.
    m_stop = true;
    m_thread.join();
    for (int fd : {m_udp, m_listener, m_connection})
        if (fd >= 0)
            ::close(fd);
}

int SocketStation::SendV2GMessage(VV2GRawMessage* message, bool onConnection)
{
    SessionEnvironment::SendV2GMessage(message, onConnection);
    // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a SIGPIPE
    // that would end the process.
    if (onConnection)
        return int(::send(m_connection, message->data, message->count, MSG_NOSIGNAL));
    return int(::sendto(m_udp, message->data, message->count, 0, reinterpret_cast<sockaddr*>(&m_peer), sizeof(m_peer)));
}

// The all-nodes request may also arrive looped back: one listener serves every answer.
void SocketStation::listen()
{
    if (m_listener >= 0)
        return;
    m_listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port; getsockname then reads it back so the entity can
    // announce it.
    sockaddr_in6 local = address(m_address, 0, m_link);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    ::listen(m_listener, 1);
    socklen_t length = sizeof(local);
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length);
    entity.SCC_SetListenPort(ntohs(local.sin6_port));
}

void SocketStation::receive(const uint8_t* data, size_t n, ReceiveSocketType socket)
{
    // The message is not cleared, so only the first n bytes are meaningful; n must not exceed the
    // capacity, which the read buffer in run guarantees.
    VV2GRawMessage m;
    std::copy(data, data + n, m.data);
    m.count = uint32_t(n);
    VV2GTPLock lock(entity);
    if (!entity.Receive(&m, socket))
        receiveFailed = true;
}

void SocketStation::run()
{
    uint8_t buffer[VV2GRawMessage::kCapacity];
    while (!m_stop) {
        // Rebuilt on each pass because the handlers open and replace descriptors; poll ignores
        // entries that are still -1.
        pollfd fds[3] = {{m_udp, POLLIN, 0}, {m_listener, POLLIN, 0}, {m_connection, POLLIN, 0}};
        if (::poll(fds, 3, 50) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            socklen_t length = sizeof(m_peer);
            // The sender is stored before receive runs, since the discovery answer is sent to
            // m_peer from within that call.
            const ssize_t n = ::recvfrom(m_udp, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&m_peer), &length);
            if (n > 0)
                receive(buffer, size_t(n), ReceiveSocketDiscovery);
        }
        if (fds[1].revents & POLLIN) {
            // One vehicle at a time: a new connection replaces the last.
            if (m_connection >= 0)
                ::close(m_connection);
            m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        // A hang-up is handled as well as data; a read of 0 or an error drops the connection and
        // leaves the listener open for the next one.
        if (fds[2].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::recv(m_connection, buffer, sizeof(buffer), 0);
            if (n > 0) {
                receive(buffer, size_t(n), ReceiveSocketV2GTP);
            } else {
                ::close(m_connection);
                m_connection = -1;
            }
        }
    }
}

} // namespace halvardtest
