#pragma once
// The connector's status rules as pure functions: which status changes are allowed, and the
// status that the vehicle's charge state and the transaction state give.

// A change from `current` to `next`; a valid reservation lets a Reserved connector become only
// Preparing or Faulted (and Unavailable or -1, which always pass).
bool IsStatusChangeAllowed(int current, int next, bool reservationValid);

struct StatusInputs
{
    int current = -1;
    bool reservationValid = false;
    // SocketLockConfig 2, the charging cable still in the socket and the branding feature of
    // special socket-outlet handling: an unplugged vehicle leaves the connector in use.
    bool cableInSocket = false;
    // The charging controller holds the charging back.
    bool suspendEVSE = false;
};

struct StatusEvaluation
{
    int status = -1;
    // The vehicle is unplugged (any row of charge state 0).
    bool unplugged = false;
    // The status came from the suspended rule.
    bool suspended = false;
};

StatusEvaluation EvaluateStatusFor(int chargeState, int transactionState, const StatusInputs& inputs);

// Transaction states in which charging may not go on (idle, cancelled while waiting, stopping,
// finished).
bool IsNotChargingState(int transactionState);
