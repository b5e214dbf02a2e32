#pragma once
// Typed access to a daemon's own key/value database in the persistency service. Every
// operation is one synchronous call; a failed read leaves the caller's default in place.

#include <QByteArray>
#include <QString>

namespace PersClient {

// Whether a stored key keeps its value through a factory reset. Any other value than these
// three acts as SurviveFlagCleared.
enum MetadataSurviveFlagType {
    SurviveFlagUnchanged = 0, // written without survive argument: the key's mark stays
    SurviveFlagSet = 1,
    SurviveFlagCleared = 2,
};

class iVaultClient
{
public:
    virtual ~iVaultClient() = default;

    virtual bool isConnected() const = 0;

    virtual bool read(const QString& key, QString& value, const QString& defaultValue) = 0;
    virtual bool read(const QString& key, QByteArray& value, const QByteArray& defaultValue) = 0;
    virtual bool read(const QString& key, int& value, const int& defaultValue) = 0;
    virtual bool read(const QString& key, uint& value, const uint& defaultValue) = 0;
    virtual bool read(const QString& key, qint64& value, const qint64& defaultValue) = 0;
    virtual bool read(const QString& key, quint64& value, const quint64& defaultValue) = 0;

    virtual bool storeValue(const QString& key, const QString& value, bool update, bool commit,
                            MetadataSurviveFlagType survive) = 0;
    virtual bool storeValue(const QString& key, const QByteArray& value, bool update, bool commit,
                            MetadataSurviveFlagType survive) = 0;
    virtual bool storeValue(const QString& key, int value, bool update, bool commit, MetadataSurviveFlagType survive) = 0;
    virtual bool storeValue(const QString& key, uint value, bool update, bool commit, MetadataSurviveFlagType survive) = 0;
    virtual bool storeValue(const QString& key, qint64 value, bool update, bool commit,
                            MetadataSurviveFlagType survive) = 0;
    virtual bool storeValue(const QString& key, quint64 value, bool update, bool commit,
                            MetadataSurviveFlagType survive) = 0;

    virtual bool deleteRecord(const QString& key) = 0;
    virtual bool factoryReset(bool flag) = 0;
    virtual bool registerApp(const QString& appName) = 0;
};

} // namespace PersClient
