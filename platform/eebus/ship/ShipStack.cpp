#include "zez/zez_ship.h"

#include "CertificateKey.h"
#include "KeptPeers.h"
#include "ShipEngine.h"
#include "ShipMessage.h"

#include "zez/zez_logging.h"

#include "sendal/Socket.h"
#include "sendal/TLSSocket.h"
#include "sendal/SessionEngine.h"
#include "sendal/Timeout.h"
#include "sendal/Websocket.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>

namespace zez_ship {

namespace {

const char* const kStackLogId = "ship";
const char* const kSubProtocol = "ship";
constexpr unsigned int kConnectTimeoutMs = 10000;
constexpr unsigned int kHandshakeTimeoutMs = 10000;
constexpr unsigned int kSendTimeoutMs = 10000;
// Bounds a read of a record that arrives in pieces; readiness was polled before.
constexpr int kReceiveSliceMs = 50;
constexpr quint32 kMaxFramePayload = 1024 * 1024;
// A silent peer misses the pong of the second ping: gone within about a minute.
constexpr qint64 kPingIntervalMs = 25000;
constexpr qint64 kPongTimeoutMs = 25000;
// Incoming connections not (or no longer) at a place of the limit: in their handshake, refused
// and closing, or closing after data exchange. While other addresses wait too, one source
// address holds a few of them, and a newcomer beyond closes one of its own address; the port
// holds more, and a newcomer beyond closes one of the address holding the most, so that a crowd
// from a few addresses only ever closes its own and a peer from an address of its own keeps its
// handshake. An address alone may fill the port: the more places, the longer a peer that shares
// the crowd's address has for its first bytes before it is the oldest of the silent ones.
constexpr size_t kMaxWaitingConnections = 32;
constexpr size_t kMaxWaitingPerAddress = 8;
// Addresses a trusted peer came from, newest first: their connections give way last (a
// newcomer from elsewhere that finds only theirs is closed at once). Kept in the working
// directory, so that they hold from the first moment after a restart too; a kept address
// counts while the security handler still trusts the peer that came from it.
constexpr size_t kTrustedAddressesKept = kept::kMaxPeers;
const char* const kKeptAddressesFile = "ship-trusted-addresses.json";
// An address makes room in another's share once a second: a crowd from many addresses, each
// back the moment it is closed, cannot turn the port over faster than a peer's first bytes
// and TLS handshake take. Beyond, its newcomer replaces one of its own, or is closed at once.
constexpr int64_t kRoomFromOthersEveryMs = 1000;
constexpr size_t kRoomTakersKept = 64;

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string hex(const unsigned char* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// Lets one line of a kind an outside client can repeat at will through each second, and
// counts the rest into the next.
class LogBudget
{
public:
    // True when a line may go out now; `withheld` the lines withheld since the last one.
    bool take(int64_t now, int& withheld)
    {
        if (m_last != 0 && now - m_last < 1000) {
            ++m_withheld;
            return false;
        }
        withheld = m_withheld;
        m_withheld = 0;
        m_last = now;
        return true;
    }

private:
    int64_t m_last = 0;
    int m_withheld = 0;
};

std::string withheldText(int withheld)
{
    return withheld > 0 ? " (" + std::to_string(withheld) + " more since the last such line)" : std::string();
}

// A file descriptor other threads may wake a poll with; it lives as long as its owner.
class Waker
{
public:
    Waker() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Waker()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    void wake()
    {
        const uint64_t one = 1;
        if (::write(m_fd, &one, sizeof(one)) < 0) {
            // Saturated: a wake-up is pending anyway.
        }
    }
    void drain()
    {
        uint64_t taken;
        if (::read(m_fd, &taken, sizeof(taken)) < 0) {
            // Nothing pending.
        }
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Waits until fd is readable or the waker fires; true when fd is readable (or hung up).
bool waitReadable(int fd, Waker& waker, int64_t timeoutMs)
{
    pollfd entries[2] = {{fd, POLLIN, 0}, {waker.fd(), POLLIN, 0}};
    const int result = ::poll(entries, 2, static_cast<int>(std::clamp<int64_t>(timeoutMs, 0, 60000)));
    if (result <= 0)
        return false;
    if (entries[1].revents)
        waker.drain();
    return entries[0].revents != 0;
}

// A peer's address as the listener saw it, IPv4 mapped into IPv6; zeros when unknown.
using PeerAddress = kept::Address;
using kept::addressText;

PeerAddress peerAddressOf(int fd)
{
    PeerAddress out{};
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return out;
    if (address.ss_family == AF_INET6) {
        std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, out.size());
    } else if (address.ss_family == AF_INET) {
        out[10] = out[11] = 0xff;
        std::memcpy(out.data() + 12, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
    }
    return out;
}

// Whether this side has sent the peer anything on the socket: a TLS server answers only a
// complete hello.
bool answered(int fd)
{
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    if (length >= offsetof(tcp_info, tcpi_bytes_sent) + sizeof(info.tcpi_bytes_sent))
        return info.tcpi_bytes_sent > 0;
    return length >= offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked) && info.tcpi_bytes_acked > 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Certificates and addresses

std::string skiOfCertificate(const Bytes& der)
{
    const unsigned char* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    if (!certificate)
        return {};
    std::string ski;
    if (cursor == der.data() + der.size()) {
        const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(certificate);
        if (key) {
            unsigned char digest[SHA_DIGEST_LENGTH];
            SHA1(ASN1_STRING_get0_data(key), static_cast<size_t>(ASN1_STRING_length(key)), digest);
            ski = hex(digest, sizeof(digest));
            // A certificate naming another key than its own is refused.
            if (const ASN1_OCTET_STRING* named = X509_get0_subject_key_id(certificate)) {
                if (hex(ASN1_STRING_get0_data(named), static_cast<size_t>(ASN1_STRING_length(named))) != ski)
                    ski.clear();
            }
        }
    }
    X509_free(certificate);
    return ski;
}

void X509Certificate::setData(Bytes der)
{
    m_data = std::move(der);
    m_ski = skiOfCertificate(m_data);
}

Uri::Uri(const std::string& text)
{
    const size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0)
        return;
    m_scheme = text.substr(0, schemeEnd);
    size_t hostStart = schemeEnd + 3;
    const size_t pathStart = text.find('/', hostStart);
    const std::string authority = text.substr(hostStart, pathStart == std::string::npos ? std::string::npos
                                                                                          : pathStart - hostStart);
    m_path = pathStart == std::string::npos ? "/" : text.substr(pathStart);
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return;
        m_host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return;
            port = authority.substr(close + 2);
        }
    } else {
        const size_t colon = authority.rfind(':');
        m_host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port = authority.substr(colon + 1);
    }
    if (m_host.empty())
        return;
    if (port.empty()) {
        m_port = 4712;
    } else {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return;
        const unsigned long value = std::stoul(port);
        if (value == 0 || value > 65535)
            return;
        m_port = static_cast<uint16_t>(value);
    }
    m_valid = true;
}

std::string Uri::log() const
{
    if (!m_valid)
        return "<invalid uri>";
    const bool v6 = m_host.find(':') != std::string::npos;
    return m_scheme + "://" + (v6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port) + m_path;
}

ShipNode::~ShipNode() = default;

namespace detail {

// One SHIP connection: its thread owns the socket and both engines.
class Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(StackCore& stack, std::shared_ptr<ShipNode> node, bool client, const PeerAddress& address = {})
        : m_stack(stack), m_node(std::move(node)), m_address(address)
    {
        m_node->m_client = client;
        m_client = client;
    }

