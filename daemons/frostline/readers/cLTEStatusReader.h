#pragma once
// Follows the connection manager's modem status and writes the modem's temperature into the
// store. Lives in its own thread; everything it creates is made there.

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;
class ModemNetworkStatusDbusInterface;
class iDatabase;

class cLTEStatusReader : public QObject
{
    Q_OBJECT
public:
    explicit cLTEStatusReader(iDatabase& store);
    ~cLTEStatusReader() override;

public Q_SLOTS:
    void Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onNewLTETemp(int LTETempReading);

private:
    ModemNetworkStatusDbusInterface* m_modem = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_bus;
    iDatabase& m_store;
};
