#pragma once
// Where the SECC daemon's readers find their peers on the private bus.

#include <QString>

namespace brannock::peers {
// The co-processor daemon: iCAN application and EEPROM controller.
inline const QString coprocessorService = QStringLiteral("de.Velmora.RPMessage");
inline const QString icanPath = QStringLiteral("/iCanController");
inline const QString eepromPath = QStringLiteral("/EEPController");
} // namespace brannock::peers
