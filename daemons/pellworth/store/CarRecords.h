#pragma once
// The vehicles (registered list, connected car and its white-list entry), the V2G settings and
// the grid regulations.

#include <QJsonObject>
#include <QString>

class cVehicles
{
public:
    const QString vehicleListEventName = QStringLiteral("vehicleListUpdate");
    const QString pluggedVehicleEventName = QStringLiteral("pluggedVehicleUpdate");
    const QString vehicleEventName = QStringLiteral("vehicleUpdate");

    bool setVehicleList(const QString& text);
    bool setConnectedCarDetails(const QString& text);
    bool setWhitelistItem(const QString& text);

    QString vehicleList() const { return m_vehicleList; }
    // The list text, logged.
    QString getVehicleListVehiclesString() const;
    // The plugged vehicle from its white-list entry when it has one, else from the connected
    // car's details; {} when no car is connected.
    QJsonObject getConnectedCarDetailsOrWhitelistItemJson() const;

private:
    QString m_vehicleList;
    QString m_connectedCarDetails;
    QString m_whitelistItem;
};

class cV2GSettings
{
public:
    const QString enabledEventName = QStringLiteral("v2gEnabledUpdate");
    const QString configurationEventName = QStringLiteral("v2gConfigurationUpdated");
    const QString countryListEventName = QStringLiteral("v2gCountryListUpdated");

    bool setEnabled(bool enabled);
    bool setGridConfiguration(const QString& text);
    bool setCountryList(const QString& text);
    bool setCountry(const QString& country);

    QString gridConfiguration() const { return m_gridConfiguration; }
    QString countryList() const { return m_countryList; }
    QJsonObject enabledJson() const { return {{QLatin1String("enabled"), m_enabled}}; }
    QJsonObject countryJson() const { return {{QLatin1String("country"), m_country}}; }

private:
    bool m_enabled = false;
    QString m_gridConfiguration;
    QString m_countryList;
    QString m_country;
};

class cV2GGridRegulations
{
public:
    const QString settingsEventName = QStringLiteral("v2gGridRegulationsSettingsUpdated");
    const QString availableEventName = QStringLiteral("v2gGridRegulationsAvailableUpdated");

    bool setSettings(const QString& text);
    QString settings() const { return m_settings; }

private:
    QString m_settings;
};
