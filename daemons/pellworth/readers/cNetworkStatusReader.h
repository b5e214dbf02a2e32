#pragma once
// Follows the connection manager's global connected state; reads nothing, the store learns
// the state from the next change.

#include <QDBusConnection>
#include <QObject>

class IDatabase;
class QDBusServiceWatcher;
class GlobalNetworkStatusDbusInterface;

class cNetworkStatusReader : public QObject
{
    Q_OBJECT

public:
    explicit cNetworkStatusReader(IDatabase* database, QObject* parent = nullptr);
    ~cNetworkStatusReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onGlobalConnectedStatus(int globalstatus);

private:
    IDatabase* m_database;
    QDBusConnection m_connection;
    GlobalNetworkStatusDbusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
