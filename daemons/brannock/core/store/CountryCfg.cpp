/*
 * Parses one country's grid parameters from JSON, applies range-checked updates and writes them
 * back. CountryCfg builds a handler for each known name in the entry's handler list, and each
 * handler picks its own fixed set of names out of the shared parameter object. The mode passed
 * down selects internal or external key names and the shape of the output. Reboot-reason numbers
 * and texts are mapped both ways from a single table.
 */
#include "core/store/CountryCfg.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {
const QString ExternalName(const QString& internal)
{
    if (internal == QLatin1String("UndervoltageDTCThreshold"))
        return QStringLiteral("underVoltageThreshold");
    if (internal == QLatin1String("UndervoltageDTCMeasurementTime"))
        return QStringLiteral("underVoltageMeasurementTime");
    if (internal == QLatin1String("Delaytime"))
        return QStringLiteral("powerDelayTime");
    return internal;
}

// Tries the three renamed keys through ExternalName(), so "powerDelayTime" gives "Delaytime". A
// new rename must be added to this list as well, or mode 3 updates will not find the parameter.
const QString InternalName(const QString& name)
{
    for (const char* internal : {"UndervoltageDTCThreshold", "UndervoltageDTCMeasurementTime", "Delaytime"}) {
        if (ExternalName(QLatin1String(internal)) == name)
            return QLatin1String(internal);
    }
    return name;
}

const QStringList& rebootReasons()
{
    static const QStringList table = {QString(), "User", "SW Update", "Kom SW Update Done", "Remote Shutdown",
                                      "Reboot COM Only", "Touch Button", "Deep Sleep", "Non Graceful Reboot"};
    return table;
}

const QHash<QString, int>& rebootReasonNumbers()
{
    static const QHash<QString, int> numbers = [] {
        QHash<QString, int> byText;
        const QStringList& texts = rebootReasons();
        // Entry 0 is the empty text and is left out, which keeps 0 free to mean "not found" in
        // rebootReasonFromText().
        for (int number = 1; number < texts.size(); ++number)
            byText.insert(texts.at(number), number);
        return byText;
    }();
    return numbers;
}
} // namespace

GridRegulationParameter::GridRegulationParameter(const QJsonObject& parameters, const QString& paramName)
{
    const QJsonValue member = parameters.value(paramName);
    // Leaves valid false and the name empty, and one such parameter is enough to disable its whole
    // handler in isEnabled().
    if (!member.isObject())
        return;
    const QJsonObject o = member.toObject();
    name = paramName;
    userAdjustable = o.value("UserAdjustable").toBool(false);
    defaultValue = o.value("default").toDouble(0.0);
    // An explicit 0 is kept; the default only steps in when the value is missing or not a number.
    value = o.value("value").isDouble() ? o.value("value").toDouble() : defaultValue;
    unit = o.value("unit").toString();
    if (o.value("resolution").isDouble()) {
        resolution = o.value("resolution").toDouble();
        hasResolution = true;
    }
    if (userAdjustable) {
        min = o.value("min").toDouble(0.0);
        max = o.value("max").toDouble(0.0);
        // Both limits are inclusive. With min and max absent they are 0, so only a value of 0 is
        // valid then.
        valid = min <= value && value <= max;
    } else {
        valid = true;
    }
}

QJsonValue GridRegulationParameter::toJson(int mode) const
{
    // Mode 2 writes the bare number, as in {"Delaytime":60}, which is the form fromJson() accepts;
    // other modes wrap it in an object with its limits.
    if (mode == 2)
        return value;
    QJsonObject o;
    if (userAdjustable) {
        o["min"] = min;
        o["max"] = max;
    }
    o["value"] = value;
    if (!unit.isEmpty())
        o["unit"] = unit;
    if (hasResolution)
        o["resolution"] = resolution;
    return o;
}

