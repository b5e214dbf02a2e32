#pragma once
// The user-space CAN bus for a test: "canbus" started in the scratch root with can0 up,
// STATION_CAN_BUS exported while the fixture lives, stopped by its pid. Plus small helpers
// that open seam sockets the way the daemon's code does.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>
#include <linux/can.h>

namespace stationtest {

class ScratchRoot;

class CanBus
{
public:
    explicit CanBus(const ScratchRoot& root);
    ~CanBus();
    CanBus(const CanBus&) = delete;
    CanBus& operator=(const CanBus&) = delete;

    bool started() const { return m_port > 0; }
    pid_t pid() const { return m_pid; }
    const std::string& socketPath() const { return m_path; }
    int socketcandPort() const { return m_port; }
    // A canbusctl command ("down can0", "fail bind 19", "trace", ...); false when refused.
    bool control(const std::string& command, std::string* answer = nullptr) const;
    // Kills the bus now (SIGKILL) as a crash would.
    void kill();

private:
    std::string m_path;
    std::string m_output;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// Seam sockets on an interface; -1 with errno when a step fails.
int openRawSocket(const std::vector<can_filter>& filters = {}, const char* interface = "can0");
int openBcmSocket(const char* interface = "can0");
int openIsoTpSocket(canid_t rxId, canid_t txId, uint8_t blockSize = 0, uint8_t stmin = 0,
                    const char* interface = "can0");

// Waits up to timeoutMs for one record; returns its size, -1 with errno on an error record
// or failed read, -2 on time-out.
ssize_t readRecord(int fd, void* buffer, size_t size, int timeoutMs);

can_frame makeFrame(canid_t id, const std::vector<uint8_t>& data);

} // namespace stationtest
