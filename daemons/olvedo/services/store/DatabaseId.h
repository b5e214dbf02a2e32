/*
 * Numbers the store's values so that CDatabase::sigUpdate can name the one that changed, without
 * sending the value along.
 */
#pragma once
// The identifiers of the data store's values, carried by its update signal.

#include <QMetaType>

enum DatabaseId : int {
    eChargingStatus = 0,
    eChargingAllowed = 1,
    eUpdateState = 2,
    eOcppConnected = 3,
    eRemoteChargingEnabled = 4,
    eVehicleConnectionTimeout = 5,
    eLastUpdate = 6,
    eObservedText = 7,
    ePowerSaving = 8,
    eMaxCurrentLimits = 9,
    eAccessMode = 10,
    eEichrechtEnabled = 11,
    eConnectedCarDetails = 12,
    eDischargeMode = 13,
    eConnectorEvseIds = 14,
    eNetworkConnectionProfile = 15,
    eOcppConnectionDetails = 16,
    eNetworkProfilePriorityList = 17,
    eAutoDownloadEnabled = 18,
    eAutoUpdateEnabled = 19,
    eFvkValue = 20,
    // Used by RequestNginxRestart as a plain request, with no stored value behind it.
    eNginxRestartRequest = 21,
    eSocketLockConfig = 22,
    eSuspendEVSE = 23,
    eOcppInitialized = 24,
    eCurrentOcppProfileId = 25,
    eSocketOutletLockState = 26,
};

// Lets Qt's metatype system hold the enum by value, as queued signals between threads need.
Q_DECLARE_METATYPE(DatabaseId)
