#pragma once
// The hub's reader of the energy manager: whether an external consumption meter is
// connected, how, and its latest measurements. Unlike the other readers it resets the hub's
// meter values when the service stops: a meter nobody serves is no meter.

#include "core/IDatabase.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class CCemBusLinkInterface;
class QDBusServiceWatcher;

class CDBCemSync : public QObject
{
    Q_OBJECT
public:
    explicit CDBCemSync(IDatabase& database);
    ~CDBCemSync() override;

    // The records as built from the service's texts: empty first (texts empty, numbers 0),
    // then what the record reader takes from the text.
    static CEM::SharedData::ExternalConsumptionMeter::CConnectionDetails DetailsOf(const QString& text);
    static CEM::SharedData::ExternalConsumptionMeter::CMeasurement MeasurementOf(const QString& text);

signals:
    void sigCemServiceAvailable();

public slots:
    void Init();
    void onCemServiceStarted();
    void onCemServiceStopped();
    void onCEMSig_isEnergyMeterConnectedChanged(bool isMeterConnected);
    void onCEMSig_energyMeterConnectionDetailsChanged(const QString& detailsAsStr);
    void onCEMSig_energyMeterMeasurementChanged(const QString& measurementAsStr);

private:
    IDatabase& m_database;
    CCemBusLinkInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_connection;
};
