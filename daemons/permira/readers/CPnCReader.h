#pragma once
// Follows the SECC daemon for the car's MAC address and its Plug-and-Charge details, which
// go to the PnC and OCPP modules.

#include "types/scc/VehicleRecords.h"

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;
class SccDbusInterface;

class CPnCReader : public QObject
{
    Q_OBJECT
public:
    explicit CPnCReader(QObject* parent = nullptr);
    ~CPnCReader() override;

    void startProcessing(QDBusConnection* connection);

Q_SIGNALS:
    void sigInitialPnCStart();
    void sigNewCarMacAddress(const QString& mac);
    void sigNewPnCDetails(const scc::data::CConnectedCarDetails& carDetails);

public Q_SLOTS:
    void onV2GSig_propertyChanged(const QString& name);
    void onV2GSig_ConnectedCarDetailsChanged(const QString& carDetails);
    void onPnCServiceStarted();
    void onPnCServiceStopped();

private:
    void readMacAddress();

    SccDbusInterface* m_scc = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection* m_connection = nullptr;
};

Q_DECLARE_METATYPE(scc::data::CConnectedCarDetails)
