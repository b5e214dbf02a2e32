#pragma once
// How Saltmarsh's allocator is set up before any thread: the daemon, and the tests that measure
// its memory, alike.

#include <malloc.h>

namespace saltmarsh {

inline void applyAllocatorSettings()
{
    // Its threads (the readers, the persistency link, the statistics, the client service) wait
    // on the bus or a socket nearly always: an arena for each costs resident memory and buys
    // them nothing.
    mallopt(M_ARENA_MAX, 2);
    // An MQTT message of many MiB is copied several times on its way to the sessions. Left to
    // itself glibc raises its mmap threshold to the largest block freed, and the next copies
    // then stay in the heap once freed; its first threshold, held, maps every large block and
    // gives it back when it goes.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

} // namespace saltmarsh
