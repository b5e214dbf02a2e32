/*
 * Wraps one stream socket and an eventfd that can interrupt a wait on it. Operations go through
 * m_socket, where -1 means no socket, and report by return value, with m_lastError carrying the
 * error code of most failures. Timed calls go through Poll(), which waits on the socket and, if
 * asked, on the wake-up descriptor that CancelWait() writes to. WriteAll() and Receive() first
 * poll and then call Write() or Recv(), while Connect() builds a non-blocking socket and tries
 * each resolved address against one shared deadline. The object owns both descriptors: moves hand
 * them over, and Close() ends both.
 */
#include "sendal/Socket.h"

#include "logwell/DLT_Logs.h"
#include "sendal/Timeout.h"

#include <QByteArray>
#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace utils {

namespace {

constexpr unsigned int kReceiveChunk = 1024;

// Takes the descriptor by reference so that it becomes -1 together with the close. A second call
// then does nothing, instead of closing a number the kernel may have given to another file
// meanwhile.
void closeDescriptor(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The address list of getaddrinfo, freed on every way out.
struct AddressList
{
    addrinfo* head = nullptr;
    ~AddressList()
    {
        if (head)
            freeaddrinfo(head);
    }
};

} // namespace

CSocket::CSocket(CSocket&& other) noexcept
    : m_socket(other.m_socket),
      m_lastError(other.m_lastError),
      m_unblockFd(other.m_unblockFd),
      m_keepWakeUps(other.m_keepWakeUps)
{
    // The source must give up both descriptors, or its destructor would close the ones this object
    // now uses.
    other.m_socket = -1;
    other.m_lastError = 0;
    other.m_unblockFd = -1;
}

CSocket& CSocket::operator=(CSocket&& other) noexcept
{
    if (this != &other) {
        // Our own descriptors are closed before they are overwritten, as nothing else would close
        // them later. The self-assignment test above keeps this from closing the socket that is
        // about to be taken over.
        Close();
        m_socket = other.m_socket;
        m_lastError = other.m_lastError;
        m_unblockFd = other.m_unblockFd;
        m_keepWakeUps = other.m_keepWakeUps;
        other.m_socket = -1;
        other.m_lastError = 0;
        other.m_unblockFd = -1;
    }
    return *this;
}

CSocket::~CSocket()
{
    Close();
}

// Hands the descriptor to the caller, who must close it from now on; the result is -1 if there was
// no socket. The wake-up descriptor is not handed out, so it is closed here.
int CSocket::DetachSocketFileDescriptor()
{
    const int fd = m_socket;
    m_socket = -1;
    closeDescriptor(m_unblockFd);
    return fd;
}

bool CSocket::CreateNetworkSocket(int domain, int type, int protocol)
{
    // Close() drops the wake-up descriptor as well; the next Poll() that wants one creates it
    // again.
    if (m_socket >= 0)
        Close();
    // SOCK_CLOEXEC sets the flag in the same step as the creation, so a fork and exec in another
    // thread cannot inherit the descriptor in between.
    m_socket = ::socket(domain, type | SOCK_CLOEXEC, protocol);
    m_lastError = errno;
    return m_socket >= 0;
}

bool CSocket::CreateSocket(const addrinfo& address)
{
    return CreateNetworkSocket(address.ai_family, address.ai_socktype, address.ai_protocol);
}

bool CSocket::CreateLocalSocket()
{
    return CreateNetworkSocket(AF_UNIX, SOCK_STREAM, 0);
}

bool CSocket::SetNonBlockingMode(bool nonBlocking)
{
    if (m_socket < 0)
        return false;
    const int flags = ::fcntl(m_socket, F_GETFL);
    if (flags < 0) {
        m_lastError = errno;
        return false;
    }
    // Only O_NONBLOCK changes; the other status flags are read first and written back as they
    // were.
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(m_socket, F_SETFL, wanted) < 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

// Returns the error code itself, 0 for none, and does not store it. Reading SO_ERROR also clears
// it in the kernel, so the result must be kept: a second call would normally give 0.
int CSocket::GetSocketErrorOption()
{
    if (m_socket < 0)
        return EBADF;
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        return errno;
    return error;
}

bool CSocket::Bind(unsigned short port, bool reuseAddress, bool loopbackOnly)
{
    if (m_socket < 0 && !CreateNetworkSocket(AF_INET6, SOCK_STREAM, 0))
        return false;
    // The option has to be set before bind(), which is where the kernel looks at it.
    if (reuseAddress) {
        const int one = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    }
    sockaddr_in6 address;
    std::memset(&address, 0, sizeof(address));
    address.sin6_family = AF_INET6;
    // With port 0 the kernel picks a free port, which GetBoundPort() can then report.
    address.sin6_port = htons(port);
    address.sin6_addr = loopbackOnly ? in6addr_loopback : in6addr_any;
    // A port that is taken is a failure also with address reuse: the caller must not go on
    // listening on a socket that is not bound.
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) < 0) {
        m_lastError = errno;
        return false;
    }
    m_lastError = 0;
    return true;
}

