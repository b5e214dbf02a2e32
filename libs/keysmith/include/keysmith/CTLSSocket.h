#pragma once
// A small blocking TLS server on plain sockets: the owner fills the server context through
// ISSLCtxConfigProvider, CTLSSocket listens and accepts, CTLSConnection is one connection
// after its handshake.

#include <openssl/types.h>

// Results of CTLSConnection's reads and writes.
enum TLSIoResult {
    TLSIoSuccess = 0,
    TLSIoNotConnected = 1,
    TLSIoInvalidArgument = 2,
    TLSIoPeerClosed = 3,
    TLSIoTryAgain = 4,
    TLSIoLookupPending = 5,
    TLSIoSyscallError = 6,
    TLSIoProtocolError = 7,
    TLSIoOther = 8,
};

class ISSLCtxConfigProvider
{
public:
    // Fills the context (certificate, key, suites, options); false makes CreateServer fail.
    virtual bool ConfigureSSLContext(SSL_CTX* context) = 0;
    // The 16 suites of TLS 1.2 and below the station offers; TLS 1.3 keeps OpenSSL's.
    virtual bool ConfigureDefaultCiphersuites(SSL_CTX* context) const;
    virtual bool ConfigureDefaultPeerVerification(SSL_CTX* context, int depth) const;
    // No SSLv3, TLS 1.0, TLS 1.1 or compression; auto-retry.
    virtual void ConfigureDefaultOptions(SSL_CTX* context, bool serverPreference) const;

protected:
    ~ISSLCtxConfigProvider() = default;
};

class CTLSConnection
{
public:
    CTLSConnection(SSL* ssl, int socket);
    CTLSConnection(CTLSConnection&& other) noexcept;
    CTLSConnection& operator=(CTLSConnection&& other) noexcept;
    CTLSConnection(const CTLSConnection&) = delete;
    CTLSConnection& operator=(const CTLSConnection&) = delete;
    ~CTLSConnection();

    void Close();
    int Write(const void* data, unsigned int length, unsigned int& written);
    int WriteAll(const void* data, unsigned int length);
    int Read(void* data, unsigned int capacity, unsigned int& read);
    // 1 data waiting, 0 time-out, -1 error or closed, -2 hang-up, -3 invalid socket.
    int PollIn(int timeoutMs);
    int GetBytesAvailableForReading() const;
    // The connection's socket descriptor; -1 once closed.
    int GetSocket() const { return m_socket; }

private:
    SSL* m_ssl;
    int m_socket;
};

class CTLSSocket
{
public:
    CTLSSocket();
    ~CTLSSocket();
    CTLSSocket(const CTLSSocket&) = delete;
    CTLSSocket& operator=(const CTLSSocket&) = delete;

    void Close();
    bool CreateServer(ISSLCtxConfigProvider& provider, int port, bool ipv6, bool reuseAddress, int backlog);
    // 1 a connection is waiting, 0 time-out, -1 error or not listening, -2 hang-up, -3 invalid.
    int PollIn(int timeoutMs);
    // A connection after its handshake, owned by the caller; null when none could be made.
    CTLSConnection* Accept();
    // The two halves of Accept, for a server that shakes hands off its accept loop: the
    // accepted descriptor (-1 for none), then the handshake on it, which owns the descriptor
    // from then on (closed on failure).
    int AcceptSocket();
    CTLSConnection* Handshake(int socket);

    // The port the socket is bound to (useful when the system chose it); -1 when closed.
    int BoundPort() const;
    // A client that connects and stays silent must not hold the server: the handshake
    // gives up after this long (5 s unless set).
    void SetHandshakeTimeout(int milliseconds) { m_handshakeTimeoutMs = milliseconds; }

private:
    int m_listenSocket = -1;
    SSL_CTX* m_context = nullptr;
    int m_port = -1;
    int m_handshakeTimeoutMs = 5000;
};
