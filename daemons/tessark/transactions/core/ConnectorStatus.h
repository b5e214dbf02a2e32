#pragma once
// The connector's availability status as the vehicle communication moves, and the status
// names of its log lines.

#include "messages/Enums.h"

#include <optional>

// The status the connector takes for a vehicle charge state; none for a value out of range
// (the status then stays). A connector reserved for the driver who authorized before plugging
// in shows Occupied while the vehicle connects.
std::optional<ocpp2::type::ConnectorStatusEnum> StatusForVehicleState(int vehicleChargeState, bool reservationActive,
                                                                      bool connectingFlag);

// The status name; unset prints "" in most lines and "<Unset>" in the reservation lines.
QString ConnectorStatusText(ocpp2::type::ConnectorStatusEnum status, bool forReservationLine = false);
