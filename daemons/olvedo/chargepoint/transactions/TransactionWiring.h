#pragma once
// The connections between the connector, its transaction machine and the energy meter that run
// after the current step (queued): the offline start, the vehicle's arrival, the meter's
// availability, time synchronisation and readings. The state change and the error ids are the
// charge point's to connect (the state change directly, inside the machine's step).

class CChargingConnector;
class CChargingTransactionSM;
class CEnergyMeterLink;

void WireTransaction(CChargingTransactionSM& transaction, CChargingConnector& connector, CEnergyMeterLink& meter);
