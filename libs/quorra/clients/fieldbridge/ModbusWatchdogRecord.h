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

// Tenths of an ampere. No record names more than the station can carry: above the largest
// cable's 70 A and any AC station's maximum. A value above it was not kept by us.
constexpr std::uint16_t kMaximum = 800;
// Register 257's start value (milliseconds).
constexpr std::uint16_t kStartTimeout = 15000;

struct Record
{
    std::uint16_t timeout = 0;  // milliseconds (register 257), 0: no watchdog
    std::uint16_t failSafe = 0; // tenths of an ampere (register 262)
    // The limit published last, tenths of an ampere; none before the first.
    std::optional<std::uint16_t> limit;
    // Milliseconds on the boot clock; 0: no request known.
    std::int64_t lastRequest = 0;

    bool operator==(const Record& other) const
    {
        return timeout == other.timeout && failSafe == other.failSafe && limit == other.limit
               && lastRequest == other.lastRequest;
    }
};

// Milliseconds on the boot clock.
std::int64_t bootClockMs();

// The moment the fail-safe is due; none while no watchdog runs. Never beyond INT64_MAX.
std::optional<std::int64_t> failSafeDue(const Record& record);

// What a server restarted at `now` serves of the record it kept: the fail-safe once the
// time-out from the last request has run out meanwhile, else the limit (none before the first).
std::optional<std::uint16_t> servedAfterRestart(const Record& record, std::int64_t now);

// The file's text ("timeout=3000 failSafe=60 limit=160 last=0000000000000123456\n"), and the
// record it gives back: nothing for any other text, not even one that differs in a blank.
std::string text(const Record& record);
std::optional<Record> parse(const std::string& text);

// The current held as the ceiling of the limit by a record without a watchdog (time-out 0):
// kept only while a fail-safe holds after the watchdog was switched off, until a master
// writes register 261 (the SECC keeps its limit there). Its limit is never above it.
std::optional<std::uint16_t> heldAfterRestart(const Record& record, std::int64_t now);

// What makes no sense in a record read back at `now` (empty when it does): a moment ahead of
// now, a record without a watchdog that names no limit or one above the current it holds, a
// fail-safe below 6 A other than 0 with a watchdog (register 262 keeps it as 0), a current
// above kMaximum. Nobody writes any of these.
std::string nonsense(const Record& record, std::int64_t now);

// The worst case a record that cannot be trusted can hide (`parsed` when it was a record at
// all): its watchdog ran out with no request known, and the fail-safe in force, the limit too,
// is the lowest current it names; 0 (the start value of register 262, and the lowest current
// any record holds) when it is no record or names a current that cannot be true.
Record worstCase(const std::optional<Record>& parsed);

// Tenths of an ampere, as the registers count.
std::uint16_t tenths(double amperes);
// As a record keeps it: at most kMaximum.
std::uint16_t keptTenths(double amperes);

// A record read back.
struct Kept
{
    // Nothing when the file is missing (a first start, or nothing to keep).
    std::optional<Record> record;
    // What was wrong with the file; the record is then the worst case it can hide.
    std::string fault;
};

// What a file's content gives at `now`.
Kept readBack(const std::string& content, std::int64_t now);

// One record kept in one file. Every record goes to a new file that takes the old one's
// place: a crash amid a write leaves the record before or the new one, never a mix.
class RecordFile
{
public:
    // Which file, and what it holds at `now`. A spoiled file holds the worst case from now on,
    // so that the next start reads it back whole.
    Kept open(const std::string& file, std::int64_t now);
    // False with errno set when it could not be written.
    bool store(const Record& record);
    // The file goes (no watchdog runs, nothing to keep).
    bool remove();
    const std::string& file() const { return m_file; }

private:
    std::string m_file;
};

} // namespace modbuswatchdog
