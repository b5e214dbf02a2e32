#pragma once
// The hub's reader of the HEMS manager's SHIP controller: the EEBus services it found and the
// device it is connected to; it also carries the hub's connect and remove requests to it.
// The texts pass through unread.

#include "core/IDatabase.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class HemsShipDbusInterface;
class QDBusServiceWatcher;

class CEEBusSync : public QObject
{
    Q_OBJECT
public:
    explicit CEEBusSync(IDatabase& database);
    ~CEEBusSync() override;

public slots:
    // Whether the service was on the bus at start.
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onEEBusAvailableServicesChanged(const QString& newAvailableEEbusServices);
    void onConnectedDeviceChanged(const QString& connectedDevice);
    void OnDatabaseDataUpdated(DatabaseId id);

private:
    void ReadAvailableServices();

    HemsShipDbusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_connection;
    IDatabase& m_database;
};
