#pragma once
// What VaultClient and VaultClientDI share: every operation of iVaultClient as one call to
// the persistency service through a bus link. The two differ only in their log texts, in
// which database factoryReset(flag) means, and in committing after every store.

#include "vaultclient/iVaultClient.h"

class iBusLink;
class QDBusMessage;
class QVariant;

namespace PersClient {

class VaultClientCore : public iVaultClient
{
public:
    enum class Flavour { Plain, DI };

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

    // Reply decoding: the result code (-94 when missing) and the value after it.
    int getDBErrorCodeFromReply(const QDBusMessage& reply) const;
    QVariant getReturnValueFromReply(const QDBusMessage& reply) const;

protected:
    VaultClientCore(iBusLink* link, Flavour flavour);
    ~VaultClientCore() override;

    uint hash() const { return m_hash; }
    void commit();

private:
    template <typename T>
    bool storeAny(int kind, const QString& key, const T& value, bool update, bool commit,
                  MetadataSurviveFlagType survive);

    iBusLink* const m_link;
    const Flavour m_flavour;
    uint m_hash = 0; // 0 until registered; the service never hands it out
};

} // namespace PersClient
