// The stack's logging hub: levels, the consumers and the default consumer's level file.

#include "zez/zez_logging.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace zez_logging {

namespace {

// The default consumer is a member of its own, outside the consumers list, so registering or
// unregistering by id cannot replace or remove it.
struct Hub
{
    std::mutex mutex; // guards everything below and serialises the consumers
    Level defaultLevel = Level::INFO;
    std::map<std::string, Level> levels;
    std::vector<std::unique_ptr<Logger::ConsumerInterface>> consumers;
    bool defaultOutput = false; // quiet until a level file asks for it
    Logger::DefaultConsumer defaultConsumer;
};

Hub& hub()
{
    // A function-local static is built on the first call, and C++ makes that initialisation
    // thread-safe, so code that logs while other statics are still being constructed finds a
    // complete hub.
    static Hub instance;
    return instance;
}

// Indexed by the numeric value of Level: parseLevel and levelName cast straight between the two,
// so the order here has to match the enumeration.
const char* const kNames[] = {"FATAL", "ERROR", "WARN", "INFO", "TRACE", "DEBUG", "VERBOSE"};

// Accepts one digit from 0 to 6 or a level name in any letter case, so "3" and "info" both give
// Level(3). On failure the output argument is left untouched.
bool parseLevel(std::string text, Level& level)
{
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '6') {
        level = Level(text[0] - '0');
        return true;
    }
    // The cast keeps bytes above 0x7F from reaching toupper as negative values, for which its
    // behaviour is undefined.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 0; i < 7; ++i) {
        if (text == kNames[i]) {
            level = Level(i);
            return true;
        }
    }
    return false;
}

std::string trimmed(const std::string& text)
{
    // The carriage return is in the set so that files with CRLF line ends parse too; getline has
    // already removed the newline.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

// Gives nullptr for a value outside the table, which the default consumer prints as "?".
const char* levelName(Level level)
{
    const int n = int(level);
    return n >= 0 && n <= 6 ? kNames[n] : nullptr;
}

void Logger::DefaultConsumer::onLog(const Message& message)
{
    // Read without locking because log() already holds the hub mutex here. That mutex is not
    // recursive, so taking it again would deadlock.
    if (!hub().defaultOutput)
        return;
    const char* name = levelName(message.getLevel());
    std::fprintf(stderr, "%ld %s [%s] %s\n", message.getTime(), name ? name : "?", message.getLoggerId().c_str(),
                 message.getText().c_str());
}

// Settings take effect line by line, so when a bad line returns false the lines before it stay
// applied. For example, "default = debug # note" is cut at the hash, splits into "default" and
// "debug" and sets the default level to Level(5). The keys "output" and "default" are reserved;
// any other key is taken as a logger id.
bool Logger::DefaultConsumer::loadConfig(const std::string& path)
{
    // stdio rather than a file stream: only its mode takes close-on-exec ("e").
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "re"), &std::fclose);
    if (!file)
        return false;
    std::string text;
    char chunk[1024];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
        text.append(chunk, got);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Without a hash, find returns npos and substr keeps the whole line.
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (key.empty())
            return false;
        if (key == "output") {
            if (value != "stderr" && value != "none")
                return false;
            // The lock ends with this branch. It must not be held further down, where
            // setDefaultLevel and setLevel take the same mutex themselves.
            std::lock_guard<std::mutex> lock(hub().mutex);
            hub().defaultOutput = value == "stderr";
            continue;
        }
        Level level;
        if (!parseLevel(value, level))
            return false;
        if (key == "default")
            setDefaultLevel(level);
        else
            setLevel(key, level);
    }
    return true;
}

// A consumer whose id is already registered takes over the old one's place in the calling order,
// and the old object is destroyed while the mutex is held.
void Logger::registerConsumer(std::unique_ptr<ConsumerInterface> consumer)
{
    if (!consumer)
        return;
    std::lock_guard<std::mutex> lock(hub().mutex);
    auto& consumers = hub().consumers;
    for (auto& existing : consumers) {
        if (existing->getId() == consumer->getId()) {
            existing = std::move(consumer);
            return;
        }
    }
    consumers.push_back(std::move(consumer));
}

void Logger::unregisterConsumer(const std::string& id)
{
    std::lock_guard<std::mutex> lock(hub().mutex);
    auto& consumers = hub().consumers;
    for (auto it = consumers.begin(); it != consumers.end(); ++it) {
        if ((*it)->getId() == id) {
            // Erasing invalidates the iterator, hence the immediate return. As log() holds the
            // same mutex while it calls consumers, no onLog call from there is still running on
            // the object destroyed here.
            consumers.erase(it);
            return;
        }
    }
}

Logger::DefaultConsumer& Logger::getDefaultConsumer()
{
    return hub().defaultConsumer;
}

void Logger::setDefaultLevel(Level level)
{
    std::lock_guard<std::mutex> lock(hub().mutex);
    hub().defaultLevel = level;
}

Level Logger::getDefaultLevel()
{
    std::lock_guard<std::mutex> lock(hub().mutex);
    return hub().defaultLevel;
}

void Logger::setLevel(const std::string& loggerId, Level level)
{
    std::lock_guard<std::mutex> lock(hub().mutex);
    hub().levels[loggerId] = level;
}

// Higher numbers are more verbose: with a limit of INFO (3), WARN (2) passes and TRACE (4) does
// not. Ids match exactly, and find is used so that asking about an unknown id adds no entry to the
// map.
bool Logger::isEnabled(const std::string& loggerId, Level level)
{
    std::lock_guard<std::mutex> lock(hub().mutex);
    const auto it = hub().levels.find(loggerId);
    const Level limit = it == hub().levels.end() ? hub().defaultLevel : it->second;
    return int(level) <= int(limit);
}

void Logger::log(Level level, const std::string& loggerId, const std::string& text)
{
    // isEnabled locks and unlocks the mutex itself, so it has to run before the lock below is
    // taken.
    if (!isEnabled(loggerId, level))
        return;
    const Message message(level, long(std::time(nullptr)), loggerId, text);
    // Held through all the onLog calls: consumers see one message at a time, a slow one delays
    // other logging threads, and one that logs from inside onLog would deadlock.
    std::lock_guard<std::mutex> lock(hub().mutex);
    hub().defaultConsumer.onLog(message);
    for (auto& consumer : hub().consumers)
        consumer->onLog(message);
}

} // namespace zez_logging