namespace V2G::GridRegulation {

GridRegulationHandler::GridRegulationHandler(QString handlerName, const QStringList& parameterNames,
                                             const QJsonObject* parameters)
    : name(std::move(handlerName))
{
    // Without a parameter object the list still gets one entry per name, but they are all invalid,
    // so a default-built handler is disabled.
    for (const QString& p : parameterNames)
        m_parameters.append(parameters ? GridRegulationParameter(*parameters, p) : GridRegulationParameter());
}

void GridRegulationHandler::toJson(QJsonObject& target, int mode) const
{
    for (const auto& p : m_parameters) {
        if (p.userAdjustable)
            target[mode == 1 ? ExternalName(p.name) : p.name] = p.toJson(mode);
    }
}

bool GridRegulationHandler::fromJson(const QJsonObject& values)
{
    // QJsonObject iterates its keys in sorted order.
    for (auto it = values.begin(); it != values.end(); ++it) {
        GridRegulationParameter* parameter = nullptr;
        for (auto& p : m_parameters) {
            if (p.name == it.key())
                parameter = &p;
        }
        if (!parameter)
            continue;
        const char* problem = nullptr;
        if (!parameter->userAdjustable)
            problem = "is not adjustable";
        else if (!it.value().isDouble())
            problem = "has wrong type";
        else if (it.value().toDouble() < parameter->min || it.value().toDouble() > parameter->max)
            problem = "has wrong range";
        if (problem) {
            qInfo().noquote() << "[cGridRegulation] ERROR: property" << ('"' + it.key() + '"') << problem;
            return false;
        }
        parameter->value = it.value().toDouble();
    }
    return true;
}

bool GridRegulationHandler::isEnabled() const
{
    for (const auto& p : m_parameters) {
        if (!p.valid)
            return false;
    }
    return true;
}

// The pointer refers into m_parameters and must not be kept beyond the handler's next assignment
// or its destruction. Parameters absent from the JSON have an empty name, so asking for them gives
// null.
const GridRegulationParameter* GridRegulationHandler::parameter(const QString& paramName) const
{
    for (const auto& p : m_parameters) {
        if (p.name == paramName)
            return &p;
    }
    return nullptr;
}

VoltageAndFrequencySupervisionAfterUndervoltage::VoltageAndFrequencySupervisionAfterUndervoltage(
    const QJsonObject* parameters)
    : GridRegulationHandler("VoltageAndFrequencySupervisionAfterUndervoltage",
                            {"UndervoltageDTCThreshold", "UndervoltageDTCMeasurementTime", "Underfrequency",
                             "Overfrequency", "Undervoltage", "Overvoltage", "UndervoltageHealingTime",
                             "FaultyVoltageMeasurementTime", "FaultyFrequencyMeasurementTime"},
                            parameters)
{
}

RampUpPowerAfterPowerUp::RampUpPowerAfterPowerUp(const QJsonObject* parameters)
    : GridRegulationHandler("RampUpPowerAfterPowerUp", {"Delaytime", "Percentramp"}, parameters)
{
}

} // namespace V2G::GridRegulation

CountryCfg::CountryCfg(const QJsonObject& entry)
    : name(entry.value("name").toString())
{
    const QJsonValue handlers = entry.value("handlers");
    const QJsonValue parameters = entry.value("parameters");
    // The name is already set here, so the entry counts as valid, but both handlers stay disabled
    // and toJson() yields "{}".
    if (!handlers.isArray() || !parameters.isObject())
        return;
    const QJsonObject params = parameters.toObject();
    // A handler that is not listed stays disabled even if its parameters are present. Handlers
    // copy what they need, so params may end with this constructor.
    for (const QJsonValue& h : handlers.toArray()) {
        const QString handler = h.toString();
        if (handler == QLatin1String("VoltageAndFrequencySupervisionAfterUndervoltage"))
            supervision = V2G::GridRegulation::VoltageAndFrequencySupervisionAfterUndervoltage(&params);
        else if (handler == QLatin1String("RampUpPowerAfterPowerUp"))
            rampUp = V2G::GridRegulation::RampUpPowerAfterPowerUp(&params);
    }
}

QByteArray CountryCfg::toJson(int mode) const
{
    if (!isValid())
        return QByteArrayLiteral("{}");
    QJsonObject o;
    if (supervision.isEnabled())
        supervision.toJson(o, mode);
    if (rampUp.isEnabled())
        rampUp.toJson(o, mode);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool CountryCfg::updateParam(const QByteArray& json, int mode)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) {
        qWarning() << "[cGridRegulation] CountryCfg::updateParam json error";
        return false;
    }
    QJsonObject values = doc.object();
    if (mode == 3) {
        // Iterates over a copy because the loop inserts into values. The external key stays beside
        // the internal one and is skipped later, as no parameter bears that name.
        const QJsonObject request = values;
        for (auto it = request.begin(); it != request.end(); ++it)
            values.insert(InternalName(it.key()), it.value());
    }
    // Both handlers get the full set and ignore each other's keys. If supervision refuses a value,
    // rampUp is not touched.
    return supervision.fromJson(values) && rampUp.fromJson(values);
}

bool rebootReasonFromText(const QString& text, int& number)
{
    number = rebootReasonNumbers().value(text, 0);
    return number != 0;
}

QString rebootReasonText(int number)
{
    // Number 0 and numbers outside the table both give an empty text.
    return number >= 0 && number < rebootReasons().size() ? rebootReasons().at(number) : QString();
}
