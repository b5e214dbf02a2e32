#include "types/sysctrl/CTimeInformation.h"

#include "libCommon/IsoDateTime.h"
#include "types/JsonChecks.h"

#include <QDebug>
#include <QJsonObject>

namespace sysCtrl {
namespace timesync {
namespace data {

CTimeInformation::operator QJsonObject const() const
{
    return QJsonObject{{QLatin1String("Time"), Time.toString(Qt::ISODate)},
                       {QLatin1String("TimeSource"), static_cast<int>(TimeSource)},
                       {QLatin1String("TimeSourceString"), SourceToString(TimeSource)},
                       {QLatin1String("IsSynchronized"), IsSynchronized},
                       {QLatin1String("TimeZone"), TimeZone},
                       {QLatin1String("Offset"), Offset}};
}

bool CTimeInformation::Deserialize(const QJsonObject& json)
{
    if (!quorra::json::hasTypes(json, {{"Time", QJsonValue::String},
                                       {"TimeSource", QJsonValue::Double},
                                       {"IsSynchronized", QJsonValue::Bool},
                                       {"TimeSourceString", QJsonValue::String},
                                       {"Offset", QJsonValue::String},
                                       {"TimeZone", QJsonValue::String}})) {
        qInfo() << "Deserialize" << "deserialization failed";
        return false;
    }

    Time = libCommon::fromIsoDateTime(json.value(QLatin1String("Time")).toString());
    const int source = json.value(QLatin1String("TimeSource")).toInt(-1);
    const bool sourceKnown = source >= static_cast<int>(TimeSources::UserSetting)
                             && source <= static_cast<int>(TimeSources::OCPP);
    if (sourceKnown)
        TimeSource = static_cast<TimeSources>(source);
    IsSynchronized = json.value(QLatin1String("IsSynchronized")).toBool(false);
    TimeSourceString = json.value(QLatin1String("TimeSourceString")).toString();
    Offset = json.value(QLatin1String("Offset")).toString();
    TimeZone = json.value(QLatin1String("TimeZone")).toString();
    return sourceKnown;
}

QString CTimeInformation::SourceToString(TimeSources source) const
{
    switch (source) {
    case TimeSources::UserSetting:
        return QStringLiteral("UserSetting");
    case TimeSources::LTE:
        return QStringLiteral("LTE");
    case TimeSources::NTP:
        return QStringLiteral("NTP");
    case TimeSources::OCPP:
        return QStringLiteral("OCPP");
    case TimeSources::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

} // namespace data
} // namespace timesync
} // namespace sysCtrl
