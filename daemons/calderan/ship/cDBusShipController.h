#pragma once
// "/ShipController": the SHIP side as other daemons see it. Every value is read from the data
// provider, every change signal follows one of its change notifications, and the requests
// become signals that reach cShipControl queued.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IEEBusDataProvider;

class cDBusShipController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString json_connectedDevice READ json_connectedDevice)
    Q_PROPERTY(QString json_foundServicesList READ json_foundServicesList)
    Q_PROPERTY(QString json_trustStoreDeviceList READ json_trustStoreDeviceList)
    Q_PROPERTY(bool propInitialTimeoutExceeded READ propInitialTimeoutExceeded)
    Q_PROPERTY(QString ownSKI READ ownSKI)
    Q_PROPERTY(QString ownDeviceName READ ownDeviceName)
    Q_PROPERTY(QString eebusServices READ eebusServices)
public:
    static constexpr const char* kPath = "/ShipController";

    cDBusShipController(QDBusConnection connection, IEEBusDataProvider& provider, QObject* parent = nullptr);

    QString json_connectedDevice() const;
    QString json_foundServicesList() const;
    QString json_trustStoreDeviceList() const;
    bool propInitialTimeoutExceeded() const;
    QString ownSKI() const;
    QString ownDeviceName() const;
    // Compact JSON array of the provider's EEBus services; empty text for none.
    QString eebusServices() const;

public Q_SLOTS:
    void onDatabaseDataUpdated(int id);
    void clearTrustStore();
    bool connectTo(const QString& ski, const QString& settingsJson);
    bool removeDeviceFromTrustStore(const QString& deviceName);

Q_SIGNALS:
    void connectedDeviceChanged(const QString& connectedDevice);
    void foundServicesListChanged(const QString& json_foundServicesList);
    void trustStoreDeviceListChanged(const QString& json_trustStoreDeviceList);
    void sigInitialTimeoutExceeded();
    void sigConnectionAttemptFailed();
    void sigNewEMSDeviceInformation(const QString& json_DeviceInformation);
    void EEBusServicesChanged(const QString& eebusServices);
    void sigClearTrustStore();
    void sigConnectTo(const QString& ski, const QString& settingsJson);
    void sigRemoveDeviceFromTrustStore(const QString& deviceName);

private:
    QDBusConnection m_connection;
    IEEBusDataProvider& m_provider;
};
