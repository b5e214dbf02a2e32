#include "vas/records/cILFEVVin.h"

#include "vas/records/RecordJson.h"

#include <QDebug>
#include <QJsonObject>

using namespace vas::recordjson;

bool cILFEVVin::isValid() const
{
    if (!m_Vin) {
        qWarning() << "[cILFEVVin] vin not valid";
        return false;
    }
    return true;
}

void cILFEVVin::clear()
{
    m_Vin.reset();
}

bool cILFEVVin::toJson(QString& json) const
{
    json.clear();
    if (!isValid())
        return false;
    json = compactText(QJsonObject{{QStringLiteral("vin"), *m_Vin}});
    return true;
}

int cILFEVVin::fromJson(const QString& json)
{
    readText(objectOf(json), "vin", m_Vin);
    if (!isValid()) {
        qWarning() << "[cILFEVVin] Could not deserialize from JSON - not valid";
        clear();
        return 201;
    }
    return 200;
}
