#pragma once
// TLS towards the CSMS: the station's credentials, a shared client context, and a socket
// that runs TLS over a CSocket with one deadline per operation and cancellation.

#include "sendal/Socket.h"

#include "keysmith/CPkcs11Key.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <string>

class QDir;
class QFileInfo;
class QString;
struct ssl_ctx_st;
struct ssl_st;

namespace utils {

class CTLSConfigurationData
{
public:
    CTLSConfigurationData() = default;

    // Token keys: the private-key text becomes the key's PKCS#11 URI, which carries the PIN
    // and must never be logged.
    bool init(const std::string& certificatePath, const std::string& privateKeyPath, const std::string& caPath);
    bool isValid() const { return m_valid; }
    bool useEngine() const { return m_useEngine; }
    std::string getPrivateKey() const { return m_privateKey; }
    std::string getCertificate() const { return m_certificate; }
    std::string getPathToCa() const { return m_caPath; }
    void clear();
    // Only a valid left side compares equal; the right side's validity is not looked at.
    bool operator==(const CTLSConfigurationData& other) const;
    bool loadPrivKeyInPKCS11();

private:
    bool m_valid = false;
    keysmith::CPkcs11Key m_keyDescription;
    std::string m_caPath;
    std::string m_certificate;
    std::string m_privateKey;
    bool m_useEngine = false;
};

// One counted reference to an SSL_CTX; copies share it and the expected host name.
class CTLSContext
{
public:
    CTLSContext();
    CTLSContext(ssl_ctx_st* context, const QByteArray& hostName);
    CTLSContext(const CTLSContext& other);
    CTLSContext(CTLSContext&& other) noexcept;
    CTLSContext& operator=(const CTLSContext& other);
    CTLSContext& operator=(CTLSContext&& other) noexcept;
    ~CTLSContext();

    void Release();
    bool isEmpty() const { return m_context == nullptr; }
    ssl_ctx_st* get() const { return m_context; }
    // Stable address while any copy lives; the server-name callbacks get it.
    QByteArray* hostName() const { return m_hostName.get(); }

    // A PEM key or a JSON reference to a token key (loaded through the PKCS#11 engine).
    bool loadPrivateKey(const QString& path);
    // PEM certificates (the first is ours, the rest its chain) or a PEM PKCS#7 container.
    bool loadCertificate(const QString& path);
    bool loadVerifyLocations(const QFileInfo* file, const QDir* directory);

private:
    ssl_ctx_st* m_context = nullptr;
    std::shared_ptr<QByteArray> m_hostName;
};

namespace TLSFactory {
// TLS 1.2 to 1.3, peer verification with a certificate required, chains up to depth 100,
// partial chains, SNI checked. Empty context on failure.
CTLSContext CreateContext(bool server, const QByteArray& hostName, const char* configFile, const char* appName,
                          const char* section);
}

class CTLSSocket : public SocketIO
{
public:
    CTLSSocket() = default;
    explicit CTLSSocket(CSocket&& carrier);
    CTLSSocket(CTLSSocket&& other) noexcept;
    CTLSSocket& operator=(CTLSSocket&& other) noexcept;
    CTLSSocket(const CTLSSocket&) = delete;
    CTLSSocket& operator=(const CTLSSocket&) = delete;
    ~CTLSSocket() override;

    // Valid only after a successful handshake.
    static CTLSSocket Connect(const CTLSContext& context, unsigned short port, const char* host,
                              const Timeout& deadline);
    bool DoTLSHandshake(CTLSContext context, bool client, const char* hostName, const Timeout& deadline);

    bool IsValid() const override;
    bool Receive(QByteArray& buffer, const Timeout& deadline) override;
    bool Send(const QByteArray& buffer, const Timeout& deadline, unsigned int& sent) override;
    void CancelWait() override;
    void Close() override;
    bool CheckConnection() override;

    // True when the call that failed may be repeated (after waiting for the socket).
    bool processError(ssl_st* session, int result, const Timeout& deadline, bool quiet);
    static void printSSLErrorStack();
    bool ReadPeerCertificateSKI(QByteArray& out);
    // Decrypted bytes wait inside TLS: a poll on the descriptor would not see them.
    bool HasPendingData() const;
    // The peer's certificate in DER; false without one.
    bool ReadPeerCertificate(QByteArray& der);
    void Shutdown(const Timeout& deadline);
    void Release();

    // SSL_get_error of the latest failed TLS call; 1 (SSL_ERROR_SSL) after a rejected peer.
    int LastTLSError() const { return m_lastTLSError; }
    CSocket& carrier() { return m_carrier; }

private:
    void freeSession();

    CSocket m_carrier;
    ssl_st* m_session = nullptr;
    CTLSContext m_context;
    std::atomic<bool> m_cancelRequested{false};
    int m_lastTLSError = 0;
};

} // namespace utils
