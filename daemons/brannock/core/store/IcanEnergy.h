#pragma once
// Voltage, power and current of the three phases from the power board's actual-currents text.

#include <QJsonObject>
#include <QString>

#include <optional>

struct IcanPhaseEnergy
{
    double voltage = 0.0;
    double power = 0.0;
    double current = 0.0;
};

struct IcanEnergy
{
    IcanPhaseEnergy L1;
    IcanPhaseEnergy L2;
    IcanPhaseEnergy L3;

    static IcanPhaseEnergy create(const QJsonObject& json, const QString& phaseKey);
    // Empty (and logged) when the text is no JSON object.
    static std::optional<IcanEnergy> create(const QString& text);

    // Phases drawing more than 200 W or carrying more than 1 A: a current seen before its
    // phase's power counts at once, so a power limit is never spread over too few phases.
    int phasesInUse() const;
    QString toString() const;
    bool operator==(const IcanEnergy& other) const;
    bool operator!=(const IcanEnergy& other) const { return !(*this == other); }
};