int CSocket::GetBoundPort()
{
    if (m_socket < 0)
        return -1;
    // sockaddr_storage has room for each address family, so the family can be read first and the
    // matching cast chosen afterwards. A family without ports, such as that of a local socket,
    // ends in -1.
    sockaddr_storage address;
    socklen_t length = sizeof(address);
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        m_lastError = errno;
        return -1;
    }
    m_lastError = 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    return -1;
}

bool CSocket::Listen(int backlog)
{
    // A socket made here has no address yet; listen() then lets the kernel choose a port, as
    // Bind() with port 0 would.
    if (m_socket < 0 && !CreateNetworkSocket(AF_INET6, SOCK_STREAM, 0))
        return false;
    const int result = ::listen(m_socket, backlog);
    m_lastError = result < 0 ? errno : 0;
    return result == 0;
}

// The returned socket is empty if nothing was accepted, and the reason is in m_lastError of the
// listening socket, not of the returned one. An accepted socket is switched to non-blocking mode,
// so its reads and writes need a poll before them.
CSocket CSocket::Accept()
{
    if (m_socket < 0) {
        errno = EBADF;
        m_lastError = EBADF;
        return CSocket();
    }
    const int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
    m_lastError = fd < 0 ? errno : 0;
    CSocket accepted(fd);
    if (fd >= 0)
        accepted.SetNonBlockingMode(true);
    return accepted;
}

