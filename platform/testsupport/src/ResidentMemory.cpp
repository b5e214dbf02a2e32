/*
 * Breaks the resident memory of a process down by use, from /proc/PID/smaps. The file is parsed
 * into mappings in address order, each one with resident pages gets a name, from its file or from
 * its neighbours, and those of equal name are summed and sorted for printing. Apart from that, it
 * checks whether a process maps a file, and reads programs with their libraries so that the page
 * cache holds them.
 */
#include "stationtest/ResidentMemory.h"

#include "stationtest/Process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace stationtest {

namespace {

struct Mapping
{
    unsigned long start = 0;
    unsigned long end = 0;
    std::string perms;
    std::string path;
    long rss = 0;
    long dirty = 0;
};

// The order of the file is kept, because anonymousKind compares a mapping with the ones before and
// after it. A process that cannot be read gives an empty list.
std::vector<Mapping> mappings(pid_t pid)
{
    std::vector<Mapping> out;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    for (std::string line; std::getline(smaps, line);) {
        const size_t colon = line.find(':');
        const size_t dash = line.find('-');
        // A mapping's first line starts with its range, as in "7f00-7f10 r-xp 0 08:01 42 /lib/x",
        // so its dash comes before any colon. A counter such as "Rss: 12 kB" has its colon first
        // and belongs to the last mapping added.
        if (dash != std::string::npos && (colon == std::string::npos || dash < colon)) {
            std::istringstream fields(line);
            std::string range, offset, device, inode;
            Mapping m;
            fields >> range >> m.perms >> offset >> device >> inode;
            // Reading the rest of the line keeps a path with spaces whole; an anonymous mapping
            // has nothing left here, and its path stays empty.
            std::getline(fields >> std::ws, m.path);
            m.start = std::strtoul(range.c_str(), nullptr, 16);
            m.end = std::strtoul(range.c_str() + range.find('-') + 1, nullptr, 16);
            out.push_back(m);
        } else if (!out.empty() && line.rfind("Rss:", 0) == 0) {
            out.back().rss = std::strtol(line.c_str() + 4, nullptr, 10);
        } else if (!out.empty() && line.rfind("Private_Dirty:", 0) == 0) {
            out.back().dirty = std::strtol(line.c_str() + 14, nullptr, 10);
        }
    }
    return out;
}

// Anonymous writable mappings tell their use by their neighbours: a thread stack lies just
// above its guard page, a malloc arena's heap is the start of a 64 MiB reservation whose rest
// is inaccessible.
std::string anonymousKind(const std::vector<Mapping>& all, size_t i)
{
    const Mapping& m = all[i];
    if (m.path == "[heap]")
        return "heap";
    if (m.path == "[stack]")
        return "main stack";
    if (!m.path.empty())
        return m.path;
    const bool guardBelow = i > 0 && all[i - 1].end == m.start && all[i - 1].perms.rfind("---", 0) == 0
                            && all[i - 1].path.empty() && all[i - 1].end - all[i - 1].start <= 64 * 1024;
    // The used part and the inaccessible rest must add up to exactly 64 MiB, for example 1 MiB
    // writable followed by 63 MiB of "---p".
    const bool reservedAbove = i + 1 < all.size() && all[i + 1].start == m.end
                               && all[i + 1].perms.rfind("---", 0) == 0 && all[i + 1].path.empty()
                               && all[i + 1].end - m.start == 64ul << 20;
    // An arena used to its end has no inaccessible rest, so it is told by its full size and its
    // start on a 64 MiB boundary. This test comes before the guard page, so an arena that happens
    // to follow a small inaccessible mapping is not taken for a stack.
    if (reservedAbove || (m.end - m.start == 64ul << 20 && (m.start & ((64ul << 20) - 1)) == 0))
        return "malloc arenas";
    if (guardBelow)
        return "thread stacks";
    return "other anonymous";
}

} // namespace

// One entry for each name, largest first. Mappings without resident pages are left out, so an
// empty result can also mean that the process could not be read.
std::vector<ResidentPart> residentParts(pid_t pid)
{
    const std::vector<Mapping> all = mappings(pid);
    std::map<std::string, ResidentPart> parts;
    for (size_t i = 0; i < all.size(); ++i) {
        const Mapping& m = all[i];
        if (m.rss == 0)
            continue;
        std::string name;
        if (m.path.empty() || m.path[0] == '[') {
            name = anonymousKind(all, i);
        } else {
            // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole
            // name. Files of the same name in different directories share one entry.
            name = m.path.substr(m.path.rfind('/') + 1);
            // Versions after ".so" make no difference to the reader.
            const size_t so = name.find(".so");
            // "libc.so.6" is cut to "libc.so".
            if (so != std::string::npos)
                name.resize(so + 3);
        }
        ResidentPart& part = parts[name];
        part.name = name;
        part.kiB += m.rss;
        part.dirtyKiB += m.dirty;
    }
    std::vector<ResidentPart> out;
    for (auto& entry : parts)
        out.push_back(entry.second);
    std::sort(out.begin(), out.end(), [](const ResidentPart& a, const ResidentPart& b) { return a.kiB > b.kiB; });
    return out;
}

// Parts below minKiB are folded into the last line but still count in the total: with a limit of
// 100, parts of 300, 60 and 40 KiB print one row, then 2 smaller parts with 100 KiB and a total of
// 400.
void printResidentParts(const std::string& label, pid_t pid, long minKiB)
{
    long restKiB = 0;
    long restDirty = 0;
    int restCount = 0;
    long total = 0;
    for (const ResidentPart& part : residentParts(pid)) {
        total += part.kiB;
        if (part.kiB >= minKiB) {
            std::printf("  %s: %-24s %6ld KiB (%ld dirty)\n", label.c_str(), part.name.c_str(), part.kiB,
                        part.dirtyKiB);
        } else {
            restKiB += part.kiB;
            restDirty += part.dirtyKiB;
            ++restCount;
        }
    }
    std::printf("  %s: %d smaller parts         %6ld KiB (%ld dirty); total %ld KiB\n", label.c_str(), restCount,
                restKiB, restDirty, total);
}

// Matches the name anywhere in a line, so part of a path is enough. A process that is gone gives
// false.
bool mapsFile(pid_t pid, const std::string& name)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(name) != std::string::npos)
            return true;
    }
    return false;
}

void cacheProgramFiles(const std::vector<std::string>& programs)
{
    // A set, so that a library shared by several programs is read once.
    std::set<std::string> files;
    for (const std::string& program : programs) {
        files.insert(program);
        // "libX.so => /path/libX.so (0x...)" and "/lib64/ld-linux-x86-64.so.2 (0x...)".
        FILE* ldd = ::popen(("ldd '" + program + "' 2>/dev/null").c_str(), "r");
        if (ldd == nullptr)
            continue;
        char line[1024];
        while (std::fgets(line, sizeof line, ldd) != nullptr) {
            std::istringstream fields(line);
            for (std::string field; fields >> field;) {
                // The first field with a leading slash is the resolved path in both forms; a line
                // without one, such as that of the vdso, adds nothing.
                if (field[0] == '/') {
                    files.insert(field);
                    break;
                }
            }
        }
        ::pclose(ldd);
    }
    std::vector<char> buffer(1 << 20);
    for (const std::string& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The data is thrown away: reading to the end is what brings the file into the page cache.
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

long anonymousKiB(pid_t pid)
{
    return statusKiB(pid, "RssAnon:");
}

} // namespace stationtest
