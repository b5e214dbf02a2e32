#pragma once
// The charge point's registration towards the CSMS and its status reporting, as pure
// decisions: states and their switch rule, when BootNotification and Heartbeat are due, which
// status and error a StatusNotification carries, what ChangeAvailability answers. No event
// loop, no bus; times come in as milliseconds or QDateTime.

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

namespace cp16 {

enum eChargePointState : int {
    Offline = 0,
    PowerLoss = 1,
    Booting = 2,
    PendingAccept = 3,
    NormalOp = 4,
    ReconnectingToBackend = 5,
    ShuttingDown = 6,
    AbnormalExit = 7,
};

// The texts the log lines print; "<UNKNOWN>" outside the enumeration.
const char* StateName(int state);

enum class SwitchResult { Same, Rejected, Entered };
// ShuttingDown is final; a switch to the current state runs no entry actions.
SwitchResult SwitchRule(eChargePointState from, eChargePointState to);

// Where a lost session leads (PowerLoss stays; NormalOp keeps its registration).
eChargePointState StateAfterDisconnect(eChargePointState current);

// The BootNotification interval a confirmation gives: its interval, or 10 when it has none
// above 0.
int BootInterval(bool present, int interval);

// Whether a Reset may go ahead while the update controller reports its state and progress: not
// during an update, unless it is still downloading (update state 10) at 89 % or less.
bool ResetAllowed(bool updateOngoing, int updateState, int progress);

// The tick resends BootNotification strictly after the interval since the boot clock started.
bool BootResendDue(bool requestPending, bool connected, bool clockRunning, std::int64_t elapsedMs,
                   int intervalSeconds);

// Heartbeat when the whole seconds between the last one and now, either way, reach the interval.
bool HeartbeatDue(const QDateTime& last, const QDateTime& now, int intervalSeconds);

// A sampling clock is due when it runs, the interval is above 0 and has passed.
bool SamplingDue(bool clockRunning, std::int64_t elapsedMs, int intervalSeconds);

// The ChargePointStatus and ChargePointErrorCode values the charge point uses.
enum Status : int {
    Available = 0, Preparing = 1, Charging = 2, SuspendedEVSE = 3, SuspendedEV = 4,
    Finishing = 5, Reserved = 6, Unavailable = 7, Faulted = 8,
};
enum ErrorCode : int { InternalError = 4, NoErrorCode = 6, OtherError = 7 };
// The stop reasons the charge point gives (indexes of the Reason table).
enum StopReason : int { ReasonHardReset = 3, ReasonOther = 5, ReasonSoftReset = 9 };
// Every request of the station waits this long for its answer.
constexpr int kRequestTimeoutSeconds = 30;
// Which trouble-code list a Faulted notification took its error from.
enum ErrorListClassification : int { ErrorListFatal = 0, ErrorListNonFatal = 1, ErrorListNone = 2 };

// One active trouble code with its OCPP error code.
struct ActiveError
{
    int dtc = 0;
    int errorCode = 0;
};

struct StatusDecision
{
    bool suppressed = false; // Offline or reconnecting: nothing is reported or recorded
    int status = Unavailable;
    int errorCode = NoErrorCode;
    ErrorListClassification list = ErrorListNone;
};

// What the connector's status becomes in a StatusNotification in this state.
StatusDecision DecideStatus(eChargePointState state, int connectorStatus, const QList<ActiveError>& fatal,
                            const QList<ActiveError>& nonFatal);

// "0x" and the trouble code in lower-case hexadecimal.
QString VendorErrorCode(int dtc);

struct EvseDecision
{
    bool send = false;
    int status = -1; // the status the connector-0 record reports
};
// The connector-0 notification for a connector status: only changes to Available,
// Unavailable, Faulted, and Preparing (reported Available) with SocketLockConfig 2.
EvseDecision DecideEvseStatus(int status, int lastEvseStatus, unsigned int socketLockConfig);

// The value of the status file's first line: a decimal integer, 0 otherwise.
int StatusFileValue(const QByteArray& firstLine);

enum class AvailabilityAction { None, Leave, MakeUnavailable, Schedule };
struct AvailabilityDecision
{
    int answer = 1; // AvailabilityStatus: 0 Accepted, 1 Rejected, 2 Scheduled
    AvailabilityAction action = AvailabilityAction::None;
};
// ChangeAvailability for connector 0 or the station's one connector; type 0 Inoperative,
// 1 Operative.
AvailabilityDecision DecideChangeAvailability(int requestedConnector, int connectorId, int type, bool transactionIdle);

// The UnlockConnector.conf status for the power board's socket-outlet result (-1: none).
int UnlockStatusFor(unsigned int socketOutletState);

// After a power loss the clock is set to the interrupted transaction's start only when it is
// behind it; a correct clock stays.
bool ClockBehind(const QDateTime& nowUtc, const QDateTime& transactionStart);

} // namespace cp16
