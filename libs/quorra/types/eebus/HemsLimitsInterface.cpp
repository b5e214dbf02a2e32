#include "types/eebus/HemsLimitsInterface.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace Hems {
namespace data {

namespace {
enum : int { LimitsOk = 0, UnknownScope = 1, UnknownPhase = 2, NegativeLimit = 3, NotAnObject = 4 };

// Index of "L1", "L2" or "L3" (exact text), -1 otherwise.
int phaseIndex(const QString& phase)
{
    if (phase == QLatin1String("L1"))
        return 0;
    if (phase == QLatin1String("L2"))
        return 1;
    if (phase == QLatin1String("L3"))
        return 2;
    return -1;
}

void assign(std::optional<double>& limit, double value, bool set)
{
    if (set)
        limit = value;
    else
        limit.reset();
}

// Charge and self-consumption limits: negative first, then the phase.
int setPhaseLimit(HemsLimitsInterface::PhaseLimits& limits, const QString& phase, double value, bool set)
{
    if (value < 0)
        return NegativeLimit;
    const int index = phaseIndex(phase);
    if (index < 0)
        return UnknownPhase;
    assign(limits[index], value, set);
    return LimitsOk;
}
} // namespace

int HemsLimitsInterface::setV2GLimit(const QString& phase, const double& value, const bool& set)
{
    const int index = phaseIndex(phase);
    if (index < 0)
        return UnknownPhase;
    assign(m_v2g[index], std::fabs(value), set);
    return LimitsOk;
}

int HemsLimitsInterface::setG2VLimit(const QString& phase, const double& value, const bool& set)
{
    return setPhaseLimit(m_g2v, phase, value, set);
}

int HemsLimitsInterface::setSelfConsumptionLimit(const QString& phase, const double& value, const bool& set)
{
    return setPhaseLimit(m_selfConsumption, phase, value, set);
}

int HemsLimitsInterface::setSelfConsumptionLimitInWatt(const double& value, const bool& set)
{
    if (value < 0)
        return NegativeLimit;
    assign(m_selfConsumptionInWatt, value, set);
    return LimitsOk;
}

void HemsLimitsInterface::resetV2GValues()
{
    m_v2g = {};
}

void HemsLimitsInterface::resetG2VValues()
{
    m_g2v = {};
}

void HemsLimitsInterface::resetSelfConsumtptionValues()
{
    m_selfConsumption = {};
}

void HemsLimitsInterface::resetAllValues()
{
    resetV2GValues();
    resetG2VValues();
    resetSelfConsumtptionValues();
}

int HemsLimitsInterface::checkScopeTypeToSetLimits(const QList<QJsonObject>& limits)
{
    for (const QJsonObject& limit : limits) {
        const QString scopeType = limit.value(QLatin1String("scopeType")).toString();
        const QString phase = limit.value(QLatin1String("measuredPhase")).toString();
        const bool active = limit.value(QLatin1String("limitActive")).toBool();
        const double value = limit.value(QLatin1String("limit")).toDouble();

        int result;
        if (scopeType == QLatin1String("discharge")) {
            result = setV2GLimit(phase, value, active);
            if (result != LimitsOk)
                resetV2GValues();
        } else if (scopeType == QLatin1String("overloadProtection")) {
            result = setG2VLimit(phase, value, active);
            if (result != LimitsOk)
                resetG2VValues();
        } else if (scopeType == QLatin1String("selfConsumption")) {
            result = setSelfConsumptionLimit(phase, value, active);
            if (result != LimitsOk)
                resetSelfConsumtptionValues();
        } else if (scopeType == QLatin1String("selfConsumptionInWatt")) {
            result = setSelfConsumptionLimitInWatt(value, active);
            if (result != LimitsOk)
                resetSelfConsumtptionValues();
        } else {
            resetAllValues();
            return UnknownScope;
        }
        if (result != LimitsOk)
            return result;
    }
    return LimitsOk;
}

int HemsLimitsInterface::FromJson(const QJsonArray& limits)
{
    QList<QJsonObject> objects;
    objects.reserve(limits.size());
    for (const QJsonValue& limit : limits) {
        if (!limit.isObject())
            return NotAnObject;
        objects.append(limit.toObject());
    }
    return checkScopeTypeToSetLimits(objects);
}

int HemsLimitsInterface::FromString(const QString& text)
{
    return FromJson(QJsonDocument::fromJson(text.toUtf8()).array());
}

} // namespace data
} // namespace Hems
