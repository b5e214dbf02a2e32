#pragma once
// The service "de.velmora.OCPP2" at "/": the daemon's OCPP state read from the hub for the
// other daemons, and their cards, credentials and requests handed on as internal signals
// (queued to the charge point, so a call returns first).

#include "core/DatabaseId.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusAbstractAdaptor;

class COCPP2DbusServiceImpl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool propIsChargingAllowed READ propIsChargingAllowed)
    Q_PROPERTY(bool propIsOcppConnected READ propIsOcppConnected)
    Q_PROPERTY(bool propStartRemoteChargingEnabled READ propStartRemoteChargingEnabled)
    Q_PROPERTY(QString propConfigurationKeyValueList READ propConfigurationKeyValueList)
    Q_PROPERTY(int propVehicleConnectionTimeout READ propVehicleConnectionTimeout)
    Q_PROPERTY(bool propPrivateEnvEnabled READ propPrivateEnvEnabled)
    Q_PROPERTY(bool propIsOCPPInitialized READ propIsOCPPInitialized)
public:
    COCPP2DbusServiceImpl(QDBusConnection bus, IDatabase& hub, QObject* parent = nullptr);

    // Exports the object at "/"; a refused registration is tried again by the next call.
    bool Register();

    bool propIsChargingAllowed() const;
    bool propIsOcppConnected() const;
    bool propStartRemoteChargingEnabled() const { return true; }
    QString propConfigurationKeyValueList() const;
    int propVehicleConnectionTimeout() const;
    bool propPrivateEnvEnabled() const;
    bool propIsOCPPInitialized() const;

signals:
    void sigIsChargingAllowedChanged(bool propIsChargingAllowed);
    void sigIsOcppConnectedChanged(bool propIsOcppConnected);
    void sigStartRemoteChargingEnabledChanged(bool propStartRemoteChargingEnabled);
    void sigInternNewRFIDTag(QString rfidTag);
    void sigInternNewBasicAuthDetails(QString username, QString password);
    void sigInternTriggerCSR();
    void sigInternNewPnCInfo(QString certificate, QString idtoken);
    void sigVehicleConnectionTimeoutChanged(uint propVehicleConnectionTimeout);
    void sigLteEnabledChanged(bool LteData);
    void sigLteDataChanged(QString APN, QString APNUserName, QString password);
    void sigNetworkInterfacePriorityChanged();
    void sigPrivateEnvEnabledChanged(bool propPrivateEnvEnabled);
    void sigReadyToConnectToCSMS();
    void sigNotReadyToConnectToCSMS();
    void sigIsOCPPInitialized(bool propIsOCPPInitialized);

public slots:
    // D-Bus's unsigned arguments arrive as uint and are kept as int.
    void methNewRFIDTagInfo(const QString& rfidTag);
    void methSetVehicleConnectionTimeout(uint timeout);
    void methSetStartRemoteChargingEnabled(bool enabled);
    void methNewBasicAuthDetails(const QString& username, const QString& password);
    void methNewIso15118PncInfo(const QString& certificate, const QString& idtoken);
    void methSetFakeEichrechtEnabled(bool isEichrechtEnabled);
    void methSetFakeFvkMajor(uint fvkMajorVersion);
    void triggerIso15118ExtCSRGeneration();
    void methTriggerWebsocketReconnect();
    void onDatabaseUpdate(DatabaseId id);
    void OnReadyToConnectToCSMS();
    void OnNotReadyToConnectToCSMS();

private:
    QDBusConnection m_bus;
    IDatabase& m_hub;
    QDBusAbstractAdaptor* m_adaptor = nullptr;
};
