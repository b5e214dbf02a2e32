#pragma once
// The station's hardware as the REST API shows it: energy meter, socket outlet, ground
// monitoring, LED, temperatures, device state, calibration law and the API version.

#include <QJsonObject>
#include <QObject>
#include <QString>

class cEnergyMeterStatus
{
public:
    bool setIdentification(const QString& json);
    // Keeps the last sample unless a non-empty array arrives.
    bool setEnergy(const QString& json);
    bool setMeterState(const QString& json);
    bool setConnectionError(bool error);
    void setFvkVersion(int version) { m_fvkVersion = version; }
    QJsonObject json() const;
    const QString eventName = QStringLiteral("energyMeterUpdate");

private:
    QString m_identification;
    QString m_energy;
    QString m_meterState;
    bool m_connectionError = false;
    // No identification keys until the meter variant is known.
    int m_fvkVersion = 0;
};

class cSocketOutlet
{
public:
    bool setLockStatus(int code);
    bool setLockActivation(int code);
    QJsonObject json() const;
    const QString eventName = QStringLiteral("socketOutletUpdate");

private:
    int m_lockStatus = 0;
    int m_lockActivation = 0;
};

class cGroundMonitoring
{
public:
    bool setEnabled(bool enabled);
    QJsonObject enabledJson() const;
    bool setAvailable(bool available);
    QJsonObject availableJson() const { return {{QStringLiteral("available"), m_available}}; }
    const QString eventName = QStringLiteral("groundMonitoringUpdate");

private:
    bool m_enabled = false;
    bool m_available = false;
};

class cLedLuminosity
{
public:
    bool setAutomatic(bool automatic);
    bool setLuminosity(int luminosity);
    QJsonObject automaticJson() const { return {{QStringLiteral("enabled"), m_automatic}}; }
    QJsonObject luminosityJson() const { return {{QStringLiteral("value"), m_luminosity}}; }
    const QString automaticEventName = QStringLiteral("ledAutomaticLuminosityEnabledUpdate");
    const QString luminosityEventName = QStringLiteral("ledLuminosityUpdate");

private:
    bool m_automatic = false;
    int m_luminosity = 50;
};

class cDeviceTemperatures
{
public:
    bool setTemperatures(const QString& json);
    QJsonObject json() const;
    const QString eventName = QStringLiteral("deviceTemperaturesUpdate");

private:
    QString m_temperatures;
};

class cDeviceState : public QObject
{
    Q_OBJECT
public:
    bool setDeviceState(const QString& json);
    QJsonObject json() const;
    const QString eventName = QStringLiteral("deviceStateUpdate");

private:
    QString m_deviceState;
};

class cCalibrationLaw
{
public:
    // Only the meter variant 3 supports the calibration law.
    void setAvailableFromFvkVersion(int version) { m_available = version == 3; }
    bool setEnabled(bool enabled);
    QJsonObject availableJson() const { return {{QStringLiteral("available"), m_available}}; }
    QJsonObject enabledJson() const { return {{QStringLiteral("enabled"), m_enabled}}; }

private:
    bool m_available = false;
    bool m_enabled = false;
};

class cApiSpecVersion
{
public:
    QJsonObject json() const { return {{QStringLiteral("version"), QStringLiteral("0.119.0")}}; }
};
