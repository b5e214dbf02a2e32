/*
 * Turns stored numbers and text into start decisions, keeping no state. A stop code becomes a boot
 * reason, the reason a security event, and the event is then sent, kept or dropped by firmware
 * status.
 */
#include "core/Startup.h"

#include <cctype>
#include <cstdlib>

namespace chargepoint {

SequenceStep NextSequence(std::int64_t stored)
{
    const auto n = static_cast<std::uint32_t>(stored);
    if (stored < 0 || stored > 0x7FFFFFFF || n >= 0x7FFFFFFFu)
        return {0, 1};
    const int value = static_cast<int>(n);
    // 2147483646 is still handed out, and 0 is stored to follow it.
    return {value, value == 0x7FFFFFFE ? 0 : value + 1};
}

std::optional<int> StopCodeOf(const std::string& firstLine)
{
    std::size_t i = 0;
    while (i < firstLine.size() && std::isspace(static_cast<unsigned char>(firstLine[i])))
        ++i;
    const char* begin = firstLine.c_str() + i;
    char* end = nullptr;
    const long code = std::strtol(begin, &end, 10);
    // strtol leaves `end` at `begin` when it finds no digits. Text after the number is ignored, so
    // "11 abc" gives 11. The range check matters where long is wider than int.
    if (end == begin || code < -2147483647L - 1 || code > 2147483647L)
        return std::nullopt;
    return static_cast<int>(code);
}

int BootReasonOfStopCode(int code)
{
    if (code == 6)
        return Watchdog;
    if (code == 11)
        return ApplicationReset;
    return PowerUp;
}

int BootSecurityEventOf(std::optional<int> bootReason)
{
    if (!bootReason)
        return StartupOfTheDevice;
    // The three reasons BootReasonOfStopCode can return all take the default branch.
    switch (*bootReason) {
    case FirmwareUpdate: return FirmwareUpdated;
    case LocalReset:
    case RemoteReset:
    case ScheduledReset: return ResetOrReboot;
    default: return StartupOfTheDevice;
    }
}

PendingBootEvent PendingBootEventFate(int event, int firmwareStatus)
{
    constexpr int kInstalled = 8;
    constexpr int kInstallationFailed = 6;
    if (event != FirmwareUpdated || firmwareStatus == kInstalled)
        return PendingBootEvent::Send;
    return firmwareStatus == kInstallationFailed ? PendingBootEvent::Drop : PendingBootEvent::Keep;
}

} // namespace chargepoint
