/*
 * Creates a temporary file beside the target, sets its mode, fills and syncs it, then renames it
 * and syncs the directory. The first failing step skips those after it, the temporary is unlinked,
 * and errno holds the cause for the caller. Syncing must come before the rename, or the target's
 * name could point at data not yet on disk.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace keysmith {

namespace {
bool writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than asked, so the loop carries on from where it stopped.
        data += n;
        length -= size_t(n);
    }
    return true;
}

void syncDirectory(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "a/key" gives "a", "/key" gives "/", and a bare "key" gives ".".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A new file beside the target; created with 0666 so that the umask applies as it would
// for the target itself, or with the forced mode so that it is never wider.
int createTemporary(const std::string& path, std::string& temp, unsigned mode)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned random = 0;
        RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random);
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%d.%u.%08x.tmp", int(::getpid()), counter++, random);
        temp = path + suffix;
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Only a name collision is retried, with a new suffix; other errors go straight back.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
} // namespace

bool ReplaceFileContent(const char* path, const void* data, size_t length, unsigned forcedMode)
{
    if (!path || !*path)
        return false;
    std::string temp;
    const int fd = createTemporary(path, temp, forcedMode ? forcedMode : 0666);
    if (fd < 0)
        return false;
    struct stat old;
    // Without a forced mode, an existing target passes on its permission bits.
    bool ok = (forcedMode ? ::fchmod(fd, forcedMode) == 0
                          : (::stat(path, &old) != 0 || ::fchmod(fd, old.st_mode & 07777) == 0))
        && writeAll(fd, static_cast<const char*>(data), length) && ::fsync(fd) == 0;
    // Saved now, because close and unlink may overwrite errno.
    int failure = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::rename(temp.c_str(), path) == 0) {
        syncDirectory(path);
        return true;
    }
    if (ok)
        failure = errno;
    ::unlink(temp.c_str());
    errno = failure;
    return false;
}

} // namespace keysmith
