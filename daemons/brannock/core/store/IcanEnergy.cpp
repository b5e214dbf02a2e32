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
    // The current is optional: older texts carried power and voltage only.
    phase.current = o.value(jsonkeys_iCAN::json_currentChanged::ampere).toDouble();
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
    const auto inUse = [](const IcanPhaseEnergy& p) { return p.power > 200 || p.current > 1.0; };
    return int(inUse(L1)) + int(inUse(L2)) + int(inUse(L3));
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
    const auto same = [](const IcanPhaseEnergy& a, const IcanPhaseEnergy& b) {
        return isEqual(a.voltage, b.voltage) && isEqual(a.power, b.power) && isEqual(a.current, b.current);
    };
    return same(L1, other.L1) && same(L2, other.L2) && same(L3, other.L3);
}