bool CSocket::CheckPeerIsLocal(bool& isLocal)
{
    // Set before the first exit, so a caller that gets false back also finds isLocal false. The
    // return value tells whether the peer could be asked, isLocal what the answer was.
    isLocal = false;
    if (m_socket < 0) {
        m_lastError = EBADF;
        return false;
    }
    sockaddr_in address;
    socklen_t length = sizeof(address);
    std::memset(&address, 0, sizeof(address));
    if (::getpeername(m_socket, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        m_lastError = errno;
        return false;
    }
    isLocal = address.sin_family == AF_INET && address.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    return true;
}

// Returns a connected, non-blocking socket, or an empty one on failure. The records of the
// resolver are tried in its order until one connects.
CSocket CSocket::Connect(unsigned short port, const char* host, const Timeout& deadline)
{
    if (port == 0 || host == nullptr || *host == '\0')
        return CSocket();
    qInfo("[Socket] Resolving host %s  ...", host);

    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    unsigned char literal[sizeof(in6_addr)];
    // A literal address is recognised up front, so AI_NUMERICHOST can keep getaddrinfo() from
    // asking a name server. Only the result of the parse counts; the bytes in literal are not
    // used.
    if (::inet_pton(AF_INET, host, literal) == 1) {
        hints.ai_family = AF_INET;
        hints.ai_flags = AI_NUMERICHOST;
    } else if (::inet_pton(AF_INET6, host, literal) == 1) {
        hints.ai_family = AF_INET6;
        hints.ai_flags = AI_NUMERICHOST;
    }

    // The longest port text is 65535, which needs 6 bytes with its terminator.
    char service[8];
    std::snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
    AddressList addresses;
    const int code = ::getaddrinfo(host, service, &hints, &addresses.head);
    if (code != 0) {
        const char* text = code == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(code);
        qCritical("[Socket] Failed to resolve host %s, err %d, %s", host, code, text);
        qCCritical(svc) << "[Socket] Failed to resolve host " << code << text;
        return CSocket();
    }

    CSocket socket;
    bool connected = false;
    for (const addrinfo* record = addresses.head; record; record = record->ai_next) {
        // The same object serves each record: creating the next socket closes the one whose
        // attempt failed.
        if (!socket.CreateSocket(*record))
            continue;
        // The name is looked up for the log line alone, so a failure here does not stop the
        // attempt.
        char name[1025];
        if (::getnameinfo(record->ai_addr, record->ai_addrlen, name, sizeof(name), nullptr, 0, 0) != 0)
            name[0] = '\0';
        qInfo("[Socket] Resolved host %s => %s. Trying to connect.", host, name);
        qCInfo(svc) << "[Socket] Resolved host - try to connect";

        // Has to come before connect(), which would otherwise block for as long as the kernel
        // likes, whatever the deadline says.
        socket.SetNonBlockingMode(true);
        if (::connect(socket.m_socket, record->ai_addr, record->ai_addrlen) == 0) {
            connected = true;
            break;
        }
        if (errno != EINPROGRESS && errno != EAGAIN)
            continue;

        // Started but not done. A refusal that comes back before the deadline is as final as
        // an immediate one, so the next record is tried; a wait that ends otherwise (deadline,
        // hang-up, error) ends the whole attempt, since the deadline is shared.
        bool refused = false;
        for (;;) {
            // No wake-up descriptor is wanted here: the object is still local to this function, so
            // nobody could call CancelWait() on it.
            const int polled = socket.PollWrite(deadline, false);
            if (polled == PollReady) {
                // Writable only means that the attempt is over, not that it succeeded; SO_ERROR
                // tells which. With ECONNREFUSED, for example, refused becomes true and the outer
                // loop goes on to the next record with the time that is left.
                socket.m_lastError = socket.GetSocketErrorOption();
                if (socket.m_lastError == 0)
                    connected = true;
                else
                    refused = true;
                errno = socket.m_lastError;
                break;
            }
            if (polled == PollError && socket.m_lastError == EINTR)
                continue;
            // On a timeout errno may still hold the value left by connect(), which would read as
            // an attempt in progress. EPIPE marks it as ended.
            if (polled != PollError && (errno == EINPROGRESS || errno == EAGAIN))
                errno = EPIPE;
            break;
        }
        if (!refused)
            break;
    }

    if (!connected) {
        qCWarning(svc) << "[Socket] Error in connecting";
        return CSocket();
    }
    qInfo("[Socket] Connected to %s:%u", host, static_cast<unsigned>(port));
    return socket;
}

// Sends what the kernel accepts, which can be less than length; WriteAll() loops over the rest.
int CSocket::Write(const void* data, unsigned int length)
{
    if (m_socket < 0) {
        m_lastError = EBADF;
        return -1;
    }
    if (data == nullptr) {
        m_lastError = EFAULT;
        return -1;
    }
    if (length == 0)
        return 0;
    ssize_t written;
    do {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE would by default end the process.
        written = ::send(m_socket, data, length, MSG_NOSIGNAL);
    } while (written < 0 && (errno == EINTR || errno == EAGAIN));
    if (written < 0)
        m_lastError = errno;
    return static_cast<int>(written);
}

// One recv() without a retry. The result 0 has two meanings: a size of 0, or a peer that has
// closed its side.
int CSocket::Recv(void* buffer, unsigned int size)
{
    if (buffer == nullptr) {
        errno = EFAULT;
        m_lastError = EFAULT;
        return -1;
    }
    if (size == 0)
        return 0;
    if (m_socket < 0) {
        errno = EBADF;
        m_lastError = EBADF;
        return -1;
    }
    const ssize_t received = ::recv(m_socket, buffer, size, 0);
    if (received < 0)
        m_lastError = errno;
    return static_cast<int>(received);
}

bool CSocket::WriteAll(const void* data, unsigned int length, const Timeout& deadline, unsigned int& sent)
{
    // Counts up as parts go out, so after a failure the caller knows how many bytes were already
    // handed to the kernel.
    sent = 0;
    if (data == nullptr) {
        m_lastError = EFAULT;
        return false;
    }
    if (length == 0)
        return true;
    const char* bytes = static_cast<const char*>(data);
    do {
        const int polled = PollWrite(deadline, false);
        if (polled == PollReady) {
            const int written = Write(bytes + sent, length - sent);
            if (written < 0)
                return false;
            sent += static_cast<unsigned int>(written);
        } else if (!(polled == PollError && errno == EINTR)) {
            return false;
        }
        if (deadline.hasExpired()) {
            m_lastError = ETIME;
            return false;
        }
    } while (sent < length);
    return true;
}

bool CSocket::Send(const QByteArray& buffer, const Timeout& deadline, unsigned int& sent)
{
    return WriteAll(buffer.constData(), static_cast<unsigned int>(buffer.size()), deadline, sent);
}

bool CSocket::Receive(QByteArray& buffer, const Timeout& deadline)
{
    int polled = PollRead(deadline, true);
    // An interrupted wait is repeated with the time still left; any other error, a timeout or a
    // wake-up ends the call without data.
    while (polled == PollError) {
        if (m_lastError != EINTR || deadline.hasExpired())
            return false;
        polled = PollRead(deadline, true);
    }
    if (polled != PollReady)
        return false;

    char chunk[kReceiveChunk];
    bool appended = false;
    // Reads until the kernel queue looks empty. With 2500 bytes queued the reads give 1024, 1024
    // and 452, and the short one ends the loop. With exactly 2048 the second read is full, so
    // FIONREAD is asked; it finds nothing, and the recv() that would block on a blocking socket is
    // not made.
    for (;;) {
        const int received = Recv(chunk, kReceiveChunk);
        if (received <= 0)
            break;
        buffer.append(chunk, received);
        appended = true;
        if (static_cast<unsigned int>(received) < kReceiveChunk || !IsDataAvailableForReading(nullptr))
            break;
    }
    return appended;
}

bool CSocket::IsDataAvailableForReading(int* count)
{
    if (m_socket < 0)
        return false;
    int available = 0;
    if (::ioctl(m_socket, FIONREAD, &available) < 0)
        return false;
    // The count is written only when the query succeeded, so callers must set their own start
    // value.
    if (count)
        *count = available;
    return available > 0;
}

// Waits for the events until the deadline. PollReady means the socket has something to report,
// PollWokenUp that CancelWait() ended the wait; a timeout gives 0 and leaves m_lastError as it
// was.
int CSocket::Poll(int events, const Timeout& deadline, bool useUnblock)
{
    if (useUnblock)
        CreateUnblockEventFD();
    if (m_socket < 0) {
        m_lastError = EBADF;
        return PollError;
    }
    pollfd entries[2];
    entries[0].fd = m_socket;
    entries[0].events = static_cast<short>(events);
    entries[0].revents = 0;
    nfds_t count = 1;
    const bool watchUnblock = useUnblock && m_unblockFd >= 0;
    if (watchUnblock) {
        // A wake-up sent while nobody waited is stale: drop it.
        quint64 stale;
        // Reading an eventfd resets its counter, so any number of earlier CancelWait() calls
        // vanish at once. With m_keepWakeUps set they stay, and a wake-up sent before the wait
        // ends it immediately.
        if (!m_keepWakeUps && ::read(m_unblockFd, &stale, sizeof(stale)) < 0) {
            // Nothing pending (EAGAIN).
        }
        entries[1].fd = m_unblockFd;
        entries[1].events = POLLIN;
        entries[1].revents = 0;
        count = 2;
    }
    timespec left;
    deadline.getTimeLeft(left);
    const int result = ::ppoll(entries, count, &left, nullptr);
    if (result > 0) {
        // The socket goes first: if its event and a wake-up arrive together, the result is
        // PollReady.
        if (watchUnblock && (entries[0].revents & events) == 0) {
            if (m_keepWakeUps) {
                quint64 taken;
                // Takes the kept wake-up, so that it ends this one wait and not the next one too.
                if (::read(m_unblockFd, &taken, sizeof(taken)) < 0) {
                    // Taken by nobody else: this thread owns the waits.
                }
            }
            m_lastError = EAGAIN;
            return PollWokenUp;
        }
        return PollReady;
    }
    if (result < 0)
        m_lastError = errno;
    if (entries[0].revents & POLLNVAL)
        Close();
    if (entries[0].revents & (POLLHUP | POLLRDHUP))
        return PollHangUp;
    return result;
}

int CSocket::PollRead(const Timeout& deadline, bool useUnblock)
{
    // POLLPRI lets urgent data end the wait as well as normal data.
    return Poll(POLLIN | POLLPRI, deadline, useUnblock);
}

int CSocket::PollWrite(const Timeout& deadline, bool useUnblock)
{
    return Poll(POLLOUT, deadline, useUnblock);
}

void CSocket::CreateUnblockEventFD()
{
    // Made once and then reused. EFD_NONBLOCK matters because Poll() reads the counter without
    // knowing whether it holds anything, and a blocking read would hang there.
    if (m_unblockFd < 0)
        m_unblockFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// Ends a Poll() that watches the wake-up descriptor. Before that descriptor exists, the call has
// no effect.
void CSocket::CancelWait()
{
    if (m_unblockFd >= 0) {
        const quint64 one = 1;
        if (::write(m_unblockFd, &one, sizeof(one)) < 0) {
            // The counter is saturated: a wake-up is pending anyway.
        }
    }
}

bool CSocket::CheckConnection()
{
    if (m_socket < 0) {
        Close();
        return false;
    }
    char peek[4];
    // MSG_PEEK leaves the bytes for the next Recv(), and MSG_DONTWAIT keeps the call from blocking
    // in either mode. A result of 0 means the peer has closed, and the socket is closed here too;
    // while unread bytes are queued the connection still counts as alive.
    const ssize_t received = ::recv(m_socket, peek, sizeof(peek), MSG_PEEK | MSG_DONTWAIT);
    if (received > 0 || (received < 0 && (errno == EINTR || errno == EAGAIN)))
        return true;
    Close();
    return false;
}

void CSocket::Close()
{
    closeDescriptor(m_socket);
    closeDescriptor(m_unblockFd);
}

} // namespace utils
