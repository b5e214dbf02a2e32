#include "types/sysctrl/CCemStartInformation.h"

#include <QDebug>
#include <QJsonDocument>

namespace sysCtrl {
namespace data {

namespace {
const QLatin1String kCountryKey("country");
const QLatin1String kDeviceIdKey("deviceId");
const QLatin1String kMaxAsyLimitKey("maxAllowedAsymmetryAtGridConnectionPointInAmperes");
} // namespace

CemStartInformationErrorCode CCemStartInformation::FromJSON(const QJsonObject& json)
{
    const QJsonValue country = json.value(kCountryKey);
    if (!country.isString()) {
        qInfo() << "[CCemStartInformation] failed to deserialize JSON object! Country is missing!";
        return CemStartInformationErrorCode::CountryMissing;
    }
    m_country = country.toString();

    const QJsonValue deviceId = json.value(kDeviceIdKey);
    if (!deviceId.isString())
        return CemStartInformationErrorCode::DeviceIdMissing;
    m_deviceId = deviceId.toString();

    const QJsonValue limit = json.value(kMaxAsyLimitKey);
    if (!limit.isDouble()) {
        qInfo() << "[CCemStartInformation] failed to deserialize JSON object! Max Asymmetry Limit is missing!";
        return CemStartInformationErrorCode::MaxAsyLimitMissing;
    }
    m_maxAsyLimit = limit.toDouble();
    return CemStartInformationErrorCode::NoError;
}

QJsonObject CCemStartInformation::ToJSON()
{
    QJsonObject json{{kCountryKey, m_country}, {kDeviceIdKey, m_deviceId}};
    if (m_maxAsyLimitSet)
        json.insert(kMaxAsyLimitKey, m_maxAsyLimit);
    m_json = json;
    return json;
}

QString CCemStartInformation::getInformationsAsString() const
{
    return QString::fromUtf8(QJsonDocument(m_json).toJson(QJsonDocument::Indented));
}

void CCemStartInformation::setMaxAsyLimit(double limit)
{
    m_maxAsyLimit = limit;
    m_maxAsyLimitSet = true;
}

void CCemStartInformation::resetMaxAsyLimit()
{
    m_maxAsyLimit = 0.0;
    m_maxAsyLimitSet = false;
}

CemStartInformationErrorCode CCemStartInformation::isValid() const
{
    if (m_deviceId.isEmpty())
        return CemStartInformationErrorCode::DeviceIdMissing;
    if (m_country.isEmpty())
        return CemStartInformationErrorCode::CountryMissing;
    return CemStartInformationErrorCode::NoError;
}

} // namespace data
} // namespace sysCtrl
