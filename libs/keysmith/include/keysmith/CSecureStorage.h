#pragma once
// The one way daemons create, store, load and retire the station's private keys and put
// keys and certificates into TLS contexts. A key lives either on the PKCS#11 token (the
// key file holds a JSON reference) or in a file enciphered with the hardware-bound key;
// the storage hides which. Its first use configures the process's engine: an idle daemon that
// holds a storage does not carry OpenSSL's engine and provider set-up until it needs a key.

#include "keysmith/CByteArray.h"
#include "keysmith/CSecurityModule.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>

#include <openssl/types.h>

#include <mutex>
#include <string>

// The subject of a request or certificate; an empty text counts as absent.
struct CSRFields
{
    QByteArray Country;
    QByteArray State;
    QByteArray Locality;
    QByteArray Organization;
    QByteArray OrganizationalUnit;
    QByteArray CommonName;
    QList<QByteArray> DomainComponents;
    QByteArray ExtendedKeyUsage;
};

class CSecureStorage
{
public:
    enum Mode { Automatic = 0, TrustedExecution = 1, HardwareKey = 2 };

    explicit CSecureStorage(Mode mode);
    ~CSecureStorage();
    CSecureStorage(const CSecureStorage&) = delete;
    CSecureStorage& operator=(const CSecureStorage&) = delete;

    bool isPKCS11Engine() const;
    Mode GetMode() const { return m_mode; }
    bool IsEngineLoaded() const;

    bool ReadPrivateKey(const char* keyPath, CByteArray& out) const;
    // Owned by the caller (EVP_PKEY_free).
    EVP_PKEY* LoadPrivateKey(const char* keyPath) const;
    bool LoadPemEncodedX509IntoSSLContext(SSL_CTX* context, const CByteArray& pem) const;
    bool LoadCertificateIntoSSLContext(SSL_CTX* context, const char* certificatePath) const;
    bool LoadPrivateKeyIntoSSLContext(SSL_CTX* context, const char* keyPath) const;
    bool CheckKeyConsistency(const char* keyPath, const char* certificatePath) const;

    bool SignData(const char* keyPath, const CByteArray& data, QByteArray& signature);
    bool GenerateNewKey(const char* privateKeyPath, const char* publicKeyPath, bool allowOverwrite,
                        const char* labelPrefix);
    bool CreateCSR(const CSRFields& fields, const char* keyPath, const char* csrPath);
    bool CreateSelfSignedCertificate(const CSRFields& fields, const char* keyPath, const char* certificatePath);

    // Destroys token objects no key file refers to and removes key files whose token
    // objects are gone. Does nothing unless every listed file was read.
    bool CollectGarbage(const QList<QFileInfo>& keyFiles);
    void DeleteKeyAndDestroyObjects(const char* keyPath);

    // Whether the path is one of the station's protected key, certificate or store paths.
    static bool IsProtectedPath(const char* path);

private:
    // Loads the engine the mode asks for, once; every operation starts with it.
    void configure() const;

    std::string m_blobPath;
    mutable CSecurityModule m_securityModule;
    mutable std::once_flag m_configured;
    mutable bool m_engineLoaded = false;
    Mode m_mode;
};
