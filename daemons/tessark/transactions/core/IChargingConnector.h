/*
 * Abstract interface of one charging connector, so callers can drive transactions, reservations
 * and availability without knowing the implementing class. Commands enter through methods such as
 * StartTransaction, ReserveNow and Disable, vehicle changes through OnV2GStateChanged and CSMS
 * answers through OnTransactionEventResponse; const getters report the state.
 */
#pragma once
// What the charge point asks of the charging connector.

#include "core/TransactionState.h"

#include "messages/Authorization.h"
#include "messages/Transactions.h"

#include <optional>

// Named only by reference below, so a declaration is enough; code that reads the reservation must
// include its full definition.
class CReservation;

namespace ocpp2 {
class CAuthorizationCache;
}

class IChargingConnector
{
public:
    // Lets an implementation be destroyed correctly through a pointer to this interface.
    virtual ~IChargingConnector() = default;
    virtual void Init() = 0;
    virtual bool UpdateAvailability() = 0;
    virtual bool StartTransaction(const ocpp2::type::AuthorizationData& authorization,
                                  ocpp2::type::TriggerReasonEnum trigger, std::optional<int> remoteStartId) = 0;
    virtual bool IsTransactionIdToken(const ocpp2::type::AuthorizationData& authorization) const = 0;
    // The idToken may be empty, for a stop that no token is tied to.
    virtual bool StopTransaction(ocpp2::type::TriggerReasonEnum trigger, ocpp2::type::ReasonEnum reason,
                                 const std::optional<ocpp2::type::IdToken>& idToken) = 0;
    virtual bool OnTransactionEventResponse(const QString& messageId,
                                            const ocpp2::message::TransactionEventResponse& response,
                                            ocpp2::CAuthorizationCache& cache) = 0;
    virtual void CheckReservationExpiry() = 0;
    virtual void OnV2GStateChanged(int vehicleChargeState) = 0;
    virtual void Enable() = 0;
    virtual void Disable(ocpp2::type::TriggerReasonEnum trigger, ocpp2::type::ReasonEnum reason) = 0;
    virtual bool IsOperative() const = 0;
    virtual const ocpp2::type::AuthorizationData& GetAuthorizationData() const = 0;
    virtual int GetConnectorId() const = 0;
    // Hands out a reference, so copy it when an earlier value has to survive later calls.
    virtual const CReservation& GetReservation() const = 0;
    virtual bool CancelReservation(int reservationId) = 0;
    virtual ocpp2::type::ReserveNowStatusEnum ReserveNow(const ocpp2::message::ReserveNowRequest& request) = 0;
    virtual ocpp2::type::ConnectorStatusEnum GetStatus() const = 0;
    virtual bool HasTransaction() const = 0;
    virtual TransactionState GetTransactionState() const = 0;
    virtual const ocpp2::type::IdentifierString& GetTransactionId() const = 0;
    virtual void TriggerChargingRateChanged() = 0;
};
