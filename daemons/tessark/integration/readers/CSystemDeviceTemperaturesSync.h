#pragma once
// The hub's reader of the thermal-management daemon's temperatures. The one reader that polls:
// the hub's timer ticks into ReadDeviceTempertures in this reader's thread; ticks while the
// service is away pass silently. The text is stored unread.

#include "core/IDatabase.h"

#include <QDBusConnection>
#include <QObject>

class frostLineDbusInterface;
class QDBusServiceWatcher;

class CSystemDeviceTemperaturesSync : public QObject
{
    Q_OBJECT
public:
    explicit CSystemDeviceTemperaturesSync(IDatabase& database);
    ~CSystemDeviceTemperaturesSync() override;

    // Bound by the hub to the thread's start.
    void Start();

public slots:
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void ReadDeviceTempertures();

private:
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_connection;
    frostLineDbusInterface* m_proxy = nullptr;
    bool m_serviceAvailable = false;
    IDatabase& m_database;
};
