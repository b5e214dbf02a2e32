#pragma once
// The calling thread, and the threads it starts while this lives, on the core it runs on now.
// The threads of a round trip each wait for the other: one woken on another core costs what the
// scheduler makes of it (half again as much with the threads on three cores as on fifteen), one
// on the same core what the processor makes of it.

#include <sched.h>

namespace olvtest {

class OneCore
{
public:
    OneCore()
    {
        sched_getaffinity(0, sizeof m_before, &m_before);
        cpu_set_t core;
        CPU_ZERO(&core);
        CPU_SET(sched_getcpu(), &core);
        sched_setaffinity(0, sizeof core, &core);
    }
    ~OneCore() { sched_setaffinity(0, sizeof m_before, &m_before); }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t m_before;
};

} // namespace olvtest
