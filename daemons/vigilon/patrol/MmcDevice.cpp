/*
 * Talks to the eMMC through the kernel's MMC_IOC_CMD ioctl, one raw command per call.
 * triggerBkops() checks in EXT_CSD that the device supports background operations and then writes
 * the enable byte. readPatrolState() sends a request block that carries the access code and
 * decodes the block read back. Both return 0 on success and a different negative number for each
 * kind of failure, and both open and close the device on every call.
 */
#include "patrol/MmcDevice.h"

#include <linux/mmc/ioctl.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDebug>

#include <cerrno>
#include <cstring>

// The ioctl number contains the size of the structure: 72 is 0x48, the second byte of 0xC048B300.
// A different layout would therefore also be a different request.
static_assert(sizeof(mmc_ioc_cmd) == 72, "the driver's command block");
static_assert(MMC_IOC_CMD == 0xC048B300u, "the driver's request number");

namespace vigilon {

namespace {

constexpr unsigned kDataFlags = 0xB5;   // R1 response, SPI R1, data transfer command
constexpr unsigned kNoDataFlags = 0x49D; // R1b response, SPI R1b, command without data
constexpr int kExtCsdBkopsEnable = 163;
constexpr int kExtCsdBkopsSupport = 502;
constexpr int kBlock = 512;

// Stores only the address of `data`, so the buffer must hold 512 bytes and exist until the command
// has been sent. Zeroing the structure first leaves the fields not set here at 0.
mmc_ioc_cmd blockCommand(int write, uint32_t opcode, uint32_t argument, uint8_t* data)
{
    mmc_ioc_cmd cmd;
    std::memset(&cmd, 0, sizeof(cmd));
    cmd.write_flag = write;
    cmd.opcode = opcode;
    cmd.arg = argument;
    cmd.flags = kDataFlags;
    cmd.blksz = kBlock;
    cmd.blocks = 1;
    mmc_ioc_cmd_set_data(cmd, data);
    return cmd;
}

// Owns the descriptor and closes it on every return path. The constructor does not report a failed
// open, so callers test fd() first.
class Device
{
public:
    explicit Device(const char* path)
        : m_fd(::open(path, O_RDWR | O_CLOEXEC))
    {
    }
    ~Device()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }
    int send(mmc_ioc_cmd& cmd) const { return ::ioctl(m_fd, MMC_IOC_CMD, &cmd); }

private:
    const int m_fd;
};

} // namespace

int triggerBkops(const char* path)
{
    const Device mmc(path);
    if (mmc.fd() < 0) {
        // Saved at once, because the logging that follows may change errno.
        const int error = errno;
        qCritical("[EMMC BKOPS] Failed to open %s, fd %d errno %d %s", path, mmc.fd(), error,
                  std::strerror(error));
        return -1;
    }
    uint8_t extCsd[kBlock] = {};
    mmc_ioc_cmd read = blockCommand(0, 8, 0, extCsd); // SEND_EXT_CSD
    int ret = mmc.send(read);
    if (ret != 0) {
        const int error = errno;
        qCritical("[EMMC BKOPS] Failed to read EXT_CSD from %s, ret %d errno %d %s", path, ret, error,
                  std::strerror(error));
        return -2;
    }
    // Bit 0 of this EXT_CSD byte tells whether background operations are supported; without it
    // nothing is written.
    if ((extCsd[kExtCsdBkopsSupport] & 1) == 0) {
        qCritical("[EMMC BKOPS] %s doesn't support BKOPS", path);
        return -1000;
    }
    mmc_ioc_cmd enable;
    std::memset(&enable, 0, sizeof(enable));
    enable.write_flag = 1;
    enable.opcode = 6; // SWITCH: write byte BKOPS_EN = 1 in command set 1
    // 3 selects "write byte", 163 is 0xA3, then come value 1 and command set 1: together
    // 0x03A30101.
    enable.arg = (3u << 24) | (uint32_t(kExtCsdBkopsEnable) << 16) | (1u << 8) | 1u;
    enable.flags = kNoDataFlags;
    ret = mmc.send(enable);
    if (ret != 0) {
        const int error = errno;
        qCritical("[EMMC BKOPS] Could not write BKOPS_ENABLE to EXT_CSD[%d EXT_CSD_BKOPS_EN] in %s, ret %d errno %d %s",
                  kExtCsdBkopsEnable, path, ret, error, std::strerror(error));
        return -3;
    }
    return 0;
}

int readPatrolState(const char* path, uint32_t accessCode, uint8_t& progress, uint32_t& cycles)
{
    // Cleared before anything can fail, so every error return leaves both results at 0.
    progress = 0;
    cycles = 0;
    const Device mmc(path);
    if (mmc.fd() < 0) {
        const int error = errno;
        qCritical("[EMMC Patrol] Failed to open %s, fd %d errno %d %s", path, mmc.fd(), error,
                  std::strerror(error));
        return -1;
    }
    uint8_t block[kBlock] = {};
    block[0] = 0x16;
    // Lowest byte first: 0x11223344 is stored as 44 33 22 11 in bytes 4 to 7.
    for (int i = 0; i < 4; ++i)
        block[4 + i] = uint8_t(accessCode >> (8 * i));
    mmc_ioc_cmd request = blockCommand(1, 56, 0, block); // GEN_CMD
    if (mmc.send(request) != 0)
        return -2;
    // Argument 1 makes the general command a read. It must follow the write above, whose request
    // it answers, and it overwrites the same buffer.
    mmc_ioc_cmd answer = blockCommand(0, 56, 1, block);
    const int answered = mmc.send(answer);
    std::memset(block + 4, 0, 4); // the access code leaves no copy behind
    if (answered != 0)
        return -3;
    if (block[0] == 0x16 && block[3] == 0xA0) {
        progress = block[32];
        // Highest byte first, the reverse of the access code: 00 00 01 2C gives 300.
        cycles = uint32_t(block[48]) << 24 | uint32_t(block[49]) << 16 | uint32_t(block[50]) << 8 | uint32_t(block[51]);
        return 0;
    }
    if (block[3] == 0xE0) {
        qCritical("[EMMC Patrol] Wrong password used on %s", path);
        return -4;
    }
    qCritical("[EMMC Patrol] Unknown output on %s 0x%X 0x%X", path, unsigned(block[0]), unsigned(block[3]));
    return -5;
}

} // namespace vigilon
