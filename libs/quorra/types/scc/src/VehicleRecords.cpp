#include "types/scc/VehicleRecords.h"

#include "libCommon/IsoDateTime.h"
#include "types/JsonChecks.h"

#include <QJsonDocument>
#include <QJsonValue>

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
    return time.isValid() ? time : QDateTime();
}

struct CarDetailField
{
    const char* key;
    QString CConnectedCarDetails::*member;
};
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
    if (!hasTypes(o,
                   {"targetEnergyRequest", "targetSoc", "evCapaClass", "numberOfPhases", "minPower",
                    "minEnergyRequest", "maxEnergyRequest"},
                   QJsonValue::Double)
        || !hasTypes(o, {"ownCurrentRequest", "symmCurrentsOnly"}, QJsonValue::Bool))
        return;
    targetEnergyRequest = intOf(o, "targetEnergyRequest");
    targetSoc = intOf(o, "targetSoc");
    evCapaClass = intOf(o, "evCapaClass");
    numberOfPhases = intOf(o, "numberOfPhases");
    minPower = intOf(o, "minPower");
    minEnergyRequest = intOf(o, "minEnergyRequest");
    maxEnergyRequest = intOf(o, "maxEnergyRequest");
    ownCurrentRequest = boolOf(o, "ownCurrentRequest");
    symmCurrentsOnly = boolOf(o, "symmCurrentsOnly");
    m_valid = true;
}

bool CChargeParameter::operator==(const CChargeParameter& other) const
{
    return m_valid && other.m_valid && evCapaClass == other.evCapaClass && minPower == other.minPower
        && targetEnergyRequest == other.targetEnergyRequest && minEnergyRequest == other.minEnergyRequest
        && maxEnergyRequest == other.maxEnergyRequest && ownCurrentRequest == other.ownCurrentRequest
        && symmCurrentsOnly == other.symmCurrentsOnly && numberOfPhases == other.numberOfPhases
        && targetSoc == other.targetSoc;
}

PowerStatusEV::PowerStatusEV(const QString& json)
{
    const QJsonObject o = objectOf(json);
    if (!hasTypes(o, {"currentPowerRange", "chargingRate", "EVLedColour", "EVLedState", "Soc"}, QJsonValue::Double)
        || !hasTypes(o, {"timerCharging", "profileCharging"}, QJsonValue::Bool)
        || !hasTypes(o, {"endOfChargeTime", "departureTime"}, QJsonValue::String))
        return;
    currentPowerRange = intOf(o, "currentPowerRange");
    chargingRate = intOf(o, "chargingRate");
    timerCharging = boolOf(o, "timerCharging");
    EVLedColour = intOf(o, "EVLedColour");
    EVLedState = intOf(o, "EVLedState");
    Soc = intOf(o, "Soc");
    profileCharging = boolOf(o, "profileCharging");

    endOfChargeTime = timeOf(o.value(QLatin1String("endOfChargeTime")).toString());
    m_valid = endOfChargeTime.isValid();

    const QString departure = o.value(QLatin1String("departureTime")).toString();
    if (m_valid && !departure.isEmpty()) {
        departureTime = timeOf(departure);
        m_valid = departureTime.isValid();
    }
}

bool PowerStatusEV::operator==(const PowerStatusEV& other) const
{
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
        if (v.isString())
            this->*f.member = v.toString();
    }
    return true;
}

bool CConnectedCarDetails::operator==(const CConnectedCarDetails& other) const
{
    for (const CarDetailField& f : kCarDetailFields) {
        if (this->*f.member != other.*f.member)
            return false;
    }
    return true;
}

} // namespace scc::data
