#pragma once
// The persistency client over a link the caller keeps alive. factoryReset(true) resets every
// application's data, factoryReset(false) only this client's database.

#include "vaultclient/iVaultClient.h"

#include <QObject>

class iBusLink;
class QDBusMessage;
class QVariant;

namespace PersClient {

class VaultClient : public QObject, public iVaultClient
{
    Q_OBJECT
public:
    explicit VaultClient(iBusLink& link, QObject* parent = nullptr);
    ~VaultClient() override;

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

    virtual uint getAppDBHash() const;

    // Reply decoding: the result code (-94 when missing) and the value after it.
    int getDBErrorCodeFromReply(const QDBusMessage& reply) const;
    QVariant getReturnValueFromReply(const QDBusMessage& reply) const;

private:
    iBusLink& m_link;
    uint m_hash = 0;
};

} // namespace PersClient
