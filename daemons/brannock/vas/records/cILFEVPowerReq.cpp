#include "vas/records/cILFEVPowerReq.h"

#include "vas/records/RecordJson.h"

#include <QDebug>
#include <QJsonObject>

using namespace vas::recordjson;

bool cILFEVPowerReq::isValid() const
{
    if (!m_EVOwnCurrentReq) {
        qWarning() << "[cILFEVPowerReq] EVOwnCurrentReq not valid";
        return false;
    }
    return true;
}

void cILFEVPowerReq::clear()
{
    m_EVOwnCurrentReq.reset();
}

bool cILFEVPowerReq::toJson(QString& json) const
{
    json.clear();
    if (!isValid())
        return false;
    json = compactText(QJsonObject{{QStringLiteral("EVOwnCurrentReq"), *m_EVOwnCurrentReq}});
    return true;
}

int cILFEVPowerReq::fromJson(const QString& json)
{
    readBool(objectOf(json), "EVOwnCurrentReq", m_EVOwnCurrentReq);
    if (!isValid()) {
        qWarning() << "[cILFEVPowerReq] Could not deserialize from JSON - not valid";
        clear();
        return 201;
    }
    return 200;
}
