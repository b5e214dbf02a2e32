#pragma once
// Follows the outside energy-meter service: its imported and exported energy and its state
// into the store. Runs in its own thread ("MeteringReaderThread").

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

class iDatabase;
class QDBusServiceWatcher;
class CEnergyMeterBuslinkInterface;

namespace V2G {

class cMeteringReader : public QObject
{
    Q_OBJECT
public:
    explicit cMeteringReader(iDatabase& database);
    ~cMeteringReader() override;

public slots:
    void connectEnergyMeter(QDBusConnection connection);

private slots:
    void onServiceRegistered();
    void onEnergyImported(const QString& json);
    void onEnergyExported(const QString& json);
    void onMeterStates(const QString& json);

private:
    void connectProxy();

    iDatabase& m_database;
    QDBusConnection m_connection{QString()};
    QPointer<QDBusServiceWatcher> m_watcher;
    QPointer<CEnergyMeterBuslinkInterface> m_proxy;
};

} // namespace V2G
