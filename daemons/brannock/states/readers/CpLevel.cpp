#include "states/readers/CpLevel.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace cplevel {

Parse parseHighLevel(const QByteArray& utf8, double& level)
{
    const QJsonDocument document = QJsonDocument::fromJson(utf8);
    if (document.isNull() || !document.isObject())
        return Parse::NotJsonObject;
    const QJsonObject object = document.object();
    const QJsonValue high = object.value(QStringLiteral("LevelHigh"));
    if (!object.contains(QStringLiteral("LevelLow")) || !high.isDouble())
        return Parse::NotValid;
    level = high.toDouble();
    return Parse::Ok;
}

} // namespace cplevel