    void startServer(utils::CSocket accepted);
    void startClient(const Uri& uri, const std::string& hostName);
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool finished() const { return m_finished; }
    bool isClient() const { return m_client; }
    bool stopRequested() const { return m_stopRequested; }
    const std::string& nodeId() const { return m_node->getId(); }
    // From trust to its close seen (sent, received or the peer gone), before the socket is shut.
    bool holdsPlace() const { return m_placeHeld; }
    // Under the stack's lock: an incoming connection in its handshake or its close.
    bool waiting() const { return !m_client && !m_placeHeld && !m_finished && !m_stopRequested; }
    const PeerAddress& address() const { return m_address; }
    // Of the waiting ones, who gives way first: one in its close (3), one whose peer has not
    // sent a byte (2), one whose peer has not yet said enough for an answer, such as a hello
    // cut short (1), one whose handshake is under way (0). Bytes not yet read count: this thread
    // may not have looked yet.
    int givesWay() const
    {
        if (m_inClose)
            return 3;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cutFd < 0)
            return 2;
        int pending = 0;
        if (!m_heard && !(::ioctl(m_cutFd, FIONREAD, &pending) == 0 && pending > 0))
            return 2;
        return answered(m_cutFd) ? 0 : 1;
    }
    void takePlace() { m_placeHeld = true; }
    void stop()
    {
        m_stopRequested = true;
        m_waker.wake();
    }
    // Ends a wait of this connection's thread anywhere in the handshake or the close: the socket
    // is shut through a descriptor of our own, so no number is reused under it.
    void cut()
    {
        stop();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cutFd >= 0)
            ::shutdown(m_cutFd, SHUT_RDWR);
    }

    bool queueData(const Bytes& payload, bool written)
    {
        if (!m_dataExchange || m_stopRequested)
            return false;
        const bool object = written ? payload.size() >= 2 && payload.front() == '{' && payload.back() == '}'
                                    : wire::isJsonObject(payload.data(), payload.size());
        if (!object)
            return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.emplace_back(payload.begin(), payload.end());
        }
        m_waker.wake();
        return true;
    }
    void requestClose()
    {
        m_closeRequested = true;
        m_waker.wake();
    }
    void setPin(const std::string& pin)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pin = pin;
        }
        m_waker.wake();
    }
    std::string ski() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ski;
    }
    X509Certificate peerCertificate() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_certificate;
    }
    TrustLevel trust() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_trust;
    }
    PinRequirement pinRequirement() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pinRequirement;
    }
    bool dataExchange() const { return m_dataExchange; }

private:
    void run(utils::CSocket carrier, Uri uri, std::string hostName);
    bool secure(utils::CTLSSocket& socket, const std::string& hostName, const utils::Timeout& deadline);
    bool trustPeer(utils::CTLSSocket& socket);
    void frameLoop(utils::CTLSSocket& socket, websocket::CWebsocket& websocket);
    void end(int code, const std::string& reason);

    StackCore& m_stack;
    std::shared_ptr<ShipNode> m_node;
    const PeerAddress m_address;
    bool m_client = false;
    std::thread m_thread;
    Waker m_waker;
    int m_cutFd = -1; // guarded by m_mutex
    std::atomic<bool> m_placeHeld{false};
    std::atomic<bool> m_heard{false};
    std::atomic<bool> m_inClose{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_closeRequested{false};
    std::atomic<bool> m_dataExchange{false};
    mutable std::mutex m_mutex;
    std::deque<std::string> m_queue;
    std::string m_pin;
    std::string m_ski;
    X509Certificate m_certificate;
    TrustLevel m_trust;
    PinRequirement m_pinRequirement = PinRequirement::None;
};

