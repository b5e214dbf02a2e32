/*
 * Writes log messages to standard output and as UDP datagrams to a relay, with MultiLogger passing
 * each message to the loggers it was given. ReadLoggerConfig stores the configured level in the
 * shared atomic LogLevel. The console logger copies that level in its Init while the relay logger
 * reads it on each call, so the configuration has to be read before the loggers are initialised.
 * Set-up problems are printed directly and never stop the program.
 */
#include "logging/Logging.h"

#include "helper/ConfigFile.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace fieldbridge::logging {

// Info applies until ReadLoggerConfig has run. Inside this namespace the variable hides the enum
// of the same name, hence the qualified fieldbridge::LogLevel throughout.
std::atomic<int> LogLevel{int(fieldbridge::LogLevel::Info)};

namespace {
const char* consoleWord(fieldbridge::LogLevel level)
{
    switch (level) {
    case fieldbridge::LogLevel::Panic: return "PANIC";
    case fieldbridge::LogLevel::Fatal: return "FATAL";
    case fieldbridge::LogLevel::Error: return "ERROR";
    case fieldbridge::LogLevel::Warning: return "WARNING";
    case fieldbridge::LogLevel::Info: return "INFO";
    case fieldbridge::LogLevel::Debug: return "DEBUG";
    }
    // Reached only by a value outside the enumerators.
    return "INFO";
}

// The relay's words differ from the console's: Panic is folded into FATAL, and Warning is
// shortened to WARN.
const char* dltWord(fieldbridge::LogLevel level)
{
    switch (level) {
    case fieldbridge::LogLevel::Panic:
    case fieldbridge::LogLevel::Fatal: return "FATAL";
    case fieldbridge::LogLevel::Error: return "ERROR";
    case fieldbridge::LogLevel::Warning: return "WARN";
    case fieldbridge::LogLevel::Debug: return "DEBUG";
    default: return "INFO";
    }
}

// Lines printed by the relay's set-up go straight to stdout, not through the console logger.
void print(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

fieldbridge::LogLevel levelFromText(std::string text)
{
    // The lambda takes an unsigned char because tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (text == "debug")
        return fieldbridge::LogLevel::Debug;
    if (text == "warn")
        return fieldbridge::LogLevel::Warning;
    if (text == "error")
        return fieldbridge::LogLevel::Error;
    if (text == "fatal")
        return fieldbridge::LogLevel::Fatal;
    // Any other word ends here, as does the empty text of a file without a level.
    return fieldbridge::LogLevel::Info;
}

void ReadLoggerConfig()
{
    const ConfigFile file = readConfigFile();
    // Stays empty when the file is missing, unreadable or broken, which makes the level Info
    // below.
    std::string level;
    if (file.state == ConfigFile::State::ParseFailed) {
        print("Failed to unmarshal config.yaml-file: " + file.error);
    } else if (file.state == ConfigFile::State::Parsed) {
        YAML::Node config;
        std::string error;
        if (!section(file.root, "loggerConfig", config, &error) || !decodeField(config, "level", level, &error))
            print("Failed to unmarshal config.yaml-file: " + error);
    }
    LogLevel = int(levelFromText(level));
}

// Console --------------------------------------------------------------------------------

void ConsoleLogger::Init()
{
    // A snapshot: a later change of LogLevel reaches the console only through another Init.
    m_level = LogLevel;
}

bool ConsoleLogger::enabled(fieldbridge::LogLevel level) const
{
    // Lower numbers are more severe: at Warning (3), Error (2) passes and Info (4) does not.
    return int(level) <= m_level;
}

std::string ConsoleLogger::line(fieldbridge::LogLevel level, const std::string& message, long long epochMs)
{
    const std::time_t seconds = std::time_t(epochMs / 1000);
    std::tm local{};
    // The reentrant form is needed because several tasks may format lines at once.
    localtime_r(&seconds, &local);
    char stamp[40];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Continues at strftime's terminator, so the parts join without a gap: an epochMs ending in
    // 007 adds ".007".
    std::snprintf(stamp + n, sizeof stamp - n, ".%03d", int(epochMs % 1000));
    // The template "%time% [%lvl%] - %msg%", each placeholder filled once.
    std::string out = stamp;
    out += " [";
    out += consoleWord(level);
    out += "] - ";
    out += message;
    return out;
}

void ConsoleLogger::write(fieldbridge::LogLevel level, const std::string& message)
{
    // Fatal and Panic pass whatever the level is, because the process must still be ended below.
    if (!enabled(level) && level > fieldbridge::LogLevel::Fatal)
        return;
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const std::string text = line(level, message, now) + '\n';
    {
        // Keeps lines of concurrent tasks from mixing; the text is formed before the lock to hold
        // it briefly.
        std::lock_guard<std::mutex> lock(m_lock);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    // _Exit runs no destructors and need not flush stdio, so the fflush above is what gets this
    // last line out.
    if (level == fieldbridge::LogLevel::Fatal)
        std::_Exit(1);
    if (level == fieldbridge::LogLevel::Panic)
        std::abort();
}

// Relay ----------------------------------------------------------------------------------

DltLogger::Config DltLogger::loadConfig() const
{
    Config config;
    const ConfigFile file = readConfigFile();
    if (file.state != ConfigFile::State::Missing) {
        print("Reading config.yaml file for DLT UDP Adaptor Client configuration");
        if (file.state == ConfigFile::State::ReadFailed) {
            print("Error reading config.yaml file: " + file.error);
        } else if (file.state == ConfigFile::State::ParseFailed) {
            print("Error unmarshaling config.yaml: " + file.error);
        } else {
            YAML::Node relay;
            std::string error;
            if (!section(file.root, "dltUdpAdapterConfig", relay, &error) || !decodeField(relay, "url", config.url, &error))
                print("Error unmarshaling config.yaml: " + error);
        }
    }
    // Also reached after a failed read, parse or decode, since these leave the url untouched.
    if (config.url.empty()) {
        print("URL not set, using default value localhost:10000");
        config.url = "localhost:10000";
    }
    return config;
}

void DltLogger::Init()
{
    const Config config = loadConfig();
    // Cleared first and set again only at the end, so after any failure below write finds no
    // address and sends nothing.
    m_addr.reset();
    // The last colon separates the port, so "[::1]:10000" splits into "[::1]" and "10000".
    const std::size_t colon = config.url.rfind(':');
    if (colon == std::string::npos) {
        print("Error resolving UDP address: address " + config.url + ": missing port in address");
        return;
    }
    std::string host = config.url.substr(0, colon);
    const std::string port = config.url.substr(colon + 1);
    // getaddrinfo expects an IPv6 literal without its brackets.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // The relay listens on IPv4: a name with both families ("localhost") takes its IPv4
    // address; an IPv6-only name or literal is sent to as it is.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // An empty host, as in ":10000", is passed as null, which without AI_PASSIVE resolves to the
    // loopback address.
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        print("Error resolving UDP address: lookup " + config.url + ": " + gai_strerror(rc));
        return;
    }
    // The first result is the fallback when the loop meets no IPv4 entry.
    const addrinfo* chosen = found;
    for (const addrinfo* each = found; each; each = each->ai_next)
        if (each->ai_family == AF_INET) {
            chosen = each;
            break;
        }
    sockaddr_storage address{};
    // Copied before freeaddrinfo releases the list; sockaddr_storage has room for either family.
    std::memcpy(&address, chosen->ai_addr, chosen->ai_addrlen);
    m_addrLength = chosen->ai_addrlen;
    freeaddrinfo(found);
    m_addr = address;
    print("Udp Adapter Client initialized with address: " + config.url);
}

bool DltLogger::enabled(fieldbridge::LogLevel level) const
{
    return int(level) <= LogLevel;
}

// A warning "low" becomes "FLBR;FLBR;WARN;low", without a line end.
std::string DltLogger::datagram(fieldbridge::LogLevel level, const std::string& message)
{
    std::string out = "FLBR;FLBR;";
    out += dltWord(level);
    out += ';';
    out += message;
    return out;
}

void DltLogger::write(fieldbridge::LogLevel level, const std::string& message)
{
    // MultiLogger calls write on each logger once any of them wants the level, so the own level is
    // tested again here.
    if (!enabled(level))
        return;
    if (!m_addr) {
        print("Failed to connect to DLT UDP Adaptor: no address to send to");
        return;
    }
    // A socket per message: nothing shared between the tasks that log.
    const int fd = socket(m_addr->ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        print(std::string("Failed to connect to DLT UDP Adaptor: ") + std::strerror(errno));
        return;
    }
    const std::string bytes = datagram(level, message);
    // Never wait for the relay: a datagram it cannot take is lost.
    if (sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&*m_addr),
               m_addrLength)
        < 0)
        print(std::string("Failed to write to DLT UDP Adaptor: ") + std::strerror(errno));
    // Reached after a failed send too, since that is only printed; otherwise each such message
    // would leak a descriptor.
    close(fd);
}

// Both ------------------------------------------------------------------------------------

void MultiLogger::Init(std::initializer_list<ILogger*> loggers)
{
    // A repeated Init replaces the earlier set. The pointers are only borrowed, so the loggers
    // must outlive their use here; null entries are skipped.
    m_loggers.clear();
    for (ILogger* logger : loggers) {
        if (!logger)
            continue;
        m_loggers.push_back(logger);
        logger->Init();
    }
}

// True as soon as one logger wants the level, and false before Init, when the list is empty.
bool MultiLogger::enabled(fieldbridge::LogLevel level) const
{
    for (const ILogger* logger : m_loggers)
        if (logger->enabled(level))
            return true;
    return false;
}

void MultiLogger::write(fieldbridge::LogLevel level, const std::string& message)
{
    // The order given to Init matters: ConsoleLogger ends the process on Fatal and Panic, so a
    // logger placed after it never receives those messages.
    for (ILogger* logger : m_loggers)
        logger->write(level, message);
}

MultiLogger& Logger()
{
    // Built on the first call, which the language makes safe between threads; all callers share
    // this one object.
    static MultiLogger logger;
    return logger;
}

} // namespace fieldbridge::logging
