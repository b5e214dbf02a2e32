/*
 * Runs two receive loops, one for raw HomePlug frames and one for UDP discovery datagrams, and
 * hands what they read to an IStackReceiver. A connection gets its socket (configure or open) and
 * its entity before its thread is started; stop ends the thread and then closes the socket. The
 * loops block in waitReadable on the socket together with an eventfd, so a stop gets through
 * without traffic. The discovery side also latches an accepted request under a mutex, for another
 * thread to await in waitForDiscovery or give up through cancelDiscovery.
 */
#include "v2g/transport/SocketThreads.h"

#include "v2g/transport/StackReceiver.h"

#include "core/store/iDatabase.h"

#include <QDebug>
#include <QDeadlineTimer>

#include <algorithm>
#include <limits>
#include <memory>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace V2G {

namespace {

// Longer than the default receive time-out of 1 s, so a thread without a working eventfd still
// comes round to its loop condition within the wait.
constexpr unsigned long kStopWaitMs = 2000;

// Splits the value because the kernel refuses a tv_usec of a million or more: 1500 ms becomes 1 s
// and 500000 µs.
bool setTimeout(int socket, std::chrono::milliseconds timeout)
{
    timeval tv{};
    tv.tv_sec = time_t(timeout.count() / 1000);
    tv.tv_usec = suseconds_t((timeout.count() % 1000) * 1000);
    return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

} // namespace

// Multiplies in 64 bits, so even 4294967295 s gives a correct product; waitForDiscovery cuts it to
// an int. "30" gives 30000 ms, while "-5" or "abc" fail the conversion and give no wait at all,
// not the 18 s.
std::chrono::milliseconds discoveryWaitTime(bool featureEnabled, const QString& featureValue)
{
    if (!featureEnabled)
        return std::chrono::milliseconds(18000);
    bool ok = false;
    const unsigned seconds = featureValue.toUInt(&ok);
    return std::chrono::milliseconds(ok ? qint64(seconds) * 1000 : 0);
}

// Both threads

SocketThread::SocketThread(QObject* parent, std::chrono::milliseconds receiveTimeout)
    : QThread(parent), m_stopMutex(new QMutex), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_receiveTimeout(receiveTimeout)
{
}

// Runs after the derived destructor, whose endThread still needed the eventfd and the mutex to
// stop the loop.
SocketThread::~SocketThread()
{
    if (m_wake >= 0)
        ::close(m_wake);
    delete m_stopMutex;
}

// Called at the top of run, so each start clears a flag left by an earlier requestStop. The loops
// go on when it fails: they wait in poll with the same limit and receive with MSG_DONTWAIT.
bool SocketThread::beginThread()
{
    {
        QMutexLocker lock(m_stopMutex);
        m_stopRequested = false;
    }
    return setTimeout(m_socket, m_receiveTimeout);
}

bool SocketThread::stopRequested() const
{
    QMutexLocker lock(m_stopMutex);
    return m_stopRequested;
}

void SocketThread::requestStop()
{
    QMutexLocker lock(m_stopMutex);
    m_stopRequested = true;
}

// Without an eventfd only the first entry is polled and the second keeps its zero revents. The
// wake-up wins when both are ready, and it is not consumed here, so further waits return at once
// until stop reads it.
bool SocketThread::waitReadable()
{
    pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
    const int ready = ::poll(fds, m_wake >= 0 ? 2 : 1, int(m_receiveTimeout.count()));
    // An error or hang-up counts as readable, so that the receive call which follows collects it.
    return ready > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (POLLIN | POLLERR | POLLHUP));
}

// The interruption is requested before the wake-up, so that the woken loop finds its condition
// false. The socket is closed after the wait, because the loop reads from it and a number closed
// early could be given to another file.
void SocketThread::stop()
{
    if (isRunning()) {
        requestInterruption();
        const std::uint64_t one = 1;
        if (m_wake >= 0)
            (void)!::write(m_wake, &one, sizeof one);
        // The next start waits again only once this one has ended.
        std::uint64_t count = 0;
        // Left unread when the wait runs out: the thread is still there, and the pending count
        // ends its next poll.
        if (wait(kStopWaitMs) && m_wake >= 0)
            (void)!::read(m_wake, &count, sizeof count);
    }
    closeSocket();
}

