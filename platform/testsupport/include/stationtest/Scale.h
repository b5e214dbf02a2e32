#pragma once

namespace stationtest {

// A wait's bound stretched by the build's one timeout factor (STATION_TIMEOUT_SCALE in the
// test's environment, 1 without it): the sanitizer trees run everything several times slower.
int scaled(int timeoutMs);

} // namespace stationtest
