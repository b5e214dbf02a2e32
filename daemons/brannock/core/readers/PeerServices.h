#pragma once
// Where the SECC daemon's readers find their peers on the private bus.

#include <QString>

namespace brannock::peers {
// The co-processor daemon: iCAN application and EEPROM controller.
inline const QString coprocessorService = QStringLiteral("de.Velmora.RPMessage");
inline const QString icanPath = QStringLiteral("/iCanController");
inline const QString eepromPath = QStringLiteral("/EEPController");
// The system controller, outside this system.
inline const QString systemControllerService = QStringLiteral("de.Velmora.systemController");
inline const QString powerControllerPath = QStringLiteral("/PowerController");
inline const QString timeSyncPath = QStringLiteral("/TimeSync");
inline const QString languageControllerPath = QStringLiteral("/LanguageController");
inline const QString updateControllerPath = QStringLiteral("/UpdateController");
inline const QString ledControllerPath = QStringLiteral("/LEDController");
// The Modbus server.
inline const QString fieldBridgeService = QStringLiteral("de.Velmora.fieldBridge");
inline const QString fieldBridgePath = QStringLiteral("/");
} // namespace brannock::peers
