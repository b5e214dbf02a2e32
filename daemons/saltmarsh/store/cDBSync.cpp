#include "cDBSync.h"

#include "station/runtime.h"

#include <QDBusConnectionInterface>

cDBSync::cDBSync(iDatabase* store, const QString& service)
    : m_store(store)
    , m_bus(station::connectPrivateBus(QStringLiteral("/")))
    , m_service(service)
{
}

void cDBSync::stopReading()
{
    delete m_watcher;
    m_watcher = nullptr;
}

bool cDBSync::serviceRegistered() const
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    const QDBusReply<bool> reply = m_bus.interface()->isServiceRegistered(m_service);
    return reply.isValid() && reply.value();
}
