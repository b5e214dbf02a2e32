#pragma once
// The SECC's end of the V2GTP transport: one IPv6 listen socket on a port chosen per session,
// one accepted vehicle connection, and with TLS a context whose certificate environment (PE
// or PUB) is chosen from the vehicle's client hello and the OCPP situation. Moves bytes only.

#include <QObject>
#include <QString>

#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include <netinet/in.h>

class iDatabase;
// At file scope: named first inside the namespace, the chain's type would become a second one
// there and clash with OpenSSL's wherever both are seen.
struct stack_st_X509;

namespace V2G {

class SecureStorage;

enum CandidateEnvironment { CandidatePE = 0, CandidatePUB = 1 };

// Limits of one attempt; the vehicle's defaults, shortened by tests.
struct TransportTimeouts
{
    std::chrono::milliseconds accept{20000};
    std::chrono::milliseconds handshakeWait{20000};
    std::chrono::milliseconds socket{60000};
};

// The environment rules in their order: OCPP 1.6 access modes, the OCPP 2.0.1 private
// environment switch, then whatever certificates the vehicle can use. Returns 0 (PE) or 1 (PUB).
int chooseEnvironment(bool peAvailable, bool pubAvailable, int ocppVersionInUse, int accessMode,
                      bool privateEnvEnabled);

class V2GTPConnection : public QObject
{
public:
    static constexpr int kFixedPort = 54321;
    static constexpr int kFirstPort = 49152;
    static constexpr int kLastPort = 60900;

    // Takes ownership of the storage; the TLS context is made for the first TLS connection.
    V2GTPConnection(iDatabase* store, SecureStorage* storage, QObject* parent = nullptr,
                    TransportTimeouts timeouts = {});
    ~V2GTPConnection() override;

    // The transport the vehicle was offered last, from any thread: a connection is served with
    // the one offered when it arrives.
    void setTlsMode(bool useTls) { m_offeredTls = useTls; }
    // The transport of the connection, or of the last wait for one.
    bool tlsMode() const { return m_useTls; }
    // The vehicle's interface; the listen socket takes connections on it only. Empty: any.
    void setInterface(const QString& name) { m_interface = name; }
    void initTlsContext();
    void choosePort(bool fixed);
    int port() const { return m_port; }
    bool openListenSocket();
    bool waitForConnection();
    int read(std::uint8_t* buffer, std::size_t size);
    int write(const std::uint8_t* bytes, std::size_t length);
    bool isSocketShutDown() const { return m_socketShutDown; }
    // From any thread: the vehicle has gone, so a wait for its connection or handshake ends now
    // and later ones at once, until the next vehicle is there (resumeWaits); a read of its
    // connection returns 0 as after shutdownConnection.
    void cancelWaits();
    void resumeWaits();
    void shutdownConnection();
    void closeConnection();

    // The environment the last client hello led to (-1 before any).
    int lastEnvironment() const { return m_lastEnvironment; }
    int listenSocket() const { return m_listenSocket; }

    std::atomic<bool> protocolFinished{false};

private:
    static int clientHelloCallback(SSL* ssl, int* alert, void* arg);
    static int trustedCAKeysParseCb(SSL* ssl, unsigned int type, unsigned int context, const unsigned char* in,
                                    size_t length, X509* x, size_t chainIndex, int* alert, void* arg);
    // The TLS context, made on the first call after initTlsContext.
    SSL_CTX* context();
    bool createContext();
    bool configure_context(SSL* ssl, const std::vector<int>& candidates);
    bool acceptWithin(std::chrono::milliseconds limit);
    bool handshakeWithin(std::chrono::milliseconds limit);
    void closeListenSocket();
    void closeClientSocket();
    void dropIdentity(int environment);
    // Polls the socket and the cancellation: -1 cancelled or failed, 0 timed out, 1 ready.
    int pollWithin(int socket, short events, std::chrono::milliseconds limit);

    // The certificate, key and chain an environment's files gave, kept while the files stay
    // as they were: decoding the key again for every handshake costs more than the handshake.
    struct Identity
    {
        X509* certificate = nullptr;
        EVP_PKEY* key = nullptr;
        STACK_OF(X509)* chain = nullptr;
        QString stamp;
    };
    Identity m_identities[2];

    int m_port = 0;
    int m_clientSocket = -1;
    int m_listenSocket = -1;
    SSL_CTX* m_sslCtx = nullptr;
    SSL* m_ssl = nullptr;
    unsigned int m_clientAddressLength = sizeof(sockaddr_in6);
    SecureStorage* m_storage;
    sockaddr_in6 m_clientAddress{};
    sockaddr_in6 m_serverAddress{};
    iDatabase* m_store;
    std::atomic<bool> m_offeredTls{true};
    bool m_useTls = true;
    bool m_tlsInitialized = false;
    bool m_contextPending = false;
    std::atomic<bool> m_socketShutDown{true};
    TransportTimeouts m_timeouts;
    QString m_interface;
    std::atomic<int> m_lastEnvironment{-1};
    int m_cancel = -1; // eventfd, readable while cancelled
    std::mutex m_clientMutex; // the client socket's changes against cancelWaits
};

} // namespace V2G
