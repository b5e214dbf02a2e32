/*
 * Keeps a private copy of the bus connection with a name watcher on it, for derived readers whose
 * start is run by startProcessing; until keepConnection has run, isRegistered answers false.
 */
#include "core/readers/cServiceReader.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>

cServiceReader::cServiceReader(iDatabase& store, QObject* parent)
    : cBusReader(QString(), parent)
    , m_store(store)
{
}

cServiceReader::~cServiceReader() = default;

bool cServiceReader::startProcessing(QDBusConnection* connection)
{
    return connection && start(*connection);
}

void cServiceReader::keepConnection(const QDBusConnection& connection)
{
    m_bus = std::make_unique<QDBusConnection>(connection);
    m_watcher = std::make_unique<QDBusServiceWatcher>();
    m_watcher->setConnection(*m_bus);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
}

void cServiceReader::moveHere(QObject* proxy)
{
    // Must run in the proxy's current thread, because Qt does not let another thread pull an
    // object over.
    if (proxy && proxy->thread() != thread())
        proxy->moveToThread(thread());
}

bool cServiceReader::isRegistered(const QString& name) const
{
    if (!m_bus || !m_bus->isConnected())
        return false;
    // A query without a result counts as not registered.
    return quorra::nameHasOwner(*m_bus, name).value_or(false);
}
