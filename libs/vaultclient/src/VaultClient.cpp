#include "vaultclient/VaultClient.h"

#include "VaultCalls.h"

#include "buslink/iBusLink.h"

#include <QDebug>

namespace PersClient {

using calls::Flavour;
using calls::Kind;

VaultClient::VaultClient(iBusLink& link, QObject* parent)
    : QObject(parent)
    , m_link(link)
{
}

VaultClient::~VaultClient() = default;

bool VaultClient::isConnected() const
{
    return m_link.isServiceAvailable();
}

bool VaultClient::read(const QString& key, QString& value, const QString& defaultValue)
{
    return calls::readInto(&m_link, Flavour::Plain, m_hash, Kind::String, key, value, defaultValue);
}

bool VaultClient::read(const QString& key, QByteArray& value, const QByteArray& defaultValue)
{
    return calls::readInto(&m_link, Flavour::Plain, m_hash, Kind::Raw, key, value, defaultValue);
}

bool VaultClient::read(const QString& key, int& value, const int& defaultValue)
{
    return calls::readInto(&m_link, Flavour::Plain, m_hash, Kind::Int, key, value, defaultValue);
}

bool VaultClient::read(const QString& key, uint& value, const uint& defaultValue)
{
    return calls::readInto(&m_link, Flavour::Plain, m_hash, Kind::UInt, key, value, defaultValue);
}

bool VaultClient::read(const QString& key, qint64& value, const qint64& defaultValue)
{
    return calls::readInto(&m_link, Flavour::Plain, m_hash, Kind::Int64, key, value, defaultValue);
}

bool VaultClient::read(const QString& key, quint64& value, const quint64& defaultValue)
{
    return calls::readInto(&m_link, Flavour::Plain, m_hash, Kind::UInt64, key, value, defaultValue);
}

bool VaultClient::storeValue(const QString& key, const QString& value, bool update, bool commit,
                             MetadataSurviveFlagType survive)
{
    return calls::store(&m_link, Flavour::Plain, m_hash, Kind::String, key, value, update, commit, survive);
}

bool VaultClient::storeValue(const QString& key, const QByteArray& value, bool update, bool commit,
                             MetadataSurviveFlagType survive)
{
    return calls::store(&m_link, Flavour::Plain, m_hash, Kind::Raw, key, value, update, commit, survive);
}

bool VaultClient::storeValue(const QString& key, int value, bool update, bool commit, MetadataSurviveFlagType survive)
{
    return calls::store(&m_link, Flavour::Plain, m_hash, Kind::Int, key, value, update, commit, survive);
}

bool VaultClient::storeValue(const QString& key, uint value, bool update, bool commit, MetadataSurviveFlagType survive)
{
    return calls::store(&m_link, Flavour::Plain, m_hash, Kind::UInt, key, value, update, commit, survive);
}

bool VaultClient::storeValue(const QString& key, qint64 value, bool update, bool commit, MetadataSurviveFlagType survive)
{
    return calls::store(&m_link, Flavour::Plain, m_hash, Kind::Int64, key, value, update, commit, survive);
}

bool VaultClient::storeValue(const QString& key, quint64 value, bool update, bool commit,
                             MetadataSurviveFlagType survive)
{
    return calls::store(&m_link, Flavour::Plain, m_hash, Kind::UInt64, key, value, update, commit, survive);
}

bool VaultClient::deleteRecord(const QString& key)
{
    return calls::deleteRecord(&m_link, Flavour::Plain, m_hash, key);
}

bool VaultClient::factoryReset(bool flag)
{
    // true: every application's data (hash 0); false: only our own database.
    if (!flag && m_hash == 0) {
        // Hash 0 would reset every application's data, which is not what was asked for.
        qWarning() << "[VaultClient] Refusing factory reset of an unregistered client";
        return false;
    }
    return calls::factoryReset(&m_link, Flavour::Plain, flag ? 0u : m_hash);
}

bool VaultClient::registerApp(const QString& appName)
{
    return calls::registerApp(&m_link, Flavour::Plain, appName, m_hash);
}

uint VaultClient::getAppDBHash() const
{
    return m_hash;
}

int VaultClient::getDBErrorCodeFromReply(const QDBusMessage& reply) const
{
    return calls::dbErrorCode(reply, Flavour::Plain);
}

QVariant VaultClient::getReturnValueFromReply(const QDBusMessage& reply) const
{
    return calls::returnValue(reply, Flavour::Plain);
}

} // namespace PersClient