class StackCore
{
public:
    StackCore(ShipConfiguration configuration, std::shared_ptr<ShipSecurityHandler> security,
              std::shared_ptr<ShipNodeFactory> factory)
        : m_configuration(std::move(configuration)), m_security(std::move(security)), m_factory(std::move(factory))
    {
    }
    ~StackCore() { shutdown(); }

    int initialize();
    bool initializeServer(const std::vector<std::string>& bindAddresses, uint16_t port, const std::string& path);
    bool startServer();
    void stopServer()
    {
        m_serverStop = true;
        m_serverWaker.wake();
    }
    void serverJoin()
    {
        if (m_serverThread.joinable())
            m_serverThread.join();
    }
    void shutdown();
    bool connectTo(const Uri& uri, const std::string& hostName);
    bool isConnected(const std::string& ski) const;
    // A trusted peer takes a place at the limit; an incoming one finds none when all are held.
    bool takePlace(Connection& connection);
    // A trusted peer named itself on an incoming connection: its address gives way last from
    // now on, also after a restart.
    void peerIdentified(const PeerAddress& address, const std::string& ski, const std::string& shipId);

    uint16_t m_port = 0;
    std::string m_path = "/ship/";
    ShipConfiguration m_configuration;
    std::shared_ptr<ShipSecurityHandler> m_security;
    std::shared_ptr<ShipNodeFactory> m_factory;
    std::string m_ownSki;

    // Empty when the own credentials make no context.
    utils::CTLSContext tlsContext();

private:
    void serve();
    void reap();
    // Under m_mutex, for a newcomer from the address: the waiting connection that makes room
    // for it (why, for the log), or none while there is room or when the newcomer is refused.
    Connection* roomFor(const PeerAddress& address, std::string& why, bool& refused);
    bool trustedAddress(const PeerAddress& address) const;
    // The kept file's path; empty without a working directory.
    std::string keptAddressesFile() const;
    // Reads the kept addresses of peers the security handler still trusts.
    void loadTrustedAddresses();
    // Writes the list of that generation, unless a newer one is written already.
    void keepTrustedAddresses(const std::vector<kept::Peer>& peers, uint64_t generation);
    // Whether the address may make room in another's share now; if so, it is counted.
    bool takeRoomFromOthers(const PeerAddress& address);
    std::shared_ptr<ShipNode> newNode(bool client);

    utils::CSocket m_listener;
    std::thread m_serverThread;
    Waker m_serverWaker;
    std::atomic<bool> m_serverStop{false};
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::deque<kept::Peer> m_trustedAddresses;
    uint64_t m_trustedGeneration = 0;         // guarded by m_mutex
    std::mutex m_keptFileMutex;              // one writer of the kept file at a time
    uint64_t m_keptGeneration = 0;           // guarded by m_keptFileMutex
    std::deque<std::pair<PeerAddress, int64_t>> m_roomTakers; // newest first
    LogBudget m_roomLog;
    LogBudget m_refusedLog;
    uint64_t m_nextId = 1;
    bool m_shutdown = false;
    // The own credentials as read at initialisation; the key is wiped once the context is built.
    std::atomic<bool> m_initialized{false};
    std::mutex m_contextMutex;
    Bytes m_ownCertificate;
    Bytes m_ownKey;
    bool m_contextBuilt = false;
    utils::CTLSContext m_context;
};

// ---------------------------------------------------------------------------------------------
// Connection

void Connection::startServer(utils::CSocket accepted)
{
    {
        // Before the thread runs: the stack may look at the socket or cut it at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cutFd = ::fcntl(accepted.GetSocketFileDescriptor(), F_DUPFD_CLOEXEC, 0);
    }
    m_thread = std::thread([self = shared_from_this(), socket = std::move(accepted)]() mutable {
        self->run(std::move(socket), Uri(), std::string());
    });
}

void Connection::startClient(const Uri& uri, const std::string& hostName)
{
    m_thread = std::thread(
        [self = shared_from_this(), uri, hostName]() mutable { self->run(utils::CSocket(), uri, hostName); });
}

void Connection::end(int code, const std::string& reason)
{
    m_dataExchange = false;
    // The place is free before the node hears of the close: a peer let in again on that news
    // must not be refused at the limit while the node is still busy with it.
    m_placeHeld = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cutFd >= 0)
            ::close(m_cutFd);
        m_cutFd = -1;
    }
    ZEZ_LOG(INFO, kStackLogId, "connection '" << m_node->getId() << "' closed (" << code << "): " << reason);
    m_node->onClose(code, reason);
    m_finished = true;
}

bool Connection::secure(utils::CTLSSocket& socket, const std::string& hostName, const utils::Timeout& deadline)
{
    const utils::CTLSContext context = m_stack.tlsContext();
    if (context.isEmpty() || !socket.DoTLSHandshake(context, m_client, hostName.c_str(), deadline)) {
        ZEZ_LOG(WARN, kStackLogId, "connection '" << m_node->getId() << "': TLS handshake failed");
        return false;
    }
    return true;
}

