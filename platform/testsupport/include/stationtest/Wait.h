#pragma once

#include <functional>

namespace stationtest {

// Polls the predicate, running Qt events in between (when an application object exists),
// until it holds or timeoutMs passed. Returns the predicate's last value.
bool waitFor(const std::function<bool()>& predicate, int timeoutMs);

// The same in the main thread without polling: sleeps in the event loop until an event comes
// (a guard timer wakes it each 100 ms), so a round-trip benchmark measures no poll interval.
bool waitForEvents(const std::function<bool()>& predicate, int timeoutMs);

} // namespace stationtest
