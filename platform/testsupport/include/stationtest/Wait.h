#pragma once

#include <functional>

namespace stationtest {

// Polls the predicate, running Qt events in between (when an application object exists),
// until it holds or timeoutMs passed. Returns the predicate's last value.
bool waitFor(const std::function<bool()>& predicate, int timeoutMs);

} // namespace stationtest
