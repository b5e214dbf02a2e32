#include "core/store/SingleInstanceGuard.h"

#include <QCryptographicHash>

SingleInstanceGuard::SingleInstanceGuard(const QString& identifier)
    : m_identifier(identifier)
    , m_lockName(hashedName(identifier, QStringLiteral("_memLockKey")))
    , m_memoryName(hashedName(identifier, QStringLiteral("_sharedmemKey")))
    , m_memory(m_memoryName)
    , m_lock(m_lockName, 1)
{
    // Attaching and letting go removes a segment left by an instance that died unclean.
    m_lock.acquire();
    {
        QSharedMemory stale(m_memoryName);
        stale.attach();
    }
    m_lock.release();
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    unlock();
}

QString SingleInstanceGuard::identifierFor(const QString& base)
{
    const QString root = qEnvironmentVariable("STATION_ROOT");
    return root.isEmpty() ? base : base + QLatin1Char(':') + root;
}

QString SingleInstanceGuard::hashedName(const QString& identifier, const QString& suffix)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(identifier.toUtf8());
    hash.addData(suffix.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

bool SingleInstanceGuard::otherInstanceAlive()
{
    if (m_memory.isAttached())
        return false;
    m_lock.acquire();
    const bool alive = m_memory.attach();
    if (alive)
        m_memory.detach();
    m_lock.release();
    return alive;
}

bool SingleInstanceGuard::acquire()
{
    if (otherInstanceAlive())
        return false;
    m_lock.acquire();
    const bool created = m_memory.create(8, QSharedMemory::ReadWrite);
    m_lock.release();
    if (!created) {
        unlock();
        return false;
    }
    return true;
}

void SingleInstanceGuard::unlock()
{
    m_lock.acquire();
    if (m_memory.isAttached())
        m_memory.detach();
    m_lock.release();
}
