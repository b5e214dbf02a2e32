#include "types/saltmarsh/CPowerCurve.h"

#include "types/JsonChecks.h"

#include <QJsonObject>
#include <QVariant>

#include <cmath>

namespace Saltmarsh {
namespace Curve {
namespace data {

namespace {
// Qt keeps a whole JSON number as a 64-bit integer when it parses a text; a number built
// as a double counts when it is whole and within range.
qint64 wholeInt64(const QJsonValue& value)
{
    const QVariant variant = value.toVariant();
    if (variant.userType() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (std::trunc(number) != number || number < -kLimit || number >= kLimit)
        return 0;
    return static_cast<qint64>(number);
}
} // namespace

CPowerCurve::operator QJsonObject const() const
{
    return QJsonObject{{QLatin1String("sessionId"), sessionId},
                       {QLatin1String("startTime"), startTime},
                       {QLatin1String("curvePoints"), curvePoints}};
}

bool CPowerCurve::Deserialize(const QJsonObject& json)
{
    if (!quorra::json::hasTypes(json, {{"sessionId", QJsonValue::Double},
                                       {"startTime", QJsonValue::String},
                                       {"curvePoints", QJsonValue::Array}}))
        return false;
    sessionId = wholeInt64(json.value(QLatin1String("sessionId")));
    startTime = json.value(QLatin1String("startTime")).toString();
    curvePoints = json.value(QLatin1String("curvePoints")).toArray();
    return true;
}

} // namespace data
} // namespace Curve
} // namespace Saltmarsh