// Has to be called from the derived destructor: stop calls the virtual closeSocket, which is pure
// by the time ~SocketThread runs.
void SocketThread::endThread()
{
    requestStop();
    stop();
}

// SLAC

SLACConnection::SLACConnection(QObject* parent, std::chrono::milliseconds receiveTimeout)
    : SocketThread(parent, receiveTimeout)
{
}

SLACConnection::~SLACConnection()
{
    endThread();
}

// Writes mac before the interface is known to be up, with zeros if the address could not be read,
// so the caller may use it only after a true result.
bool SLACConnection::configure(const QString& interfaceName, std::uint8_t mac[6])
{
    // An attempt that failed half-way left its socket open.
    closeSocket();
    m_socket = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kEtherType));
    if (m_socket < 0) {
        qCritical("[SLACConnection] Error opening SLAC socket");
        return false;
    }
    QByteArray name = interfaceName.toLatin1();
    // IFNAMSIZ includes the terminating zero, so 15 characters fit; the zeroed request below
    // supplies the terminator.
    if (name.size() > IFNAMSIZ - 1) {
        qWarning("[SLACConnection] interface name '%s' is too long", name.constData());
        name.truncate(IFNAMSIZ - 1);
    }
    qInfo("[SLACConnection] V2G-QCA Network IF: '%s' ", name.constData());
    ifreq request{};
    std::memcpy(request.ifr_name, name.constData(), std::size_t(name.size()));
    if (ioctl(m_socket, SIOCGIFHWADDR, &request) < 0) {
        qCritical("[SLACConnection] %s Interface not available!", name.constData());
        std::memset(request.ifr_hwaddr.sa_data, 0, 6);
    }
    std::memcpy(mac, request.ifr_hwaddr.sa_data, 6);
    // Copied out now because ifreq keeps the address in a union with the flags and the index,
    // which the next two ioctl calls overwrite.
    std::uint8_t hardware[6];
    std::memcpy(hardware, request.ifr_hwaddr.sa_data, 6);
    if (ioctl(m_socket, SIOCGIFFLAGS, &request) < 0 || !(request.ifr_flags & IFF_UP)) {
        qCritical("[SLACConnection] Error: interface '%s' is down", name.constData());
        return false;
    }
    if (ioctl(m_socket, SIOCGIFINDEX, &request) < 0) {
        qCritical("[SLACConnection] Error on binding SLAC socket");
        return false;
    }
    // Serves twice: bind limits reception to this interface and ethertype, and send passes it to
    // sendto to name the outgoing interface. The Ethernet header itself comes with the caller's
    // frame.
    m_address = sockaddr_ll{};
    m_address.sll_family = AF_PACKET;
    m_address.sll_protocol = htons(kEtherType);
    m_address.sll_ifindex = request.ifr_ifindex;
    m_address.sll_hatype = 0;
    m_address.sll_pkttype = PACKET_BROADCAST;
    m_address.sll_halen = 6;
    std::memcpy(m_address.sll_addr, hardware, 6);
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address) < 0) {
        qCritical("[SLACConnection] Error on binding SLAC socket");
        return false;
    }
    qInfo("[SLACConnection] SLAC port successfully configured");
    return true;
}

int SLACConnection::send(const std::uint8_t* frame, std::size_t length)
{
    // Padded to the Ethernet minimum as a network card does: a virtual link sends short frames
    // as they are, and vehicles read management messages at their full size.
    constexpr std::size_t kMinimumFrame = 60;
    std::uint8_t padded[kMinimumFrame] = {};
    const std::uint8_t* bytes = frame;
    std::size_t count = length;
    if (length < kMinimumFrame) {
        std::memcpy(padded, frame, length);
        bytes = padded;
        count = kMinimumFrame;
    }
    int result = int(
        ::sendto(m_socket, bytes, count, 0, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address));
    // Hides the padding from the caller: a 46-byte frame goes out as 60 bytes, and the 60 from
    // sendto is turned back into 46.
    if (result == int(count))
        result = int(length);
    if (result < 0) {
        const int error = errno;
        qCritical("[SLACConnection] ERROR: Failed to send packet: %s, (errno: %d)", std::strerror(error), error);
    }
    return result;
}

