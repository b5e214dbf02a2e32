#pragma once
// The three values every new freeze frame starts from. The main thread writes them; pool
// threads read them while collecting, so each is one atomic word.

#include "CFreezeFrame.h"

#include <atomic>
#include <cstdint>

class CCurrentValues
{
public:
    void setCpuLoad(uint8_t load) { m_cpuLoad.store(load, std::memory_order_relaxed); }
    // Negative or 255 and above read as 255.
    void setWifiStatus(int64_t state);
    void setMac(const uint8_t* bytes, uint8_t length);

    // A default record carrying the current values.
    CFreezeFrame snapshot() const;

private:
    std::atomic<uint8_t> m_cpuLoad{0};
    std::atomic<uint8_t> m_wifiStatus{0};
    std::atomic<uint64_t> m_mac{0}; // six bytes, then the length in bits 48..55
};
