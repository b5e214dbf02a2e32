#pragma once

namespace stationtest {

// The one factor of every wait of the tests: the build's STATION_TIMEOUT_SCALE (a sanitizer
// build runs several times slower), or the environment's when set. waitFor, waitForEvents and
// waitExit scale their bounds by it; scaled() is for the other waits (a socket's, a tool's).
int timeoutScale();
int scaled(int timeoutMs);

} // namespace stationtest
