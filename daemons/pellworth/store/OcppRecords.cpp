#include "store/OcppRecords.h"

#include "store/RecordPattern.h"

#include "types/ocpp/OcppConnectionDetails.h"

using storerecord::changeTo;

bool cOcppStatus::setEnabled(bool enabled) { return changeTo(m_enabled, enabled); }
bool cOcppStatus::setConnected(bool connected) { return changeTo(m_connected, connected); }
bool cOcppStatus::setConnectionSettings(const QString& text) { return changeTo(m_connectionSettings, text); }
bool cOcppStatus::setStandardVersions(const QString& text) { return changeTo(m_standardVersions, text); }

QJsonObject cOcppStatus::connectionJson() const
{
    const auto settings = ocpp::data::OcppConnectionDetails::FromString(m_connectionSettings);
    if (settings.ServerUrl.isEmpty() || settings.OcppVersion.isEmpty())
        return {};
    return {{QLatin1String("backendUrl"), settings.ServerUrl},
            {QLatin1String("backendPort"), settings.port},
            {QLatin1String("backendOcppVersion"), settings.OcppVersion},
            {QLatin1String("backendTlsEnabled"), settings.TlsEnabled},
            {QLatin1String("backendUsername"), settings.Username},
            {QLatin1String("chargePointId"), settings.CpId},
            {QLatin1String("evseId"), settings.EvseId}};
}

namespace pellworth::vehicleConnectionTimeout::data {

cVehicleConnectionTimeout::cVehicleConnectionTimeout()
    : eventName(QStringLiteral("ocppVehicleConnectionTimeoutUpdate"))
{
}

cVehicleConnectionTimeout::cVehicleConnectionTimeout(const cVehicleConnectionTimeout& other)
    : QObject()
    , timeout(other.timeout)
{
}

cVehicleConnectionTimeout& cVehicleConnectionTimeout::operator=(const cVehicleConnectionTimeout& other)
{
    timeout = other.timeout;
    return *this;
}

} // namespace pellworth::vehicleConnectionTimeout::data

namespace pellworth::freeCharging::data {

cChargingFreeCharging::cChargingFreeCharging()
    : eventName(QStringLiteral("chargingFreeChargingUpdate"))
{
}

cChargingFreeCharging::cChargingFreeCharging(const cChargingFreeCharging& other)
    : QObject()
    , enabled(other.enabled)
{
}

cChargingFreeCharging& cChargingFreeCharging::operator=(const cChargingFreeCharging& other)
{
    enabled = other.enabled;
    return *this;
}

} // namespace pellworth::freeCharging::data

namespace pellworth::remoteCharging::data {

cOcppRemoteCharging::cOcppRemoteCharging()
    : eventName(QStringLiteral("ocppRemoteStartChargingEnabledUpdate"))
{
}

cOcppRemoteCharging::cOcppRemoteCharging(const cOcppRemoteCharging& other)
    : QObject()
    , enabled(other.enabled)
{
}

cOcppRemoteCharging& cOcppRemoteCharging::operator=(const cOcppRemoteCharging& other)
{
    enabled = other.enabled;
    return *this;
}

} // namespace pellworth::remoteCharging::data
