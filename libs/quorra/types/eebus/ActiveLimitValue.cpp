#include "types/eebus/ActiveLimitValue.h"

#include "types/JsonChecks.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace EEBus {
namespace Data {

QJsonObject ActiveLimitValue::Serialize() const
{
    return QJsonObject{{QLatin1String("active"), active}, {QLatin1String("value"), value}};
}

bool ActiveLimitValue::FromString(const QString& text)
{
    const QJsonObject json = QJsonDocument::fromJson(text.toUtf8()).object();
    if (!quorra::json::hasTypes(json, {{"active", QJsonValue::Bool}, {"value", QJsonValue::Double}}))
        return false;
    active = json.value(QLatin1String("active")).toBool();
    value = json.value(QLatin1String("value")).toDouble();
    return true;
}

bool ActiveLimitValue::equals(const ActiveLimitValue& other, double tolerance) const
{
    return active == other.active && std::fabs(value - other.value) <= std::fabs(tolerance);
}

} // namespace Data
} // namespace EEBus
