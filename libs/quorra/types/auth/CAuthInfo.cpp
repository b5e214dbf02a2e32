#include "types/auth/CAuthInfo.h"

#include "types/JsonChecks.h"

#include <QJsonObject>

namespace chargeAuth {
namespace auth {
namespace data {

namespace {
constexpr int kLastCause = 5;
}

CAuthInfo::operator QJsonObject const() const
{
    return QJsonObject{{QLatin1String("Cause"), Cause},
                       {QLatin1String("Token"), Token},
                       {QLatin1String("PicUri"), PicUri}};
}

bool CAuthInfo::Deserialize(const QJsonObject& json)
{
    if (!quorra::json::hasTypes(json, {{"PicUri", QJsonValue::String},
                                       {"Token", QJsonValue::String},
                                       {"Cause", QJsonValue::Double}}))
        return false;
    PicUri = json.value(QLatin1String("PicUri")).toString();
    Token = json.value(QLatin1String("Token")).toString();
    const int cause = json.value(QLatin1String("Cause")).toInt(-1);
    if (cause < 0 || cause > kLastCause)
        return false;
    Cause = cause;
    return true;
}

} // namespace data
} // namespace auth
} // namespace chargeAuth
