/*
 * Turns JSON texts about the vehicle into records that can be compared. The charge parameters and
 * the power status are read in their constructors, which check the types of the keys first and
 * only then fill the fields, so a refused text leaves a default record marked not valid. The car
 * details work differently: one table of keys and members drives their writing, reading and
 * comparison, and reading updates an existing object key by key.
 */
#include "types/scc/VehicleRecords.h"

#include "libCommon/IsoDateTime.h"
#include "types/JsonChecks.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <initializer_list>

namespace scc::data {

using quorra::json::hasTypes;

namespace {

// Text that is not a JSON object reads as an empty object.
QJsonObject objectOf(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

int intOf(const QJsonObject& o, const char* key)
{
    // toInt gives 0 for an absent key, and also for a number that is not whole or does not fit an
    // int, so 12.5 reads as 0 and the record stays valid.
    return o.value(QLatin1String(key)).toInt();
}

bool boolOf(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toBool();
}

// A time that is neither null nor invalid, else a null one.
QDateTime timeOf(const QString& text)
{
    if (text.isEmpty())
        return QDateTime();
    const QDateTime time = libCommon::fromIsoDateTime(text);
    // An invalid QDateTime need not be null; swapping it for a null one lets a reader rely on
    // isNull alone.
    return time.isValid() ? time : QDateTime();
}

// Keys that are either absent or hold the type.
bool absentOrOf(const QJsonObject& o, std::initializer_list<const char*> keys, QJsonValue::Type type)
{
    for (const char* key : keys) {
        // Only a missing key is Undefined. A key that is present with the value null has the type
        // Null and fails the check.
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && v.type() != type)
            return false;
    }
    return true;
}

struct CarDetailField
{
    const char* key;
    QString CConnectedCarDetails::*member;
};
// A new text field of the class needs a row here; without one it would be neither written nor
// read, and two objects differing only in it would compare equal.
const CarDetailField kCarDetailFields[] = {
    {"brand", &CConnectedCarDetails::brand},
    {"model", &CConnectedCarDetails::model},
    {"OEMId", &CConnectedCarDetails::OEMId},
    {"pcid", &CConnectedCarDetails::pcid},
    {"CertificateSignature", &CConnectedCarDetails::CertificateSignature},
    {"EVCCID", &CConnectedCarDetails::EVCCID},
    {"certificate", &CConnectedCarDetails::certificate},
    {"subcommonname", &CConnectedCarDetails::subcommonname},
    {"UserDefinedName", &CConnectedCarDetails::UserDefinedName},
};

} // namespace

CChargeParameter::CChargeParameter(const QString& json)
{
    const QJsonObject o = objectOf(json);
    // The SECC publishes the record only with these two set; the others only when the
    // vehicle sent them.
    if (!hasTypes(o, {"EVTargetEnergyReq", "EVTargetSoc"}, QJsonValue::Double)
        || !absentOrOf(o, {"EVCapaClass", "EVNumCurrentPhases", "EVMinPower", "EVMinEnergyReq", "EVMaxEnergyReq"},
                       QJsonValue::Double)
        || !absentOrOf(o, {"EVOwnCurrentReq", "EVSymmCurrentsOnly"}, QJsonValue::Bool))
        return;
    // The types are settled by now, so the optional keys can be read without further checks: a
    // text with only a target energy of 40000 and a target of 80 gives those two values and 0 or
    // false elsewhere.
    targetEnergyRequest = intOf(o, "EVTargetEnergyReq");
    targetSoc = intOf(o, "EVTargetSoc");
    evCapaClass = intOf(o, "EVCapaClass");
    numberOfPhases = intOf(o, "EVNumCurrentPhases");
    minPower = intOf(o, "EVMinPower");
    minEnergyRequest = intOf(o, "EVMinEnergyReq");
    maxEnergyRequest = intOf(o, "EVMaxEnergyReq");
    ownCurrentRequest = boolOf(o, "EVOwnCurrentReq");
    symmCurrentsOnly = boolOf(o, "EVSymmCurrentsOnly");
    // Set last, after all fields are filled; the early return above leaves it false.
    m_valid = true;
}

bool CChargeParameter::operator==(const CChargeParameter& other) const
{
    // Because both sides must be valid, a default record is not even equal to itself, and
    // operator!= between two such records is true.
    return m_valid && other.m_valid && evCapaClass == other.evCapaClass && minPower == other.minPower
        && targetEnergyRequest == other.targetEnergyRequest && minEnergyRequest == other.minEnergyRequest
        && maxEnergyRequest == other.maxEnergyRequest && ownCurrentRequest == other.ownCurrentRequest
        && symmCurrentsOnly == other.symmCurrentsOnly && numberOfPhases == other.numberOfPhases
        && targetSoc == other.targetSoc;
}

PowerStatusEV::PowerStatusEV(const QString& json)
{
    const QJsonObject o = objectOf(json);
    // Only "Soc" is always there when the SECC publishes the record.
    if (!hasTypes(o, {"Soc"}, QJsonValue::Double)
        || !absentOrOf(o, {"curPowerRange", "ChargingRate", "EVLedColour"}, QJsonValue::Double)
        || !absentOrOf(o, {"timerCharging", "profileCharging"}, QJsonValue::Bool)
        || !absentOrOf(o, {"EndOfChargeTime", "DepartTime", "EVLedState"}, QJsonValue::String))
        return;
    Soc = intOf(o, "Soc");
    currentPowerRange = intOf(o, "curPowerRange");
    chargingRate = intOf(o, "ChargingRate");
    timerCharging = boolOf(o, "timerCharging");
    profileCharging = boolOf(o, "profileCharging");
    EVLedColour = intOf(o, "EVLedColour");
    // Without this check an absent key would read as an empty word and give -1. Now absent keeps
    // 0, which is also the number of "on", "blink" gives 2 and an unknown word gives -1.
    if (o.contains(QLatin1String("EVLedState")))
        EVLedState = ledStateNumber(o.value(QLatin1String("EVLedState")).toString());
    // A cleared time is published as a text without a date: no time, the rest still holds.
    endOfChargeTime = timeOf(o.value(QLatin1String("EndOfChargeTime")).toString());
    // An absent key yields an empty string here, which timeOf turns into a null time, so no
    // separate check is needed.
    departureTime = timeOf(o.value(QLatin1String("DepartTime")).toString());
    m_valid = true;
}

bool PowerStatusEV::operator==(const PowerStatusEV& other) const
{
    // QDateTime compares moments, not their notation: 17:30 at +01:00 equals 16:30 UTC.
    return m_valid && other.m_valid && Soc == other.Soc && currentPowerRange == other.currentPowerRange
        && endOfChargeTime == other.endOfChargeTime && departureTime == other.departureTime
        && chargingRate == other.chargingRate && timerCharging == other.timerCharging
        && profileCharging == other.profileCharging && EVLedColour == other.EVLedColour
        && EVLedState == other.EVLedState;
}

void CConnectedCarDetails::reset()
{
    *this = CConnectedCarDetails();
}

CConnectedCarDetails::operator QJsonObject const() const
{
    QJsonObject o;
    for (const CarDetailField& f : kCarDetailFields) {
        // Empty fields are left out, so clearing a field does not carry over: an object that holds
        // a brand keeps it when it reads a text written without one. If all fields are empty the
        // result is an empty object, which Deserialize answers with false.
        if (!(this->*f.member).isEmpty())
            o.insert(QLatin1String(f.key), this->*f.member);
    }
    return o;
}

bool CConnectedCarDetails::Deserialize(const QJsonObject& json)
{
    if (json.isEmpty())
        return false;
    for (const CarDetailField& f : kCarDetailFields) {
        const QJsonValue v = json.value(QLatin1String(f.key));
        // A value of another type is passed over without an error, but an empty string is taken
        // and clears the field. An object with none of the known keys still returns true.
        if (v.isString())
            this->*f.member = v.toString();
    }
    return true;
}

bool CConnectedCarDetails::operator==(const CConnectedCarDetails& other) const
{
    // QString treats null and empty as equal, so a field never set matches one set to an empty
    // text.
    for (const CarDetailField& f : kCarDetailFields) {
        if (this->*f.member != other.*f.member)
            return false;
    }
    return true;
}

} // namespace scc::data