bool Connection::trustPeer(utils::CTLSSocket& socket)
{
    QByteArray der;
    if (!socket.ReadPeerCertificate(der)) {
        ZEZ_LOG(WARN, kStackLogId, "connection '" << m_node->getId() << "': peer sent no certificate");
        return false;
    }
    const X509Certificate certificate(Bytes(der.begin(), der.end()));
    if (!certificate.isValid()) {
        ZEZ_LOG(WARN, kStackLogId, "connection '" << m_node->getId() << "': peer certificate refused (SKI)");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ski = certificate.getSki();
        m_certificate = certificate;
    }
    const TrustLevel trust = m_node->onTrustCertificate(certificate.getSki(), certificate);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_trust = trust;
    }
    if (!trust.isUserTrusted()) {
        ZEZ_LOG(WARN, kStackLogId, "connection '" << m_node->getId() << "': peer " << certificate.getSki()
                                             << " is not trusted");
        return false;
    }
    return true;
}

void Connection::run(utils::CSocket carrier, Uri uri, std::string hostName)
{
    m_node->onConnect();
    if (m_client) {
        if (hostName.empty())
            hostName = uri.getHost();
        carrier = utils::CSocket::Connect(uri.getPort(), uri.getHost().c_str(),
                                          utils::Timeout::Create(kConnectTimeoutMs));
        if (!carrier.IsValid()) {
            end(kCloseLost, "cannot connect to " + uri.log());
            return;
        }
    }
    const utils::Timeout deadline = utils::Timeout::Create(kHandshakeTimeoutMs);
    if (!m_client) {
        // A peer that has said nothing yet is among the first to make room for others.
        while (!m_heard && !m_stopRequested && !deadline.hasExpired())
            m_heard = waitReadable(carrier.GetSocketFileDescriptor(), m_waker, deadline.millisecondsLeft());
    }
    utils::CTLSSocket socket(std::move(carrier));
    if (m_stopRequested || !secure(socket, hostName, deadline)) {
        m_inClose = true;
        socket.Release();
        end(kCloseUntrusted, "TLS handshake failed");
        return;
    }
    // Trust before any SHIP byte.
    if (m_stopRequested || !trustPeer(socket)) {
        m_inClose = true;
        socket.Shutdown(utils::Timeout::Create(1000));
        end(kCloseUntrusted, "peer not trusted");
        return;
    }
    if (!m_stack.takePlace(*this)) {
        m_inClose = true;
        socket.Shutdown(utils::Timeout::Create(1000));
        end(kCloseUntrusted, "connection refused");
        return;
    }
    websocket::CWebsocket websocket(socket, m_client ? websocket::Role::Client : websocket::Role::Server,
                                    kMaxFramePayload);
    websocket.setRequireOfferedProtocol(true);
    const QString path = QString::fromStdString(m_client ? uri.getPath() : m_stack.m_path);
    if (m_stopRequested
        || !websocket.DoWebsocketHandshake(QString::fromStdString(hostName), path, QString(),
                                           QString::fromLatin1(kSubProtocol), QByteArray(), false,
                                           kHandshakeTimeoutMs)) {
        socket.Release();
        end(kCloseProtocolError, "websocket handshake failed");
        return;
    }
    frameLoop(socket, websocket);
}

