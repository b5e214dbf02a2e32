/*
 * Implements the in-memory store behind the typed persistency interface. The read overloads all go
 * through readAny and the storeValue overloads through store, so the failure switches and the
 * write record act in one place for every type. The update and commit arguments are ignored: a
 * value is there as soon as store returns true.
 */
#include "Fakes.h"

template <typename T>
bool MemoryVault::readAny(const QString& key, T& value, const T& defaultValue)
{
    // The default is assigned first, so the caller's variable is defined on each failing path.
    value = defaultValue;
    if (failReads || !values.contains(key))
        return false;
    const QVariant stored = values.value(key);
    // The type has to match exactly, with no conversion: a value stored as int 1 reads as false
    // through the uint overload, which then yields its default.
    if (stored.userType() != qMetaTypeId<T>())
        return false;
    value = stored.value<T>();
    return true;
}

bool MemoryVault::store(const QString& key, const QVariant& value, PersClient::MetadataSurviveFlagType flag)
{
    // Recorded before the failure switch is looked at, so an attempted write shows up even when it
    // is refused.
    writes.append(key);
    if (failWrites)
        return false;
    values.insert(key, value);
    survive.insert(key, flag);
    return true;
}

bool MemoryVault::read(const QString& key, QString& value, const QString& defaultValue) { return readAny(key, value, defaultValue); }
bool MemoryVault::read(const QString& key, QByteArray& value, const QByteArray& defaultValue) { return readAny(key, value, defaultValue); }
bool MemoryVault::read(const QString& key, int& value, const int& defaultValue) { return readAny(key, value, defaultValue); }
bool MemoryVault::read(const QString& key, uint& value, const uint& defaultValue) { return readAny(key, value, defaultValue); }
bool MemoryVault::read(const QString& key, qint64& value, const qint64& defaultValue) { return readAny(key, value, defaultValue); }
bool MemoryVault::read(const QString& key, quint64& value, const quint64& defaultValue) { return readAny(key, value, defaultValue); }

bool MemoryVault::storeValue(const QString& key, const QString& value, bool, bool, PersClient::MetadataSurviveFlagType flag)
{
    return store(key, value, flag);
}
bool MemoryVault::storeValue(const QString& key, const QByteArray& value, bool, bool, PersClient::MetadataSurviveFlagType flag)
{
    return store(key, value, flag);
}
bool MemoryVault::storeValue(const QString& key, int value, bool, bool, PersClient::MetadataSurviveFlagType flag)
{
    return store(key, value, flag);
}
bool MemoryVault::storeValue(const QString& key, uint value, bool, bool, PersClient::MetadataSurviveFlagType flag)
{
    return store(key, value, flag);
}
bool MemoryVault::storeValue(const QString& key, qint64 value, bool, bool, PersClient::MetadataSurviveFlagType flag)
{
    return store(key, value, flag);
}
bool MemoryVault::storeValue(const QString& key, quint64 value, bool, bool, PersClient::MetadataSurviveFlagType flag)
{
    return store(key, value, flag);
}

bool MemoryVault::deleteRecord(const QString& key)
{
    return values.remove(key) > 0;
}

bool MemoryVault::factoryReset(bool)
{
    // Clears the values alone; the survive flags and the list of writes stay for the test to
    // inspect.
    values.clear();
    return true;
}
