#pragma once
// The seed of a loop that kills a daemon at random moments: STATION_KILL_SEED when set, so a
// failing run can be repeated, else a fresh one. It is printed either way.

#include <cstdio>
#include <cstdlib>
#include <random>

namespace stationtest {

inline unsigned killSeed()
{
    const char* given = std::getenv("STATION_KILL_SEED");
    const unsigned seed = given && *given ? unsigned(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    std::printf("kill seed %u (repeat with STATION_KILL_SEED=%u)\n", seed, seed);
    std::fflush(stdout);
    return seed;
}

} // namespace stationtest