void Connection::frameLoop(utils::CTLSSocket& socket, websocket::CWebsocket& websocket)
{
    const auto clock = [] { return static_cast<qint64>(nowMs()); };
    websocket::SessionSettings settings;
    settings.role = m_client ? websocket::Role::Client : websocket::Role::Server;
    settings.maxFramePayload = kMaxFramePayload;
    settings.maxMessageSize = static_cast<int>(kMaxFramePayload);
    settings.pingIntervalMs = kPingIntervalMs;
    settings.pongTimeoutMs = kPongTimeoutMs;
    websocket::CSessionEngine session(settings, clock());
    session.receive(websocket.pendingBytes(), clock());

    ShipEngineSettings shipSettings;
    shipSettings.client = m_client;
    shipSettings.ownShipId = m_stack.m_configuration.shipId;
    ShipEngine ship(shipSettings, clock());

    std::string pin;
    int code = kCloseLost;
    std::string reason = "connection lost";
    bool done = false;
    while (!done) {
        if (m_stopRequested && ship.state() != ShipEngine::State::Closing && !ship.closed())
            ship.close("shutdown", clock());
        if (m_closeRequested.exchange(false))
            ship.close("closed", clock());
        {
            std::deque<std::string> queued;
            std::string newPin;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                queued.swap(m_queue);
                newPin = m_pin;
            }
            if (newPin != pin) {
                pin = newPin;
                ship.setPin(pin);
            }
            // Each was found one JSON object when it was queued.
            for (const std::string& payload : queued)
                ship.sendData(payload, true);
        }
        ship.tick(clock());
        session.tick(clock());

        // Messages in, events out, until the engines settle.
        websocket::SessionEvent frameEvent;
        while (session.takeEvent(frameEvent)) {
            if (frameEvent.kind == websocket::SessionEvent::Kind::KeepAliveLost) {
                code = kCloseLost;
                reason = "peer silent";
                done = true;
                break;
            }
            ship.receive(Bytes(frameEvent.payload.begin(), frameEvent.payload.end()), clock());
        }
        ShipEvent event;
        while (ship.takeEvent(event)) {
            switch (event.kind) {
            case ShipEvent::Kind::DataExchangeEnabled:
                m_dataExchange = true;
                m_node->onDataExchangeEnabled();
                break;
            case ShipEvent::Kind::PeerIdentified:
                if (!m_client)
                    m_stack.peerIdentified(m_address, ski(), ship.peerShipId());
                m_stack.m_security->setTrustlevel(ship.peerShipId(), ski(), peerCertificate(), trust());
                break;
            case ShipEvent::Kind::Message:
                m_node->onMessage(event.payload);
                break;
            case ShipEvent::Kind::PinRequest: {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_pinRequirement =
                    ship.peerPinState() == "required" ? PinRequirement::Required : PinRequirement::Optional;
            }
                m_node->onPinRequest();
                break;
            case ShipEvent::Kind::PinInput:
                m_node->onValidatePin(std::string(event.payload.begin(), event.payload.end()));
                break;
            case ShipEvent::Kind::PinWrong:
                m_node->onPinWrong();
                break;
            case ShipEvent::Kind::PinRecallTimeout:
                m_node->onPinRecallTimeout();
                break;
            case ShipEvent::Kind::Closed:
                code = event.code;
                reason = event.reason;
                break;
            }
        }
        Bytes out;
        while (ship.takeOutput(out))
            session.send(QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<int>(out.size())), false);
        if (ship.closed() || session.closeRequested())
            done = true;
        if (session.closeRequested() && !ship.closed()) {
            code = session.error() == websocket::ConnectionError::KeepAliveFailed ? kCloseLost
                                                                                   : static_cast<int>(session.closeStatus());
            reason = "websocket closed";
        }
        // A peer that sees our close may come back at once: its place is free before our last
        // frames go out, not once this thread has sent them and shut the socket.
        if (done) {
            m_inClose = true;
            m_placeHeld = false;
        }
        if (done && !session.closeSent())
            session.close(websocket::CloseStatusCode::NormalClose);
        if (session.hasOutput() && !socket.SendAll(session.takeOutput(), utils::Timeout::Create(kSendTimeoutMs))) {
            if (!done)
                reason = "send failed";
            done = true;
        }
        if (done)
            break;

        const int64_t deadline = std::min<int64_t>(ship.nextDeadline(), session.nextDeadline());
        if (!socket.HasPendingData()
            && !waitReadable(socket.carrier().GetSocketFileDescriptor(), m_waker, deadline - clock()))
            continue;
        QByteArray received;
        if (socket.Receive(received, utils::Timeout::Create(kReceiveSliceMs)))
            session.receive(received, clock());
        else if (!socket.CheckConnection())
            done = true;
    }
    m_dataExchange = false;
    m_inClose = true;
    m_placeHeld = false;
    socket.Shutdown(utils::Timeout::Create(1000));
    (void)websocket;
    end(code, reason);
}

// ---------------------------------------------------------------------------------------------
// Stack

namespace {

// The TLS context of the own credentials; empty when they make none.
utils::CTLSContext makeContext(const Bytes& certificate, const Bytes& key, const ShipConfiguration& c,
                               const std::string& announcedSki)
{
    // OpenSSL reads the certificate as the key identifier read at start did, or nothing goes out
    // under another identifier than the one announced.
    if (skiOfCertificate(certificate) != announcedSki) {
        ZEZ_LOG(ERROR, kStackLogId, "own certificate not valid for TLS");
        return {};
    }
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    if (!context) {
        ZEZ_LOG(ERROR, kStackLogId, "no TLS context");
        return {};
    }
    const unsigned char* keyCursor = key.data();
    EVP_PKEY* privateKey = d2i_AutoPrivateKey(nullptr, &keyCursor, static_cast<long>(key.size()));
    bool ok = privateKey && SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1
              && SSL_CTX_use_certificate_ASN1(context, static_cast<int>(certificate.size()), certificate.data()) == 1
              && SSL_CTX_use_PrivateKey(context, privateKey) == 1 && SSL_CTX_check_private_key(context) == 1;
    EVP_PKEY_free(privateKey);
    ok = ok && (c.tlsCipherList.empty() || SSL_CTX_set_cipher_list(context, c.tlsCipherList.c_str()) == 1);
    ok = ok && SSL_CTX_set1_groups_list(context, c.tlsCurves.empty() ? "P-256" : c.tlsCurves.c_str()) == 1;
    ok = ok && (c.tlsSignatureAlgorithms.empty() || SSL_CTX_set1_sigalgs_list(context, c.tlsSignatureAlgorithms.c_str()) == 1);
    if (!ok) {
        SSL_CTX_free(context);
        ZEZ_LOG(ERROR, kStackLogId, "TLS context not usable with the own credentials");
        return {};
    }
    // Both sides must show a certificate; whether it is trusted is the node's decision on its SKI.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       [](int, X509_STORE_CTX*) { return 1; });
    // The context object holds its own reference.
    utils::CTLSContext made(context, QByteArray());
    SSL_CTX_free(context);
    return made;
}

} // namespace

