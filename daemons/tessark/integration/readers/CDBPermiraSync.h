#pragma once
// The hub's reader of the charge authorization daemon, for one setting: whether its
// calibration-law configuration is enabled. Every value read or signalled also sets the
// hub's calibration-law readiness mark.

#include "core/IDatabase.h"

#include <QDBusConnection>
#include <QObject>

class CPermiraBusLink;
class QDBusServiceWatcher;

class CDBPermiraSync : public QObject
{
    Q_OBJECT
public:
    explicit CDBPermiraSync(IDatabase& database);
    ~CDBPermiraSync() override;

public slots:
    // Whether the service was on the bus at start.
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onCalibrationLawConfigChanged(bool lawValue);

private:
    CPermiraBusLink* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_connection;
    IDatabase& m_database;
};
