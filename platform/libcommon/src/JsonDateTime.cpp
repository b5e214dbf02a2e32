#include "libCommon/JsonDateTime.h"

#include <nlohmann/json.hpp>

namespace nlohmann {

void adl_serializer<QDateTime>::to_json(json& j, const QDateTime& dateTime)
{
    j = dateTime.isValid() ? dateTime.toUTC().toString(Qt::ISODate).toStdString() : std::string();
}

void adl_serializer<QDateTime>::from_json(const json& j, QDateTime& dateTime)
{
    dateTime = QDateTime::fromString(QString::fromStdString(j.get<std::string>()), Qt::ISODateWithMs);
}

} // namespace nlohmann
