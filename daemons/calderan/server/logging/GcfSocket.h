#pragma once
// Small blocking or non-blocking IPv4 TCP sockets for the trace server. Every operation keeps
// errno of its last failure as the last error.

namespace gcf {

class CSocket
{
public:
    explicit CSocket(bool blocking);
    virtual ~CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    bool CreateSocket();
    int Close();
    // All bytes or the failing result; retries at once while the socket says EAGAIN.
    int Write(const void* data, unsigned int length);
    // Alive while data waits or nothing has come yet; closed and false once the peer is gone.
    bool CheckConnection();
    int PollRead(int timeoutMs);

    int descriptor() const { return m_fd; }
    int lastError() const { return m_lastError; }
    bool isOpen() const { return m_fd >= 0; }

protected:
    void adopt(int fd);
    bool setNonBlocking();

    int m_fd = -1;
    int m_lastError = 0;
    bool m_blocking;
};

class CClientSocket : public CSocket
{
public:
    explicit CClientSocket(bool blocking) : CSocket(blocking) {}
    friend class CServerSocket;
};

class CServerSocket : public CSocket
{
public:
    explicit CServerSocket(bool blocking) : CSocket(blocking) {}
    // Binds the loopback address only: traces carry identifiers and bills. Any failure,
    // also a port in use, is reported.
    bool Bind(unsigned short port, bool reuse);
    bool Listen(int backlog);
    bool Accept(CClientSocket& client);
};

} // namespace gcf
