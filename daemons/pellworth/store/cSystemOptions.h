#pragma once
// Update information, time source and date-time, the target-SoC time unit, the disclaimer and
// the energy-management and Modbus switches.

#include <QJsonObject>
#include <QObject>
#include <QString>

struct sUpdateInfoEntry
{
    QString version;
    QString changeLog;
    QString dateTime;
    // Set once a non-empty version was stored; never unset.
    bool isSet = false;

    void setVersion(const QString& text)
    {
        version = text;
        if (!text.isEmpty())
            isSet = true;
    }
};

class cUpdateInfo
{
public:
    cUpdateInfo() = default;
    cUpdateInfo(const cUpdateInfo& other) = default;
    // Takes the texts of both entries; an entry once set stays set.
    cUpdateInfo& operator=(const cUpdateInfo& other);

    QJsonObject json() const;

    sUpdateInfoEntry lastUpdate;
    sUpdateInfoEntry availableUpdate;
};

class cDateTimeStatus
{
public:
    bool setTimeSource(const QString& json);
    bool setDateTimeInformation(const QString& json);
    QJsonObject timeSourceJson() const;
    // The current time in the record's zone; the record gives only the zone and the offset.
    QJsonObject dateTimeJson() const;

    const QString timeSourceEventName = QStringLiteral("timeSourceSelected");
    const QString dateTimeEventName = QStringLiteral("dateTimeUpdate");

private:
    QString m_timeSource;
    QString m_dateTimeInformation;
};

class cSocTimeUnit : public QObject
{
public:
    bool setUnit(const QString& unit);
    QJsonObject json() const { return {{QStringLiteral("value"), m_unit}}; }
    const QString eventName = QStringLiteral("targetSoCTimeUnitUpdate");

private:
    QString m_unit = QStringLiteral("absolute");
};

namespace pellworth::disclaimer::data {
class cDisclaimer : public QObject
{
    Q_OBJECT
public:
    cDisclaimer() = default;
    cDisclaimer(const cDisclaimer& other) : QObject(), confirmed(other.confirmed) {}
    cDisclaimer& operator=(const cDisclaimer& other)
    {
        confirmed = other.confirmed;
        return *this;
    }

    bool confirmed = false;
    QJsonObject json() const { return {{QStringLiteral("confirmed"), confirmed}}; }
    QString eventName;
};
} // namespace pellworth::disclaimer::data

class cEnergyManagementEnabled
{
public:
    bool setEnabled(bool enabled);
    QJsonObject json() const { return {{QStringLiteral("enabled"), m_enabled}}; }
    const QString eventName = QStringLiteral("energyManagementEnabledUpdate");

private:
    bool m_enabled = false;
};

class cModbusEnabled
{
public:
    bool setEnabled(bool enabled);
    QJsonObject json() const { return {{QStringLiteral("enabled"), m_enabled}}; }
    const QString eventName = QStringLiteral("modbusEnabledUpdated");

private:
    bool m_enabled = false;
};
