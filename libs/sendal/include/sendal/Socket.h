#pragma once
// A plain TCP socket over a POSIX descriptor: outgoing connections with a deadline, a
// listening socket, and waits that another thread can wake (CancelWait).

#include "sendal/SocketIO.h"

struct addrinfo;

namespace utils {

class CSocket : public SocketIO
{
public:
    // Results of Poll, PollRead and PollWrite.
    enum PollResult : int {
        PollReady = 1,
        PollTimedOut = 0,
        PollError = -1,
        PollHangUp = -2,
        PollWokenUp = -3,
    };

    CSocket() = default;
    explicit CSocket(int descriptor) : m_socket(descriptor) {}
    CSocket(CSocket&& other) noexcept;
    CSocket& operator=(CSocket&& other) noexcept;
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;
    ~CSocket() override;

    // Gives up the descriptor (the caller owns it now); the wake-up descriptor is closed.
    int DetachSocketFileDescriptor();
    int GetSocketFileDescriptor() const { return m_socket; }
    int LastError() const { return m_lastError; }

    bool CreateNetworkSocket(int domain, int type, int protocol);
    bool CreateSocket(const addrinfo& address);
    bool CreateLocalSocket();
    bool SetNonBlockingMode(bool nonBlocking);
    int GetSocketErrorOption();

    // Server side. Binds on :: (or ::1 with loopbackOnly) over IPv6.
    bool Bind(unsigned short port, bool reuseAddress, bool loopbackOnly);
    int GetBoundPort();
    bool Listen(int backlog);
    CSocket Accept();
    // True when the peer is 127.0.0.1 over IPv4.
    bool CheckPeerIsLocal(bool& isLocal);

    // A connected non-blocking socket, or an empty one. Only the connect waits are bounded by
    // the deadline; name resolution takes as long as the resolver does.
    static CSocket Connect(unsigned short port, const char* host, const Timeout& deadline);

    int Write(const void* data, unsigned int length);
    int Recv(void* buffer, unsigned int size);
    bool WriteAll(const void* data, unsigned int length, const Timeout& deadline, unsigned int& sent);
    bool Send(const QByteArray& buffer, const Timeout& deadline, unsigned int& sent) override;
    bool Receive(QByteArray& buffer, const Timeout& deadline) override;
    bool IsDataAvailableForReading(int* count);

    int Poll(int events, const Timeout& deadline, bool useUnblock);
    int PollRead(const Timeout& deadline, bool useUnblock);
    int PollWrite(const Timeout& deadline, bool useUnblock);
    void CreateUnblockEventFD();
    void CancelWait() override;
    // Off (the default): a wake-up sent while no wait was in progress is dropped by the next
    // wait. On: it ends the next wait at once, so a wake-up can never be lost between two
    // waits (a send queue's "data available" must not be).
    void SetKeepWakeUps(bool keep) { m_keepWakeUps = keep; }

    bool IsValid() const override { return m_socket >= 0; }
    bool CheckConnection() override;
    void Close() override;

private:
    int m_socket = -1;
    int m_lastError = 0;
    int m_unblockFd = -1;
    bool m_keepWakeUps = false;
};

} // namespace utils
