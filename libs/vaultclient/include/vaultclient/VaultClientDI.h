#pragma once
// The persistency client sharing ownership of its link; commits after every store.
// factoryReset(true) resets only this client's database, factoryReset(false) every
// application's data (the opposite of VaultClient).

#include "vaultclient/iVaultClient.h"

#include <memory>

class iBusLink;
class QDBusMessage;
class QVariant;

namespace PersClient {

class VaultClientDI : public iVaultClient
{
public:
    explicit VaultClientDI(std::shared_ptr<iBusLink> link);
    ~VaultClientDI() override;

    bool isConnected() const override;

    bool read(const QString& key, QString& value, const QString& defaultValue) override;
    bool read(const QString& key, QByteArray& value, const QByteArray& defaultValue) override;
    bool read(const QString& key, int& value, const int& defaultValue) override;
    bool read(const QString& key, uint& value, const uint& defaultValue) override;
    bool read(const QString& key, qint64& value, const qint64& defaultValue) override;
    bool read(const QString& key, quint64& value, const quint64& defaultValue) override;

    bool storeValue(const QString& key, const QString& value, bool update, bool commit,
                    MetadataSurviveFlagType survive) override;
    bool storeValue(const QString& key, const QByteArray& value, bool update, bool commit,
                    MetadataSurviveFlagType survive) override;
    bool storeValue(const QString& key, int value, bool update, bool commit, MetadataSurviveFlagType survive) override;
    bool storeValue(const QString& key, uint value, bool update, bool commit, MetadataSurviveFlagType survive) override;
    bool storeValue(const QString& key, qint64 value, bool update, bool commit, MetadataSurviveFlagType survive) override;
    bool storeValue(const QString& key, quint64 value, bool update, bool commit,
                    MetadataSurviveFlagType survive) override;

    bool deleteRecord(const QString& key) override;
    bool factoryReset(bool flag) override;
    bool registerApp(const QString& appName) override;

    // Commits the writes made without commit flag; failures are only logged.
    void commitDB();

    int getDBErrorCodeFromReply(const QDBusMessage& reply) const;
    QVariant getReturnValueFromReply(const QDBusMessage& reply) const;

private:
    std::shared_ptr<iBusLink> m_link;
    uint m_hash = 0;
};

} // namespace PersClient
