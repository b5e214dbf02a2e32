/*
 * Declares a QObject reader with two D-Bus proxies to one service, whose slots are driven by
 * Init(), the service watcher and the proxies' signals and write into a database passed in by the
 * caller.
 */
#pragma once
// Follows the charge authorization daemon: free charging, authorization state, the
// calibration-law configuration and the Plug-and-Charge white lists.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class CPermiraBusLink;
class CPnCAuthorizationBusLink;

class cPermiraReader : public QObject
{
    Q_OBJECT

public:
    explicit cPermiraReader(IDatabase* database, QObject* parent = nullptr);
    // Defined in the source file, where the proxy types are complete; here they are only
    // forward-declared.
    ~cPermiraReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onFreeChargingChanged(bool enabled);
    void onAuthorizationChanged(bool authorized);
    void onCalibrationLawConfigChanged(bool enabled);
    void onVehicleListVehiclesChanged(const QString& vehicleListVehicles);
    void onConnectedCarWhitelistItemChanged(const QString& item);

private:
    bool mainUsable() const;
    bool pncUsable() const;
    void readFreeCharging(bool enabled);
    void readAuthorizationState();
    void readCalibrationLawConfig();
    void readVehicleListVehicles();
    void readConnectedCarWhitelistItem();

    IDatabase* m_database;
    QDBusConnection m_connection;
    // Null until the first service start, which is why the read methods ask mainUsable() or
    // pncUsable() first.
    CPermiraBusLink* m_pPermira = nullptr;
    CPnCAuthorizationBusLink* m_pPnC = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
