#pragma once
// Keys of the co-processor's iCAN records shared by the daemon that writes them and the
// daemons that read them by key.

#include <QString>

#ifndef STATION_JSONKEY
#define STATION_JSONKEY(name, text) inline const QString name = QStringLiteral(text)
#endif

namespace jsonkeys_iCAN {
// The per-phase measurement record ("propjIcanEnergy", "sigjIcanCurrentChanged").
namespace json_currentChanged {
STATION_JSONKEY(phaseL1, "L1");
STATION_JSONKEY(phaseL2, "L2");
STATION_JSONKEY(phaseL3, "L3");
STATION_JSONKEY(volts, "Volts");
STATION_JSONKEY(ampere, "Ampere");
STATION_JSONKEY(power, "Power");
STATION_JSONKEY(frequency, "Frequency");
} // namespace json_currentChanged
// The current-limit record ("propjIcanCurrentLimit", "sigjIcanCurrentLimitChanged").
namespace json_currentLimit {
STATION_JSONKEY(systemLimit, "SystemLimit");
} // namespace json_currentLimit
} // namespace jsonkeys_iCAN
