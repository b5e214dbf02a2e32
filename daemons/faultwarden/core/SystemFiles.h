#pragma once
// What a freeze frame takes from the kernel's process files and the file systems. Paths go
// through the station's runtime helper.

#include <QString>

#include <array>
#include <cstdint>

namespace SystemFiles {

// user, nice, system, idle, iowait, irq, softirq, steal of the aggregate "cpu" line of
// /proc/stat; all zero when it cannot be read.
using CpuSample = std::array<uint64_t, 8>;
CpuSample readCpuSample();
// Busy share in per cent between two samples; 0 when no time passed.
uint8_t cpuLoad(const CpuSample& previous, const CpuSample& now);

// The root device named on a kernel command line; "/dev/root" unless "root=" follows
// another word and ends with a space.
QString rootDevice(const QByteArray& cmdline);
QString bootedRootDevice();

// Free space of "/" for unprivileged users in MiB; -1 when it cannot be queried.
int32_t rootFreeMiB();

// "MemFree:" of /proc/meminfo in MiB; 0 when it cannot be read.
int32_t memFreeMiB();

} // namespace SystemFiles
