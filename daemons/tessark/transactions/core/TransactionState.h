#pragma once
// The states of the connector's transaction and the vehicle charge states it follows, with the
// names the logs print.

#include "ocpp/VehicleChargeState.h"

#include <QMetaType>

enum class TransactionState : int {
    Idle = 0,
    TransactionStartingMetering = 1,
    Started = 2,
    TransactionOngoingWaitingForCarPlugIn = 3,
    TransactionOngoingCarPluggedIn = 4,
    TransactionStoppingWaitToStopCharging = 5,
    TransactionStoppingMetering = 6,
    TransactionStoppingMeteringEichrechtAfterPowerLoss = 7,
    TransactionFinalize = 8,
    Finished = 9,
};
Q_DECLARE_METATYPE(TransactionState)

// The enumerator's name; "<UnknownTransactionState>" for another value.
const char* TransactionStateText(TransactionState state);
// A transaction runs from the start reading until the cable is in and charging may go on.
bool IsTransactionRunning(TransactionState state);

