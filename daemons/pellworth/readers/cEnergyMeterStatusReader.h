#pragma once
// Follows the energy meter: identification, imported energy and meter states, as JSON texts.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class CEnergyMeterBuslinkInterface;

class cEnergyMeterStatusReader : public QObject
{
    Q_OBJECT

public:
    explicit cEnergyMeterStatusReader(IDatabase* database, QObject* parent = nullptr);
    ~cEnergyMeterStatusReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onNewEnergyMeterInfo(const QString& EnergyMeterIdentification);
    void onNewEnergyMeterState(const QString& EnergyMeterState);
    void onEnergyImportedChanged(const QString& EnergyImported);

private:
    void readEnergyMeterInfo();

    IDatabase* m_database;
    QDBusConnection m_connection;
    CEnergyMeterBuslinkInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
