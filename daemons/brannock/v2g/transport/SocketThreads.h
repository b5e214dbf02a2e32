#pragma once
// The two sockets the stack needs before the V2GTP connection exists, each with a thread that
// hands what arrives to the stack: HomePlug management frames (SLAC, ethertype 0x88E1) on the
// powerline interface, and SECC discovery datagrams on UDP port 15118.

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <chrono>
#include <cstdint>

#include <linux/if_packet.h>
#include <netinet/in.h>

class iDatabase;

namespace V2G {

class IStackReceiver;

// The discovery wait: the brand's setting in seconds when it is enabled (0 when the text is
// not a number), else 18 s.
std::chrono::milliseconds discoveryWaitTime(bool featureEnabled, const QString& featureValue);

// What both socket threads share: the stop flag under its mutex, the receive time-out after
// which the thread looks at it, and a stop that wakes the thread and waits at most 2 s for it.
class SocketThread : public QThread
{
public:
    void stop();
    int socketDescriptor() const { return m_socket; }

protected:
    SocketThread(QObject* parent, std::chrono::milliseconds receiveTimeout);
    ~SocketThread() override;
    // Clears the stop flag and sets the receive time-out; false when that could not be set.
    bool beginThread();
    bool stopRequested() const;
    void requestStop();
    // Waits until the socket has something to read (true), the receive time-out passes or the
    // thread is woken to stop (false).
    bool waitReadable();
    // Stops the thread from the destructor of the class that owns the socket.
    void endThread();
    virtual void closeSocket() = 0;

    int m_socket = -1;

private:
    bool m_stopRequested = true;
    QMutex* m_stopMutex;
    // Written by stop: a packet socket cannot be woken by a shutdown, so both threads wait on it.
    int m_wake = -1;
    std::chrono::milliseconds m_receiveTimeout;
};

class SLACConnection : public SocketThread
{
public:
    static constexpr std::uint16_t kEtherType = 0x88E1;
    static constexpr int kFrameSize = 1514;

    explicit SLACConnection(QObject* parent = nullptr, std::chrono::milliseconds receiveTimeout = std::chrono::seconds(1));
    ~SLACConnection() override;

    bool configure(const QString& interfaceName, std::uint8_t mac[6]);
    void setEntity(IStackReceiver* entity) { m_entity = entity; }
    int send(const std::uint8_t* frame, std::size_t length);

protected:
    void run() override;
    void closeSocket() override;

private:
    IStackReceiver* m_entity = nullptr;
    sockaddr_ll m_address{};
};

class SDPConnection : public SocketThread
{
public:
    static constexpr std::uint16_t kPort = 15118;
    static constexpr int kRequestSize = 10;

    SDPConnection(iDatabase* store, QObject* parent = nullptr,
                  std::chrono::milliseconds receiveTimeout = std::chrono::seconds(1));
    ~SDPConnection() override;

    // The vehicle's interface; datagrams of other interfaces never reach the socket. Empty: any.
    void setInterface(const QString& name) { m_interface = name; }
    bool open();
    // Before the thread starts, once the vehicle is there: clears a discovery latched for the
    // attempt before and drops the requests queued until now.
    void setEntity(IStackReceiver* entity);
    bool waitForDiscovery(int& waitMs);
    // From any thread: the vehicle has gone, so a discovery wait ends now and later ones at
    // once, until the next vehicle is there (resumeDiscovery).
    void cancelDiscovery();
    void resumeDiscovery();
    int send(const std::uint8_t* bytes, std::size_t length);

protected:
    void run() override;
    void closeSocket() override;

private:
    int receive(std::uint8_t* buffer, std::size_t size);
    // Drops what is queued; gives the number of datagrams dropped.
    int discardQueued();

    iDatabase* m_store;
    QWaitCondition m_discoveryCondition;
    QMutex m_discoveryMutex;
    bool m_discoveryReceived = false;
    bool m_discoveryCancelled = false;
    IStackReceiver* m_entity = nullptr;
    unsigned m_port = kPort;
    sockaddr_in6 m_peerAddress{};
    socklen_t m_peerAddressLength = sizeof(sockaddr_in6);
    bool m_hasPeer = false;
    sockaddr_in6 m_listenAddress{};
    QString m_interface;
};

} // namespace V2G
