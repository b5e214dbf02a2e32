/*
 * Registers the argument types and makes the queued connections between the transaction machine,
 * the connector and the energy meter.
 */
#include "transactions/TransactionWiring.h"

#include "transactions/CChargingConnector.h"
#include "transactions/CChargingTransactionSM.h"
#include "transactions/CEnergyMeterLink.h"

// Call it once for a set of objects: the connections are not made unique, so a second call would
// run each slot twice per signal.
void WireTransaction(CChargingTransactionSM& transaction, CChargingConnector& connector, CEnergyMeterLink& meter)
{
    // The records that cross the queued connections, by the names the signals carry.
    qRegisterMetaType<ocpp::StartTransaction_Conf>("ocpp::StartTransaction_Conf");
    qRegisterMetaType<MeterAvailability>("MeterAvailability");
    qRegisterMetaType<emm::CEnergyMeterSignedSample>("emm::CEnergyMeterSignedSample");
    // Even within one thread a queued slot runs from the receiver's event loop, after the emitting
    // code has returned, so the receiver's state may have moved on by then.
    const auto queued = Qt::QueuedConnection;
    QObject::connect(&transaction, &CChargingTransactionSM::sigStartOfflineTransaction, &connector,
                     &CChargingConnector::onOfflineTransactionStarted, queued);
    // The connector is connected to itself, so that its reaction to the car starts only after the
    // step that noticed it has ended.
    QObject::connect(&connector, &CChargingConnector::sigCarIsConnected, &connector,
                     &CChargingConnector::onCarConnected, queued);
    QObject::connect(&meter, &CEnergyMeterLink::sigEMAvailability, &transaction,
                     &CChargingTransactionSM::onEMAvailabilityChanged, queued);
    QObject::connect(&meter, &CEnergyMeterLink::sigEMIsTimeSynchronized, &transaction,
                     &CChargingTransactionSM::onEMIsTimeSynchronized, queued);
    QObject::connect(&meter, &CEnergyMeterLink::sigOCMFReadingResult, &transaction,
                     &CChargingTransactionSM::onOCMFReadingResult, queued);
    QObject::connect(&meter, &CEnergyMeterLink::sigClockAlignedFiscalReading, &connector,
                     &CChargingConnector::onClockAlignedFiscalReading, queued);
}
