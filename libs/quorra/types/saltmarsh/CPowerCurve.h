#pragma once
// The power curve of a charging session; its points travel unchanged.

#include <QJsonArray>
#include <QString>

class QJsonObject;

namespace Saltmarsh {
namespace Curve {
namespace data {

class CPowerCurve
{
public:
    qint64 sessionId = 0;
    QString startTime;
    QJsonArray curvePoints;

    operator QJsonObject const() const;
    // "sessionId" is read as a whole 64-bit number (0 when it is not one).
    bool Deserialize(const QJsonObject& json);
};

} // namespace data
} // namespace Curve
} // namespace Saltmarsh
