#pragma once
// Counts heap allocations of the whole binary: linking `stationalloc` replaces malloc,
// calloc, realloc (glibc) and the global operator new. For benchmarks that check a path
// allocates nothing.

namespace stationtest {

// Allocations (operator new calls) since the process started.
long allocationCount();

} // namespace stationtest
