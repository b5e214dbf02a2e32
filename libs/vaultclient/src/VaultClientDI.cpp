/*
 * Implements the client that shares ownership of its bus link and forwards each operation to the
 * shared calls with the DI flavour. registerApp fills m_hash, which then selects the database for
 * reads, stores, deletes and commits. Each store is followed by a separate commit, whatever its
 * result. The link may be null: it is passed on as it is, and the calls then report failure.
 */
#include "vaultclient/VaultClientDI.h"

#include "VaultCalls.h"

#include "buslink/iBusLink.h"

#include <QDebug>

namespace PersClient {

using calls::Flavour;
using calls::Kind;

// Taking the pointer by value and moving it in gives the client its own share, so the link lives
// at least as long as the client.
VaultClientDI::VaultClientDI(std::shared_ptr<iBusLink> link)
    : m_link(std::move(link))
{
}

VaultClientDI::~VaultClientDI() = default;

// The null test comes first, so a client without a link answers false instead of dereferencing it.
bool VaultClientDI::isConnected() const
{
    return m_link && m_link->isServiceAvailable();
}

bool VaultClientDI::read(const QString& key, QString& value, const QString& defaultValue)
{
    return calls::readInto(m_link.get(), Flavour::DI, m_hash, Kind::String, key, value, defaultValue);
}

bool VaultClientDI::read(const QString& key, QByteArray& value, const QByteArray& defaultValue)
{
    return calls::readInto(m_link.get(), Flavour::DI, m_hash, Kind::Raw, key, value, defaultValue);
}

bool VaultClientDI::read(const QString& key, int& value, const int& defaultValue)
{
    return calls::readInto(m_link.get(), Flavour::DI, m_hash, Kind::Int, key, value, defaultValue);
}

bool VaultClientDI::read(const QString& key, uint& value, const uint& defaultValue)
{
    return calls::readInto(m_link.get(), Flavour::DI, m_hash, Kind::UInt, key, value, defaultValue);
}

// The kind must match the output type exactly: a reply holding a plain int is no valid Int64
// value, and the default stays in place.
bool VaultClientDI::read(const QString& key, qint64& value, const qint64& defaultValue)
{
    return calls::readInto(m_link.get(), Flavour::DI, m_hash, Kind::Int64, key, value, defaultValue);
}

bool VaultClientDI::read(const QString& key, quint64& value, const quint64& defaultValue)
{
    return calls::readInto(m_link.get(), Flavour::DI, m_hash, Kind::UInt64, key, value, defaultValue);
}

// The commit argument only travels with the write; passing false does not suppress the commitDB()
// below. The other storeValue overloads follow the same pattern.
bool VaultClientDI::storeValue(const QString& key, const QString& value, bool update, bool commit,
                             MetadataSurviveFlagType survive)
{
    const bool stored = calls::store(m_link.get(), Flavour::DI, m_hash, Kind::String, key, value, update, commit, survive);
    // Committing after the result is saved keeps a failed commit from turning a successful store
    // into false.
    commitDB();
    return stored;
}

bool VaultClientDI::storeValue(const QString& key, const QByteArray& value, bool update, bool commit,
                             MetadataSurviveFlagType survive)
{
    const bool stored = calls::store(m_link.get(), Flavour::DI, m_hash, Kind::Raw, key, value, update, commit, survive);
    commitDB();
    return stored;
}

bool VaultClientDI::storeValue(const QString& key, int value, bool update, bool commit, MetadataSurviveFlagType survive)
{
    const bool stored = calls::store(m_link.get(), Flavour::DI, m_hash, Kind::Int, key, value, update, commit, survive);
    commitDB();
    return stored;
}

bool VaultClientDI::storeValue(const QString& key, uint value, bool update, bool commit, MetadataSurviveFlagType survive)
{
    const bool stored = calls::store(m_link.get(), Flavour::DI, m_hash, Kind::UInt, key, value, update, commit, survive);
    commitDB();
    return stored;
}

bool VaultClientDI::storeValue(const QString& key, qint64 value, bool update, bool commit, MetadataSurviveFlagType survive)
{
    const bool stored = calls::store(m_link.get(), Flavour::DI, m_hash, Kind::Int64, key, value, update, commit, survive);
    commitDB();
    return stored;
}

bool VaultClientDI::storeValue(const QString& key, quint64 value, bool update, bool commit,
                             MetadataSurviveFlagType survive)
{
    const bool stored = calls::store(m_link.get(), Flavour::DI, m_hash, Kind::UInt64, key, value, update, commit, survive);
    commitDB();
    return stored;
}

bool VaultClientDI::deleteRecord(const QString& key)
{
    return calls::deleteRecord(m_link.get(), Flavour::DI, m_hash, key);
}

// A registered client with hash 77 sends 77 for true and 0 for false. Unregistered, true is
// refused here, while false still goes out with 0.
bool VaultClientDI::factoryReset(bool flag)
{
    // true: only our own database; false: every application's data (hash 0).
    if (flag && m_hash == 0) {
        // Hash 0 would reset every application's data, which is not what was asked for.
        qWarning() << "[VaultClientDI] Refusing factory reset of an unregistered client";
        return false;
    }
    return calls::factoryReset(m_link.get(), Flavour::DI, flag ? m_hash : 0u);
}

// The shared call writes the new hash straight into m_hash through a reference, so registering
// again redirects all later calls.
bool VaultClientDI::registerApp(const QString& appName)
{
    return calls::registerApp(m_link.get(), Flavour::DI, appName, m_hash);
}

// Returns nothing; a failed commit shows up in the log and not in any store's result.
void VaultClientDI::commitDB()
{
    calls::commitDB(m_link.get(), m_hash);
}

// A reply without a usable integer code yields -94, so callers need not check the argument count
// first.
int VaultClientDI::getDBErrorCodeFromReply(const QDBusMessage& reply) const
{
    return calls::dbErrorCode(reply, Flavour::DI);
}

// The result is an invalid QVariant when the reply carries only its code, so test isValid() before
// using it.
QVariant VaultClientDI::getReturnValueFromReply(const QDBusMessage& reply) const
{
    return calls::returnValue(reply, Flavour::DI);
}

} // namespace PersClient
