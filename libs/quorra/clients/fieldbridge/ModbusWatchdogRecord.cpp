#include "clients/fieldbridge/ModbusWatchdogRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace modbuswatchdog {

namespace {
constexpr int kMomentWidth = 19;

// "key=digits" with at most `width` digits and a value up to `max`.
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
    return record.lastRequest + record.timeout;
}

std::optional<std::uint16_t> servedAfterRestart(const Record& record, std::int64_t now)
{
    const std::optional<std::int64_t> due = failSafeDue(record);
    if (due && now >= *due)
        return record.failSafe;
    return record.limit;
}

std::uint16_t tenths(double amperes)
{
    const long value = std::lround(amperes * 10.0);
    return std::uint16_t(value < 0 ? 0 : value > 65535 ? 65535 : value);
}

std::string text(const Record& record)
{
    char moment[kMomentWidth + 1];
    std::snprintf(moment, sizeof moment, "%0*lld", kMomentWidth, static_cast<long long>(record.lastRequest));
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
    if (!number(last, "last", kMomentWidth, std::uint64_t(INT64_MAX), value))
        return std::nullopt;
    record.lastRequest = std::int64_t(value);
    return record;
}

RecordFile::~RecordFile() { close(); }

void RecordFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

std::optional<Record> RecordFile::open(const std::string& file, bool* unreadable)
{
    close();
    m_file = file;
    if (unreadable)
        *unreadable = false;
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[160];
    const ssize_t size = ::pread(fd, buffer, sizeof buffer, 0);
    std::optional<Record> record;
    if (size > 0)
        record = parse(std::string(buffer, std::size_t(size)));
    if (!record) {
        ::close(fd);
        if (unreadable)
            *unreadable = true;
        return std::nullopt;
    }
    m_fd = fd;
    m_size = std::size_t(size);
    return record;
}

bool RecordFile::store(const Record& record)
{
    if (m_file.empty())
        return true;
    const std::string content = text(record);
    // One write of a few dozen bytes is never torn by a crash of the writer.
    if (m_fd >= 0 && content.size() == m_size)
        return ::pwrite(m_fd, content.data(), content.size(), 0) == ssize_t(content.size());
    const std::string next = m_file + ".new";
    const int fd = ::open(next.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    if (::write(fd, content.data(), content.size()) != ssize_t(content.size()) || ::rename(next.c_str(), m_file.c_str()) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(next.c_str());
        errno = error;
        return false;
    }
    close();
    m_fd = fd;
    m_size = content.size();
    return true;
}

bool RecordFile::remove()
{
    close();
    if (m_file.empty())
        return true;
    return ::unlink(m_file.c_str()) == 0 || errno == ENOENT;
}

} // namespace modbuswatchdog
