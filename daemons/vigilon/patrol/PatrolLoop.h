#pragma once
// The eMMC patrol's phases: RUNNING triggers background operations every 10 ms and reads the
// patrol every 10 s until it has advanced one cycle and one percent; SUSPENDED then leaves
// the device alone for 10 hours. Device, sleeps and the stop request come in as seams.

#include <cstdint>
#include <functional>

namespace vigilon {

struct PatrolTarget
{
    uint8_t progress = 0;
    uint32_t cycles = 0;
};

// One full cycle and one percent ahead of what was read.
PatrolTarget nextTarget(uint8_t progress, uint32_t cycles);
bool targetReached(uint8_t progress, uint32_t cycles, const PatrolTarget& target);

struct PatrolIo
{
    std::function<int()> triggerBkops;
    // Empty when no access code is configured: the patrol is then never read.
    std::function<int(uint8_t& progress, uint32_t& cycles)> readState;
    std::function<void(int ms)> sleepMs;
    std::function<bool()> stopRequested;
};

class PatrolLoop
{
public:
    static constexpr int kTriggerPeriodMs = 10;
    static constexpr int kRunningReadMs = 10000;
    static constexpr int kSuspendedReadMs = 60000;
    static constexpr int kSuspensionMs = 36000000;

    explicit PatrolLoop(PatrolIo io);
    // Returns once the stop was requested.
    void run();

private:
    bool stopped();

    PatrolIo m_io;
};

} // namespace vigilon