// Ends when stop requests an interruption, or on the flag endThread raises, which is looked at
// after the frame in hand is delivered. The socket is left open for stop to close.
void SLACConnection::run()
{
    if (!beginThread())
        qInfo("[SLACConnection] failed to set socket timeout");
    qInfo("[SLACConnection] Entering SLAC thread");
    std::uint8_t buffer[kFrameSize];
    while (!isInterruptionRequested()) {
        std::memset(buffer, 0, sizeof buffer);
        // MSG_DONTWAIT keeps the thread out of a blocking recv if the frame is gone after poll
        // reported it. A time-out or wake-up gives -1, which delivers nothing.
        const ssize_t count = waitReadable() ? ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT) : -1;
        if (count > 0 && m_entity)
            m_entity->receiveEthernet(unsigned(count), buffer);
        if (stopRequested()) {
            qInfo("[SLACConnection] Force leaving SLAC thread");
            break;
        }
    }
    qInfo("[SLACConnection] Leaving SLAC thread");
}

void SLACConnection::closeSocket()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

// SDP

SDPConnection::SDPConnection(iDatabase* store, QObject* parent, std::chrono::milliseconds receiveTimeout)
    : SocketThread(parent, receiveTimeout), m_store(store)
{
    m_listenAddress.sin6_family = AF_INET6;
    m_listenAddress.sin6_port = htons(std::uint16_t(m_port));
    m_listenAddress.sin6_addr = in6addr_any;
}

SDPConnection::~SDPConnection()
{
    endThread();
}

// Leaves a bound socket or none: the failing paths close what they opened. Datagrams queue in the
// kernel from the bind on, before the thread reads them.
bool SDPConnection::open()
{
    closeSocket();
    m_socket = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        qCritical("[SDPConnection]: ERROR opening SDP socket");
        return false;
    }
    const int one = 1;
    // This option and the interface binding have to come before bind, which takes both into
    // account when it checks for address conflicts.
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (!m_interface.isEmpty()) {
        const QByteArray name = m_interface.toLatin1().left(IFNAMSIZ - 1);
        if (setsockopt(m_socket, SOL_SOCKET, SO_BINDTODEVICE, name.constData(), socklen_t(name.size())) < 0) {
            const int error = errno;
            qCritical("[SDPConnection] ERROR binding the SDP socket to interface %s (%d): %s", name.constData(), error,
                      std::strerror(error));
            closeSocket();
            return false;
        }
    }
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&m_listenAddress), sizeof m_listenAddress) < 0) {
        const int error = errno;
        qCritical("[SDPConnection] ERROR assigning the address and corresponding port number to the SDP socket (%d): %s",
                  error, std::strerror(error));
        closeSocket();
        return false;
    }
    qInfo("[SDPConnection] SDP Server Listening port successfully configured");
    return true;
}

void SDPConnection::setEntity(IStackReceiver* entity)
{
    m_entity = entity;
    // The socket listens from the attempt's start, the thread reads once the vehicle has
    // matched: what came before was sent by an earlier vehicle (one that gave up, or left), and
    // answered now it would set the transport this vehicle is offered. The vehicle repeats its
    // own requests until it is answered.
    if (const int dropped = discardQueued())
        qInfo("[SDPConnection] %d discovery requests sent before the vehicle was matched dropped", dropped);
    // The lock guards the latch alone. A cancellation stays in force, since resumeDiscovery is
    // what clears it.
    QMutexLocker lock(&m_discoveryMutex);
    m_discoveryReceived = false;
}

// Gives the byte count, or -1 on a time-out, a wake-up or an error. A datagram longer than size
// loses its rest.
int SDPConnection::receive(std::uint8_t* buffer, std::size_t size)
{
    if (!waitReadable())
        return -1;
    sockaddr_in6 peer{};
    socklen_t length = sizeof peer;
    const int count =
        int(::recvfrom(m_socket, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), &length));
    // Kept when a datagram came in, so that send answers the latest sender; a failed receive
    // leaves the earlier address in place.
    if (count >= 0) {
        m_peerAddress = peer;
        m_peerAddressLength = length;
        m_hasPeer = true;
    }
    return count;
}

// One byte per call is enough, because a datagram socket drops the part that does not fit.
// MSG_DONTWAIT makes recv fail once the queue is empty, which ends the loop.
int SDPConnection::discardQueued()
{
    int dropped = 0;
    std::uint8_t byte = 0;
    while (m_socket >= 0 && ::recv(m_socket, &byte, sizeof byte, MSG_DONTWAIT) >= 0)
        ++dropped;
    return dropped;
}

