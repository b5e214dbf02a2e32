/*
 * Bridges the data provider and D-Bus: the property getters read the provider live, and
 * onDatabaseDataUpdated turns a change notification into the matching D-Bus signal. Requests go
 * the opposite way, re-emitted as signals by slots that do not wait for an outcome. No value is
 * cached here, so the provider, held by reference, must outlive this object.
 */
#include "cDBusShipController.h"

#include "provider/IEEBusDataProvider.h"
#include "shipcontroller_adaptor.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

cDBusShipController::cDBusShipController(QDBusConnection connection, IEEBusDataProvider& provider, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)), m_provider(provider)
{
    // Created before registerObject, which exports the adaptors attached to this object; being its
    // child, the adaptor is also deleted with it.
    new ShipControlDbusInterface(this);
    if (m_connection.registerObject(QString::fromLatin1(kPath), this, QDBusConnection::ExportAdaptors))
        qInfo() << "[ShipControl] Registered Ship Controller on DBus";
    else
        qWarning() << "[ShipControl] Failed to register Ship Controller on DBus";
}

QString cDBusShipController::json_connectedDevice() const { return m_provider.GetCurrentConnectedHEMS(); }
QString cDBusShipController::json_foundServicesList() const { return m_provider.GetFoundServicesList(); }
QString cDBusShipController::json_trustStoreDeviceList() const { return m_provider.GetTrustStoreDeviceList(); }
bool cDBusShipController::propInitialTimeoutExceeded() const { return m_provider.GetInitialTimeoutSucceeded(); }
QString cDBusShipController::ownSKI() const { return m_provider.GetOwnSKI(); }
QString cDBusShipController::ownDeviceName() const { return m_provider.GetOwnDeviceName(); }

QString cDBusShipController::eebusServices() const
{
    QList<EEBus::Data::EEBusServiceDetails> services;
    m_provider.GetEEBusServices(services);
    if (services.isEmpty())
        return QString();
    QJsonArray array;
    for (const auto& service : qAsConst(services))
        array.append(QJsonObject(service));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void cDBusShipController::onDatabaseDataUpdated(int id)
{
    // The id only tells what changed. The value is read anew, so a signal carries what the
    // provider holds when this slot runs.
    switch (id) {
    case CurrentConnectedHEMS:
        emit connectedDeviceChanged(m_provider.GetCurrentConnectedHEMS());
        break;
    case FoundServicesList:
        emit foundServicesListChanged(m_provider.GetFoundServicesList());
        break;
    case TrustStoreDeviceList:
        emit trustStoreDeviceListChanged(m_provider.GetTrustStoreDeviceList());
        break;
    // Only true is announced: the reset to false, made once a device has data exchange, sends no
    // signal.
    case InitialTimeoutSucceeded:
        if (m_provider.GetInitialTimeoutSucceeded())
            emit sigInitialTimeoutExceeded();
        break;
    case EMSDeviceInfo:
        emit sigNewEMSDeviceInformation(m_provider.GetEMSDeviceInfo());
        break;
    case ConnectionAttemptFailed:
        emit sigConnectionAttemptFailed();
        break;
    case EEBusServices:
        emit EEBusServicesChanged(eebusServices());
        break;
    default:
        break;
    }
}

void cDBusShipController::clearTrustStore() { emit sigClearTrustStore(); }

bool cDBusShipController::connectTo(const QString& ski, const QString& settingsJson)
{
    emit sigConnectTo(ski, settingsJson);
    // True means that the request was passed on, not that a connection exists; the result of
    // cShipControl::connectTo does not come back here.
    return true;
}

bool cDBusShipController::removeDeviceFromTrustStore(const QString& deviceName)
{
    emit sigRemoveDeviceFromTrustStore(deviceName);
    return true;
}
