#pragma once
// Follows the system controller's LEDs: automatic brightness on or off and the manual level.

#include <QDBusConnection>
#include <QObject>

class IDatabase;
class QDBusServiceWatcher;
class CLEDControllerDBusInterface;

class cLedStatusReader : public QObject
{
    Q_OBJECT

public:
    explicit cLedStatusReader(IDatabase* database, QObject* parent = nullptr);
    ~cLedStatusReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onNewSystemLedAutomaticLuminosityStatus(bool enabled);
    void onSystemLedLuminosityBritnessValue(uint level);

private:
    bool usable() const;
    void readLedAutomaticLuminosityState();
    void readLedLuminosityBritnessValue();

    IDatabase* m_database;
    QDBusConnection m_connection;
    CLEDControllerDBusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
