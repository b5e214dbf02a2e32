#pragma once
// The hub's reader of the trouble-code daemon: its configuration and its lists of active and
// passive codes go into the hub at every service start and with every list change; the
// energy meter's signed-reading result, as the hub's two request values, sets the metering
// trouble code active or passive.

#include "core/IDatabase.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class FaultwardenDbusInterface;
class QDBusServiceWatcher;

class CDTCSync : public QObject
{
    Q_OBJECT
public:
    explicit CDTCSync(IDatabase& database);
    ~CDTCSync() override;

public slots:
    void Init();
    void OnDatabaseDataUpdated(DatabaseId id);
    void onServiceStarted();
    void onServiceStopped();
    void onUpdatedDTCs(const QString& dtclist, bool bDTCAdded);

private:
    void Report(int value, bool active);

    IDatabase& m_database;
    QDBusConnection m_connection;
    FaultwardenDbusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
};
