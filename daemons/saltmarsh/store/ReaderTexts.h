#pragma once
// The peers' JSON texts as the readers take them, free of the bus: each gives the value to
// store, or nothing (with the reader's log line) when the text holds none.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace readertexts {

// Co-processor: the three phases' active energy in kWh; 0 for a record that is none.
double meterEnergyKWh(const QString& meter);
// Co-processor: whether the power board measures with an external meter ("HwFvkMajor" 2 or
// 3); nothing when the identification holds no number.
std::optional<bool> externalMetering(const QString& identification);
// HEMS: the EV-charging use case's flag.
std::optional<bool> evChargingUseCase(const QString& useCaseInfo);
// HEMS: whether an energy manager is connected (its SKI is named).
std::optional<bool> hemsAvailable(const QString& connectedDevice);
// HEMS: the energy manager's name, "NONE" without one.
QString emsDeviceName(const QString& deviceInfo);
// Authorization: the record of cause text, vehicle address and token.
std::optional<QJsonObject> authRecord(const QString& authInfo);
QString causeText(int cause);
// Energy meter: the first sample; 0 when there is none.
std::optional<double> importedEnergy(const QString& energyImported);

} // namespace readertexts
