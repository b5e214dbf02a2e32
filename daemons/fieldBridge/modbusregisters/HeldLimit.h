#pragma once
// What a master that runs the watchdog has left in force (the time-out, the fail-safe current,
// the limit last published and the moment of its last request), kept in a file of the
// runtime's crash-surviving folder ("/run", emptied by a reboot). A server restarted after a
// crash takes it up again, so that it never publishes more current than a silent master left
// in force and meets the time-out counted from that master's last request.

#include "clients/fieldbridge/ModbusWatchdogRecord.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace fieldbridge {

using HeldLimitState = modbuswatchdog::Record;

class HeldLimit
{
public:
    static constexpr const char* kFile = "/run/fieldBridge.limit";

    // From now on every change is kept in the file (the station's, under the root); what the
    // file held is given back. A file that holds no record that makes sense is logged once and
    // gives the worst case it can hide, with `spoiled` set. Without this call nothing is read
    // or written.
    std::optional<HeldLimitState> enable(const std::string& file, bool* spoiled = nullptr);
    // Each change, before its request is answered. The file exists while a master that armed the
    // watchdog keeps it running, with the values of that moment.
    void armed(std::uint16_t timeout, std::uint16_t failSafe);
    void published(double amperes);
    // A request fed the watchdog (milliseconds on the boot clock).
    void fed(std::int64_t moment);
    // The ceiling of the limit in force (amperes) until a master writes register 261; none
    // once it did. With the watchdog switched off the file keeps it, so that no crash lifts a
    // fail-safe the master never ended.
    void ceiling(std::optional<double> amperes);

    // The file's text, and the state it gives back (nothing for any other text).
    static std::string text(const HeldLimitState& state) { return modbuswatchdog::text(state); }
    static std::optional<HeldLimitState> parse(const std::string& text) { return modbuswatchdog::parse(text); }

private:
    void store(); // m_lock held

    std::mutex m_lock;
    bool m_enabled = false;
    bool m_armed = false;
    HeldLimitState m_state;
    std::optional<std::uint16_t> m_ceiling; // tenths of an ampere
    modbuswatchdog::RecordFile m_file;
};

// The process-wide one.
HeldLimit& HeldLimitFile();

} // namespace fieldbridge
