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
// The OCPP daemons: 1.6 and 2.0.1, one of them running at a time.
inline const QString ocpp16Service = QStringLiteral("de.velmora.OCPP");
inline const QString ocpp201Service = QStringLiteral("de.velmora.OCPP2");
inline const QString ocppPath = QStringLiteral("/");
// The charge-authorization daemon.
inline const QString permiraService = QStringLiteral("de.Velmora.permira");
inline const QString permiraPath = QStringLiteral("/");
inline const QString pncAuthorizationPath = QStringLiteral("/PnCAuthorizationInterface");
// The HEMS manager (the coordinated-charging path is spelled as the manager serves it).
inline const QString hemsService = QStringLiteral("de.tolvik.HEMS_Mgr");
inline const QString hemsPath = QStringLiteral("/");
inline const QString hemsLoadControlPath = QStringLiteral("/LoadControl");
inline const QString hemsShipPath = QStringLiteral("/ShipController");
inline const QString hemsCoordinatedChargingPath = QStringLiteral("/CoordiatedCharging");
// The thermal-management daemon.
inline const QString frostlineService = QStringLiteral("de.Velmora.frostline");
inline const QString frostlinePath = QStringLiteral("/");
// The trouble-code daemon.
inline const QString faultwardenService = QStringLiteral("de.tolvik.Faultwarden");
inline const QString faultwardenPath = QStringLiteral("/");
// The energy-meter service, outside this system (its name is the proxy's interface name).
inline const QString energyMeterPath = QStringLiteral("/");
} // namespace brannock::peers
