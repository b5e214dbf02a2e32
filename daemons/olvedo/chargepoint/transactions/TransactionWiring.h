#pragma once
// The connections between the connector, its transaction machine and the energy meter, as the
// charge point makes them: the state change reaches the connector inside the machine's step
// (direct), everything else after the current step (queued). The error ids of the machine and
// of the connector go to the error handler's slot given (the connector's clears the refused
// start when the vehicle is unplugged).

#include "link/ErrorId.h"

#include <functional>

class CChargingConnector;
class CChargingTransactionSM;
class CEnergyMeterLink;
class QObject;

void WireTransaction(CChargingTransactionSM& transaction, CChargingConnector& connector, CEnergyMeterLink& meter,
                     QObject* errorHandler, std::function<void(ocpp16::ErrorId, bool)> onNewError);
