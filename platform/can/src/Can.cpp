/*
 * Carries out CAN socket calls either in the kernel or on a user-space bus reached over Unix
 * sockets. An emulated socket is a pair of connections: the caller holds the data descriptor, and
 * g_control maps that number to the control connection that takes the requests. Setup calls choose
 * their route from the environment each time, whereas read, write and close go by whether the
 * descriptor is in the map. The environment must therefore not change between opening a socket and
 * setting it up, and an emulated descriptor must be closed through close() here, so that its entry
 * goes too.
 */
#include "stationcan/Can.h"
#include "stationcan/EmuWire.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <linux/can/isotp.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace stationcan {
namespace {

// A dead or stuck bus must not hang a caller.
constexpr int kReplyTimeoutMs = 5000;

// The control connection of one emulated socket; calls on it are serialised so that two
// threads writing one socket each get their own reply.
struct Control
{
    int fd = -1;
    std::mutex calls;
};

// Guards the map alone and is not held while waiting for the bus, so a slow reply on one socket
// does not block lookups for others.
std::mutex g_lock;
// Shared ownership keeps a Control and its mutex alive for a call that has already looked it up
// when close() erases the entry.
std::unordered_map<int, std::shared_ptr<Control>> g_control;  // by data descriptor

// Sets errno anew, because a ::close() during cleanup may have changed it since the failing call.
Result fail(int error)
{
    errno = error;
    return Result{-1, error};
}

// Must get the system call's result directly, since errno is read here and anything in between
// could overwrite it.
Result fromCall(int value)
{
    return value < 0 ? Result{-1, errno} : Result{value, 0};
}

// Null means the descriptor is not an emulated one: read, write and close then use the kernel,
// while controlCall fails with EBADF.
std::shared_ptr<Control> controlOf(int fd)
{
    std::lock_guard<std::mutex> guard(g_lock);
    const auto it = g_control.find(fd);
    return it == g_control.end() ? nullptr : it->second;
}

Result connectBus(const std::string& path = busPath())
{
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte is kept for the ending zero, which the cleared address supplies: with Linux's
    // 108-byte sun_path, 107 characters still fit.
    if (path.size() >= sizeof(address.sun_path)) {
        ::close(fd);
        return fail(ENAMETOOLONG);
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    return Result{fd, 0};
}

// One request out, one reply in. SOCK_SEQPACKET keeps message borders, so a single recv takes a
// whole reply and needs no length field.
Result call(int fd, const wire::Request& request, const void* payload = nullptr, size_t size = 0,
            std::string* replyText = nullptr)
{
    iovec out[2] = {{const_cast<wire::Request*>(&request), sizeof(request)},
                    {const_cast<void*>(payload), size}};
    msghdr message{};
    message.msg_iov = out;
    message.msg_iovlen = size ? 2 : 1;
    // Without MSG_NOSIGNAL, writing to a bus that has gone would raise SIGPIPE and by default end
    // the process; this way it is an EPIPE error.
    if (::sendmsg(fd, &message, MSG_NOSIGNAL) < 0)
        return fail(errno);
    pollfd p{fd, POLLIN, 0};
    int ready;
    // A signal restarts the wait with the full timeout.
    do {
        ready = ::poll(&p, 1, kReplyTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0)
        return fail(ETIMEDOUT);
    // Replies without text fit a small buffer; only control commands answer with text.
    std::vector<char> buffer(replyText ? wire::kMaxMessage : sizeof(wire::Reply));
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0)
        return fail(errno);
    if (got < static_cast<ssize_t>(sizeof(wire::Reply)))
        return fail(ECONNRESET);  // the bus went away
    wire::Reply reply;
    std::memcpy(&reply, buffer.data(), sizeof(reply));
    // Filled in before the value is checked, so a refusal also hands its text to the caller. A
    // 20-byte message holds the 8-byte Reply and 12 characters.
    if (replyText)
        replyText->assign(buffer.data() + sizeof(reply), size_t(got) - sizeof(reply));
    // A refusal without an error number becomes EIO, so a failed Result does not carry 0.
    if (reply.value < 0)
        return fail(reply.error ? reply.error : EIO);
    return Result{reply.value, 0};
}

wire::Request named(wire::Op op, const char* name)
{
    wire::Request request;
    request.op = op;
    // Copies at most 15 characters; the last byte stays zero from the initialiser. A null name is
    // sent as an empty one.
    std::strncpy(request.name, name ? name : "", sizeof(request.name) - 1);
    return request;
}

Result controlCall(int fd, const wire::Request& request, const void* payload = nullptr, size_t size = 0)
{
    const std::shared_ptr<Control> control = controlOf(fd);
    if (!control)
        return fail(EBADF);
    std::lock_guard<std::mutex> guard(control->calls);
    return call(control->fd, request, payload, size);
}

// Open turns the first connection into the data connection and returns an id; Attach sends that id
// on a second one to tie the two together. Each failure closes whatever was opened so far.
Result openEmulated(Kind kind)
{
    const Result data = connectBus();
    if (!data.ok())
        return data;
    wire::Request open;
    open.op = wire::Open;
    open.a = static_cast<int32_t>(kind);
    const Result id = call(data.value, open);
    if (!id.ok()) {
        ::close(data.value);
        return fail(id.error);
    }
    const Result control = connectBus();
    if (!control.ok()) {
        ::close(data.value);
        return control;
    }
    wire::Request attach;
    attach.op = wire::Attach;
    attach.a = id.value;
    const Result attached = call(control.value, attach);
    if (!attached.ok()) {
        ::close(data.value);
        ::close(control.value);
        return fail(attached.error);
    }
    auto entry = std::make_shared<Control>();
    entry->fd = control.value;
    // Entered last, so the descriptor counts as emulated only once both connections work.
    std::lock_guard<std::mutex> guard(g_lock);
    g_control[data.value] = std::move(entry);
    return Result{data.value, 0};
}

} // namespace

// An unset and an empty variable both give "", so callers need only test the first character.
const char* busPath()
{
    const char* path = std::getenv("STATION_CAN_BUS");
    return path && *path ? path : "";
}

Result openSocket(Kind kind)
{
    if (*busPath())
        return openEmulated(kind);
    switch (kind) {
    case Kind::Raw:
        return fromCall(::socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW));
    case Kind::Bcm:
        return fromCall(::socket(PF_CAN, SOCK_DGRAM | SOCK_CLOEXEC, CAN_BCM));
    case Kind::IsoTp:
        return fromCall(::socket(PF_CAN, SOCK_DGRAM | SOCK_CLOEXEC, CAN_ISOTP));
    }
    return fail(EINVAL);
}

