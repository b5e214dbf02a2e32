/*
 * Declares a polling reader whose timer drives the reads, while two service slots follow the D-Bus
 * service that the proxy talks to.
 */
#pragma once
// Polls the thermal-management daemon for the device temperatures text; follows no signal.

#include <QDBusConnection>
#include <QObject>

class IDatabase;
class QDBusServiceWatcher;
class QTimer;
class frostLineDbusInterface;

class SystemDeviceTemperaturesReader : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 10000;

    // The interval is in milliseconds. Leave the parent null if the reader is to change threads,
    // since Qt refuses to move an object that has a parent.
    explicit SystemDeviceTemperaturesReader(IDatabase* database, QObject* parent = nullptr,
                                            int pollIntervalMs = kPollIntervalMs);
    ~SystemDeviceTemperaturesReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void ReadDeviceTempertures();

private:
    IDatabase* m_database;
    QDBusConnection m_connection;
    // Null until the service is first seen.
    frostLineDbusInterface* m_pfrostLineDbusInterface = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer* m_pollTimer;
    int m_pollIntervalMs;
    bool m_serviceUp = false;
};