int StackCore::initialize()
{
    // A peer gone mid-write must be an error, not the end of the process.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
    Bytes certificate = m_security->getOwnCertificate();
    Bytes key = m_security->getOwnPrivateKey();
    // Read without OpenSSL: an idle station announces its SKI and opens OpenSSL only for the
    // first connection, which builds the TLS context.
    m_ownSki = wire::subjectKeyIdentifier(certificate.data(), certificate.size());
    if (m_ownSki.empty() || key.empty()) {
        ZEZ_LOG(ERROR, kStackLogId, "own certificate or key missing or not valid");
        return 1;
    }
    loadTrustedAddresses();
    std::lock_guard<std::mutex> lock(m_contextMutex);
    m_ownCertificate = std::move(certificate);
    m_ownKey = std::move(key);
    m_contextBuilt = false;
    m_context = utils::CTLSContext();
    m_initialized = true;
    return 0;
}

utils::CTLSContext StackCore::tlsContext()
{
    std::lock_guard<std::mutex> lock(m_contextMutex);
    if (!m_contextBuilt && m_initialized) {
        m_contextBuilt = true;
        m_context = makeContext(m_ownCertificate, m_ownKey, m_configuration, m_ownSki);
        // The context holds the key now; a failed one is not tried again with the same bytes.
        OPENSSL_cleanse(m_ownKey.data(), m_ownKey.size());
        Bytes().swap(m_ownKey);
    }
    return m_context;
}

bool StackCore::initializeServer(const std::vector<std::string>& bindAddresses, uint16_t port, const std::string& path)
{
    if (!m_initialized)
        return false;
    bool loopbackOnly = !bindAddresses.empty();
    for (const std::string& address : bindAddresses)
        loopbackOnly = loopbackOnly && address == "::1"; // the listener is IPv6 (with IPv4 mapped)
    m_listener = utils::CSocket();
    // Each accepted connection gets a thread for its handshake: a burst waits in the queue
    // instead of having its SYNs dropped (a second's retry each).
    if (!m_listener.Bind(port, true, loopbackOnly) || !m_listener.Listen(128)) {
        ZEZ_LOG(ERROR, kStackLogId, "cannot listen on port " << port);
        m_listener.Close();
        return false;
    }
    m_port = static_cast<uint16_t>(m_listener.GetBoundPort());
    m_path = path.empty() ? "/" : path;
    return true;
}

bool StackCore::startServer()
{
    if (!m_listener.IsValid() || m_serverThread.joinable())
        return false;
    m_serverStop = false;
    m_serverThread = std::thread([this] { serve(); });
    ZEZ_LOG(INFO, kStackLogId, "serving on port " << m_port << " path " << m_path);
    return true;
}

std::shared_ptr<ShipNode> StackCore::newNode(bool client)
{
    std::shared_ptr<ShipNode> node = m_factory->createShipNode();
    if (node)
        node->m_id = std::string(client ? "ship-out-" : "ship-in-") + std::to_string(m_nextId++);
    return node;
}

void StackCore::reap()
{
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if ((*it)->finished()) {
            (*it)->join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

bool StackCore::trustedAddress(const PeerAddress& address) const
{
    return std::any_of(m_trustedAddresses.begin(), m_trustedAddresses.end(),
                       [&](const kept::Peer& peer) { return peer.address == address; });
}

std::string StackCore::keptAddressesFile() const
{
    const std::string& directory = m_configuration.workingDirectory;
    if (directory.empty())
        return {};
    return directory + (directory.back() == '/' ? "" : "/") + kKeptAddressesFile;
}

void StackCore::loadTrustedAddresses()
{
    const std::string file = keptAddressesFile();
    std::vector<kept::Peer> peers;
    if (!file.empty()) {
        std::string text;
        int error = 0;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = errno == ENOENT ? 0 : errno; // none kept yet, or unreadable
        } else {
            char buffer[1024];
            while (text.size() <= kept::kMaxTextSize) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    error = errno;
                if (got <= 0)
                    break;
                text.append(buffer, static_cast<size_t>(got));
            }
            ::close(fd);
        }
        kept::Reading reading;
        if (error != 0)
            reading.problem = std::string("cannot read it: ") + std::strerror(error);
        else if (fd >= 0)
            reading = kept::parse(text);
        if (!reading.problem.empty())
            ZEZ_LOG(WARN, kStackLogId, "kept trusted addresses " << file << " unreadable (" << reading.problem
                                                                 << "), none taken");
        if (reading.skipped > 0)
            ZEZ_LOG(WARN, kStackLogId, reading.skipped << " entries of the kept trusted addresses " << file
                                                       << " unreadable or beyond " << kept::kMaxPeers << ", skipped");
        for (kept::Peer& peer : reading.peers) {
            // The trust store decides, as it stands now: an unpaired peer's address counts no more.
            if (!m_security->getTrustLevel(peer.shipId, peer.ski).isUserTrusted()) {
                ZEZ_LOG(INFO, kStackLogId, "kept trusted address " << addressText(peer.address) << " of " << peer.ski
                                                                   << " dropped: no longer trusted");
                continue;
            }
            ZEZ_LOG(INFO, kStackLogId, "kept trusted address " << addressText(peer.address) << " of " << peer.ski);
            peers.push_back(std::move(peer));
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_trustedAddresses.assign(peers.begin(), peers.end());
}

void StackCore::keepTrustedAddresses(const std::vector<kept::Peer>& peers, uint64_t generation)
{
    const std::string file = keptAddressesFile();
    if (file.empty())
        return;
    std::lock_guard<std::mutex> lock(m_keptFileMutex);
    if (generation <= m_keptGeneration)
        return;
    m_keptGeneration = generation;
    // Written beside and renamed over the old one: a crash leaves the old list or the new.
    const QString path = QString::fromStdString(file);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    const std::string text = kept::text(peers);
    if (!out.open(QIODevice::WriteOnly)
        || out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !out.commit())
        ZEZ_LOG(WARN, kStackLogId, "cannot keep the trusted addresses in " << file << ": "
                                                                         << out.errorString().toStdString());
}

void StackCore::peerIdentified(const PeerAddress& address, const std::string& ski, const std::string& shipId)
{
    std::vector<kept::Peer> peers;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_trustedAddresses.empty() && m_trustedAddresses.front().address == address
            && m_trustedAddresses.front().ski == ski && m_trustedAddresses.front().shipId == shipId)
            return; // as kept: nothing to write
        const auto known = std::find_if(m_trustedAddresses.begin(), m_trustedAddresses.end(),
                                        [&](const kept::Peer& peer) { return peer.address == address; });
        if (known != m_trustedAddresses.end())
            m_trustedAddresses.erase(known);
        m_trustedAddresses.push_front(kept::Peer{address, ski, shipId});
        if (m_trustedAddresses.size() > kTrustedAddressesKept)
            m_trustedAddresses.pop_back();
        peers.assign(m_trustedAddresses.begin(), m_trustedAddresses.end());
        generation = ++m_trustedGeneration;
    }
    keepTrustedAddresses(peers, generation);
}

