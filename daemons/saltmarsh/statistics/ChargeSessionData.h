#pragma once
// The record of one charging session: what the history file keeps as one line and
// persistency keeps of the running session.

#include <QString>

struct ChargeSessionData
{
    int sessionId = -1;
    QString pcid;
    QString brand;
    QString model;
    QString startTime; // ISO 8601 local with UTC offset
    QString endTime;
    int duration = 0; // charged seconds
    QString clockSource;
    QString chargingType;
    double energy = 0;
    double selfEnergy = 0;
    int startSoC = 0;
    int endSoC = 0;
    double cost = 0; // -1 without a valid cost
    bool costValid = false;
    int solarEnergyShare = 0;
    bool isInWhitelist = false;
    int soc = 0;
    int curPowerRange = 0;
    QString endOfChargeTime;
    int chargingRate = 0;
    int evTargetSoc = 0;
    QString authCause;
    QString vehicleUri;
    QString vehicleName;
    QString authToken;
    double meterStart = 0; // kWh of the external meter
    double meterEnd = 0;
};
