#pragma once
// What the connector and the charge point ask of the connector's transaction machine.

#include "transactions/TransactionTypes.h"

#include "auth/AuthorizationTypes.h"
#include "messages/Received.h"
#include "ocpp/MeterAvailability.h"
#include "store/StoreTypes.h"

namespace ocpp {
class CAuthorizationCache;
}

class IChargingTransactionSM
{
public:
    virtual ~IChargingTransactionSM() = default;
    virtual void RestoreTransaction(MeterAvailability availability) = 0;
    // ISO 8601, "" while there is none.
    virtual QString GetTransactionStartTime() const = 0;
    virtual void SetMeterAvailability(MeterAvailability availability) = 0;
    virtual void ResetLocalTransactionId() = 0;
    virtual bool StartTransaction(const ocpp::type::IdTokenType& idToken, const ocpp::type::OptionalInt& reservationId,
                                  MeterAvailability availability, bool remoteStart) = 0;
    virtual bool StopTransaction(ocpp::type::Reason reason, const ocpp::type::IdTokenType& idToken) = 0;
    // A StartTransaction or StopTransaction of this machine got a CALLERROR or no answer.
    virtual void OnRequestFailed(quint64 requestId, bool timedOut) = 0;
    virtual void OnStartTransactionConf(quint64 requestId, const ocpp::StartTransaction_Conf& conf,
                                        ocpp::CAuthorizationCache& cache) = 0;
    virtual void OnStopTransactionConf(quint64 requestId, const ocpp::StopTransaction_Conf& conf,
                                       ocpp::CAuthorizationCache& cache) = 0;
    virtual void OnV2GDataChanged(const V2GStatus& data) = 0;
    virtual const ocpp::type::OptionalInt& GetTransactionId() const = 0;
    virtual int GetState() const = 0;
    virtual const QString& GetIdTag() const = 0;
};
