#include "clients/fieldbridge/ModbusWatchdogRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <sstream>

namespace modbuswatchdog {

namespace {
constexpr int kMomentWidth = 19;
// More than the longest text a record has.
constexpr std::size_t kReadLimit = 256;
// Below this a fail-safe is no current: register 262 stores it as 0.
constexpr std::uint16_t kLowestFailSafe = 60;

// "key=digits" with at most `width` digits and a value up to `max`. At most 19 digits: the
// value never leaves 64 bits.
bool number(const std::string& word, const char* key, std::size_t width, std::uint64_t max, std::uint64_t& out)
{
    const std::string prefix = std::string(key) + "=";
    if (word.compare(0, prefix.size(), prefix) != 0 || word.size() == prefix.size() || word.size() > prefix.size() + width)
        return false;
    std::uint64_t value = 0;
    for (std::size_t i = prefix.size(); i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9')
            return false;
        value = value * 10 + std::uint64_t(word[i] - '0');
    }
    if (value > max)
        return false;
    out = value;
    return true;
}

std::string amperes(std::uint16_t tenths)
{
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10)
        text += "." + std::to_string(tenths % 10);
    return text + " A";
}

} // namespace

std::int64_t bootClockMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::optional<std::int64_t> failSafeDue(const Record& record)
{
    if (record.timeout == 0)
        return std::nullopt;
    if (record.lastRequest > std::numeric_limits<std::int64_t>::max() - record.timeout)
        return std::numeric_limits<std::int64_t>::max();
    return record.lastRequest + record.timeout;
}

std::optional<std::uint16_t> servedAfterRestart(const Record& record, std::int64_t now)
{
    const std::optional<std::int64_t> due = failSafeDue(record);
    if (due && now >= *due)
        return record.failSafe;
    return record.limit;
}

std::optional<std::uint16_t> heldAfterRestart(const Record& record, std::int64_t now)
{
    if (record.timeout == 0)
        return record.failSafe;
    return servedAfterRestart(record, now);
}

std::uint16_t tenths(double amperes)
{
    const long value = std::lround(amperes * 10.0);
    return std::uint16_t(value < 0 ? 0 : value > 65535 ? 65535 : value);
}

std::uint16_t keptTenths(double amperes)
{
    return std::min(tenths(amperes), kMaximum);
}

std::string text(const Record& record)
{
    char moment[kMomentWidth + 1];
    // A moment before the boot means none known: the time-out ran out long ago.
    std::snprintf(moment, sizeof moment, "%0*lld", kMomentWidth, static_cast<long long>(std::max<std::int64_t>(record.lastRequest, 0)));
    return "timeout=" + std::to_string(record.timeout) + " failSafe=" + std::to_string(record.failSafe)
           + " limit=" + (record.limit ? std::to_string(*record.limit) : std::string("none")) + " last=" + moment + "\n";
}

std::optional<Record> parse(const std::string& text)
{
    std::istringstream words(text);
    std::string timeout, failSafe, limit, last, rest;
    if (!(words >> timeout >> failSafe >> limit >> last) || (words >> rest))
        return std::nullopt;
    Record record;
    std::uint64_t value = 0;
    if (!number(timeout, "timeout", 5, 65535, value))
        return std::nullopt;
    record.timeout = std::uint16_t(value);
    if (!number(failSafe, "failSafe", 5, 65535, value))
        return std::nullopt;
    record.failSafe = std::uint16_t(value);
    if (limit != "limit=none") {
        if (!number(limit, "limit", 5, 65535, value))
            return std::nullopt;
        record.limit = std::uint16_t(value);
    }
    if (!number(last, "last", kMomentWidth, std::uint64_t(std::numeric_limits<std::int64_t>::max()), value))
        return std::nullopt;
    record.lastRequest = std::int64_t(value);
    // Only the text we write: anything else (another blank, a digit short) was not written whole.
    if (modbuswatchdog::text(record) != text)
        return std::nullopt;
    return record;
}

