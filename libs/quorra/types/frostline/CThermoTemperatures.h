#pragma once
// The thermal daemon's readings: temperatures in degrees Celsius (humidity in percent) and
// the present reduction of the charging current.

class QJsonObject;

namespace FrostLine {
namespace Data {

class CThermoTemperatures
{
public:
    double ComCPU = 0.0;
    double PwrMCU = 0.0;
    double DevTempSensor = 0.0;
    double DevHumiSensor = 0.0;
    double HmiBoardTemp = 0.0;
    double InputPath = 0.0;
    double OutputPath = 0.0;
    double Relais = 0.0;
    double EMMC = 0.0;
    double EnergyMeter = 0.0;
    double LTE = 0.0;
    int ReductionPercentage = 0;

    operator QJsonObject const() const;
    // All twelve keys as numbers, or nothing; the reduction is truncated toward zero.
    bool Deserialize(const QJsonObject& json);
};

} // namespace Data
} // namespace FrostLine
