#pragma once
// The small decisions of the charge point's start and of its counters: the sequence number's
// run, the boot reason from the previous run's stop code and the security event it raises.

#include <cstdint>
#include <optional>
#include <string>

namespace chargepoint {

// One hand-out of the TransactionEvent sequence number: what is handed out and what is stored.
struct SequenceStep
{
    int handedOut = 0;
    int next = 0;
};
// Numbers run 0 to 2147483646 and start again at 0; anything stored outside that gives 0.
SequenceStep NextSequence(std::int64_t stored);

// BootReasonEnum numbers used here.
enum BootReasonNumber : int
{
    ApplicationReset = 0,
    FirmwareUpdate = 1,
    LocalReset = 2,
    PowerUp = 3,
    RemoteReset = 4,
    ScheduledReset = 5,
    Unknown = 7,
    Watchdog = 8,
};

// The previous run's stop code read from the first line of the status file, if it is a number.
std::optional<int> StopCodeOf(const std::string& firstLine);
// 6 is the watchdog, 11 an application reset; anything else a power-up.
int BootReasonOfStopCode(int code);

// SecurityEvent numbers used here.
enum SecurityEventNumber : int
{
    FirmwareUpdated = 0,
    StartupOfTheDevice = 4,
    ResetOrReboot = 5,
};
// The boot's security event for the boot reason (none stored counts as a power-up).
int BootSecurityEventOf(std::optional<int> bootReason);

// What happens to a pending boot event on entering normal operation.
enum class PendingBootEvent
{
    Send,
    Keep,
    Drop,
};
// FirmwareUpdated waits until the firmware is Installed (8) and is dropped on
// InstallationFailed (6); every other event goes at once.
PendingBootEvent PendingBootEventFate(int event, int firmwareStatus);

} // namespace chargepoint
