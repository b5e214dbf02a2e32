#pragma once
// What the grid-regulation tests share: the country record as the daemon's compiled-in table
// gives it, and the store's regulation values set the way the readers set them.

#include "core/store/CountryCfg.h"
#include "grid/core/cGridRegulation.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace regtest {

inline QJsonObject countryEntry(const QString& code)
{
    QFile file(V2G::GridRegulation::cGridRegulation::ResourceFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("countries").toObject().value(code).toObject();
}

inline CountryCfg austria() { return CountryCfg(countryEntry(QStringLiteral("AT"))); }

inline const QByteArray kAtExternal =
    R"({"powerDelayTime":{"max":300,"min":0,"unit":"s","value":60},)"
    R"("underVoltageMeasurementTime":{"max":10000,"min":1000,"unit":"ms","value":3000},)"
    R"("underVoltageThreshold":{"max":0.85,"min":0.6,"resolution":0.01,"unit":"p.u.","value":0.8}})";
inline const QByteArray kAtPersisted = R"({"Delaytime":60,"UndervoltageDTCMeasurementTime":3000,"UndervoltageDTCThreshold":0.8})";

inline double valueOf(const CountryCfg& cfg, const char* name)
{
    const GridRegulationParameter* p = cfg.supervision.parameter(QLatin1String(name));
    if (!p)
        p = cfg.rampUp.parameter(QLatin1String(name));
    return p ? p->value : -1.0;
}

} // namespace regtest

#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"

namespace regtest {

// Installed before any store makes its first timer, whichever test runs first.
inline const bool kManualTimers = (ManualTimerFactory::installed(), true);

// The newest live timer of that name from the manual factory.
inline ManualTimer* timer(const char* name)
{
    const auto& timers = ManualTimerFactory::installed().timers;
    for (auto it = timers.rbegin(); it != timers.rend(); ++it) {
        if (*it && (*it)->objectName() == QLatin1String(name))
            return it->data();
    }
    return nullptr;
}

inline void setVoltages(cDatabase& db, double l1, double l2 = 230.0, double l3 = 230.0)
{
    IcanEnergy energy;
    energy.L1.voltage = l1;
    energy.L2.voltage = l2;
    energy.L3.voltage = l3;
    db.setICanActualCurrents(energy);
}

// Three detected phases at 230 V, 50 Hz.
inline void healthyGrid(cDatabase& db)
{
    db.setIcanPhaseDetectedL1(true);
    db.setIcanPhaseDetectedL2(true);
    db.setIcanPhaseDetectedL3(true);
    setVoltages(db, 230.0);
    db.setGridHz(50.0);
}

} // namespace regtest
