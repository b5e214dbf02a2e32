/*
 * Keeps one boolean of the system controller's CemController object up to date in the store. When
 * the service starts, the reader builds a proxy, connects the change signal and reads the property
 * once; after that each signal writes its own argument straight to the store. A stop drops the
 * proxy but leaves the last stored value standing.
 */
#include "readers/cCemControllerReader.h"

#include "readers/SystemControllerService.h"
#include "store/IDatabase.h"

#include "clients/frame/ReaderBus.h"
#include "clients/syscontrol/CCemControllerDBusInterface.h"

#include <QDBusServiceWatcher>
#include <QDebug>

cCemControllerReader::cCemControllerReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cCemControllerReader::~cCemControllerReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

bool cCemControllerReader::Init()
{
    qInfo() << "[cCemControllerReader] Starting CemController Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, readers::kSystemControllerService,
                              &cCemControllerReader::onDBUSSig_serviceStarted,
                              &cCemControllerReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cCemControllerReader] Dbus is available - start reading immediately";
        // Called directly, since a watcher reports changes of owner and not a service that was
        // there before it.
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cCemControllerReader] dbus is not registered!!!";
    return false;
}

void cCemControllerReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cCemControllerReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connections: each signal is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new CCemControllerDBusInterface(readers::kSystemControllerService, QStringLiteral("/CemController"), m_connection);
    // An invalid interface is only logged: the signal is connected all the same, and
    // readCemEnabled() then finds the proxy unusable and leaves the store alone.
    if (!m_proxy->isValid())
        qCritical() << "[cCemControllerReader] Got service started from SystemController but CemController interface is "
                       "not valid";
    // Connected ahead of the first read, so a change between the two still reaches the store.
    connect(m_proxy, &CCemControllerDBusInterface::sigCemEnabledChanged, this, &cCemControllerReader::onNewCemEnabledStatus);
    m_serviceUp = true;
    readCemEnabled();
}

void cCemControllerReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cCemControllerReader] Service was stopped during runtime";
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

bool cCemControllerReader::usable() const
{
    return m_proxy && m_proxy->isValid();
}

void cCemControllerReader::readCemEnabled()
{
    if (!usable()) {
        qWarning() << "[cCemControllerReader] Could not read CemEnabled";
        return;
    }
    // Read for the log, then again for the store.
    qInfo() << "[cCemControllerReader] Read CemEnabled: " << m_proxy->cemEnabled();
    m_database->SetCemEnabledStatus(m_proxy->cemEnabled());
}

// Needs no proxy, as the signal carries the new value; a late signal after a stop is therefore
// harmless to handle.
void cCemControllerReader::onNewCemEnabledStatus(bool enabled)
{
    m_database->SetCemEnabledStatus(enabled);
}
