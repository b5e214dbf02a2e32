#pragma once
// The service manager's readiness and watchdog protocol: an environment variable or two and one
// datagram. libsystemd's calls for them run code and tables spread over 0.2 MiB of the library,
// which then stay resident in every idle daemon; these do the usual cases themselves and hand
// any other to libsystemd, so each gives what libsystemd gives.

#include <cstdint>

namespace station {

// As sd_watchdog_enabled(): 1 with the period in `usec` when WATCHDOG_USEC is set for this
// process, 0 when it is unset or WATCHDOG_PID names another, a negative errno when malformed.
int watchdogEnabled(bool unsetEnvironment, std::uint64_t* usec);

// As sd_notify(0, state): 0 without NOTIFY_SOCKET, a positive value once the state is sent, a
// negative errno when it cannot be.
int notifyServiceManager(const char* state);

} // namespace station
