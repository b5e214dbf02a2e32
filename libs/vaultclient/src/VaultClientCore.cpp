/*
 * Turns each typed client call into one of the shared persistency calls, adding the link, the
 * flavour fixed at construction and the hash that registration fills in. The chosen overload
 * decides the Kind, which keeps the C++ type and the kind sent along paired. Reads go straight to
 * readInto, while stores pass through storeAny, where the flavours part ways over committing.
 * Registration belongs before the other database calls, because they all send m_hash.
 */
#include "vaultclient/VaultClientCore.h"

#include "VaultCalls.h"

#include <QDebug>

namespace PersClient {

using calls::Kind;

// The link is stored without taking ownership, so it has to stay alive as long as the core uses
// it.
VaultClientCore::VaultClientCore(iBusLink* link, Flavour flavour)
    : m_link(link)
    , m_flavour(flavour)
{
}

VaultClientCore::~VaultClientCore() = default;

bool VaultClientCore::isConnected() const
{
    return calls::isConnected(m_link);
}

// The output is overwritten with the default before the bus is asked, so after a false return it
// holds the default and not its former content.
bool VaultClientCore::read(const QString& key, QString& value, const QString& defaultValue)
{
    return calls::readInto(m_link, m_flavour, m_hash, Kind::String, key, value, defaultValue);
}

bool VaultClientCore::read(const QString& key, QByteArray& value, const QByteArray& defaultValue)
{
    return calls::readInto(m_link, m_flavour, m_hash, Kind::Raw, key, value, defaultValue);
}

bool VaultClientCore::read(const QString& key, int& value, const int& defaultValue)
{
    return calls::readInto(m_link, m_flavour, m_hash, Kind::Int, key, value, defaultValue);
}

bool VaultClientCore::read(const QString& key, uint& value, const uint& defaultValue)
{
    return calls::readInto(m_link, m_flavour, m_hash, Kind::UInt, key, value, defaultValue);
}

bool VaultClientCore::read(const QString& key, qint64& value, const qint64& defaultValue)
{
    return calls::readInto(m_link, m_flavour, m_hash, Kind::Int64, key, value, defaultValue);
}

bool VaultClientCore::read(const QString& key, quint64& value, const quint64& defaultValue)
{
    return calls::readInto(m_link, m_flavour, m_hash, Kind::UInt64, key, value, defaultValue);
}

// The kind travels as an int and is cast back unchecked, so callers must pass a Kind value that
// matches T. The flag is named commitFlag because a parameter called commit would hide the
// commit() used below.
template <typename T>
bool VaultClientCore::storeAny(int kind, const QString& key, const T& value, bool update, bool commitFlag,
                               MetadataSurviveFlagType survive)
{
    // fromValue keeps T's exact type in the variant. The result is saved first, so the commit that
    // may follow cannot change what the caller gets.
    const bool stored = calls::store(m_link, m_flavour, m_hash, Kind(kind), key, QVariant::fromValue(value), update,
                                     commitFlag, survive);
    // The shared flavour commits whatever the write's result.
    if (m_flavour == Flavour::DI)
        commit();
    return stored;
}

bool VaultClientCore::storeValue(const QString& key, const QString& value, bool update, bool commit,
                                 MetadataSurviveFlagType survive)
{
    return storeAny(int(Kind::String), key, value, update, commit, survive);
}

bool VaultClientCore::storeValue(const QString& key, const QByteArray& value, bool update, bool commit,
                                 MetadataSurviveFlagType survive)
{
    return storeAny(int(Kind::Raw), key, value, update, commit, survive);
}

bool VaultClientCore::storeValue(const QString& key, int value, bool update, bool commit, MetadataSurviveFlagType survive)
{
    return storeAny(int(Kind::Int), key, value, update, commit, survive);
}

bool VaultClientCore::storeValue(const QString& key, uint value, bool update, bool commit, MetadataSurviveFlagType survive)
{
    return storeAny(int(Kind::UInt), key, value, update, commit, survive);
}

bool VaultClientCore::storeValue(const QString& key, qint64 value, bool update, bool commit,
                                 MetadataSurviveFlagType survive)
{
    return storeAny(int(Kind::Int64), key, value, update, commit, survive);
}

bool VaultClientCore::storeValue(const QString& key, quint64 value, bool update, bool commit,
                                 MetadataSurviveFlagType survive)
{
    return storeAny(int(Kind::UInt64), key, value, update, commit, survive);
}

bool VaultClientCore::deleteRecord(const QString& key)
{
    return calls::deleteRecord(m_link, m_flavour, m_hash, key);
}

// The flag has opposite meanings per flavour. With hash 77, Plain sends 0 for true and 77 for
// false; DI sends 77 for true and 0 for false.
bool VaultClientCore::factoryReset(bool flag)
{
    // VaultClient: true means every application's data; VaultClientDI: true means its own.
    const bool own = (m_flavour == Flavour::Plain) ? !flag : flag;
    if (own && m_hash == 0) {
        // Hash 0 would reset every application's data, which is not what was asked for.
        qWarning() << (m_flavour == Flavour::Plain ? "[VaultClient]" : "[VaultClientDI]")
                   << "Refusing factory reset of an unregistered client";
        return false;
    }
    return calls::factoryReset(m_link, m_flavour, own ? m_hash : 0u);
}

// m_hash is handed over by reference and is the hash every later call uses.
bool VaultClientCore::registerApp(const QString& appName)
{
    return calls::registerApp(m_link, m_flavour, appName, m_hash);
}

// Nothing is returned, so a caller cannot tell from here whether the commit succeeded.
void VaultClientCore::commit()
{
    calls::commitDB(m_link, m_hash);
}

int VaultClientCore::getDBErrorCodeFromReply(const QDBusMessage& reply) const
{
    return calls::dbErrorCode(reply, m_flavour);
}

QVariant VaultClientCore::getReturnValueFromReply(const QDBusMessage& reply) const
{
    return calls::returnValue(reply, m_flavour);
}

} // namespace PersClient
