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

// Reads each program and every library `ldd` names for it into the page cache, before the
// programs start. A page of a file that a process touches first comes into its resident set
// with those of its neighbours that are cached already (the kernel's fault-around), so without
// this a program's resident set depends on what other programs left cached: some hundreds of
// KiB from one run to the next on a busy machine.
void cacheProgramFiles(const std::vector<std::string>& programs);

// The process's anonymous resident memory (heap, arenas, stacks; RssAnon), 0 when unread: the
// memory a run allocates, without the code and data pages of its files.
long anonymousKiB(pid_t pid);

} // namespace stationtest
