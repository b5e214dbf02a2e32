// A HomePlug Green PHY modem as the station's side sees it: answers key, link-status and
// amplitude-map requests and turns every vehicle's sound into an attenuation profile for the
// station. Runs its own thread on a packet socket of one interface.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plcmodem {

using Mac = std::array<uint8_t, 6>;

struct Options {
    Mac station{};                 // where attenuation profiles go
    uint8_t attenuation = 20;      // every group of a profile
    bool silent = false;           // answers nothing
    bool wrongStatus = false;      // link-status answers with a non-zero status byte
    unsigned lateMs = 0;           // every answer this much later
    uint8_t setKeyResult = 0x01;   // CM_SET_KEY.CNF result (the vehicle takes 0 as refusal)
};

class CPlcModem
{
public:
    CPlcModem(std::string interface, Options options);
    ~CPlcModem();
    bool Start();
    void Stop();

    // Management frames received (whole Ethernet frames), in order.
    std::vector<std::vector<uint8_t>> Received();
    bool LinkUp() const { return m_linkUp; }
    // A modem that restarts forgets its keys: the link is down until a vehicle keys it again.
    void Reset();

private:
    void run();
    void handle(const uint8_t* frame, size_t length);
    void send(const Mac& destination, const std::vector<uint8_t>& mme);

    std::string m_interface;
    Options m_options;
    int m_socket = -1;
    int m_stopPipe[2] = {-1, -1};
    Mac m_own{};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_received;
    std::atomic<bool> m_linkUp{false};
    std::atomic<unsigned> m_keysSeen{0};
};

} // namespace plcmodem