Result interfaceIndex(int fd, const char* name)
{
    if (*busPath())
        return controlCall(fd, named(wire::IfIndex, name));
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIFINDEX, &request) < 0)
        return fail(errno);
    return Result{request.ifr_ifindex, 0};
}

Result bindRaw(int fd, int ifindex)
{
    if (*busPath()) {
        wire::Request request;
        request.op = wire::Bind;
        request.a = ifindex;
        return controlCall(fd, request);
    }
    sockaddr_can address{};
    address.can_family = AF_CAN;
    address.can_ifindex = ifindex;
    return fromCall(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
}

// The ids are as this end sees them, so the peer binds with the two swapped.
Result bindIsoTp(int fd, int ifindex, canid_t rxId, canid_t txId)
{
    if (*busPath()) {
        wire::Request request;
        request.op = wire::Bind;
        request.a = ifindex;
        request.c = rxId;
        request.d = txId;
        return controlCall(fd, request);
    }
    sockaddr_can address{};
    address.can_family = AF_CAN;
    address.can_ifindex = ifindex;
    address.can_addr.tp.rx_id = rxId;
    address.can_addr.tp.tx_id = txId;
    return fromCall(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
}

Result connectBcm(int fd, int ifindex)
{
    if (*busPath()) {
        wire::Request request;
        request.op = wire::Connect;
        request.a = ifindex;
        return controlCall(fd, request);
    }
    sockaddr_can address{};
    address.can_family = AF_CAN;
    address.can_ifindex = ifindex;
    return fromCall(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
}

Result setOption(int fd, int level, int name, const void* value, socklen_t size)
{
    if (*busPath()) {
        wire::Request request;
        request.op = wire::SetOpt;
        request.a = level;
        request.b = name;
        return controlCall(fd, request, value, size);
    }
    return fromCall(::setsockopt(fd, level, name, value, size));
}

Result interfaceFlags(const char* name)
{
    if (*busPath()) {
        const Result connection = connectBus();
        if (!connection.ok())
            return connection;
        // No CAN socket is needed for this question, so it goes over a short-lived connection
        // without Open or Attach.
        const Result flags = call(connection.value, named(wire::IfFlags, name));
        ::close(connection.value);
        if (!flags.ok())
            errno = flags.error;
        return flags;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    const int rc = ::ioctl(fd, SIOCGIFFLAGS, &request);
    const int error = errno;
    ::close(fd);
    if (rc < 0)
        return fail(error);
    // ifr_flags is a signed short. Without the mask a set top bit would make the value negative,
    // 0x8000 becoming -32768, and ok() would take it for a failure.
    return Result{request.ifr_flags & 0xFFFF, 0};
}

ssize_t read(int fd, void* buffer, size_t size)
{
    if (!controlOf(fd))
        return ::read(fd, buffer, size);
    wire::DataHeader header;
    // Splits each message between header and caller's buffer: a 16-byte can_frame arrives as 24
    // bytes and is returned as 16.
    iovec in[2] = {{&header, sizeof(header)}, {buffer, size}};
    msghdr message{};
    message.msg_iov = in;
    message.msg_iovlen = 2;
    const ssize_t got = ::recvmsg(fd, &message, 0);
    if (got <= 0)
        return got;
    if (got < static_cast<ssize_t>(sizeof(header))) {
        errno = EPROTO;
        return -1;
    }
    if (header.type == wire::Error) {
        errno = header.error;
        return -1;
    }
    return got - static_cast<ssize_t>(sizeof(header));
}

ssize_t write(int fd, const void* buffer, size_t size)
{
    if (!controlOf(fd))
        return ::write(fd, buffer, size);
    wire::Request request;
    request.op = wire::Write;
    // The record travels on the control connection, not on fd, so a refusal comes back from this
    // very call, with errno set by fail().
    const Result result = controlCall(fd, request, buffer, size);
    return result.ok() ? result.value : -1;
}

int close(int fd)
{
    std::shared_ptr<Control> control;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        const auto it = g_control.find(fd);
        if (it != g_control.end()) {
            control = it->second;
            // Erased before the descriptor is closed, because the system may hand the same number
            // to a new socket at once.
            g_control.erase(it);
        }
    }
    if (control) {
        // Waits for a call in progress to get its reply before its connection is closed.
        std::lock_guard<std::mutex> guard(control->calls);
        ::close(control->fd);
    }
    return ::close(fd);
}

Result busControl(const char* path, const char* command, std::string* answer)
{
    const Result connection = connectBus(path ? path : "");
    if (!connection.ok())
        return connection;
    wire::Request request;
    request.op = wire::Control;
    const Result result = call(connection.value, request, command, std::strlen(command), answer);
    ::close(connection.value);
    return result;
}

} // namespace stationcan
