/*
 * Maps a vehicle charge state to a connector status, with a reservation changing the answer only
 * while unplugged or connecting, and gives the status its log text.
 */
#include "core/ConnectorStatus.h"

#include "core/TransactionState.h"

using Status = ocpp2_enum_decl::ConnectorStatusEnum;

std::optional<ocpp2::type::ConnectorStatusEnum> StatusForVehicleState(int vehicleChargeState, bool reservationActive,
                                                                      bool connectingFlag)
{
    switch (static_cast<VehicleChargeState>(vehicleChargeState)) {
    case VehicleChargeState::Unplugged:
        return reservationActive ? Status::Reserved : Status::Available;
    case VehicleChargeState::Connecting:
        // With a reservation and connectingFlag false the connector stays Reserved; without a
        // reservation, or with the flag set, it is Occupied.
        return reservationActive && !connectingFlag ? Status::Reserved : Status::Occupied;
    case VehicleChargeState::Error:
        return Status::Faulted;
    case VehicleChargeState::Established:
    case VehicleChargeState::Idle:
    case VehicleChargeState::Active:
    case VehicleChargeState::Finished:
        return Status::Occupied;
    }
    // Numbers that match no case arrive here.
    return std::nullopt;
}

QString ConnectorStatusText(ocpp2::type::ConnectorStatusEnum status, bool forReservationLine)
{
    if (!status.isSet() && forReservationLine)
        return QStringLiteral("<Unset>");
    return status.toString();
}
