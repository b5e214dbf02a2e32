#pragma once
// The station's own SHIP credentials from its files and the peers' trust from the trust
// store, for the stack (shipSecurityHandler) in the stack's types. The trust store outlives
// the ZezSecurityHandler, which outlives the shipSecurityHandler.

#include "TrustStore.h"

#include <zez/zez_ship.h>

#include <QByteArray>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class iShipSecurityHandler
{
public:
    virtual QSslCertificate getCertificateFromName(const QString& entryId) = 0;
    virtual TrustLevel getTrustLevelFromName(const QString& entryId) = 0;
    virtual QString getIdFromCertificate(const QSslCertificate& certificate) = 0;
    virtual bool addTrust(const QString& entryId, const QSslCertificate& certificate, TrustLevel level) = 0;
    virtual bool revokeTrust(const QString& entryId) = 0;
    virtual void getOwnCertificate(std::vector<uint8_t>& bytes, bool der) = 0;
    virtual void getOwnPrivateKey(std::vector<uint8_t>& bytes, bool der) = 0;

protected:
    ~iShipSecurityHandler() = default;
};

class ZezSecurityHandler : public QObject, public iShipSecurityHandler
{
    Q_OBJECT
public:
    static constexpr const char* kCertificateDer = "/media/persistence/secrets/hemsmgr.der.crt";
    static constexpr const char* kCertificatePem = "/media/persistence/secrets/hemsmgr.crt";
    static constexpr const char* kKeyDer = "/media/persistence/secrets/hemsmgr.der.key";
    static constexpr const char* kKeyPem = "/media/persistence/secrets/hemsmgr.key";

    // Loads the trust store.
    ZezSecurityHandler(iTrustStore& store, QObject* parent = nullptr);

    QSslCertificate getCertificateFromName(const QString& entryId) override;
    TrustLevel getTrustLevelFromName(const QString& entryId) override;
    QString getIdFromCertificate(const QSslCertificate& certificate) override;
    bool addTrust(const QString& entryId, const QSslCertificate& certificate, TrustLevel level) override;
    bool revokeTrust(const QString& entryId) override;
    // Read anew on every request, so a replaced file counts at once.
    void getOwnCertificate(std::vector<uint8_t>& bytes, bool der) override;
    void getOwnPrivateKey(std::vector<uint8_t>& bytes, bool der) override;

    static void readFileContentIntoVector(const QByteArray& path, std::vector<uint8_t>& bytes);

private:
    iTrustStore& m_store;
};

class shipSecurityHandler : public zez_ship::ShipSecurityHandler
{
public:
    explicit shipSecurityHandler(iShipSecurityHandler& handler);

    zez_ship::X509Certificate getCertificate(const std::string& shipId, const std::string& ski);
    zez_ship::TrustLevel getTrustLevel(const std::string& shipId, const std::string& ski) override;
    std::string getId(const zez_ship::X509Certificate& certificate) override;
    bool setTrustlevel(const std::string& shipId, const std::string& ski, const zez_ship::X509Certificate& certificate,
                       const zez_ship::TrustLevel& level) override;
    bool revokeTrust(const std::string& shipId, const std::string& ski);
    zez_ship::Bytes getOwnCertificate() override;
    zez_ship::Bytes getOwnPrivateKey() override;
    std::string getOwnSKI() override;

    // The stack's calls that name no SHIP identifier: by SKI, through the trusted entries.
    zez_ship::X509Certificate getCertificate(const std::string& ski) override;
    void setTrustlevel(const std::string& shipId, const std::string& ski, const zez_ship::TrustLevel& level) override;
    void revokeTrust(const std::string& ski) override;

private:
    iShipSecurityHandler& m_handler;
};
