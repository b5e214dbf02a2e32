#pragma once
// The persistency calls shared by both clients; they differ only in their log texts.

#include "vaultclient/VaultClientCore.h"

#include <QVariant>

class iBusLink;
class QDBusMessage;

namespace PersClient::calls {

using Flavour = VaultClientCore::Flavour;
enum class Kind { String, Raw, Int, UInt, Int64, UInt64 };

bool isConnected(const iBusLink* link);
int dbErrorCode(const QDBusMessage& reply, Flavour flavour);
QVariant returnValue(const QDBusMessage& reply, Flavour flavour);

// value receives the stored value only on success, with exactly the kind's type.
bool read(iBusLink* link, Flavour flavour, uint hash, Kind kind, const QString& key, QVariant& value);
bool store(iBusLink* link, Flavour flavour, uint hash, Kind kind, const QString& key, const QVariant& value,
           bool update, bool commit, MetadataSurviveFlagType survive);
bool registerApp(iBusLink* link, Flavour flavour, const QString& appName, uint& hash);
bool deleteRecord(iBusLink* link, Flavour flavour, uint hash, const QString& key);
bool factoryReset(iBusLink* link, Flavour flavour, uint hash);
void commitDB(iBusLink* link, uint hash);

// Reads into a typed output: the default first, the stored value only on success.
template <typename T>
bool readInto(iBusLink* link, Flavour flavour, uint hash, Kind kind, const QString& key, T& value,
              const T& defaultValue)
{
    value = defaultValue;
    QVariant stored;
    if (!read(link, flavour, hash, kind, key, stored))
        return false;
    value = stored.value<T>();
    return true;
}

} // namespace PersClient::calls
