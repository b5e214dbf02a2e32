#pragma once
// Follows the HEMS manager's SHIP controller: the station's own EEBus name and SKI, the EEBus
// devices found on the network and the paired ones, with the one connected now marked.

#include "store/cEEBusStatus.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class HemsShipDbusInterface;

class cCalderanReader : public QObject
{
    Q_OBJECT

public:
    explicit cCalderanReader(IDatabase* database, QObject* parent = nullptr);
    ~cCalderanReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onServicesListChanged(const QString& servicesList);
    void onPairedDevicesListChanged(const QString& pairedDevicesList);
    void onConnectedDeviceChanged(const QString& connectedDevice);

private:
    bool usable() const;
    void readOwnDeviceName();
    void readOwnSKI();
    void updateConnectedDevice(const QString& connectedDevice);
    void markAllPairedDevicesDisconnected();

    IDatabase* m_database;
    QDBusConnection m_connection;
    HemsShipDbusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
    // The store's own conversion of a list text, with its log line.
    cEEBusStatus m_conversion;
};
