#pragma once
// What the SECC daemon learns from the vehicle and publishes as JSON texts on its D-Bus
// interface. The charge-parameter and power-status texts are the SECC's records as they write
// themselves; these readers follow that form.

#include "types/scc/LedState.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace scc::data {

// The vehicle's charge parameters (property propChargeParamEV, signal
// sigChargeParamEVUpdated). Text:
//   {"EVCapaClass":1,"EVMaxEnergyReq":60000,"EVMinEnergyReq":0,"EVMinPower":1380,
//    "EVNumCurrentPhases":3,"EVOwnCurrentReq":false,"EVSymmCurrentsOnly":true,
//    "EVTargetEnergyReq":40000,"EVTargetSoc":80}
// Valid with the numbers "EVTargetEnergyReq" and "EVTargetSoc" (the SECC publishes nothing
// without them); a key the vehicle never sent is absent and its field stays 0 / false; a key
// of another JSON type makes the text not valid. No writer.
class CChargeParameter
{
public:
    CChargeParameter() = default;
    explicit CChargeParameter(const QString& json);

    bool isValid() const { return m_valid; }
    // Records of which either is not valid are never equal.
    bool operator==(const CChargeParameter& other) const;
    bool operator!=(const CChargeParameter& other) const { return !(*this == other); }
    QJsonObject toJson() const { return QJsonObject(); }

    int evCapaClass = 0;
    int minPower = 0;
    int targetEnergyRequest = 0;
    int minEnergyRequest = 0;
    int maxEnergyRequest = 0;
    bool ownCurrentRequest = false;
    bool symmCurrentsOnly = false;
    int numberOfPhases = 0;
    int targetSoc = 0;

private:
    bool m_valid = false;
};

// The vehicle's power status (property propPowerStatusEVUpdated, signal
// sigPowerStatusEVChanged). Text:
//   {"ChargingRate":11,"DepartTime":"2026-12-17T17:30:00+01:00","EVLedColour":2,
//    "EVLedState":"blink","EndOfChargeTime":"2026-12-17T16:00:00+01:00","Soc":55,
//    "curPowerRange":11000,"profileCharging":false,"timerCharging":true}
// Valid with a number "Soc" (the SECC publishes nothing without it); absent keys leave their
// fields at the defaults, a key of another JSON type makes the text not valid. Times are
// ISO 8601 with the station's offset; a text that is no date-time (a cleared time) leaves the
// time null. "EVLedState" is read as ledStateNumber of its word. No writer.
class PowerStatusEV
{
public:
    PowerStatusEV() = default;
    explicit PowerStatusEV(const QString& json);

    bool isValid() const { return m_valid; }
    bool operator==(const PowerStatusEV& other) const;
    bool operator!=(const PowerStatusEV& other) const { return !(*this == other); }
    QJsonObject toJson() const { return QJsonObject(); }

    int Soc = 0;
    int currentPowerRange = 0;
    QDateTime endOfChargeTime;
    QDateTime departureTime;
    int chargingRate = 0;
    bool timerCharging = false;
    bool profileCharging = false;
    int EVLedColour = 0;
    int EVLedState = 0;

private:
    bool m_valid = false;
};

// Details of the connected car (SECC property json_ConnectedCarDetails, authorization signal
// sigConnectedCarDetailsChanged). Text: only the non-empty fields, each a string:
//   {"CertificateSignature":"..","EVCCID":"0A1B2C3D4E5F","OEMId":"..","UserDefinedName":"..",
//    "brand":"..","certificate":"..","model":"..","pcid":"..","subcommonname":".."}
class CConnectedCarDetails
{
public:
    QString brand;
    QString model;
    QString OEMId;
    QString pcid;
    QString CertificateSignature;
    QString EVCCID;
    QString certificate;
    QString subcommonname;
    QString UserDefinedName;

    void reset();
    operator QJsonObject const() const;
    // False for an empty object (nothing changes); otherwise takes every key that holds a
    // string and keeps the other fields.
    bool Deserialize(const QJsonObject& json);
    bool operator==(const CConnectedCarDetails& other) const;
    bool operator!=(const CConnectedCarDetails& other) const { return !(*this == other); }
};

} // namespace scc::data
