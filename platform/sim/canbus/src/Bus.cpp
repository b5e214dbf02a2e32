#include "Bus.h"

#include "stationcan/Can.h"
#include "stationcan/EmuWire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/can/isotp.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace canbus {

namespace wire = stationcan::wire;
using stationcan::Kind;

namespace {

constexpr size_t kTraceDepth = 2000;
constexpr size_t kMaxFilters = 512;

int64_t realtimeUs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

int64_t timevalUs(const bcm_timeval& value)
{
    return int64_t(value.tv_sec) * 1000000 + value.tv_usec;
}

std::string hex(const uint8_t* data, size_t size)
{
    std::string text;
    char byte[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof(byte), "%02X", data[i]);
        text += byte;
    }
    return text;
}

const char* kindName(int kind)
{
    switch (static_cast<Kind>(kind)) {
    case Kind::Raw: return "raw";
    case Kind::Bcm: return "bcm";
    case Kind::IsoTp: return "isotp";
    }
    return "?";
}

bool matches(const std::vector<can_filter>& filters, canid_t id)
{
    for (const can_filter& f : filters) {
        const bool hit = (id & f.can_mask) == (f.can_id & f.can_mask);
        if (f.can_id & CAN_INV_FILTER ? !hit : hit)
            return true;
    }
    return false;
}

bool reply(int fd, int value, int error, const std::string& text = {})
{
    wire::Reply answer;
    answer.value = value;
    answer.error = error;
    iovec out[2] = {{&answer, sizeof(answer)}, {const_cast<char*>(text.data()), text.size()}};
    msghdr message{};
    message.msg_iov = out;
    message.msg_iovlen = text.empty() ? 1 : 2;
    return ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0;
}

} // namespace

int64_t monotonicUs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

CCanBus::CCanBus()
{
    m_interfaces.push_back(Interface{"can0", m_nextIndex++, true});
    if (::pipe2(m_stopPipe, O_CLOEXEC | O_NONBLOCK) < 0)
        m_stopPipe[0] = m_stopPipe[1] = -1;
}

bool CCanBus::listen(const std::string& path, int tcpPort, std::string& reason)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        reason = "socket path empty or too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    ::unlink(path.c_str());
    m_unixFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_unixFd < 0 || ::bind(m_unixFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0
        || ::listen(m_unixFd, 64) < 0) {
        reason = "cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }
    m_tcpFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int yes = 1;
    ::setsockopt(m_tcpFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    inet.sin_port = htons(uint16_t(tcpPort));
    inet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(inet);
    if (m_tcpFd < 0 || ::bind(m_tcpFd, reinterpret_cast<sockaddr*>(&inet), sizeof(inet)) < 0
        || ::listen(m_tcpFd, 16) < 0 || ::getsockname(m_tcpFd, reinterpret_cast<sockaddr*>(&inet), &length) < 0) {
        reason = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
        return false;
    }
    m_tcpPort = ntohs(inet.sin_port);
    return true;
}

void CCanBus::stop()
{
    const char byte = 0;
    if (m_stopPipe[1] >= 0)
        (void)!::write(m_stopPipe[1], &byte, 1);
}

Interface* CCanBus::interfaceByIndex(int index)
{
    for (Interface& i : m_interfaces)
        if (i.index == index)
            return &i;
    return nullptr;
}

Interface* CCanBus::interfaceByName(const std::string& name)
{
    for (Interface& i : m_interfaces)
        if (i.name == name)
            return &i;
    return nullptr;
}

int CCanBus::injected(const std::string& step) const
{
    const auto it = m_failures.find(step);
    return it == m_failures.end() ? 0 : it->second;
}

void CCanBus::run()
{
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({m_stopPipe[0], POLLIN, 0});
        fds.push_back({m_unixFd, POLLIN, 0});
        fds.push_back({m_tcpFd, POLLIN, 0});
        for (const auto& [fd, connection] : m_connections)
            fds.push_back({fd, POLLIN, 0});
        for (const auto& [fd, client] : m_tcp)
            fds.push_back({fd, short(client.out.empty() ? POLLIN : POLLIN | POLLOUT), 0});
        const int ready = ::poll(fds.data(), fds.size(), pollTimeoutMs());
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;
        if (ready > 0) {
            if (fds[1].revents & POLLIN)
                acceptUnix();
            if (fds[2].revents & POLLIN)
                acceptTcp();
            for (size_t i = 3; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                const int fd = fds[i].fd;
                if (const auto it = m_connections.find(fd); it != m_connections.end()) {
                    if (!handleRequest(it->second)) {
                        const Connection gone = it->second;
                        ::close(fd);
                        m_connections.erase(fd);
                        if (gone.role != Connection::Unknown)
                            dropSocket(gone.socketId);
                    }
                } else if (const auto tcp = m_tcp.find(fd); tcp != m_tcp.end()) {
                    if (fds[i].revents & POLLOUT)
                        tcpFlush(tcp->second);
                    if (fds[i].revents & ~POLLOUT)
                        handleTcp(tcp->second);
                }
            }
        }
        runTimers();
    }
}

