#pragma once
// The names the whole HEMS manager shares.

#include <QString>

namespace calderan {

inline const QString kServiceName = QStringLiteral("de.tolvik.HEMS_Mgr");
inline const QString kMainObjectPath = QStringLiteral("/");
inline const QString kLoadControlPath = QStringLiteral("/LoadControl");
inline const QString kLoadControlSimulationPath = QStringLiteral("/LoadControlSimulation");
inline const QString kShipControllerPath = QStringLiteral("/ShipController");
// The path's spelling is what the bus clients use.
inline const QString kCoordinatedChargingPath = QStringLiteral("/CoordiatedCharging");
// The name of the process's one shared connection to the private bus.
inline const QString kBusConnectionName = QStringLiteral("/");
// The persistency service the process registers with, on its main object.
inline const QString kPersistencyService = QStringLiteral("de.tolvik.PMNG");
inline const QString kPersistencyPath = QStringLiteral("/");
// The version the process announces at start.
inline constexpr char kVersion[] = "2.2.2.0";

namespace keys {
inline const QString Ampere = QStringLiteral("Ampere");
inline const QString Power = QStringLiteral("Power");
inline const QString A = QStringLiteral("A");
inline const QString W = QStringLiteral("W");
inline const QString Wh = QStringLiteral("Wh");
inline const QString Ski = QStringLiteral("ski");
inline const QString Id = QStringLiteral("id");
inline const QString Brand = QStringLiteral("brand");
inline const QString Model = QStringLiteral("model");
inline const QString Type = QStringLiteral("type");
inline const QString OpState = QStringLiteral("opState");
inline const QString AcPower = QStringLiteral("acPower");
inline const QString Charge = QStringLiteral("charge");
inline const QString AcCurrent = QStringLiteral("acCurrent");
inline const QString AcPowerTotal = QStringLiteral("acPowerTotal");
// The current-limit record.
inline const QString MeasurementId = QStringLiteral("measurementID");
inline const QString LimitId = QStringLiteral("limitId");
inline const QString LimitType = QStringLiteral("limitType");
inline const QString LimitDirection = QStringLiteral("limitDirection");
inline const QString RangeMin = QStringLiteral("rangeMin");
inline const QString RangeMax = QStringLiteral("rangeMax");
inline const QString StepSize = QStringLiteral("stepSize");
} // namespace keys

} // namespace calderan
