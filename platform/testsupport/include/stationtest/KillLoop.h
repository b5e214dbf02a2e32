#pragma once
// A loop that kills a daemon at random moments. Its seed is STATION_KILL_SEED when set, so a
// failing run can be repeated, else a fresh one; it is printed either way.

#include <QCoreApplication>
#include <QElapsedTimer>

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

// Lets the daemon work on for a random time below the bound, this process taking its events
// meanwhile; the kill comes at the end of it.
inline void passRandomMoment(std::mt19937& random, unsigned boundUs)
{
    const qint64 us = qint64(random() % boundUs);
    QElapsedTimer moment;
    moment.start();
    while (moment.nsecsElapsed() / 1000 < us)
        QCoreApplication::processEvents();
}

// How long a daemon killed with SIGKILL may take to end. The kill takes effect once the process
// leaves the kernel: one killed in a flush to the disk ends when the flush does, which takes
// seconds on a machine whose disk is busy writing back (a suite right after its build).
constexpr int kKilledExitMs = 60000;

} // namespace stationtest
