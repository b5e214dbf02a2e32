#include "store/cDeviceHardware.h"

#include <QDateTime>
#include "store/RecordPattern.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

void copyKey(const QJsonObject& from, const char* source, QJsonObject& to, const char* target)
{
    const auto it = from.constFind(QLatin1String(source));
    if (it != from.constEnd())
        to.insert(QLatin1String(target), it.value());
}

} // namespace

// ---- cEnergyMeterStatus ----

bool cEnergyMeterStatus::setIdentification(const QString& json) { return storerecord::changeTo(m_identification, json); }

bool cEnergyMeterStatus::setEnergy(const QString& json)
{
    if (m_energy == json || storerecord::arrayOf(json).isEmpty())
        return false;
    m_energy = json;
    return true;
}

bool cEnergyMeterStatus::setMeterState(const QString& json) { return storerecord::changeTo(m_meterState, json); }

bool cEnergyMeterStatus::setConnectionError(bool error)
{
    if (!storerecord::changeTo(m_connectionError, error))
        return false;
    qInfo() << "[cEnergyMeterStatus] EmmConnectionError DTC changed to:" << error;
    return true;
}

QJsonObject cEnergyMeterStatus::json() const
{
    QJsonObject result;
    const QJsonArray identification = storerecord::arrayOf(m_identification);
    if (identification.isEmpty() || m_fvkVersion == 1) {
        result.insert(QStringLiteral("hardwareVersion"), QString());
        result.insert(QStringLiteral("softwareVersion"), QString());
        result.insert(QStringLiteral("serialNumber"), QString());
        result.insert(QStringLiteral("manufacturer"), QString());
        result.insert(QStringLiteral("calibrationDate"), storerecord::dateTimeText(QDateTime::currentDateTime()));
        result.insert(QStringLiteral("operatingHours"), -1);
    } else if (m_fvkVersion == 2 || m_fvkVersion == 3) {
        const QJsonObject first = identification.first().toObject();
        copyKey(first, "hwversion", result, "hardwareVersion");
        copyKey(first, "swversion", result, "softwareVersion");
        copyKey(first, "serial", result, "serialNumber");
        copyKey(first, "calibrationDate", result, "calibrationDate");
        copyKey(first, "operatingHours", result, "operatingHours");
        copyKey(first, "vendor", result, "manufacturer");
        if (m_fvkVersion == 3)
            copyKey(first, "publickey", result, "publicKey");
    }

    const QJsonArray energy = storerecord::arrayOf(m_energy);
    if (energy.isEmpty())
        result.insert(QStringLiteral("energyAmount"), -1);
    else
        copyKey(energy.first().toObject(), "sample", result, "energyAmount");

    const QJsonArray states = storerecord::arrayOf(m_meterState);
    if (states.isEmpty()) {
        result.insert(QStringLiteral("status"), QStringLiteral("notEquipped"));
    } else if (m_connectionError) {
        result.insert(QStringLiteral("status"), QStringLiteral("error"));
    } else {
        const QString state = states.first().toObject().value(QLatin1String("state")).toString();
        if (state == QLatin1String("idle"))
            result.insert(QStringLiteral("status"), QStringLiteral("connected"));
        else if (state == QLatin1String("session"))
            result.insert(QStringLiteral("status"), QStringLiteral("active"));
        else if (state == QLatin1String("emerror"))
            result.insert(QStringLiteral("status"), QStringLiteral("error"));
    }
    return result;
}

// ---- cSocketOutlet ----

bool cSocketOutlet::setLockStatus(int code) { return storerecord::changeTo(m_lockStatus, code); }

bool cSocketOutlet::setLockActivation(int code) { return storerecord::changeTo(m_lockActivation, code); }

QJsonObject cSocketOutlet::json() const
{
    static const char* const statuses[] = {"notEquipped", "locked", "unlocked", "error"};
    QJsonObject result;
    if (m_lockStatus >= 0 && m_lockStatus <= 3)
        result.insert(QStringLiteral("lockStatus"), QLatin1String(statuses[m_lockStatus]));
    result.insert(QStringLiteral("lockActivation"),
                  m_lockActivation == 2 ? QStringLiteral("duringCharging") : QStringLiteral("whenCableDetected"));
    return result;
}

// ---- cGroundMonitoring ----

bool cGroundMonitoring::setEnabled(bool enabled)
{
    qInfo() << "setGroundMonitorStatus : " << enabled;
    return storerecord::changeTo(m_enabled, enabled);
}

QJsonObject cGroundMonitoring::enabledJson() const
{
    qInfo() << "getGroundMonitoringStateJson";
    return {{QStringLiteral("enabled"), m_enabled}};
}

bool cGroundMonitoring::setAvailable(bool available)
{
    qInfo() << "setSystemGroundMonitoringAvailability : " << available;
    return storerecord::changeTo(m_available, available);
}

// ---- cLedLuminosity ----

bool cLedLuminosity::setAutomatic(bool automatic) { return storerecord::changeTo(m_automatic, automatic); }

bool cLedLuminosity::setLuminosity(int luminosity) { return storerecord::changeTo(m_luminosity, luminosity); }

// ---- cDeviceTemperatures ----

bool cDeviceTemperatures::setTemperatures(const QString& json) { return storerecord::changeTo(m_temperatures, json); }

QJsonObject cDeviceTemperatures::json() const
{
    static const char* const keys[][2] = {{"relayTemperature", "Relais"},
                                          {"inputPathTemperature", "InputPath"},
                                          {"outputPathTemperature", "OutputPath"},
                                          {"powerControllerTemperature", "PwrMCU"},
                                          {"communicationControllerTemperature", "ComCPU"},
                                          {"eMmcTemperature", "EMMC"}};
    const QJsonObject source = storerecord::objectOf(m_temperatures);
    QJsonObject result;
    for (const auto& key : keys) {
        if (source.isEmpty())
            result.insert(QLatin1String(key[0]), 0);
        else
            copyKey(source, key[1], result, key[0]);
    }
    return result;
}

// ---- cDeviceState ----

bool cDeviceState::setDeviceState(const QString& json) { return storerecord::changeTo(m_deviceState, json); }

QJsonObject cDeviceState::json() const
{
    const QJsonObject source = storerecord::objectOf(m_deviceState);
    if (source.isEmpty())
        return {};
    QJsonObject result;
    for (const char* key : {"systemState", "elapsedTimeSinceStart", "usedRom", "availableRom"}) {
        const QLatin1String name(key);
        result.insert(name, source.contains(name) ? source.value(name) : QJsonValue(QJsonValue::Null));
    }
    return result;
}

// ---- cCalibrationLaw ----

bool cCalibrationLaw::setEnabled(bool enabled) { return storerecord::changeTo(m_enabled, enabled); }
