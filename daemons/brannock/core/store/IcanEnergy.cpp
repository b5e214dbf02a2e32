#include "core/store/IcanEnergy.h"

#include "core/limits/CurrentLimit.h"
#include "jsonkeys/jsonkeys_iCAN.h"

#include <QDebug>
#include <QJsonDocument>


using Utils::isEqual;

IcanPhaseEnergy IcanEnergy::create(const QJsonObject& json, const QString& phaseKey)
{
    IcanPhaseEnergy phase;
    const QJsonValue member = json.value(phaseKey);
    if (!member.isObject())
        return phase;
    const QJsonObject o = member.toObject();
    if (o.contains(jsonkeys_iCAN::json_currentChanged::power))
        phase.power = o.value(jsonkeys_iCAN::json_currentChanged::power).toDouble();
    else
        qWarning().noquote() << "[IcanEnergy::create] No Power" << phaseKey;
    if (o.contains(jsonkeys_iCAN::json_currentChanged::volts))
        phase.voltage = o.value(jsonkeys_iCAN::json_currentChanged::volts).toDouble();
    else
        qWarning().noquote() << "[IcanEnergy::create] No Voltage" << phaseKey;
    return phase;
}

std::optional<IcanEnergy> IcanEnergy::create(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) {
        qCritical() << "[IcanEnergy::create] Actual currents contains no document - skip";
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    IcanEnergy energy;
    energy.L1 = create(o, jsonkeys_iCAN::json_currentChanged::phaseL1);
    energy.L2 = create(o, jsonkeys_iCAN::json_currentChanged::phaseL2);
    energy.L3 = create(o, jsonkeys_iCAN::json_currentChanged::phaseL3);
    return energy;
}

int IcanEnergy::phasesInUse() const
{
    return int(L1.power > 200) + int(L2.power > 200) + int(L3.power > 200);
}

QString IcanEnergy::toString() const
{
    const auto phase = [](const IcanPhaseEnergy& p) {
        return QStringLiteral("{v: %1, p:%2}").arg(p.voltage).arg(p.power);
    };
    return QStringLiteral("{%1, %2, %3}").arg(phase(L1), phase(L2), phase(L3));
}

bool IcanEnergy::operator==(const IcanEnergy& other) const
{
    return isEqual(L1.voltage, other.L1.voltage) && isEqual(L1.power, other.L1.power)
           && isEqual(L2.voltage, other.L2.voltage) && isEqual(L2.power, other.L2.power)
           && isEqual(L3.voltage, other.L3.voltage) && isEqual(L3.power, other.L3.power);
}