bool StackCore::takeRoomFromOthers(const PeerAddress& address)
{
    if (trustedAddress(address))
        return true;
    const int64_t now = nowMs();
    const auto taker = std::find_if(m_roomTakers.begin(), m_roomTakers.end(),
                                    [&](const std::pair<PeerAddress, int64_t>& t) { return t.first == address; });
    if (taker != m_roomTakers.end()) {
        if (now - taker->second < kRoomFromOthersEveryMs)
            return false;
        m_roomTakers.erase(taker);
    }
    m_roomTakers.emplace_front(address, now);
    if (m_roomTakers.size() > kRoomTakersKept)
        m_roomTakers.pop_back();
    return true;
}

Connection* StackCore::roomFor(const PeerAddress& address, std::string& why, bool& refused)
{
    refused = false;
    // Per address: how many wait, and the one that gives way first (the oldest of the most
    // willing); `order` is that of the address's oldest, for ties.
    struct Share
    {
        PeerAddress address;
        size_t count = 0;
        size_t order = 0;
        Connection* yields = nullptr;
        int willing = -1;
    };
    std::vector<Share> shares;
    size_t waiting = 0;
    for (const auto& c : m_connections) {
        if (!c->waiting())
            continue;
        ++waiting;
        auto share = std::find_if(shares.begin(), shares.end(), [&](const Share& s) { return s.address == c->address(); });
        if (share == shares.end())
            share = shares.insert(shares.end(), Share{c->address(), 0, waiting});
        ++share->count;
        const int willing = c->givesWay();
        if (willing > share->willing) {
            share->yields = c.get();
            share->willing = willing;
        }
    }
    const auto own = std::find_if(shares.begin(), shares.end(), [&](const Share& s) { return s.address == address; });
    const size_t ownCount = own == shares.end() ? 0 : own->count;
    if (ownCount >= kMaxWaitingPerAddress && ownCount < waiting) {
        why = std::to_string(ownCount) + " connections from " + addressText(address) + " in their handshake or close";
        return own->yields;
    }
    if (waiting < kMaxWaitingConnections)
        return nullptr;
    // The port is full: an address holding more than the newcomer's gives way, one a trusted
    // peer came from after every other; between equals, the one whose connection is the most
    // willing, then the one waiting longest.
    const auto rank = [&](const PeerAddress& a, size_t count) { return std::make_pair(!trustedAddress(a), count); };
    const auto key = [&](const Share& s) {
        return std::make_tuple(rank(s.address, s.count), s.willing, -static_cast<long>(s.order));
    };
    const Share* most = nullptr;
    for (const Share& share : shares)
        if (share.address != address && (!most || key(share) > key(*most)))
            most = &share;
    const Share* gives = nullptr;
    if (most && rank(most->address, most->count) > rank(address, ownCount) && takeRoomFromOthers(address))
        gives = most;
    else if (own != shares.end())
        gives = &*own;
    if (!gives) {
        refused = true;
        why = std::to_string(waiting) + " connections in their handshake or close, room taken from others within "
              + std::to_string(kRoomFromOthersEveryMs) + " ms by " + addressText(address);
        return nullptr;
    }
    why = std::to_string(waiting) + " connections in their handshake or close, " + std::to_string(gives->count)
          + " from " + addressText(gives->address);
    return gives->yields;
}

