#pragma once
// Follows whichever OCPP daemon runs, 1.6 or 2.0.1 (both feed the same values): connection
// state, remote start and vehicle connection timeout. Its thread starts once OCPP is enabled.

#include <QDBusConnection>
#include <QObject>

class IDatabase;
class QDBusServiceWatcher;
class COCPPDBusInterface;
class COCPP2BusLinkInterface;

class cOcppStatusReader : public QObject
{
    Q_OBJECT

public:
    explicit cOcppStatusReader(IDatabase* database, QObject* parent = nullptr);
    ~cOcppStatusReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onStartRemoteChargingEnabledChanged(bool ocppStartRemoteChargingEnabled);
    void onVehicleConnectionTimeoutUpdate(uint timeout);
    void onNewOcppConnectionStatus(bool OcppConnectionStatus);

private:
    template <typename Proxy>
    void follow(Proxy* proxy);
    void readStartRemoteChargingEnabled();
    void readVehicleConnectionTimeout();
    void readOcppConnectionStatus();

    IDatabase* m_database;
    QDBusConnection m_connection;
    COCPPDBusInterface* m_ocpp16 = nullptr;
    COCPP2BusLinkInterface* m_ocpp201 = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
