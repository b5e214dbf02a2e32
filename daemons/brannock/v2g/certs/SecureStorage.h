#pragma once
// The SECC's own certificate and key for the TLS link to the vehicle: loads the chosen
// environment's pair into a TLS context and reads the PE identifier from the PE certificate.

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <openssl/types.h>

#include <memory>
#include <mutex>

class CSecureStorage;

namespace V2G {

enum CertificateEnvironment { PrivateEnvironment = 0, PublicEnvironment = 1 };

class SecureStorage
{
public:
    // Environment 1 is the public one, any other value the private one.
    virtual bool configureSSLContext(SSL_CTX* context, int environment) = 0;
    // The CN of the PE certificate, or an empty text.
    virtual QString getPEID() = 0;
    virtual ~SecureStorage() = default;
};

class SecureStorageLibKeysmith : public SecureStorage
{
public:
    SecureStorageLibKeysmith();
    ~SecureStorageLibKeysmith() override;
    bool configureSSLContext(SSL_CTX* context, int environment) override;
    QString getPEID() override;

private:
    CSecureStorage& storage();

    std::once_flag m_made;
    std::unique_ptr<CSecureStorage> m_storage;
};

// The certificate and key files of an environment (under the runtime root).
QString certificatePath(int environment);
QString privateKeyPath(int environment);
// Both files of one environment exist and are not empty.
bool hasV2GCertificates();
// The PE certificate file as a PEM chain or PEM PKCS#7 container; true when one was read.
bool loadPECertificateChain(QList<QSslCertificate>& chain);
// Parses certificate file content as loadPECertificateChain does (no length check).
QList<QSslCertificate> parseCertificateChain(const QByteArray& content);
// Drains this thread's OpenSSL error queue into the service log.
void logOpenSSLErrors();

} // namespace V2G
