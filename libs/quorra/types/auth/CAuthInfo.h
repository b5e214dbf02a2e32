#pragma once
// The current authorization as the charge authorization daemon publishes it.

#include <QString>

class QJsonObject;

namespace chargeAuth {
namespace auth {
namespace data {

class CAuthInfo
{
public:
    int Cause = 0; // the authorization cause code, 0 to 5
    QString Token;
    QString PicUri;

    operator QJsonObject const() const;
    // A cause outside 0 to 5 keeps the old cause and gives false; token and picture are taken.
    bool Deserialize(const QJsonObject& json);
};

} // namespace data
} // namespace auth
} // namespace chargeAuth