void SDPConnection::run()
{
    if (!beginThread())
        qInfo("[SDPConnection]: failed to set socket timeout");
    qInfo("[SDPConnection]: Entering SDP thread");
    auto message = std::make_unique<VV2GRawMessage>();
    while (!isInterruptionRequested()) {
        std::memset(message->data, 0, kRequestSize);
        const int count = receive(message->data, kRequestSize);
        if (count > 0) {
            message->count = std::uint32_t(count);
            if (m_entity && m_entity->receive(*message, ReceiveSocketDiscovery)) {
                qInfo("[SDPConnection]...SECC Discovery message received");
                // Taken after the stack has handled the request, so a waiter is not held up by
                // that work. Setting the flag under it keeps the wake-up from falling between the
                // waiter's check and its sleep.
                QMutexLocker lock(&m_discoveryMutex);
                m_discoveryReceived = true;
                m_discoveryCondition.wakeAll();
            }
        } else if (count == 0) {
            qInfo("[SDPConnection] SDP client performed an orderly shutdown");
            closeSocket();
            break;
        }
        if (stopRequested()) {
            qInfo("[SDPConnection]: Force leaving SDP thread");
            break;
        }
    }
    qInfo("[SDPConnection]: Leaving SDP thread");
}

// Without a store, or with the setting off, the limit is 18000 ms. A request that was answered
// counts even if the wait has been cancelled too.
bool SDPConnection::waitForDiscovery(int& waitMs)
{
    QMutexLocker lock(&m_discoveryMutex);
    const bool enabled = m_store && m_store->checkFeature(cBranding::V2G_Custom_SECC_CommunicationSetup_Performance_Time);
    const QString value = enabled ? m_store->getFeatureValue(cBranding::V2G_Custom_SECC_CommunicationSetup_Performance_Time)
                                  : QString();
    // A setting beyond what an int of milliseconds holds waits as long as it can: wrapped, it
    // turned negative, which the deadline takes as no end.
    waitMs = int(std::min<qint64>(discoveryWaitTime(enabled, value).count(), std::numeric_limits<int>::max()));
    // Latched: a request answered before this wait began still counts.
    const QDeadlineTimer deadline(waitMs);
    // The fixed deadline keeps repeated wake-ups from stretching the wait. The flags are tested
    // before the first sleep, so a limit of 0 still reports a latched request.
    while (!m_discoveryReceived && !m_discoveryCancelled && m_discoveryCondition.wait(&m_discoveryMutex, deadline)) {
    }
    if (!m_discoveryReceived && m_discoveryCancelled)
        qInfo("[SDPConnection] The vehicle has gone: its discovery request is no longer awaited");
    return m_discoveryReceived;
}

void SDPConnection::cancelDiscovery()
{
    QMutexLocker lock(&m_discoveryMutex);
    m_discoveryCancelled = true;
    m_discoveryCondition.wakeAll();
}

void SDPConnection::resumeDiscovery()
{
    QMutexLocker lock(&m_discoveryMutex);
    m_discoveryCancelled = false;
}

int SDPConnection::send(const std::uint8_t* bytes, std::size_t length)
{
    // Before the first datagram there is nobody to answer; errno is set so that the caller can
    // report this like a failed sendto.
    if (!m_hasPeer) {
        errno = EDESTADDRREQ;
        return -1;
    }
    return int(::sendto(m_socket, bytes, length, 0, reinterpret_cast<const sockaddr*>(&m_peerAddress),
                        m_peerAddressLength));
}

void SDPConnection::closeSocket()
{
    if (m_socket < 0)
        return;
    // An unconnected UDP socket answers shutdown with ENOTCONN, which is the normal case here.
    if (::shutdown(m_socket, SHUT_RDWR) < 0 && errno != ENOTCONN) {
        const int error = errno;
        qWarning("[SDPConnection] shutdown() failed in SDP Server Communication Socket(%d): %s", error,
                 std::strerror(error));
    }
    ::close(m_socket);
    m_socket = -1;
    qInfo("[SDPConnection]: SDP Server socket closed");
}

} // namespace V2G
