#pragma once
// The store's reader of the charge authorization daemon: the calibration-law switch, into the
// store and on to the configuration.

#include "store/IDatabase.h"

#include <QDBusConnection>
#include <QObject>

#include <atomic>

class CPermiraBusLink;
class QDBusServiceWatcher;

class CDBPermiraSync : public QObject
{
    Q_OBJECT
public:
    explicit CDBPermiraSync(IDatabase* database, QObject* parent = nullptr);
    ~CDBPermiraSync() override;

    bool isConnected() const { return m_connected; }

signals:
    void sigEichrechtEnabled(bool CalibLawValue);

public slots:
    // Whether the service was on the bus at start.
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onCalibrationLawConfigChanged(bool lawValue);

private:
    void readSetting();

    std::atomic_bool m_connected{false}; // read by other threads
    CPermiraBusLink* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_connection;
    IDatabase* m_database;
};
