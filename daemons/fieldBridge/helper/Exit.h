#pragma once
// Ends the process at once with the status (start-up failures): standard output is flushed,
// nothing else runs, since the other tasks keep running until the end.

#include <cstdio>
#include <cstdlib>

namespace fieldbridge {

[[noreturn]] inline void exitProcess(int status)
{
    std::fflush(stdout);
    std::_Exit(status);
}

} // namespace fieldbridge
