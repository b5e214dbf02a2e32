#pragma once
// Keeps a second copy of the daemon from running: a named shared-memory segment marks the
// running instance, a named semaphore serialises the checks between processes.

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

class SingleInstanceGuard
{
public:
    explicit SingleInstanceGuard(const QString& identifier);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // The daemon's identifier; under a scratch root (STATION_ROOT) one of its own, so that
    // test stations beside each other do not see each other's instance.
    static QString identifierFor(const QString& base);
    static QString hashedName(const QString& identifier, const QString& suffix);

    bool otherInstanceAlive();
    bool acquire();
    void unlock();

private:
    QString m_identifier;
    QString m_lockName;
    QString m_memoryName;
    QSharedMemory m_memory;
    QSystemSemaphore m_lock;
};
