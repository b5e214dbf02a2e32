/*
 * Runs a simulated CAN bus process for a test and opens the sockets a test talks through. The
 * CanBus object spawns the process, points STATION_CAN_BUS at its socket file under the scratch
 * root, and puts the variable back when it is destroyed. The open functions need no CanBus object
 * and share one pattern: a step that fails after the socket was opened closes it and returns -1
 * with that step's error in errno. On success the caller owns the descriptor.
 */
#include "stationtest/CanBus.h"

#include "stationcan/Can.h"
#include "stationtest/Process.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <linux/can/isotp.h>
#include <linux/can/raw.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stationtest {


CanBus::CanBus(const ScratchRoot& root)
{
    m_path = root.path().toStdString() + "/run/canbus.sock";
    m_output = root.path().toStdString() + "/canbus.out";
    ::mkdir((root.path().toStdString() + "/run").c_str(), 0755);
    // Unset and set to an empty text are different states, so a flag goes with the saved value;
    // the destructor needs it to choose between setenv and unsetenv.
    if (const char* previous = std::getenv("STATION_CAN_BUS")) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    const char* binary = std::getenv("STATION_BINARY_DIR");
    const std::string program = std::string(binary ? binary : ".") + "/platform/sim/canbus/canbus";
    m_pid = spawn({program, "--socket", m_path}, m_output);
    ::setenv("STATION_CAN_BUS", m_path.c_str(), 1);
    // The bus announces itself in its output file as two words: "socketcand host:4000" gives port
    // 4000. The wait also ends when the process has died, so a bus that cannot start does not cost
    // the full five seconds.
    waitFor(
        [this] {
            std::ifstream in(m_output);
            std::string word, address;
            if (in >> word >> address && word == "socketcand" && address.find(':') != std::string::npos)
                m_port = std::atoi(address.substr(address.find(':') + 1).c_str());
            return m_port > 0 || !isRunning(m_pid);
        },
        5000);
}

CanBus::~CanBus()
{
    if (m_pid > 0 && isRunning(m_pid))
        stop(m_pid, SIGTERM, 3000);
    if (m_hadPrevious)
        ::setenv("STATION_CAN_BUS", m_previous.c_str(), 1);
    else
        ::unsetenv("STATION_CAN_BUS");
}

void CanBus::kill()
{
    // Unlike the destructor this leaves STATION_CAN_BUS alone, so clients still find the path of
    // the dead bus.
    if (m_pid > 0)
        stop(m_pid, SIGKILL, 3000);
    m_pid = -1; // reaped: never signal that pid again
}

bool CanBus::control(const std::string& command, std::string* answer) const
{
    return stationcan::busControl(m_path.c_str(), command.c_str(), answer).ok();
}

namespace {
int failWith(int fd, int error)
{
    if (fd >= 0)
        stationcan::close(fd);
    // Set after the close, which may change errno itself.
    errno = error;
    return -1;
}
} // namespace

int openRawSocket(const std::vector<can_filter>& filters, const char* interface)
{
    const auto fd = stationcan::openSocket(stationcan::Kind::Raw);
    if (!fd.ok())
        return -1;
    const auto index = stationcan::interfaceIndex(fd.value, interface);
    if (!index.ok())
        return failWith(fd.value, index.error);
    const auto bound = stationcan::bindRaw(fd.value, index.value);
    if (!bound.ok())
        return failWith(fd.value, bound.error);
    // With no filters the option is not touched, and the kernel's default for a raw socket stays:
    // every frame is received.
    if (!filters.empty()) {
        const auto set = stationcan::setOption(fd.value, SOL_CAN_RAW, CAN_RAW_FILTER, filters.data(),
                                               socklen_t(filters.size() * sizeof(can_filter)));
        if (!set.ok())
            return failWith(fd.value, set.error);
    }
    return fd.value;
}

int openBcmSocket(const char* interface)
{
    const auto fd = stationcan::openSocket(stationcan::Kind::Bcm);
    if (!fd.ok())
        return -1;
    const auto index = stationcan::interfaceIndex(fd.value, interface);
    if (!index.ok())
        return failWith(fd.value, index.error);
    const auto connected = stationcan::connectBcm(fd.value, index.value);
    if (!connected.ok())
        return failWith(fd.value, connected.error);
    return fd.value;
}

int openIsoTpSocket(canid_t rxId, canid_t txId, uint8_t blockSize, uint8_t stmin, const char* interface)
{
    const auto fd = stationcan::openSocket(stationcan::Kind::IsoTp);
    if (!fd.ok())
        return -1;
    // The ISO-TP options have to be set before the bind below, because the kernel refuses them on
    // a bound socket.
    can_isotp_fc_options fc{};
    fc.bs = blockSize;
    fc.stmin = stmin;
    auto step = stationcan::setOption(fd.value, SOL_CAN_ISOTP, CAN_ISOTP_RECV_FC, &fc, sizeof(fc));
    if (!step.ok())
        return failWith(fd.value, step.error);
    can_isotp_ll_options ll{};
    ll.mtu = CAN_MTU;
    ll.tx_dl = CAN_MAX_DLEN;
    step = stationcan::setOption(fd.value, SOL_CAN_ISOTP, CAN_ISOTP_LL_OPTS, &ll, sizeof(ll));
    if (!step.ok())
        return failWith(fd.value, step.error);
    const auto index = stationcan::interfaceIndex(fd.value, interface);
    if (!index.ok())
        return failWith(fd.value, index.error);
    step = stationcan::bindIsoTp(fd.value, index.value, rxId, txId);
    if (!step.ok())
        return failWith(fd.value, step.error);
    return fd.value;
}

ssize_t readRecord(int fd, void* buffer, size_t size, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    // -2 covers both a time-out and a failed poll, which keeps them apart from the -1 of a failed
    // read.
    if (::poll(&p, 1, timeoutMs) != 1)
        return -2;
    return stationcan::read(fd, buffer, size);
}

can_frame makeFrame(canid_t id, const std::vector<uint8_t>& data)
{
    // Zeroed first, so data bytes beyond the given ones are 0. The id is taken as it is: for an
    // extended frame the caller has to include the flag bit.
    can_frame frame{};
    frame.can_id = id;
    frame.can_dlc = uint8_t(data.size());
    std::memcpy(frame.data, data.data(), std::min(data.size(), sizeof(frame.data)));
    return frame;
}

} // namespace stationtest
