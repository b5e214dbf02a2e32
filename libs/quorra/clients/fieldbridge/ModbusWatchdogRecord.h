#pragma once
// What the Modbus watchdog guarding an energy manager's current limit needs to go on across a
// restart of the Modbus server or of the SECC: the time-out, the fail-safe current, the limit
// last published and the moment of the last request that fed the watchdog. The moment is on
// the boot clock (CLOCK_BOOTTIME), which runs on through any daemon's restart, so whoever
// restarted counts the time-out from the same moment. The server keeps the record in a file of
// its own for its restart and serves it on the bus; the SECC keeps its copy of what the server
// told in a file of its own.

#include <cstdint>
#include <optional>
#include <string>

namespace modbuswatchdog {

struct Record
{
    std::uint16_t timeout = 0;  // milliseconds (register 257), 0: no watchdog
    std::uint16_t failSafe = 0; // tenths of an ampere (register 262)
    // The limit published last, tenths of an ampere; none before the first.
    std::optional<std::uint16_t> limit;
    // Milliseconds on the boot clock.
    std::int64_t lastRequest = 0;

    bool operator==(const Record& other) const
    {
        return timeout == other.timeout && failSafe == other.failSafe && limit == other.limit
               && lastRequest == other.lastRequest;
    }
};

// Milliseconds on the boot clock.
std::int64_t bootClockMs();

// The moment the fail-safe is due; none while no watchdog runs.
std::optional<std::int64_t> failSafeDue(const Record& record);

// What a server restarted at `now` serves of the record it kept: the fail-safe once the
// time-out from the last request has run out meanwhile, else the limit (none before the first).
std::optional<std::uint16_t> servedAfterRestart(const Record& record, std::int64_t now);

// The file's text ("timeout=3000 failSafe=60 limit=160 last=0000000000000123456"), and the
// record it gives back (nothing for any other text). The moment has a fixed width, so that a
// newer moment rewrites the file in place.
std::string text(const Record& record);
std::optional<Record> parse(const std::string& text);

// Tenths of an ampere, as the registers count.
std::uint16_t tenths(double amperes);

// One record kept in one file. A crash amid a write leaves a whole record: a text of another
// length goes through a new file renamed over the old one, one of the same length (a newer
// moment) is written in place by one call.
class RecordFile
{
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Which file; what it holds (nothing when it is missing; unreadable set for a text that
    // is no record).
    std::optional<Record> open(const std::string& file, bool* unreadable = nullptr);
    // False with errno set when it could not be written.
    bool store(const Record& record);
    // The file goes (no watchdog runs, nothing to keep).
    bool remove();
    const std::string& file() const { return m_file; }

private:
    void close();

    std::string m_file;
    int m_fd = -1;
    std::size_t m_size = 0;
};

} // namespace modbuswatchdog
