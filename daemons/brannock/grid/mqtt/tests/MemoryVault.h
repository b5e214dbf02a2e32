/*
 * Keeps the values in one hash of variants, with the typed reads and stores passing through the
 * templates get and put. A value may therefore be stored as one type and read as another that
 * QVariant can convert to. Tests can also use the hash directly, to plant a value or to look at
 * what was written.
 */
#pragma once
// Persistency held in memory, for the tests that do not need the persistency daemon.

#include "vaultclient/iVaultClient.h"

#include <QHash>
#include <QString>
#include <QVariant>

class MemoryVault : public PersClient::iVaultClient
{
public:
    QHash<QString, QVariant> values;
    bool failStores = false; // every write refused, as with the service down
    bool isConnected() const override { return true; }
    template <class T> bool get(const QString& k, T& v, const T& d)
    {
        // The result tells whether the key exists, not whether its value converted: a stored "4"
        // reads as the int 4, while "abc" reads as 0 and still returns true. The default is used
        // for a missing key only.
        v = values.contains(k) ? values.value(k).value<T>() : d;
        return values.contains(k);
    }
    template <class T> bool put(const QString& k, const T& v)
    {
        // Checked before the insert, so a refused write leaves the earlier value in place.
        if (failStores)
            return false;
        values.insert(k, QVariant::fromValue(v));
        return true;
    }
    bool read(const QString& k, QString& v, const QString& d) override { return get(k, v, d); }
    bool read(const QString& k, QByteArray& v, const QByteArray& d) override { return get(k, v, d); }
    bool read(const QString& k, int& v, const int& d) override { return get(k, v, d); }
    bool read(const QString& k, uint& v, const uint& d) override { return get(k, v, d); }
    bool read(const QString& k, qint64& v, const qint64& d) override { return get(k, v, d); }
    bool read(const QString& k, quint64& v, const quint64& d) override { return get(k, v, d); }
    bool storeValue(const QString& k, const QString& v, bool, bool, PersClient::MetadataSurviveFlagType) override { return put(k, v); }
    bool storeValue(const QString& k, const QByteArray& v, bool, bool, PersClient::MetadataSurviveFlagType) override { return put(k, v); }
    bool storeValue(const QString& k, int v, bool, bool, PersClient::MetadataSurviveFlagType) override { return put(k, v); }
    bool storeValue(const QString& k, uint v, bool, bool, PersClient::MetadataSurviveFlagType) override { return put(k, v); }
    bool storeValue(const QString& k, qint64 v, bool, bool, PersClient::MetadataSurviveFlagType) override { return put(k, v); }
    bool storeValue(const QString& k, quint64 v, bool, bool, PersClient::MetadataSurviveFlagType) override { return put(k, v); }
    // False when there was no such key; failStores has no effect here.
    bool deleteRecord(const QString& k) override { return values.remove(k) > 0; }
    // Reports success but keeps the values.
    bool factoryReset(bool) override { return true; }
    bool registerApp(const QString&) override { return true; }
};

