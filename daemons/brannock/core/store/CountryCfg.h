#pragma once
// The grid-regulation settings of one country: a name and its two handlers' parameters.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

struct GridRegulationParameter
{
    double min = 0.0;
    double max = 0.0;
    double value = 0.0;
    double defaultValue = 0.0;
    bool userAdjustable = false;
    bool valid = false;
    QString name;
    QString unit;
    double resolution = 0.0;
    bool hasResolution = false;

    GridRegulationParameter() = default;
    // Absent (all zero) unless the member of that name is an object.
    GridRegulationParameter(const QJsonObject& parameters, const QString& name);
    QJsonValue toJson(int mode) const;
};

namespace V2G::GridRegulation {

class GridRegulationHandler
{
public:
    explicit GridRegulationHandler(QString handlerName, const QStringList& parameterNames,
                                   const QJsonObject* parameters = nullptr);
    virtual ~GridRegulationHandler() = default;
    virtual void toJson(QJsonObject& target, int mode) const;
    // Applies the values of an update; keys naming no parameter of this handler are skipped.
    virtual bool fromJson(const QJsonObject& values);
    virtual bool isEnabled() const;
    const GridRegulationParameter* parameter(const QString& name) const;

    QString name;

protected:
    QVector<GridRegulationParameter> m_parameters;
};

class VoltageAndFrequencySupervisionAfterUndervoltage : public GridRegulationHandler
{
public:
    explicit VoltageAndFrequencySupervisionAfterUndervoltage(const QJsonObject* parameters = nullptr);
};

class RampUpPowerAfterPowerUp : public GridRegulationHandler
{
public:
    explicit RampUpPowerAfterPowerUp(const QJsonObject* parameters = nullptr);
};

} // namespace V2G::GridRegulation

struct CountryCfg
{
    QString name;
    V2G::GridRegulation::VoltageAndFrequencySupervisionAfterUndervoltage supervision;
    V2G::GridRegulation::RampUpPowerAfterPowerUp rampUp;

    CountryCfg() = default;
    explicit CountryCfg(const QJsonObject& entry);
    bool isValid() const { return !name.isEmpty(); }
    // Compact JSON of the enabled handlers' adjustable parameters; "{}" when not valid.
    QByteArray toJson(int mode) const;
    // Mode 3: an update request with external names; mode 2: the persistency form.
    bool updateParam(const QByteArray& json, int mode);
};

// The system controller's reboot-reason texts; false (and 0) for a text not in the table.
bool rebootReasonFromText(const QString& text, int& number);
QString rebootReasonText(int number);
