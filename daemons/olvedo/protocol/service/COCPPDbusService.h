#pragma once
// The service "de.velmora.OCPP" at "/": the adaptor generated from the clients' description
// forwards every call here. Properties are read from the data store when asked, setters go to
// the store, commands become internal signals the process object wires, and the store's
// notices become the interface's signals. No method answers an error.

#include "store/DatabaseId.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class COCPPDBusInterfaceAdaptor;

class COCPPDbusService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool propIsChargingAllowed READ propIsChargingAllowed)
    Q_PROPERTY(bool propIsOcppConnected READ propIsOcppConnected)
    Q_PROPERTY(bool propStartRemoteChargingEnabled READ propStartRemoteChargingEnabled)
    Q_PROPERTY(QString propConfigurationKeyValueList READ propConfigurationKeyValueList)
    Q_PROPERTY(QString propMaxChargingCurrentLimit READ propMaxChargingCurrentLimit)
    Q_PROPERTY(int propVehicleConnectionTimeout READ propVehicleConnectionTimeout)
    Q_PROPERTY(int propAccessMode READ propAccessMode)
    Q_PROPERTY(QString propConnectorEvseIds READ propConnectorEvseIds)
    Q_PROPERTY(bool propIsOCPPInitialized READ propIsOCPPInitialized)
public:
    COCPPDbusService(QDBusConnection connection, IDatabase* store, QObject* parent = nullptr);
    ~COCPPDbusService() override;

    // Registers the object at "/" once; a failed registration is tried again by the next call.
    bool OcppDBusApp();

    bool propIsChargingAllowed() const;
    bool propIsOcppConnected() const;
    bool propStartRemoteChargingEnabled() const;
    QString propConfigurationKeyValueList() const;
    QString propMaxChargingCurrentLimit() const;
    int propVehicleConnectionTimeout() const;
    int propAccessMode() const;
    QString propConnectorEvseIds() const;
    bool propIsOCPPInitialized() const;

signals:
    void sigIsChargingAllowedChanged(bool propIsChargingAllowed);
    void sigIsOcppConnectedChanged(bool propIsOcppConnected);
    void sigStartRemoteChargingEnabledChanged(bool propStartRemoteChargingEnabled);
    void sigInternNewRFIDTag(QString rfidTag);
    void sigInternNewBasicAuthDetails(QString username, QString password);
    void sigInternTriggerCSR(int usage);
    void sigInternNewPnCInfo(QString certificate, QString idtoken);
    void sigInternTriggerGet15118EVCertificateRequest(bool action, QString schemaVersion, QString exiRequest,
                                                      quint64 extSessionId);
    void sigVehicleConnectionTimeoutChanged(uint propVehicleConnectionTimeout);
    void sigGet15118EVCertificateResponse(QString get15118EVCertificateResponseString);
    void sigPowerSavingChanged(bool propPowerSaving);
    void sigMaxChargingCurrentLimitChanged(QString sigMaxChargingCurrentLimitChanged);
    void sigAccessModeChanged(uint sigAccessModeChanged);
    void sigConnectorEvseIdsChanged(QString sigConnectorEvseIdsChanged);
    void sigReadyToConnectToCSMS();
    void sigNotReadyToConnectToCSMS();
    void sigIsOCPPInitialized(bool sigIsOCPPInit);

public slots:
    void methNewRFIDTagInfo(const QString& rfidTag);
    // D-Bus carries the time-out and the FVK version unsigned; the store takes them as ints.
    void methSetVehicleConnectionTimeout(uint timeout);
    void methSetStartRemoteChargingEnabled(bool enabled);
    void methNewBasicAuthDetails(const QString& username, const QString& password);
    void methNewIso15118PncInfo(const QString& certificate, const QString& idtoken);
    void methSetFakeEichrechtEnabled(bool isEichrechtEnabled);
    void methSetFakeFvkMajor(uint fvkMajorVersion);
    void triggerIso15118ExtCSRGeneration();
    void triggerOCPPCSRGeneration();
    void triggerPEV2GCSRGeneration();
    void triggerGetIso15118EVCertificateRequest(bool isUpdate, const QString& schemaVersion, const QString& exiRequest,
                                                uint extSessionId);
    void triggerPEV2GCertificateRequest(const QString& csr);
    void onInternGotIso15118EVCertificateResponse(QString response);
    void tstTriggerCertificateUpdate(const QString& csr);
    void onDatabaseUpdate(DatabaseId id);
    void OnReadyToConnectToCSMS();
    void OnNotReadyToConnectToCSMS();

private:
    QDBusConnection m_connection;
    COCPPDBusInterfaceAdaptor* m_adaptor = nullptr;
    IDatabase* m_store;
};
