#pragma once
// What a hub change notice names: one value or one hub event. The numbers are fixed: every
// receiver of the daemon switches on them.

#include <QMetaType>

enum DatabaseId : int {
    IdChargePointInitDone = 0, // also the vehicle session status
    IdChargingAllowed = 1,
    IdFirmwareStatus = 2,
    IdOcppConnected = 3,
    IdLastUpdate = 4,
    IdMeterValuesPower = 5,
    IdGridNetSelection = 6,
    IdICanCurrentLimit = 7,
    IdNumberOfPhases = 8,
    IdCurrentCountry = 13,
    IdCurrentLanguage = 14,
    IdCurrentTimeZone = 15,
    IdEVChargingNeeds = 16,
    IdStationIdentification = 17,
    IdTemperatureUnit = 18,
    IdLteEnabled = 19,
    IdLteAvailable = 20,
    IdLteState = 21,
    IdDateFormat = 42,
    IdEichrechtEnabled = 62,
    IdPvExcessMode = 67,
    IdEEBusAvailableServices = 68,
    IdEEBusDeviceToConnect = 69,
    IdEEBusConnectedDevice = 70,
    IdEEBusDeviceToRemove = 71,
    IdV2GCurrentLimit = 74,
    IdEnergyMeterIdentification = 75,
    IdSocketOutletLockFailure = 77,
    IdEnergyMeterErrorActive = 78,
    IdEnergyMeterErrorPassive = 79,
    IdNetworkConnectionProfiles = 80,
    IdActiveConfigurationSlot = 81,
    IdNetworkProfilePriorityList = 82,
    IdRequestedNetworkProfile = 83,
    IdOcppConnectionDetailsChanged = 84,
    IdTimeZonesList = 85,
    IdStartupInputsReady = 86,
    IdHmiCurrent = 87,
    IdOcppInitialized = 88,
    IdPowerStatusEV = 89,
    IdChargeParameter = 90,
    IdConnectedCarDetails = 91,
    IdLast = 91
};

Q_DECLARE_METATYPE(DatabaseId)

// Registers the type under the name receivers' queued connections look for; idempotent.
void RegisterDatabaseIdMetaType();
