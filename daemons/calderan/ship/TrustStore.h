#pragma once
// The energy managers the station trusts over SHIP (with their certificates and trust values)
// and those the user asked for whose certificate is not seen yet, kept in the persistency
// service as "trustStore" and "pendingTrustStore".

#include <QJsonObject>
#include <QMap>
#include <mutex>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <cstdint>

namespace PersClient {
class iVaultClient;
}

// The stack's trust values, kept as numbers and not interpreted.
struct TrustLevel
{
    uint32_t trustLevel = 0;
    uint32_t pkiTrustLevel = 0;
    uint32_t secondFactor = 0;
};

class TrustStoreEntry
{
public:
    static const QString NameKey;
    static const QString CertificateKey;
    static const QString TrustLevelKey;
    static const QString SecondFactorKey;
    static const QString PKITrustKey;

    TrustStoreEntry() = default;
    TrustStoreEntry(const QString& name, const QSslCertificate& certificate, uint32_t trustLevel,
                    uint32_t secondFactor, uint32_t pkiTrustLevel);
    explicit TrustStoreEntry(const QJsonObject& object);

    QSslCertificate certificate() const { return m_certificate; }
    QString name() const { return m_name; }
    uint32_t trustLevel() const { return m_trustLevel; }
    uint32_t secondFactor() const { return m_secondFactor; }
    uint32_t pkiTrustLevel() const { return m_pkiTrustLevel; }
    void setCertificate(const QSslCertificate& certificate);
    void setName(const QString& name);
    void setTrustLevel(uint32_t value);
    void setSecondFactor(uint32_t value);
    void setPkiTrustLevel(uint32_t value);
    bool isValid() const { return m_certificateSet && m_nameSet && m_trustLevelSet; }

    QJsonObject serialize() const;
    bool updateEntry(const QJsonObject& object);

private:
    QSslCertificate m_certificate;
    bool m_certificateSet = false;
    QString m_name;
    bool m_nameSet = false;
    uint32_t m_trustLevel = 0;
    bool m_trustLevelSet = false;
    uint32_t m_secondFactor = 0;
    bool m_secondFactorSet = false;
    uint32_t m_pkiTrustLevel = 0;
    bool m_pkiTrustLevelSet = false;
};

class iTrustStore
{
public:
    virtual ~iTrustStore() = default;
    virtual bool read() = 0;
    virtual bool write() = 0;
    virtual TrustLevel getTrustLevel(const QString& name) = 0;
    virtual QString getIdFromCertificate(const QSslCertificate& certificate) = 0;
    virtual QSslCertificate getCertificate(const QString& name) = 0;
    virtual bool addToTrustStore(const QString& name, const QSslCertificate& certificate, TrustLevel level) = 0;
    virtual bool addToTrustStore(const QJsonObject& object) = 0;
    virtual bool removeFromTrustStore(const QString& name) = 0;
    virtual int getNumberOfEntries() = 0;
    virtual bool addPendingEntry(const QString& ski, const QString& shipId) = 0;
    virtual bool removePendingEntry(const QString& ski, const QString& shipId) = 0;
    virtual bool hasPendingEntry(const QString& ski) = 0;
    virtual bool hasEntry(const QString& ski, const QString& shipId) = 0;
};

// The mutex guards both maps and is never held while the persistency client is called,
// another operation runs or a signal goes out; the write lock orders the stores.
class TrustStore : public QObject, public iTrustStore
{
    Q_OBJECT
public:
    static const QString TrustStoreKey;
    static const QString PendingTrustStoreKey;

    explicit TrustStore(PersClient::iVaultClient& vault, QObject* parent = nullptr);
    ~TrustStore() override;

    bool read() override;
    bool write() override;
    TrustLevel getTrustLevel(const QString& name) override;
    QString getIdFromCertificate(const QSslCertificate& certificate) override;
    QSslCertificate getCertificate(const QString& name) override;
    bool addToTrustStore(const QString& name, const QSslCertificate& certificate, TrustLevel level) override;
    bool addToTrustStore(const QJsonObject& object) override;
    bool removeFromTrustStore(const QString& name) override;
    int getNumberOfEntries() override;
    bool addPendingEntry(const QString& ski, const QString& shipId) override;
    bool removePendingEntry(const QString& ski, const QString& shipId) override;
    bool hasPendingEntry(const QString& ski) override;
    bool hasEntry(const QString& ski, const QString& shipId) override;
    // Drops the trusted entries (also the stored ones); pending entries stay.
    void clearTrustStore();
    QString json_deviceList();

signals:
    void trustStoreChanged();
    // The device list of a state once it is stored (by write or clearTrustStore) or read back,
    // in storing order. Emitted under the write lock: receivers must not write or clear.
    void trustStoreStored(const QString& deviceList);

private:
    QString deviceListLocked() const;

    // Held by write and clearTrustStore from taking a state to storing and announcing it.
    std::mutex m_writeMutex;
    std::mutex m_mutex;
    QMap<QString, TrustStoreEntry> m_entries;
    QMap<QString, QString> m_pending;
    PersClient::iVaultClient& m_vault;
};
