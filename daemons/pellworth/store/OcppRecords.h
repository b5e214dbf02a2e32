#pragma once
// The OCPP link as the REST API shows it and the charging options handed in and out of the
// store as whole objects (free charging, remote start, vehicle connection timeout). Copies of
// the option records carry the value only: their event names stay empty.

#include <QJsonObject>
#include <QObject>
#include <QString>

class cOcppStatus
{
public:
    const QString enabledEventName = QStringLiteral("ocppEnabledUpdate");
    const QString settingsEventName = QStringLiteral("ocppUpdate");
    const QString connectedEventName = QStringLiteral("ocppConnectedUpdate");

    bool setEnabled(bool enabled);
    bool setConnected(bool connected);
    bool setConnectionSettings(const QString& text);
    bool setStandardVersions(const QString& text);

    bool enabled() const { return m_enabled; }
    bool connected() const { return m_connected; }
    QString connectionSettings() const { return m_connectionSettings; }
    QString standardVersions() const { return m_standardVersions; }

    QJsonObject enabledJson() const { return {{QLatin1String("enabled"), m_enabled}}; }
    QJsonObject connectedJson() const { return {{QLatin1String("connected"), m_connected}}; }
    // The backend as the web client shows it: {} without URL or OCPP version; the password and
    // the response time-out never leave the store.
    QJsonObject connectionJson() const;

private:
    bool m_enabled = false;
    bool m_connected = false;
    QString m_connectionSettings;
    QString m_standardVersions;
};

namespace pellworth::vehicleConnectionTimeout::data {

class cVehicleConnectionTimeout : public QObject
{
    Q_OBJECT
public:
    const QString eventName;

    cVehicleConnectionTimeout();
    cVehicleConnectionTimeout(const cVehicleConnectionTimeout& other);
    cVehicleConnectionTimeout& operator=(const cVehicleConnectionTimeout& other);

    int timeout = 45;

    QJsonObject json() const { return {{QLatin1String("timeout"), timeout}}; }
};

} // namespace pellworth::vehicleConnectionTimeout::data

namespace pellworth::freeCharging::data {

class cChargingFreeCharging : public QObject
{
    Q_OBJECT
public:
    const QString eventName;

    cChargingFreeCharging();
    cChargingFreeCharging(const cChargingFreeCharging& other);
    cChargingFreeCharging& operator=(const cChargingFreeCharging& other);

    bool enabled = true;

    QJsonObject json() const { return {{QLatin1String("enabled"), enabled}}; }
};

} // namespace pellworth::freeCharging::data

namespace pellworth::remoteCharging::data {

class cOcppRemoteCharging : public QObject
{
    Q_OBJECT
public:
    const QString eventName;

    cOcppRemoteCharging();
    cOcppRemoteCharging(const cOcppRemoteCharging& other);
    cOcppRemoteCharging& operator=(const cOcppRemoteCharging& other);

    bool enabled = false;

    QJsonObject json() const { return {{QLatin1String("enabled"), enabled}}; }
};

} // namespace pellworth::remoteCharging::data
