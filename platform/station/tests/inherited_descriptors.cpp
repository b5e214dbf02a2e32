// Stands in front of a program a daemon of the local run starts: writes the descriptors it was
// started with (one line each, "<fd> <target>", from /proc/self/fd) to the file given, then runs
// the program with the arguments it was given, so that the daemon sees the program's own answer.
//
//   station_inherited_descriptors OUTPUT PROGRAM [ARG...]

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT PROGRAM [ARG...]\n", argv[0]);
        return 2;
    }
    std::string lines;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) {
        std::perror("/proc/self/fd");
        return 2;
    }
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        target[length > 0 ? length : 0] = '\0';
        lines += std::string(entry->d_name) + ' ' + target + '\n';
    }
    ::closedir(folder);
    // Written whole under a temporary name: a reader never sees half a list.
    const std::string output = argv[1];
    const std::string temporary = output + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, lines.data(), lines.size()) != ssize_t(lines.size()) || ::close(fd) != 0
        || ::rename(temporary.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        return 2;
    }
    ::execv(argv[2], argv + 2);
    std::fprintf(stderr, "%s: %s\n", argv[2], std::strerror(errno));
    return 127;
}
