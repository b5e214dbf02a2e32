#include "service/COCPP2DbusServiceImpl.h"

#include "cocpp2dbusserviceinterface_adaptor.h"

#include "core/IDatabase.h"

COCPP2DbusServiceImpl::COCPP2DbusServiceImpl(QDBusConnection bus, IDatabase& hub, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_hub(hub)
{
}

bool COCPP2DbusServiceImpl::Register()
{
    if (m_adaptor)
        return true;
    m_adaptor = new COCPP2DbusServiceInterface(this);
    if (m_bus.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAdaptors)) {
        qInfo("[Ocpp2DBusApp] Registered DBusService on DBus");
        return true;
    }
    qWarning("[Ocpp2DBusApp] Could not register DBusService on DBus");
    delete m_adaptor;
    m_adaptor = nullptr;
    return false;
}

bool COCPP2DbusServiceImpl::propIsChargingAllowed() const
{
    return m_hub.IsChargingAllowed();
}

bool COCPP2DbusServiceImpl::propIsOcppConnected() const
{
    return m_hub.IsOcppConnected();
}

QString COCPP2DbusServiceImpl::propConfigurationKeyValueList() const
{
    return QStringLiteral(
        "[\"ocpp2 has no configuration. The component model, which replaces the configuration paradigm, is a "
        "dynamic structure and SHALL NOT be returned in a property. Create a method to query the structure, which "
        "should be asynchronous\"]");
}

int COCPP2DbusServiceImpl::propVehicleConnectionTimeout() const
{
    return m_hub.GetVehicleConnectionTimeout();
}

bool COCPP2DbusServiceImpl::propPrivateEnvEnabled() const
{
    return m_hub.IsPrivateEnvEnabled();
}

bool COCPP2DbusServiceImpl::propIsOCPPInitialized() const
{
    return m_hub.IsOcppInitialized();
}

void COCPP2DbusServiceImpl::methNewRFIDTagInfo(const QString& rfidTag)
{
    emit sigInternNewRFIDTag(rfidTag);
}

void COCPP2DbusServiceImpl::methSetVehicleConnectionTimeout(uint timeout)
{
    m_hub.SetVehicleConnectionTimeout(int(timeout));
}

void COCPP2DbusServiceImpl::methSetStartRemoteChargingEnabled(bool enabled)
{
    Q_UNUSED(enabled); // remote start is always allowed
}

void COCPP2DbusServiceImpl::methNewBasicAuthDetails(const QString& username, const QString& password)
{
    emit sigInternNewBasicAuthDetails(username, password);
}

void COCPP2DbusServiceImpl::methNewIso15118PncInfo(const QString& certificate, const QString& idtoken)
{
    emit sigInternNewPnCInfo(certificate, idtoken);
}

void COCPP2DbusServiceImpl::methSetFakeEichrechtEnabled(bool isEichrechtEnabled)
{
    m_hub.SetEichrechtEnabled(isEichrechtEnabled);
}

void COCPP2DbusServiceImpl::methSetFakeFvkMajor(uint fvkMajorVersion)
{
    m_hub.SetFakeFvkMajor(int(fvkMajorVersion));
}

void COCPP2DbusServiceImpl::triggerIso15118ExtCSRGeneration()
{
    emit sigInternTriggerCSR();
}

void COCPP2DbusServiceImpl::methTriggerWebsocketReconnect()
{
    emit sigNetworkInterfacePriorityChanged();
}

void COCPP2DbusServiceImpl::onDatabaseUpdate(DatabaseId id)
{
    switch (id) {
    case IdChargingAllowed:
        emit sigIsChargingAllowedChanged(m_hub.IsChargingAllowed());
        break;
    case IdOcppConnected:
        emit sigIsOcppConnectedChanged(m_hub.IsOcppConnected());
        break;
    case IdLteEnabled:
        emit sigLteEnabledChanged(m_hub.IsLteEnabled());
        break;
    case IdLteSimPinFromCsms:
    case IdLteApnInformationFromCsms:
        emit sigLteDataChanged(m_hub.GetLteApnName(), m_hub.GetLteApnUsername(),
                               QStringLiteral("%1").arg(m_hub.GetLteSimPin(), 4, 10, QLatin1Char('0')));
        break;
    case IdVehicleConnectionTimeout:
        emit sigVehicleConnectionTimeoutChanged(uint(m_hub.GetVehicleConnectionTimeout()));
        break;
    case IdPrivateEnvEnabled:
        emit sigPrivateEnvEnabledChanged(m_hub.IsPrivateEnvEnabled());
        break;
    case IdOcppInitialized:
        emit sigIsOCPPInitialized(m_hub.IsOcppInitialized());
        break;
    default:
        break;
    }
}

void COCPP2DbusServiceImpl::OnReadyToConnectToCSMS()
{
    emit sigReadyToConnectToCSMS();
}

void COCPP2DbusServiceImpl::OnNotReadyToConnectToCSMS()
{
    emit sigNotReadyToConnectToCSMS();
}
