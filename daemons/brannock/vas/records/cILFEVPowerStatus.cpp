#include "vas/records/cILFEVPowerStatus.h"

#include "vas/records/RecordJson.h"

#include "types/scc/LedState.h"

#include <QDebug>
#include <QJsonObject>

using namespace vas::recordjson;

bool cILFEVPowerStatus::isValid() const
{
    if (!m_Soc) {
        qWarning() << "[cILFEVPowerStatus] Soc not valid";
        return false;
    }
    return true;
}

void cILFEVPowerStatus::clear()
{
    *this = cILFEVPowerStatus();
}

bool cILFEVPowerStatus::toJson(QString& json) const
{
    json.clear();
    if (!isValid())
        return false;
    QJsonObject o;
    auto putTime = [&o](const char* key, const std::optional<QDateTime>& field) {
        if (field)
            o.insert(QLatin1String(key), stationDateTimeText(*field));
    };
    putIfSet(o, "Soc", m_Soc);
    putIfSet(o, "curPowerRange", m_CurPowerRange);
    putTime("EndOfChargeTime", m_EndOfChargeTime);
    putTime("DepartTime", m_DepartTime);
    putIfSet(o, "ChargingRate", m_ChargingRate);
    putIfSet(o, "EVLedColour", m_EVLedColour);
    putIfSet(o, "EVLedState", m_EVLedState);
    putIfSet(o, "timerCharging", m_TimerCharging);
    putIfSet(o, "profileCharging", m_ProfileCharging);
    json = compactText(o);
    return true;
}

int cILFEVPowerStatus::fromJson(const QString& json)
{
    const QJsonObject o = objectOf(json);
    readInt(o, "Soc", m_Soc);
    readInt(o, "curPowerRange", m_CurPowerRange);
    readDateTime(o, "EndOfChargeTime", m_EndOfChargeTime);
    readDateTime(o, "DepartTime", m_DepartTime);
    readInt(o, "ChargingRate", m_ChargingRate);
    readInt(o, "EVLedColour", m_EVLedColour);
    readText(o, "EVLedState", m_EVLedState);

    bool rejected = !isValid();
    if (m_Soc && (*m_Soc < 0 || *m_Soc > 100)) {
        qWarning() << "[cILFEVPowerStatus] Soc not valid value" << *m_Soc;
        rejected = true;
    }
    if (rejected) {
        qWarning() << "[cILFEVPowerStatus] Could not deserialize from JSON - not valid";
        clear();
        return 400;
    }

    bool complete = true;
    complete = checkPresent(m_CurPowerRange.has_value(), "[cILFEVPowerStatus] curPowerRange not valid") && complete;
    complete = checkPresent(m_EndOfChargeTime.has_value(), "[cILFEVPowerStatus] EndOfChargeTime not valid") && complete;
    complete = checkPresent(m_DepartTime.has_value(), "[cILFEVPowerStatus] DepartTime not valid") && complete;
    complete = checkPresent(m_ChargingRate.has_value(), "[cILFEVPowerStatus] ChargingRate not valid") && complete;
    complete = checkInRange(m_EVLedColour, 0, 5, "[cILFEVPowerStatus] EVLedColour not valid",
                            "[cILFEVPowerStatus] EVLedColour not valid value")
        && complete;
    if (!m_EVLedState) {
        qWarning() << "[cILFEVPowerStatus] EVLedState not valid";
        complete = false;
    } else {
        if (scc::data::ledStateNumber(*m_EVLedState) < 0) {
            qWarning() << "[cILFEVPowerStatus] EVLedState not valid value" << *m_EVLedState;
            complete = false;
        }
    }
    return complete ? 200 : 201;
}
