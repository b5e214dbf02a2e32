#include "cDBSync.h"

#include "clients/frame/ReaderBus.h"
#include "station/runtime.h"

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
    // The readers' threads share the connection: the frame's look is safe from each of them.
    return readers::IsRegistered(m_bus, m_service);
}
