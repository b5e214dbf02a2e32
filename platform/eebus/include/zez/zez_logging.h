#pragma once
// The stack's logging: messages with a level, a time, the id of the stack part that wrote
// them (its logger id) and a text, handed to every registered consumer. The default
// consumer writes to standard error once its level file (loadConfig) says "output = stderr";
// the file also sets the levels.

#include <memory>
#include <sstream>
#include <string>

namespace zez_logging {

enum class Level : int { FATAL = 0, ERROR = 1, WARN = 2, INFO = 3, TRACE = 4, DEBUG = 5, VERBOSE = 6 };

// Level names as the level file writes them ("WARN"); null for a number outside 0-6.
const char* levelName(Level level);

class Logger
{
public:
    class Message
    {
    public:
        Message(Level level, long time, std::string loggerId, std::string text)
            : m_level(level), m_time(time), m_loggerId(std::move(loggerId)), m_text(std::move(text))
        {
        }
        Level getLevel() const { return m_level; }
        // Seconds since the epoch.
        const long& getTime() const { return m_time; }
        const std::string& getLoggerId() const { return m_loggerId; }
        const std::string& getText() const { return m_text; }

    private:
        Level m_level;
        long m_time;
        std::string m_loggerId;
        std::string m_text;
    };

    class ConsumerInterface
    {
    public:
        virtual ~ConsumerInterface() = default;
        // Called in the thread that logged; consumers are called one at a time.
        virtual void onLog(const Message& message) = 0;
        virtual std::string getId() const = 0;
    };

    // The consumer the stack has from the start.
    class DefaultConsumer : public ConsumerInterface
    {
    public:
        void onLog(const Message& message) override;
        std::string getId() const override { return "default"; }
        // Reads a level file: lines "default = LEVEL" or "<logger id> = LEVEL" ("#" starts a
        // comment; LEVEL a name or 0-6) and "output = stderr|none". False when the file
        // cannot be read or a line is not understood; lines before the fault stay applied.
        bool loadConfig(const std::string& path);
    };

    // Hands the consumer to the stack, which owns it from now on. A consumer with the id of
    // one already registered replaces it. Consumers are called under the hub's lock and must
    // not log to the stack themselves.
    static void registerConsumer(std::unique_ptr<ConsumerInterface> consumer);
    static void unregisterConsumer(const std::string& id);
    static DefaultConsumer& getDefaultConsumer();
    // The level up to which messages are made (INFO until set).
    static void setDefaultLevel(Level level);
    static Level getDefaultLevel();
    // A level for one logger id, above the default.
    static void setLevel(const std::string& loggerId, Level level);
    static bool isEnabled(const std::string& loggerId, Level level);
    static void log(Level level, const std::string& loggerId, const std::string& text);
};

} // namespace zez_logging

// The stack's own lines: the text is built only when the level is enabled.
#define ZEZ_LOG(level, loggerId, expression)                                                       \
    do {                                                                                         \
        if (::zez_logging::Logger::isEnabled(loggerId, ::zez_logging::Level::level)) {           \
            std::ostringstream zezStream_;                                                       \
            zezStream_ << expression;                                                            \
            ::zez_logging::Logger::log(::zez_logging::Level::level, loggerId, zezStream_.str()); \
        }                                                                                        \
    } while (false)
