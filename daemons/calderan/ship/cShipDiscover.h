#pragma once
// The SHIP services that mDNS found, keyed by lower-case SKI. Discovery events come from the
// stack's discovery thread; readers ask from theirs.

#include "ShipConnection.h"

#include "types/eebus/EEBusServiceDetails.h"

#include <zez/zez_ship_discovery.h>

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <memory>

using ShipServicePtr = std::shared_ptr<const zez_ship_discovery::ShipService>;

class iShipDiscovery
{
public:
    virtual ~iShipDiscovery() = default;
    virtual void serviceAdded(const zez_ship_discovery::ShipService& service) = 0;
    virtual void serviceRemoved(const zez_ship_discovery::ShipService& service) = 0;
    virtual void ownServiceRegistered(const zez_ship_discovery::ShipService& service) = 0;
    virtual void ownServiceRemoved(const zez_ship_discovery::ShipService& service) = 0;
    virtual QJsonArray getDetectedDeviceList(cActiveEMSClient* activeEms) = 0;
    virtual void getDetectedEEBusServices(QList<EEBus::Data::EEBusServiceDetails>& services) = 0;
    virtual QString getURIFromSKI(const QString& ski) = 0;
    virtual QString getIPFromSKI(const QString& ski) = 0;
    virtual QString getHostnameFromSKI(const QString& ski) = 0;
    virtual QString getIdFromSKI(const QString& ski) = 0;
    virtual QMap<QString, ShipServicePtr> getDetectedDeviceMap() = 0;
};

// Copies handed out by getDetectedDeviceMap share ownership with the table: a removed or
// replaced service lives on while a holder uses it and is freed with its last holder.
class cShipDiscover : public iShipDiscovery
{
public:
    void serviceAdded(const zez_ship_discovery::ShipService& service) override;
    void serviceRemoved(const zez_ship_discovery::ShipService& service) override;
    void ownServiceRegistered(const zez_ship_discovery::ShipService&) override {}
    void ownServiceRemoved(const zez_ship_discovery::ShipService&) override {}
    QJsonArray getDetectedDeviceList(cActiveEMSClient* activeEms) override;
    // The state is the caller's to set.
    void getDetectedEEBusServices(QList<EEBus::Data::EEBusServiceDetails>& services) override;
    QString getURIFromSKI(const QString& ski) override;
    QString getIPFromSKI(const QString& ski) override;
    QString getHostnameFromSKI(const QString& ski) override;
    QString getIdFromSKI(const QString& ski) override;
    QMap<QString, ShipServicePtr> getDetectedDeviceMap() override;

private:
    // Under the mutex; null when no key matches without regard to case.
    ShipServicePtr findLocked(const QString& ski) const;

    QMap<QString, ShipServicePtr> m_services;
    QMutex m_mutex;
};
