#include "vas/records/cILFEVChargeParam.h"

#include "vas/records/RecordJson.h"

#include <QDebug>
#include <QJsonObject>

#include <limits>

using namespace vas::recordjson;

bool cILFEVChargeParam::isValid() const
{
    bool valid = true;
    if (!m_EVTargetEnergyReq) {
        qWarning() << "[cILFEVChargeParam] EVTargetEnergyReq not valid";
        valid = false;
    }
    if (!m_EVTargetSoc) {
        qWarning() << "[cILFEVChargeParam] EVTargetSoc not valid";
        valid = false;
    }
    return valid;
}

void cILFEVChargeParam::clear()
{
    *this = cILFEVChargeParam();
}

bool cILFEVChargeParam::toJson(QString& json) const
{
    json.clear();
    if (!isValid())
        return false;
    QJsonObject o;
    putIfSet(o, "EVCapaClass", m_EVCapaClass);
    putIfSet(o, "EVMinPower", m_EVMinPower);
    putIfSet(o, "EVTargetEnergyReq", m_EVTargetEnergyReq);
    putIfSet(o, "EVMinEnergyReq", m_EVMinEnergyReq);
    putIfSet(o, "EVMaxEnergyReq", m_EVMaxEnergyReq);
    putIfSet(o, "EVOwnCurrentReq", m_EVOwnCurrentReq);
    putIfSet(o, "EVSymmCurrentsOnly", m_EVSymmCurrentsOnly);
    putIfSet(o, "EVNumCurrentPhases", m_EVNumCurrentPhases);
    putIfSet(o, "EVTargetSoc", m_EVTargetSoc);
    json = compactText(o);
    return true;
}

int cILFEVChargeParam::fromJson(const QString& json)
{
    const QJsonObject o = objectOf(json);
    readInt(o, "EVTargetEnergyReq", m_EVTargetEnergyReq);
    readInt(o, "EVTargetSoc", m_EVTargetSoc);
    readInt(o, "EVCapaClass", m_EVCapaClass);
    readInt(o, "EVNumCurrentPhases", m_EVNumCurrentPhases);
    readInt(o, "EVMinPower", m_EVMinPower);
    readInt(o, "EVMinEnergyReq", m_EVMinEnergyReq);
    readInt(o, "EVMaxEnergyReq", m_EVMaxEnergyReq);
    readBool(o, "EVOwnCurrentReq", m_EVOwnCurrentReq);
    readBool(o, "EVSymmCurrentsOnly", m_EVSymmCurrentsOnly);

    // Every check is evaluated and logged before the verdict.
    bool rejected = !isValid();
    if (m_EVTargetSoc && (*m_EVTargetSoc < 0 || *m_EVTargetSoc > 100)) {
        qWarning() << "[cILFEVChargeParam] EVTargetSoc not valid value" << *m_EVTargetSoc;
        rejected = true;
    }
    if (m_EVCapaClass && *m_EVCapaClass > 1) {
        qWarning() << "[cILFEVChargeParam] EVCapaClass not valid value" << *m_EVCapaClass;
        rejected = true;
    }
    if (rejected) {
        qWarning() << "[cILFEVChargeParam] Could not deserialize from JSON - not valid";
        clear();
        return 400;
    }

    bool complete = checkInRange(m_EVCapaClass, 1, std::numeric_limits<int32_t>::max(),
                                 "[cILFEVChargeParam] EVCapaClass not valid", "[cILFEVChargeParam] EVCapaClass not valid value");
    complete = checkPresent(m_EVMinPower.has_value(), "[cILFEVChargeParam] EVMinPower not valid") && complete;
    complete = checkPresent(m_EVMinEnergyReq.has_value(), "[cILFEVChargeParam] EVMinEnergyReq not valid") && complete;
    complete = checkPresent(m_EVMaxEnergyReq.has_value(), "[cILFEVChargeParam] EVMaxEnergyReq not valid") && complete;
    complete = checkPresent(m_EVOwnCurrentReq.has_value(), "[cILFEVChargeParam] EVOwnCurrentReq not valid") && complete;
    complete = checkPresent(m_EVSymmCurrentsOnly.has_value(), "[cILFEVChargeParam] EVSymmCurrentsOnly not valid") && complete;
    complete = checkInRange(m_EVNumCurrentPhases, 1, 3, "[cILFEVChargeParam] EVNumCurrentPhases not valid",
                            "[cILFEVChargeParam] EVNumCurrentPhases not valid value")
        && complete;
    return complete ? 200 : 201;
}
