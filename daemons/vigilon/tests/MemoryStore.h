/*
 * Typed reads and stores all pass through the private templates and helpers get() and put(), which
 * apply the failing switch and, for stores, the count. Tests prepare and inspect records through
 * value(), set() and stores(), which ignore the switch. Map and counter share one mutex, so worker
 * threads and the test can use the same store.
 */
#pragma once
// An in-memory persistency client for in-process tests: records by key, a switch that makes
// every call fail as an unreachable service does, and a count of stores.

#include "vaultclient/iVaultClient.h"

#include <QMap>
#include <QMutex>
#include <QVariant>

class MemoryStore : public PersClient::iVaultClient
{
public:
    // While true, a read yields its fallback and returns false, and a store changes neither the
    // records nor the count. Existing records stay and can be read again once it is false.
    bool failing = false;

    // An unknown key gives an invalid QVariant, which a test can tell from a stored 0.
    QVariant value(const QString& key) const
    {
        QMutexLocker lock(&m_mutex);
        return m_values.value(key);
    }
    // Not counted in stores(), so preparing records does not disturb a test's count.
    void set(const QString& key, const QVariant& value)
    {
        QMutexLocker lock(&m_mutex);
        m_values.insert(key, value);
    }
    int stores() const
    {
        QMutexLocker lock(&m_mutex);
        return m_stores;
    }

    bool isConnected() const override { return !failing; }
    bool read(const QString& key, QString& value, const QString& fallback) override { return get(key, value, fallback); }
    bool read(const QString& key, QByteArray& value, const QByteArray& fallback) override { return get(key, value, fallback); }
    bool read(const QString& key, int& value, const int& fallback) override { return get(key, value, fallback); }
    bool read(const QString& key, uint& value, const uint& fallback) override { return get(key, value, fallback); }
    bool read(const QString& key, qint64& value, const qint64& fallback) override { return get(key, value, fallback); }
    bool read(const QString& key, quint64& value, const quint64& fallback) override { return get(key, value, fallback); }
    // The two flags and the survive type are ignored in all overloads.
    bool storeValue(const QString& key, const QString& value, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        return put(key, value);
    }
    bool storeValue(const QString& key, const QByteArray& value, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        return put(key, value);
    }
    bool storeValue(const QString& key, int value, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        return put(key, value);
    }
    bool storeValue(const QString& key, uint value, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        return put(key, value);
    }
    bool storeValue(const QString& key, qint64 value, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        return put(key, value);
    }
    bool storeValue(const QString& key, quint64 value, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        return put(key, value);
    }
    bool deleteRecord(const QString& key) override
    {
        QMutexLocker lock(&m_mutex);
        // True only if the record existed.
        return m_values.remove(key) > 0;
    }
    // Reports failure and keeps all records.
    bool factoryReset(bool) override { return false; }
    bool registerApp(const QString&) override { return !failing; }

private:
    template <typename T>
    bool get(const QString& key, T& value, const T& fallback)
    {
        QMutexLocker lock(&m_mutex);
        // Assigned first, so the caller has a defined value on every path.
        value = fallback;
        if (failing || !m_values.contains(key))
            return false;
        // QVariant converts between types: a record stored as int 5 reads as the text "5".
        value = m_values.value(key).value<T>();
        return true;
    }
    bool put(const QString& key, const QVariant& value)
    {
        QMutexLocker lock(&m_mutex);
        if (failing)
            return false;
        // Counts accepted calls and not changes: storing 5 twice under one key leaves one record
        // and a count of 2.
        ++m_stores;
        m_values.insert(key, value);
        return true;
    }

    // Mutable so that the const accessors can lock it. It is not recursive, so a method that holds
    // it must not call another that locks.
    mutable QMutex m_mutex;
    QMap<QString, QVariant> m_values;
    int m_stores = 0;
};
