// The fake eMMC: MMC_IOC_CMD on a regular file is answered from the file's text (README.md).

#include <linux/ioctl.h>
#include <linux/mmc/ioctl.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

static_assert(sizeof(mmc_ioc_cmd) == 72, "the driver's command block");
static_assert(MMC_IOC_CMD == 0xC048B300u, "the driver's request number");

namespace {

struct Device
{
    bool logged = false; // "<device>.log" existed when the file was read
    bool bkops = true;
    unsigned progress = 0;
    uint32_t cycles = 0;
    uint32_t code = 0;
    bool garbage = false;
    std::string fail;
};

struct Cache
{
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    off_t size = -1;
    Device device;
};

std::mutex g_mutex;
Cache g_cache;
uint8_t g_request[512]; // the last patrol request block written
bool g_haveRequest = false;

Device parse(const std::string& text)
{
    Device device;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        const unsigned long number = std::strtoul(value.c_str(), nullptr, 0);
        if (key == "bkops")
            device.bkops = number != 0;
        else if (key == "progress")
            device.progress = unsigned(number);
        else if (key == "cycles")
            device.cycles = uint32_t(number);
        else if (key == "code")
            device.code = uint32_t(number);
        else if (key == "answer")
            device.garbage = value == "garbage";
        else if (key == "fail")
            device.fail = value;
    }
    return device;
}

// "<device>.log" when it exists, else empty.
std::string logPath(int fd)
{
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof(path) - 5);
    if (length <= 0)
        return {};
    std::memcpy(path + length, ".log", 5);
    return ::access(path, F_OK) == 0 ? std::string(path) : std::string();
}

// The device's state, read again only when its file changed.
bool deviceOf(int fd, const struct stat& st, Device& device)
{
    if (st.st_dev == g_cache.dev && st.st_ino == g_cache.ino && st.st_size == g_cache.size
        && st.st_mtim.tv_sec == g_cache.mtime.tv_sec && st.st_mtim.tv_nsec == g_cache.mtime.tv_nsec) {
        device = g_cache.device;
        return true;
    }
    std::string text(std::size_t(st.st_size), '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    if (got < 0)
        return false;
    text.resize(std::size_t(got));
    g_cache.dev = st.st_dev;
    g_cache.ino = st.st_ino;
    g_cache.size = st.st_size;
    g_cache.mtime = st.st_mtim;
    g_cache.device = parse(text);
    g_cache.device.logged = !logPath(fd).empty();
    device = g_cache.device;
    return true;
}

void logCommand(int fd, const mmc_ioc_cmd& cmd)
{
    const std::string path = logPath(fd);
    const int log = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (log < 0)
        return;
    char line[200];
    int n = std::snprintf(line, sizeof(line), "opcode=%u write=%d arg=0x%x flags=0x%x blksz=%u blocks=%u", cmd.opcode,
                          cmd.write_flag, cmd.arg, cmd.flags, cmd.blksz, cmd.blocks);
    if (cmd.write_flag && cmd.blksz && cmd.data_ptr) {
        const auto* data = reinterpret_cast<const uint8_t*>(uintptr_t(cmd.data_ptr));
        n += std::snprintf(line + n, sizeof(line) - std::size_t(n), " data=");
        for (int i = 0; i < 8; ++i)
            n += std::snprintf(line + n, sizeof(line) - std::size_t(n), "%02x", data[i]);
    }
    line[n++] = '\n';
    ssize_t ignored = ::write(log, line, std::size_t(n));
    (void)ignored;
    ::close(log);
}

int refuse(int error)
{
    errno = error;
    return -1;
}

bool isBlockCommand(const mmc_ioc_cmd& cmd)
{
    return cmd.flags == 0xB5 && cmd.blksz == 512 && cmd.blocks == 1 && cmd.data_ptr != 0;
}

int emulate(int fd, const struct stat& st, mmc_ioc_cmd* cmd)
{
    if (cmd == nullptr)
        return refuse(EFAULT);
    std::lock_guard<std::mutex> lock(g_mutex);
    Device device;
    if (!deviceOf(fd, st, device))
        return refuse(EIO);
    if (device.logged)
        logCommand(fd, *cmd);
    auto* data = reinterpret_cast<uint8_t*>(uintptr_t(cmd->data_ptr));
    switch (cmd->opcode) {
    case 8: // SEND_EXT_CSD
        if (cmd->write_flag || cmd->arg != 0 || !isBlockCommand(*cmd))
            return refuse(EINVAL);
        if (device.fail == "extcsd")
            return refuse(EIO);
        std::memset(data, 0, 512);
        data[502] = device.bkops ? 1 : 0;
        return 0;
    case 6: // SWITCH
        if (!cmd->write_flag || cmd->flags != 0x49D || cmd->blksz != 0 || cmd->blocks != 0)
            return refuse(EINVAL);
        if (device.fail == "switch" || cmd->arg != 0x03A30101u)
            return refuse(EIO);
        return 0;
    case 56: // GEN_CMD
        if (!isBlockCommand(*cmd))
            return refuse(EINVAL);
        if (cmd->write_flag) {
            if (cmd->arg != 0 || device.fail == "request")
                return refuse(EIO);
            std::memcpy(g_request, data, sizeof(g_request));
            g_haveRequest = true;
            return 0;
        }
        if (cmd->arg != 1 || device.fail == "answer")
            return refuse(EIO);
        {
            const uint32_t sent = uint32_t(g_request[4]) | uint32_t(g_request[5]) << 8 | uint32_t(g_request[6]) << 16
                                | uint32_t(g_request[7]) << 24;
            std::memset(data, 0, 512);
            if (device.garbage || !g_haveRequest || g_request[0] != 0x16) {
                data[0] = 0x00;
                data[3] = 0x55;
            } else if (sent != device.code) {
                data[0] = 0x16;
                data[3] = 0xE0;
            } else {
                data[0] = 0x16;
                data[3] = 0xA0;
                data[32] = uint8_t(device.progress);
                data[48] = uint8_t(device.cycles >> 24);
                data[49] = uint8_t(device.cycles >> 16);
                data[50] = uint8_t(device.cycles >> 8);
                data[51] = uint8_t(device.cycles);
            }
            g_haveRequest = false;
        }
        return 0;
    default:
        return refuse(EINVAL);
    }
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    struct stat st;
    if (request == MMC_IOC_CMD && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return emulate(fd, st, static_cast<mmc_ioc_cmd*>(argument));
    using Ioctl = int (*)(int, unsigned long, ...);
    static const Ioctl real = reinterpret_cast<Ioctl>(::dlsym(RTLD_NEXT, "ioctl"));
    return real ? real(fd, request, argument) : refuse(ENOSYS);
}
