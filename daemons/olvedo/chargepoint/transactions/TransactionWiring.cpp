#include "transactions/TransactionWiring.h"

#include "transactions/CChargingConnector.h"
#include "transactions/CChargingTransactionSM.h"
#include "transactions/CEnergyMeterLink.h"

void WireTransaction(CChargingTransactionSM& transaction, CChargingConnector& connector, CEnergyMeterLink& meter,
                     QObject* errorHandler, std::function<void(ocpp16::ErrorId, bool)> onNewError)
{
    const auto queued = Qt::QueuedConnection;
    QObject::connect(&transaction, &CChargingTransactionSM::sigStateChanged, &connector,
                     &CChargingConnector::onTransactionStateChanged, Qt::DirectConnection);
    QObject::connect(&transaction, &CChargingTransactionSM::sigStartOfflineTransaction, &connector,
                     &CChargingConnector::onOfflineTransactionStarted, queued);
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
    QObject::connect(&transaction, &CChargingTransactionSM::sigNewError, errorHandler, onNewError, queued);
    QObject::connect(&connector, &CChargingConnector::sigNewError, errorHandler, onNewError, queued);
}
