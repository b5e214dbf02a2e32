/*
 * Serves the daemon's D-Bus object by passing each call on to the data store or to an internal
 * signal. OcppDBusApp puts the object on the bus, and until it succeeds no client can reach the
 * other methods. Property reads take the store's present value, and nothing is cached here.
 * Changes travel the other way: the store's notice names an id, and onDatabaseUpdate reads the
 * value and emits the matching signal. The store is used unowned and without a null check, so it
 * must outlive this object.
 */
#include "service/COCPPDbusService.h"

#include "cocppdbusinterface_adaptor.h"

#include "config/CChargePointConfiguration.h"
#include "store/IDatabase.h"

COCPPDbusService::COCPPDbusService(QDBusConnection connection, IDatabase* store, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_store(store)
{
}

COCPPDbusService::~COCPPDbusService() = default;

bool COCPPDbusService::OcppDBusApp()
{
    // The adaptor pointer doubles as the mark of a finished registration, so a repeated call
    // changes nothing.
    if (m_adaptor)
        return true;
    // The adaptor has to exist as a child of this object before registerObject, because
    // ExportAdaptors exports the object's child adaptors.
    m_adaptor = new COCPPDBusInterfaceAdaptor(this);
    if (m_connection.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAdaptors)) {
        qInfo("[OcppDBusApp] Registered DBusService on DBus");
        return true;
    }
    qWarning("[OcppDBusApp] Could not register DBusService on DBus");
    // Removing the adaptor clears the mark, so that the next call starts afresh and does not
    // report success for an object that is not on the bus.
    delete m_adaptor;
    m_adaptor = nullptr;
    return false;
}

bool COCPPDbusService::propIsChargingAllowed() const { return m_store->IsChargingAllowed(); }
bool COCPPDbusService::propIsOcppConnected() const { return m_store->IsOcppConnected(); }
bool COCPPDbusService::propStartRemoteChargingEnabled() const { return m_store->IsRemoteChargingEnabled(); }
QString COCPPDbusService::propMaxChargingCurrentLimit() const { return m_store->GetMaxCurrentLimitsJson(); }
int COCPPDbusService::propVehicleConnectionTimeout() const { return int(m_store->GetVehicleConnectionTimeout()); }
int COCPPDbusService::propAccessMode() const { return m_store->GetAccessMode(); }
QString COCPPDbusService::propConnectorEvseIds() const { return m_store->GetConnectorEvseIds(); }
bool COCPPDbusService::propIsOCPPInitialized() const { return m_store->IsOcppInitialized(); }

QString COCPPDbusService::propConfigurationKeyValueList() const
{
    ocpp::CChargePointConfiguration* configuration = m_store->GetChargePointConfiguration();
    // While the store has no configuration, the client gets an empty text.
    return configuration ? configuration->KeyValuesToText() : QString();
}

void COCPPDbusService::methNewRFIDTagInfo(const QString& rfidTag) { emit sigInternNewRFIDTag(rfidTag); }
// The setters emit no change signal themselves; clients hear of a change through onDatabaseUpdate,
// once the store gives notice.
void COCPPDbusService::methSetVehicleConnectionTimeout(uint timeout) { m_store->SetVehicleConnectionTimeout(timeout); }
void COCPPDbusService::methSetStartRemoteChargingEnabled(bool enabled) { m_store->SetRemoteChargingEnabled(enabled); }
void COCPPDbusService::methSetFakeEichrechtEnabled(bool enabled) { m_store->SetEichrechtEnabled(enabled); }
void COCPPDbusService::methSetFakeFvkMajor(uint fvkMajorVersion) { m_store->SetFakeFvk(int(fvkMajorVersion)); }
// The number tells the receiver which of the three CSR commands came, 0, 1 or 2, so it must stay
// in step with the slot that reads it.
void COCPPDbusService::triggerOCPPCSRGeneration() { emit sigInternTriggerCSR(0); }
void COCPPDbusService::triggerIso15118ExtCSRGeneration() { emit sigInternTriggerCSR(1); }
void COCPPDbusService::triggerPEV2GCSRGeneration() { emit sigInternTriggerCSR(2); }
void COCPPDbusService::triggerPEV2GCertificateRequest(const QString&) {}
void COCPPDbusService::tstTriggerCertificateUpdate(const QString&) {}
void COCPPDbusService::OnReadyToConnectToCSMS() { emit sigReadyToConnectToCSMS(); }
void COCPPDbusService::OnNotReadyToConnectToCSMS() { emit sigNotReadyToConnectToCSMS(); }

void COCPPDbusService::methNewBasicAuthDetails(const QString& username, const QString& password)
{
    // Both values go on as they came, empty ones included; nothing is kept or checked here.
    emit sigInternNewBasicAuthDetails(username, password);
}

void COCPPDbusService::methNewIso15118PncInfo(const QString& certificate, const QString& idtoken)
{
    emit sigInternNewPnCInfo(certificate, idtoken);
}

void COCPPDbusService::triggerGetIso15118EVCertificateRequest(bool isUpdate, const QString& schemaVersion,
                                                              const QString& exiRequest, uint extSessionId)
{
    // The bus carries the session id as 32 bits and the signal as 64, so widening loses nothing.
    emit sigInternTriggerGet15118EVCertificateRequest(isUpdate, schemaVersion, exiRequest, quint64(extSessionId));
}

void COCPPDbusService::onInternGotIso15118EVCertificateResponse(QString response)
{
    // The request returned to its caller long before this, so the answer goes out as a signal. It
    // carries the response text alone, without the session id.
    emit sigGet15118EVCertificateResponse(response);
}

// If charging becomes allowed and then disallowed before the first notice is handled, both notices
// send false: clients may see a value twice but not an outdated one.
void COCPPDbusService::onDatabaseUpdate(DatabaseId id)
{
    // The value as it is now, when the queued notice is handled.
    switch (id) {
    case eChargingAllowed: emit sigIsChargingAllowedChanged(m_store->IsChargingAllowed()); break;
    case eOcppConnected: emit sigIsOcppConnectedChanged(m_store->IsOcppConnected()); break;
    case eRemoteChargingEnabled: emit sigStartRemoteChargingEnabledChanged(m_store->IsRemoteChargingEnabled()); break;
    case eVehicleConnectionTimeout: emit sigVehicleConnectionTimeoutChanged(m_store->GetVehicleConnectionTimeout()); break;
    // Power saving is announced by signal only; the interface has no property to read it from.
    case ePowerSaving: emit sigPowerSavingChanged(m_store->IsPowerSaving()); break;
    case eMaxCurrentLimits: emit sigMaxChargingCurrentLimitChanged(m_store->GetMaxCurrentLimitsJson()); break;
    case eAccessMode: emit sigAccessModeChanged(uint(m_store->GetAccessMode())); break;
    case eConnectorEvseIds: emit sigConnectorEvseIdsChanged(m_store->GetConnectorEvseIds()); break;
    case eOcppInitialized: emit sigIsOCPPInitialized(m_store->IsOcppInitialized()); break;
    // Ids without a signal on the interface are dropped; a new id needs its own case to reach
    // clients.
    default: break;
    }
}
