#pragma once
// What the SECC daemon learns from the vehicle and publishes as JSON texts on its D-Bus
// interface. The readers below are the contract for these texts: the SECC daemon composes
// the charge-parameter and power-status texts itself and must use exactly these keys and forms.

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace scc::data {

// The vehicle's charge parameters (property propChargeParamEV, signal
// sigChargeParamEVUpdated). Text:
//   {"evCapaClass":1,"maxEnergyRequest":60000,"minEnergyRequest":0,"minPower":1380,
//    "numberOfPhases":3,"ownCurrentRequest":false,"symmCurrentsOnly":true,
//    "targetEnergyRequest":40000,"targetSoc":80}
// Seven numbers and two booleans; valid only after all nine read. No writer.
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
//   {"EVLedColour":2,"EVLedState":1,"Soc":55,"chargingRate":11,"currentPowerRange":11000,
//    "departureTime":"2026-12-17T17:30:00Z","endOfChargeTime":"2026-12-17T16:00:00Z",
//    "profileCharging":false,"timerCharging":true}
// Times in ISO 8601 (Qt::ISODate). Valid only with a parsable "endOfChargeTime"; an empty
// "departureTime" keeps the record valid with a null departure, an unparsable one does not.
// No writer.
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
