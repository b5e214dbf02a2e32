#pragma once
// The SECC daemon's charge state of the vehicle communication, as the OCPP daemons' stores keep
// it, with the names their logs print.

enum class VehicleChargeState : int {
    Unplugged = 0,
    Connecting = 1,
    Error = 2,
    Established = 3,
    Idle = 4,
    Active = 5,
    Finished = 6,
};

// The name of a charge state; "" for a value out of range.
const char* VehicleChargeStateText(int state);