std::string nonsense(const Record& record, std::int64_t now)
{
    if (record.lastRequest > now)
        return "its last request lies " + std::to_string(record.lastRequest - now) + " ms ahead of now";
    if (record.limit && *record.limit > kMaximum)
        return "its limit of " + amperes(*record.limit) + " lies above the station's maximum of " + amperes(kMaximum);
    if (record.failSafe > kMaximum)
        return "its fail-safe current of " + amperes(record.failSafe) + " lies above the station's maximum of " + amperes(kMaximum);
    if (record.timeout == 0 && !record.limit)
        return "it names no limit without a watchdog";
    if (record.timeout == 0 && *record.limit > record.failSafe)
        return "its limit of " + amperes(*record.limit) + " lies above the " + amperes(record.failSafe)
               + " it holds without a watchdog";
    if (record.timeout != 0 && record.failSafe != 0 && record.failSafe < kLowestFailSafe)
        return "it names a fail-safe current of " + amperes(record.failSafe) + ", which register 262 keeps as 0";
    return {};
}

Record worstCase(const std::optional<Record>& parsed)
{
    Record worst;
    worst.timeout = parsed && parsed->timeout != 0 ? parsed->timeout : kStartTimeout;
    // In force is the fail-safe or the limit; a current that cannot be true may hide any.
    std::uint16_t current = 0;
    if (parsed && parsed->failSafe <= kMaximum && (!parsed->limit || *parsed->limit <= kMaximum))
        current = std::min(parsed->failSafe, parsed->limit.value_or(parsed->failSafe));
    if (current < kLowestFailSafe)
        current = 0;
    worst.failSafe = current;
    worst.limit = current;
    worst.lastRequest = 0;
    return worst;
}

Kept readBack(const std::string& content, std::int64_t now)
{
    Kept kept;
    const std::optional<Record> parsed = parse(content);
    if (content.empty()) {
        kept.fault = "it is empty";
    } else if (!parsed) {
        const std::string size = std::to_string(content.size()) + (content.size() >= kReadLimit ? " bytes or more" : " bytes");
        kept.fault = content.back() != '\n' && content.size() < kReadLimit && content.compare(0, 8, "timeout=") == 0
                         ? "it is cut short (" + size + ", no end of line)"
                         : "it holds no record (" + size + ")";
    } else {
        kept.fault = nonsense(*parsed, now);
    }
    kept.record = kept.fault.empty() ? parsed : worstCase(parsed);
    return kept;
}

Kept RecordFile::open(const std::string& file, std::int64_t now)
{
    m_file = file;
    Kept kept;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return kept; // no record, not a spoiled one
        kept.fault = std::string("it cannot be opened: ") + std::strerror(errno);
        kept.record = worstCase(std::nullopt);
    } else {
        std::string content;
        char buffer[kReadLimit];
        ssize_t got = 0;
        while (content.size() < kReadLimit && (got = ::read(fd, buffer, kReadLimit - content.size())) > 0)
            content.append(buffer, std::size_t(got));
        const int error = errno;
        ::close(fd);
        if (got < 0) {
            kept.fault = std::string("it cannot be read: ") + std::strerror(error);
            kept.record = worstCase(std::nullopt);
        } else {
            kept = readBack(content, now);
        }
    }
    if (!kept.fault.empty())
        store(*kept.record);
    return kept;
}

bool RecordFile::store(const Record& record)
{
    if (m_file.empty())
        return true;
    const std::string content = text(record);
    const std::string next = m_file + ".new";
    const int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Not synced: "/run" does not outlive a power cut, and a crashed process leaves the page
    // cache whole; a flush to a busy disk would hold each request's answer and the fail-safe.
    bool written = ::fchmod(fd, 0600) == 0;
    if (written) {
        const ssize_t wrote = ::write(fd, content.data(), content.size());
        if (wrote >= 0 && std::size_t(wrote) < content.size())
            errno = ENOSPC; // a write cut short says nothing itself
        written = wrote == ssize_t(content.size());
    }
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    // Swapped with the record before, which then goes: a rename over a file makes some file
    // systems flush the new one first, up to a second on a busy disk, and the record goes out
    // before a request is answered or a fail-safe is served. A plain rename where there is
    // no record yet or no swap.
    if (written && ::renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, m_file.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(next.c_str());
        return true;
    }
    if (written && ::rename(next.c_str(), m_file.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(next.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool RecordFile::remove()
{
    if (m_file.empty())
        return true;
    return ::unlink(m_file.c_str()) == 0 || errno == ENOENT;
}

} // namespace modbuswatchdog
