#pragma once
// Follows whether the system controller has the Modbus server enabled. Its log lines start
// with the signature of the function writing them.

#include <QDBusConnection>
#include <QObject>

class IDatabase;
class QDBusServiceWatcher;
class CFieldBridgeControllerDBusInterface;

class cFieldBridgeControllerReader : public QObject
{
    Q_OBJECT

public:
    explicit cFieldBridgeControllerReader(IDatabase* database, QObject* parent = nullptr);
    ~cFieldBridgeControllerReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onNewFieldBridgeEnabledStatus(bool enabled);

private:
    bool usable() const;
    void readFieldBridgeEnabledState();

    IDatabase* m_database;
    QDBusConnection m_connection;
    CFieldBridgeControllerDBusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
