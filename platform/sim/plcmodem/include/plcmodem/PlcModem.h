// A HomePlug Green PHY modem as the station's side sees it: answers key, link-status and
// amplitude-map requests and turns every vehicle's sound into an attenuation profile for the
// station. The link follows the keys: it is up while the vehicle's modem holds the network
// key the station set last. Runs its own thread on a packet socket of one interface.
#pragma once

#include <array>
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
    bool LinkUp() const;
    // A modem that restarts forgets its keys: the link is down until both sides key it again.
    void Reset();

private:
    void run();
    void handle(const uint8_t* frame, size_t length);
    void setKey(bool station, std::vector<uint8_t> key);
    void send(const Mac& destination, const std::vector<uint8_t>& mme);

    std::string m_interface;
    Options m_options;
    int m_socket = -1;
    int m_stopPipe[2] = {-1, -1};
    Mac m_own{};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_received;
    // The network membership keys of both ends; empty until set.
    mutable std::mutex m_keyMutex;
    std::vector<uint8_t> m_stationKey, m_vehicleKey;
};

} // namespace plcmodem