void CCanBus::acceptUnix()
{
    for (;;) {
        const int fd = ::accept4(m_unixFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        m_connections[fd] = Connection{fd, Connection::Unknown, 0};
    }
}

void CCanBus::acceptTcp()
{
    for (;;) {
        const int fd = ::accept4(m_tcpFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        m_tcp[fd].fd = fd;
        tcpSend(m_tcp[fd], "< hi >", false);
    }
}

void CCanBus::dropSocket(int id)
{
    const auto it = m_sockets.find(id);
    if (it == m_sockets.end())
        return;
    // Either connection ending ends the socket and its jobs.
    for (const int fd : {it->second.dataFd, it->second.controlFd}) {
        if (fd >= 0 && m_connections.count(fd)) {
            ::close(fd);
            m_connections.erase(fd);
        }
    }
    m_sockets.erase(it);
}

bool CCanBus::handleRequest(Connection& connection)
{
    std::vector<uint8_t> buffer(wire::kMaxMessage);
    const ssize_t got = ::recv(connection.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got == 0)
        return false;
    if (got < 0)
        return errno == EAGAIN || errno == EINTR;
    if (connection.role == Connection::Data)
        return true;  // the data connection carries nothing towards the bus
    if (size_t(got) < sizeof(wire::Request))
        return reply(connection.fd, -1, EINVAL);
    wire::Request request;
    std::memcpy(&request, buffer.data(), sizeof(request));
    request.name[sizeof(request.name) - 1] = 0;
    const uint8_t* payload = buffer.data() + sizeof(request);
    const size_t payloadSize = size_t(got) - sizeof(request);

    switch (request.op) {
    case wire::Open: {
        if (connection.role != Connection::Unknown || request.a < 0 || request.a > int(Kind::IsoTp))
            return reply(connection.fd, -1, EINVAL);
        if (const int error = injected("socket"))
            return reply(connection.fd, -1, error);
        Socket socket;
        socket.id = m_nextSocketId++;
        socket.kind = request.a;
        socket.dataFd = connection.fd;
        connection.role = Connection::Data;
        connection.socketId = socket.id;
        const int id = socket.id;
        m_sockets.emplace(id, std::move(socket));
        return reply(connection.fd, id, 0);
    }
    case wire::Attach: {
        const auto it = m_sockets.find(request.a);
        if (connection.role != Connection::Unknown || it == m_sockets.end() || it->second.controlFd >= 0)
            return reply(connection.fd, -1, EBADF);
        it->second.controlFd = connection.fd;
        connection.role = Connection::Control;
        connection.socketId = request.a;
        return reply(connection.fd, 0, 0);
    }
    case wire::IfFlags: {
        const Interface* i = interfaceByName(request.name);
        if (!i)
            return reply(connection.fd, -1, ENODEV);
        return reply(connection.fd, i->up ? (IFF_UP | IFF_RUNNING | IFF_NOARP) : IFF_NOARP, 0);
    }
    case wire::Control: {
        bool ok = true;
        const std::string answer = control(std::string(payload, payload + payloadSize), ok);
        return reply(connection.fd, ok ? 0 : -1, ok ? 0 : EINVAL, answer);
    }
    default:
        break;
    }

    const auto found = m_sockets.find(connection.socketId);
    if (connection.role != Connection::Control || found == m_sockets.end())
        return reply(connection.fd, -1, EBADF);
    Socket& socket = found->second;
    switch (request.op) {
    case wire::IfIndex: {
        if (const int error = injected("index"))
            return reply(connection.fd, -1, error);
        const Interface* i = interfaceByName(request.name);
        return i ? reply(connection.fd, i->index, 0) : reply(connection.fd, -1, ENODEV);
    }
    case wire::Bind:
    case wire::Connect: {
        if (const int error = injected("bind"))
            return reply(connection.fd, -1, error);
        const bool bcm = socket.kind == int(Kind::Bcm);
        if ((request.op == wire::Connect) != bcm)
            return reply(connection.fd, -1, EOPNOTSUPP);
        if (socket.ifindex >= 0)
            return reply(connection.fd, -1, bcm ? EISCONN : EINVAL);
        if (!(request.a == 0 && socket.kind == int(Kind::Raw)) && !interfaceByIndex(request.a))
            return reply(connection.fd, -1, ENODEV);
        if (socket.kind == int(Kind::IsoTp)) {
            if (request.c == request.d)
                return reply(connection.fd, -1, EADDRNOTAVAIL);
            socket.rxId = request.c;
            socket.txId = request.d;
            socket.isotp = std::make_unique<CIsoTpEngine>(socket.isotpOptions);
        }
        socket.ifindex = request.a;
        return reply(connection.fd, 0, 0);
    }
    case wire::SetOpt: {
        if (const int error = injected("setsockopt"))
            return reply(connection.fd, -1, error);
        const int error = setOption(socket, request.a, request.b, payload, payloadSize);
        return reply(connection.fd, error ? -1 : 0, error);
    }
    case wire::Write: {
        if (const int error = injected("write"))
            return reply(connection.fd, -1, error);
        const int id = socket.id;
        const int result = writeRecord(socket, payload, payloadSize);
        pump();
        if (m_sockets.count(id))
            flushIsoTp(m_sockets.at(id));
        return result < 0 ? reply(connection.fd, -1, -result) : reply(connection.fd, result, 0);
    }
    default:
        return reply(connection.fd, -1, EOPNOTSUPP);
    }
}

int CCanBus::setOption(Socket& socket, int level, int name, const uint8_t* data, size_t size)
{
    if (socket.kind == int(Kind::Raw) && level == SOL_CAN_RAW && name == CAN_RAW_FILTER) {
        if (size % sizeof(can_filter) || size / sizeof(can_filter) > kMaxFilters)
            return EINVAL;
        socket.filters.resize(size / sizeof(can_filter));
        if (size)
            std::memcpy(socket.filters.data(), data, size);
        return 0;
    }
    if (socket.kind == int(Kind::IsoTp) && level == SOL_CAN_ISOTP) {
        if (socket.ifindex >= 0)
            return EISCONN;
        IsoTpOptions& o = socket.isotpOptions;
        switch (name) {
        case CAN_ISOTP_OPTS: {
            can_isotp_options value{};
            if (size != sizeof(value))
                return EINVAL;
            std::memcpy(&value, data, size);
            o.txPadding = value.flags & CAN_ISOTP_TX_PADDING;
            o.padContent = value.txpad_content;
            return 0;
        }
        case CAN_ISOTP_RECV_FC: {
            can_isotp_fc_options value{};
            if (size != sizeof(value))
                return EINVAL;
            std::memcpy(&value, data, size);
            o.blockSize = value.bs;
            o.stmin = value.stmin;
            o.maxWaitFrames = value.wftmax;
            return 0;
        }
        case CAN_ISOTP_LL_OPTS: {
            can_isotp_ll_options value{};
            if (size != sizeof(value))
                return EINVAL;
            std::memcpy(&value, data, size);
            // Classic CAN only on this bus.
            return value.mtu == CAN_MTU && value.tx_dl == CAN_MAX_DLEN ? 0 : EINVAL;
        }
        default:
            return ENOPROTOOPT;
        }
    }
    return ENOPROTOOPT;
}

int CCanBus::writeRecord(Socket& socket, const uint8_t* data, size_t size)
{
    if (socket.kind == int(Kind::Bcm))
        return bcmWrite(socket, data, size);
    if (socket.kind == int(Kind::Raw)) {
        if (size != sizeof(can_frame))
            return -EINVAL;
        can_frame frame;
        std::memcpy(&frame, data, size);
        if (frame.can_dlc > CAN_MAX_DLEN)
            return -EINVAL;
        const Interface* i = interfaceByIndex(socket.ifindex);
        if (!i)
            return -ENXIO;
        if (!i->up)
            return -ENETDOWN;
        transmit(i->index, frame, socket.id, -1);
        return int(size);
    }
    // ISO-TP
    if (size == 0 || size > kMaxPdu)
        return -EINVAL;
    if (!socket.isotp)
        return -EADDRNOTAVAIL;
    const Interface* i = interfaceByIndex(socket.ifindex);
    if (!i)
        return -ENODEV;
    if (!i->up)
        return -ENETDOWN;
    socket.isotp->send(Bytes(data, data + size), monotonicUs());
    return int(size);
}

int CCanBus::bcmWrite(Socket& socket, const uint8_t* data, size_t size)
{
    // One frame per message; the host's own layout of the records.
    if (size != sizeof(bcm_msg_head) + sizeof(can_frame))
        return -EINVAL;
    if (socket.ifindex < 0)
        return -ENOTCONN;
    bcm_msg_head head;
    can_frame frame;
    std::memcpy(&head, data, sizeof(head));
    std::memcpy(&frame, data + sizeof(head), sizeof(frame));
    if (head.nframes != 1 || frame.can_dlc > CAN_MAX_DLEN)
        return -EINVAL;
    if (head.flags & TX_CP_CAN_ID)
        frame.can_id = head.can_id;
    Interface* i = interfaceByIndex(socket.ifindex);
    if (!i)
        return -ENODEV;
    switch (head.opcode) {
    case TX_SEND:
        if (!i->up)
            return -ENETDOWN;
        transmit(i->index, frame, socket.id, -1);
        return int(size);
    case TX_SETUP: {
        BcmJob& job = socket.jobs[head.can_id];
        job.frame = frame;  // new data goes out from the next cycle
        if (head.flags & SETTIMER) {
            job.countLeft = head.count;
            job.ival1Us = timevalUs(head.ival1);
            job.ival2Us = timevalUs(head.ival2);
            if (!job.ival1Us && !job.ival2Us)
                job.nextUs = -1;
        }
        if (head.flags & STARTTIMER) {
            const int64_t now = monotonicUs();
            const int64_t first = job.countLeft && job.ival1Us ? job.ival1Us : job.ival2Us;
            job.nextUs = first > 0 ? now + first : -1;
        }
        if (head.flags & TX_ANNOUNCE && i->up)
            transmit(i->index, job.frame, socket.id, -1);
        return int(size);
    }
    case TX_DELETE:
        return socket.jobs.erase(head.can_id) ? int(size) : -EINVAL;
    default:
        return -EINVAL;
    }
}

void CCanBus::transmit(int ifindex, const can_frame& frame, int originSocket, int originTcp)
{
    TraceEntry entry;
    entry.realUs = realtimeUs();
    entry.ifindex = ifindex;
    entry.frame = frame;
    if (const auto it = m_sockets.find(originSocket); it != m_sockets.end()) {
        entry.originKind = kindName(it->second.kind);
        entry.origin = originSocket;
    } else {
        entry.origin = originTcp;
    }
    m_trace.push_back(entry);
    ++m_traceTotal;
    if (m_trace.size() > kTraceDepth)
        m_trace.pop_front();
    m_queue.push_back(Pending{ifindex, frame, originSocket, originTcp});
}

void CCanBus::pump()
{
    if (m_pumping)
        return;
    m_pumping = true;
    while (!m_queue.empty()) {
        const Pending next = m_queue.front();
        m_queue.pop_front();
        deliver(next.ifindex, next.frame, next.originSocket, next.originTcp);
    }
    m_pumping = false;
}

void CCanBus::deliver(int ifindex, const can_frame& frame, int originSocket, int originTcp)
{
    const Interface* i = interfaceByIndex(ifindex);
    if (!i || !i->up)
        return;
    const int64_t now = monotonicUs();
    std::vector<int> isotpTouched;
    for (auto& [id, socket] : m_sockets) {
        if (id == originSocket)
            continue;  // the kernel's default: no own messages
        if (socket.kind == int(Kind::Raw) && (socket.ifindex == ifindex || socket.ifindex == 0)
            && matches(socket.filters, frame.can_id))
            sendData(socket, &frame, sizeof(frame));
        if (socket.kind == int(Kind::IsoTp) && socket.isotp && socket.ifindex == ifindex
            && frame.can_id == socket.rxId) {
            socket.isotp->receive(frame.data, frame.can_dlc, now);
            isotpTouched.push_back(id);
        }
    }
    std::string text;  // formatted once, only when a socketcand client listens
    for (auto& [fd, client] : m_tcp) {
        if (fd == originTcp || !client.raw || client.ifindex != ifindex)
            continue;
        if (text.empty()) {
            // Strictly increasing, as the kernel's stamps are in practice: a burst within one
            // microsecond would otherwise share a stamp, and python-can's users order their
            // queues by it (scapy's soft ISO-TP socket took such frames out of order).
            const int64_t real = std::max(realtimeUs(), m_lastSocketcandUs + 1);
            m_lastSocketcandUs = real;
            text = socketcandFrame(frame.can_id, frame.data, frame.can_dlc, real / 1000000, real % 1000000);
        }
        tcpSend(client, text, true);
    }
    for (const int id : isotpTouched)
        if (m_sockets.count(id))
            flushIsoTp(m_sockets.at(id));
}

void CCanBus::flushIsoTp(Socket& socket)
{
    if (!socket.isotp)
        return;
    CIsoTpEngine& engine = *socket.isotp;
    const Interface* i = interfaceByIndex(socket.ifindex);
    while (!engine.framesOut.empty()) {
        const Bytes data = std::move(engine.framesOut.front());
        engine.framesOut.pop_front();
        if (!i || !i->up)
            continue;
        can_frame frame{};
        frame.can_id = socket.txId;
        frame.can_dlc = uint8_t(std::min<size_t>(data.size(), CAN_MAX_DLEN));
        std::memcpy(frame.data, data.data(), frame.can_dlc);
        transmit(i->index, frame, socket.id, -1);
    }
    while (!engine.pdusIn.empty()) {
        sendData(socket, engine.pdusIn.front().data(), engine.pdusIn.front().size());
        engine.pdusIn.pop_front();
    }
    while (!engine.errors.empty()) {
        sendError(socket, engine.errors.front());
        engine.errors.pop_front();
    }
    pump();
}

void CCanBus::sendData(Socket& socket, const void* data, size_t size)
{
    wire::DataHeader header;
    iovec out[2] = {{&header, sizeof(header)}, {const_cast<void*>(data), size}};
    msghdr message{};
    message.msg_iov = out;
    message.msg_iovlen = 2;
    // A reader that does not keep up loses frames, as with a full kernel socket buffer.
    (void)::sendmsg(socket.dataFd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void CCanBus::sendError(Socket& socket, int error)
{
    wire::DataHeader header;
    header.type = wire::Error;
    header.error = error;
    (void)::send(socket.dataFd, &header, sizeof(header), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void CCanBus::runTimers()
{
    const int64_t now = monotonicUs();
    std::vector<int> ids;
    for (const auto& [id, socket] : m_sockets)
        ids.push_back(id);
    for (const int id : ids) {
        const auto it = m_sockets.find(id);
        if (it == m_sockets.end())
            continue;
        Socket& socket = it->second;
        for (auto& [canId, job] : socket.jobs) {
            if (job.nextUs < 0 || now < job.nextUs)
                continue;
            const Interface* i = interfaceByIndex(socket.ifindex);
            if (i && i->up) {
                transmit(i->index, job.frame, socket.id, -1);
                ++job.sent;
            }
            int64_t interval = job.ival2Us;
            if (job.countLeft) {
                --job.countLeft;
                interval = job.countLeft ? job.ival1Us : job.ival2Us;
            }
            // Keep the grid: cycles are counted from the previous due time, not from now.
            job.nextUs = interval > 0 ? std::max(job.nextUs + interval, now - interval + 1) : -1;
            if (interval > 0 && job.nextUs <= now)
                job.nextUs = now + interval;
        }
        if (socket.isotp) {
            socket.isotp->tick(now);
            flushIsoTp(socket);
        }
    }
    pump();
}

int CCanBus::pollTimeoutMs() const
{
    int64_t next = -1;
    for (const auto& [id, socket] : m_sockets) {
        for (const auto& [canId, job] : socket.jobs)
            if (job.nextUs >= 0 && (next < 0 || job.nextUs < next))
                next = job.nextUs;
        if (socket.isotp) {
            const int64_t t = socket.isotp->nextDeadline();
            if (t >= 0 && (next < 0 || t < next))
                next = t;
        }
    }
    if (next < 0)
        return 1000;
    const int64_t wait = next - monotonicUs();
    return wait <= 0 ? 0 : int((wait + 999) / 1000);
}

void CCanBus::handleTcp(TcpClient& client)
{
    char buffer[1024];
    const ssize_t got = ::recv(client.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    std::vector<SocketcandCommand> commands;
    bool ok = got > 0 && client.parser.feed(buffer, size_t(got), commands);
    auto answer = [this, &client](const std::string& text) { tcpSend(client, text, false); };
    for (const SocketcandCommand& command : commands) {
        if (!ok)
            break;
        switch (command.kind) {
        case SocketcandCommand::Open: {
            const Interface* i = interfaceByName(command.argument);
            if (!i || client.ifindex >= 0) {
                answer(i ? "< error already open >" : "< error could not open bus '" + command.argument + "' >");
                break;
            }
            client.ifindex = i->index;
            answer("< ok >");
            break;
        }
        case SocketcandCommand::RawMode:
            if (client.ifindex < 0) {
                answer("< error no bus open >");
                break;
            }
            client.raw = true;
            answer("< ok >");
            break;
        case SocketcandCommand::Send: {
            const Interface* i = interfaceByIndex(client.ifindex);
            if (!client.raw || !i) {
                answer("< error not in raw mode >");
                break;
            }
            if (!i->up)
                break;  // nothing reaches a bus that is down
            can_frame frame{};
            frame.can_id = command.id;
            frame.can_dlc = uint8_t(command.data.size());
            std::memcpy(frame.data, command.data.data(), command.data.size());
            transmit(i->index, frame, -1, client.fd);
            pump();
            break;
        }
        case SocketcandCommand::Unknown:
            answer("< error unknown command " + command.argument + " >");
            break;
        }
    }
    if (!ok) {
        ::close(client.fd);
        m_tcp.erase(client.fd);
    }
}

void CCanBus::tcpSend(TcpClient& client, const std::string& text, bool droppable)
{
    constexpr size_t kMaxBacklog = 256 * 1024;
    if (!client.out.empty()) {
        if (!droppable || client.out.size() + text.size() <= kMaxBacklog)
            client.out += text;
        return;
    }
    const ssize_t sent = ::send(client.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        return;  // the next read sees the broken connection
    // A message cut by a full socket buffer is finished later, never left half.
    const size_t done = sent < 0 ? 0 : size_t(sent);
    if (done < text.size())
        client.out.assign(text, done, std::string::npos);
}

void CCanBus::tcpFlush(TcpClient& client)
{
    const ssize_t sent = ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0)
        client.out.erase(0, size_t(sent));
    else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        client.out.clear();
}

std::string CCanBus::control(const std::string& command, bool& ok)
{
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    std::ostringstream out;
    ok = true;
    const std::string verb = words.empty() ? "" : words[0];
    if ((verb == "up" || verb == "down") && words.size() == 2) {
        Interface* i = interfaceByName(words[1]);
        if (!i) {
            ok = false;
            return "no such interface " + words[1] + "\n";
        }
        i->up = verb == "up";
        out << i->name << " " << (i->up ? "up" : "down") << "\n";
    } else if (verb == "add" && words.size() == 2 && words[1].size() < IFNAMSIZ) {
        if (!interfaceByName(words[1]))
            m_interfaces.push_back(Interface{words[1], m_nextIndex++, true});
        out << words[1] << " index " << interfaceByName(words[1])->index << "\n";
    } else if (verb == "interfaces" && words.size() == 1) {
        for (const Interface& i : m_interfaces)
            out << i.index << " " << i.name << " " << (i.up ? "up" : "down") << "\n";
    } else if (verb == "fail" && words.size() == 2 && words[1] == "clear") {
        m_failures.clear();
        out << "failures cleared\n";
    } else if (verb == "fail" && words.size() == 3) {
        static const char* steps[] = {"socket", "index", "bind", "setsockopt", "write"};
        const bool known = std::find(std::begin(steps), std::end(steps), words[1]) != std::end(steps);
        const int error = std::atoi(words[2].c_str());
        if (!known || error <= 0) {
            ok = false;
            return "usage: fail socket|index|bind|setsockopt|write ERRNO | fail clear\n";
        }
        m_failures[words[1]] = error;
        out << words[1] << " fails with " << error << " (" << std::strerror(error) << ")\n";
    } else if (verb == "sockets" && words.size() == 1) {
        for (const auto& [id, s] : m_sockets) {
            out << id << " " << kindName(s.kind) << " ifindex " << s.ifindex;
            if (s.kind == int(Kind::Raw)) {
                out << " filters";
                for (const can_filter& f : s.filters) {
                    char text[32];
                    std::snprintf(text, sizeof(text), " %X/%X", f.can_id, f.can_mask);
                    out << text;
                }
            }
            if (s.kind == int(Kind::IsoTp))
                out << std::hex << " rx " << s.rxId << " tx " << s.txId << std::dec << " bs "
                    << int(s.isotpOptions.blockSize) << " stmin " << int(s.isotpOptions.stmin) << " wftmax "
                    << int(s.isotpOptions.maxWaitFrames) << " padding " << (s.isotpOptions.txPadding ? 1 : 0);
            if (s.kind == int(Kind::Bcm))
                out << " jobs " << s.jobs.size();
            out << "\n";
        }
    } else if (verb == "jobs" && words.size() == 1) {
        for (const auto& [id, s] : m_sockets)
            for (const auto& [canId, job] : s.jobs)
                out << "socket " << id << " id " << std::hex << canId << std::dec << " count " << job.countLeft
                    << " ival1_us " << job.ival1Us << " ival2_us " << job.ival2Us << " running "
                    << (job.nextUs >= 0 ? 1 : 0) << " sent " << job.sent << " data "
                    << hex(job.frame.data, job.frame.can_dlc) << "\n";
    } else if (verb == "trace" && words.size() <= 2) {
        const size_t count = words.size() == 2 ? size_t(std::atoi(words[1].c_str())) : m_trace.size();
        const size_t from = m_trace.size() > count ? m_trace.size() - count : 0;
        for (size_t k = from; k < m_trace.size(); ++k) {
            const TraceEntry& e = m_trace[k];
            const Interface* i = interfaceByIndex(e.ifindex);
            char head[96];
            std::snprintf(head, sizeof(head), "%lld.%06lld %s %X [%u] ", static_cast<long long>(e.realUs / 1000000),
                          static_cast<long long>(e.realUs % 1000000), i ? i->name.c_str() : "?", e.frame.can_id,
                          e.frame.can_dlc);
            out << head << hex(e.frame.data, e.frame.can_dlc) << " " << e.originKind << "#" << e.origin << "\n";
        }
    } else {
        ok = false;
        return "usage: up|down|add IFACE, interfaces, fail STEP ERRNO, fail clear, sockets, jobs, trace [N]\n";
    }
    return out.str();
}

} // namespace canbus
