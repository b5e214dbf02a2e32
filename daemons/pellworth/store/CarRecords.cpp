#include "store/CarRecords.h"

#include "store/RecordPattern.h"

using storerecord::changeTo;
using storerecord::objectOf;

namespace {
// The vehicle as the web client shows it, each key only when its source holds it.
QJsonObject vehicleJson(const QJsonObject& source)
{
    QJsonObject vehicle;
    const QJsonValue id = source.value(QLatin1String("id"));
    if (!id.isUndefined())
        vehicle.insert(QLatin1String("id"), QString::number(id.toInt(0)));
    const std::pair<const char*, const char*> texts[] = {
        {"imageUri", "image"}, {"brand", "brand"}, {"model", "model"}, {"name", "UserDefinedName"}};
    for (const auto& [key, sourceKey] : texts) {
        const QString text = source.value(QLatin1String(sourceKey)).toString();
        if (!text.isEmpty())
            vehicle.insert(QLatin1String(key), text);
    }
    return vehicle;
}
} // namespace

bool cVehicles::setVehicleList(const QString& text) { return changeTo(m_vehicleList, text); }
bool cVehicles::setConnectedCarDetails(const QString& text) { return changeTo(m_connectedCarDetails, text); }
bool cVehicles::setWhitelistItem(const QString& text) { return changeTo(m_whitelistItem, text); }

QString cVehicles::getVehicleListVehiclesString() const
{
    qCInfo(storerecord::defaultLog) << "getVehicleListVehiclesString" << m_vehicleList;
    return m_vehicleList;
}

QJsonObject cVehicles::getConnectedCarDetailsOrWhitelistItemJson() const
{
    if (m_connectedCarDetails.isEmpty()) {
        qCInfo(storerecord::defaultLog) << "getConnectedCarDetailsOrWhitelistItemJson" << "No connected car.";
        return {};
    }
    const QJsonObject whitelisted = objectOf(m_whitelistItem);
    if (whitelisted.isEmpty()) {
        const QJsonObject vehicle = vehicleJson(objectOf(m_connectedCarDetails));
        qCInfo(storerecord::defaultLog) << "getConnectedCarDetailsOrWhitelistItemJson"
                << "The connected car is not registered in the white list." << vehicle;
        return vehicle;
    }
    const QJsonObject vehicle = vehicleJson(whitelisted);
    qCInfo(storerecord::defaultLog) << "getConnectedCarDetailsOrWhitelistItemJson" << "The connected car is already registered in the white list."
            << vehicle;
    return vehicle;
}

bool cV2GSettings::setEnabled(bool enabled) { return changeTo(m_enabled, enabled); }
bool cV2GSettings::setGridConfiguration(const QString& text) { return changeTo(m_gridConfiguration, text); }
bool cV2GSettings::setCountryList(const QString& text) { return changeTo(m_countryList, text); }
bool cV2GSettings::setCountry(const QString& country) { return changeTo(m_country, country); }

bool cV2GGridRegulations::setSettings(const QString& text) { return changeTo(m_settings, text); }
