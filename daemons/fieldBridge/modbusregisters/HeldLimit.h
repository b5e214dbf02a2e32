#pragma once
// What a master that runs the watchdog has left in force (the time-out, the fail-safe current
// and the limit last published), kept in a file of the runtime's crash-surviving folder
// ("/run", emptied by a reboot). A server restarted after a crash takes it up again, so that
// it never publishes more current than a silent master left in force.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace fieldbridge {

struct HeldLimitState
{
    std::uint16_t timeout = 0;  // register 257, milliseconds
    std::uint16_t failSafe = 0; // register 262, tenths of an ampere
    // The limit published last, tenths of an ampere; none before the first.
    std::optional<std::uint16_t> limit;
};

class HeldLimit
{
public:
    static constexpr const char* kFile = "/run/fieldBridge.limit";

    // From now on every change is kept in the file (the station's, under the root); what the
    // file held is given back. Without this call nothing is read or written.
    std::optional<HeldLimitState> enable(const std::string& file);
    // Each change, before its request is answered. The file exists while a master that armed the
    // watchdog keeps it running, with the values of that moment.
    void armed(std::uint16_t timeout, std::uint16_t failSafe);
    void published(double amperes);

    // The file's text, and the state it gives back (nothing for any other text).
    static std::string text(const HeldLimitState& state);
    static std::optional<HeldLimitState> parse(const std::string& text);

private:
    void store(); // m_lock held

    std::mutex m_lock;
    std::string m_file;
    bool m_armed = false;
    HeldLimitState m_state;
};

// The process-wide one.
HeldLimit& HeldLimitFile();

} // namespace fieldbridge
