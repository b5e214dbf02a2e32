#pragma once
// Follows the energy-meter service and writes the meter's temperature into the store. Lives
// in its own thread; everything it creates is made there.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;
class CEnergyMeterBuslinkInterface;
class iDatabase;

class cEnergyMeterStatusReader : public QObject
{
    Q_OBJECT
public:
    explicit cEnergyMeterStatusReader(iDatabase& store);
    ~cEnergyMeterStatusReader() override;

public Q_SLOTS:
    void Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onNewEnergyMeterTemp(const QString& emmTempReading);

private:
    CEnergyMeterBuslinkInterface* m_meter = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_bus;
    iDatabase& m_store;
};