void StackCore::serve()
{
    while (!m_serverStop) {
        if (!waitReadable(m_listener.GetSocketFileDescriptor(), m_serverWaker, 1000))
            continue;
        utils::CSocket accepted = m_listener.Accept();
        if (!accepted.IsValid())
            continue;
        const PeerAddress address = peerAddressOf(accepted.GetSocketFileDescriptor());
        std::lock_guard<std::mutex> lock(m_mutex);
        reap();
        if (m_shutdown)
            break;
        // A client that holds connections open without getting to trust takes no place at the
        // limit, and makes room for a newcomer only from its own share of those that wait.
        std::string why;
        bool refused = false;
        int withheld = 0;
        if (Connection* room = roomFor(address, why, refused)) {
            if (m_roomLog.take(nowMs(), withheld))
                ZEZ_LOG(WARN, kStackLogId, "connection '" << room->nodeId() << "' closed: " << why
                                                         << withheldText(withheld));
            room->cut();
        } else if (refused) {
            if (m_refusedLog.take(nowMs(), withheld))
                ZEZ_LOG(WARN, kStackLogId, "connection refused at once: " << why << withheldText(withheld));
            continue; // closed as it goes out of scope, before any handshake
        }
        std::shared_ptr<ShipNode> node = newNode(false);
        if (!node)
            continue;
        auto connection = std::make_shared<Connection>(*this, node, false, address);
        node->m_connection = connection;
        m_connections.push_back(connection);
        connection->startServer(std::move(accepted));
    }
    m_listener.Close();
}

bool StackCore::connectTo(const Uri& uri, const std::string& hostName)
{
    if (!m_initialized || !uri.isValid() || uri.getScheme() != "wss") {
        ZEZ_LOG(WARN, kStackLogId, "cannot connect to " << uri.log());
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutdown)
        return false;
    reap();
    std::shared_ptr<ShipNode> node = newNode(true);
    if (!node)
        return false;
    auto connection = std::make_shared<Connection>(*this, node, true);
    node->m_connection = connection;
    m_connections.push_back(connection);
    connection->startClient(uri, hostName);
    return true;
}

bool StackCore::takePlace(Connection& connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t limit = m_configuration.maxConnections > 0 ? static_cast<size_t>(m_configuration.maxConnections)
                                                           : SIZE_MAX;
    const auto open = std::count_if(m_connections.begin(), m_connections.end(),
                                    [](const std::shared_ptr<Connection>& c) { return c->holdsPlace(); });
    // Cut for room (or the stack going): no place, even if one is free.
    if (connection.stopRequested())
        return false;
    // A connection of our own was asked for: it is never refused.
    if (!connection.isClient() && static_cast<size_t>(open) >= limit) {
        ZEZ_LOG(WARN, kStackLogId, "connection refused: " << limit << " connections open");
        return false;
    }
    connection.takePlace();
    return true;
}

bool StackCore::isConnected(const std::string& ski) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_connections.begin(), m_connections.end(), [&](const std::shared_ptr<Connection>& c) {
        return !c->finished() && c->dataExchange() && c->ski() == ski;
    });
}

void StackCore::shutdown()
{
    stopServer();
    serverJoin();
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shutdown = true;
        connections.swap(m_connections);
    }
    for (const auto& connection : connections)
        connection->stop();
    for (const auto& connection : connections)
        connection->join();
}

} // namespace detail

// ---------------------------------------------------------------------------------------------
// Node and stack faces

bool ShipNode::sendMessage(const Bytes& payload)
{
    const auto connection = m_connection.lock();
    return connection && connection->queueData(payload, false);
}

bool ShipNode::sendWrittenMessage(const Bytes& payload)
{
    const auto connection = m_connection.lock();
    return connection && connection->queueData(payload, true);
}

void ShipNode::close()
{
    if (const auto connection = m_connection.lock())
        connection->requestClose();
}

std::string ShipNode::getSki() const
{
    const auto connection = m_connection.lock();
    return connection ? connection->ski() : std::string();
}

TrustLevel ShipNode::getTrustLevel() const
{
    const auto connection = m_connection.lock();
    return connection ? connection->trust() : TrustLevel();
}

PinRequirement ShipNode::getPinRequirement() const
{
    const auto connection = m_connection.lock();
    return connection ? connection->pinRequirement() : PinRequirement::None;
}

void ShipNode::setPin(const std::string& pin)
{
    if (const auto connection = m_connection.lock())
        connection->setPin(pin);
}

void ShipNode::setPinPenaltyTime(uint32_t /*milliseconds*/)
{
    // Our own PIN state is "none": no wrong input of a peer to hold back.
}

ShipStack::ShipStack(ShipConfiguration configuration, std::shared_ptr<ShipSecurityHandler> security,
                     std::shared_ptr<ShipNodeFactory> factory)
    : m_core(std::make_unique<detail::StackCore>(std::move(configuration), std::move(security), std::move(factory)))
{
}

ShipStack::~ShipStack() = default;

int ShipStack::initialize() { return m_core->initialize(); }
bool ShipStack::initializeServer(const std::vector<std::string>& bindAddresses, uint16_t port, const std::string& path)
{
    return m_core->initializeServer(bindAddresses, port, path);
}
bool ShipStack::startServer() { return m_core->startServer(); }
void ShipStack::stopServer() { m_core->stopServer(); }
void ShipStack::serverJoin() { m_core->serverJoin(); }
void ShipStack::shutdown() { m_core->shutdown(); }
uint16_t ShipStack::getServerPort() const { return m_core->m_port; }
std::string ShipStack::getSki() const { return m_core->m_ownSki; }
bool ShipStack::isConnected(const std::string& ski) const { return m_core->isConnected(ski); }
bool ShipStack::connectTo(const Uri& uri, const std::string& hostName) { return m_core->connectTo(uri, hostName); }

} // namespace zez_ship
