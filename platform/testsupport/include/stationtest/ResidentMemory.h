#pragma once
// What a process's resident memory is made of, read from /proc/<pid>/smaps, so that a memory
// benchmark shows where its ratio comes from and not only the ratio.

#include <string>
#include <vector>

#include <sys/types.h>

namespace stationtest {

struct ResidentPart
{
    std::string name; // "heap", "thread stacks", "malloc arenas", "other anonymous" or a file's name
    long kiB = 0;     // resident
    long dirtyKiB = 0; // of that, private and written (relocations, data, heap)
};

// The resident parts of the process, largest first; empty when smaps cannot be read.
std::vector<ResidentPart> residentParts(pid_t pid);

// Prints "  <label>: <name> <KiB> (<dirty> dirty)" for each part of at least minKiB, and the rest
// summed up, so that two processes' lists read side by side.
void printResidentParts(const std::string& label, pid_t pid, long minKiB = 200);

// Whether a file whose path contains `name` is mapped into the process.
bool mapsFile(pid_t pid, const std::string& name);

} // namespace stationtest
