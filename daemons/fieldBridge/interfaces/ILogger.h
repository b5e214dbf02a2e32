#pragma once
// The logger every part of the server calls. A message is formed only when some logger
// behind the interface lets its level through.

#include "helper/Format.h"

#include <string>

namespace fieldbridge {

enum class LogLevel { Panic = 0, Fatal = 1, Error = 2, Warning = 3, Info = 4, Debug = 5 };

class ILogger
{
public:
    virtual ~ILogger() = default;

    template <typename... A>
    void Debug(const A&... values) { emitValues(LogLevel::Debug, values...); }
    template <typename... A>
    void Debugf(const char* format, const A&... values) { emitFormatted(LogLevel::Debug, format, values...); }
    template <typename... A>
    void Error(const A&... values) { emitValues(LogLevel::Error, values...); }
    template <typename... A>
    void Errorf(const char* format, const A&... values) { emitFormatted(LogLevel::Error, format, values...); }
    template <typename... A>
    void Fatal(const A&... values) { emitValues(LogLevel::Fatal, values...); }
    template <typename... A>
    void Info(const A&... values) { emitValues(LogLevel::Info, values...); }
    template <typename... A>
    void Panic(const A&... values) { emitValues(LogLevel::Panic, values...); }
    template <typename... A>
    void Printf(const char* format, const A&... values) { emitFormatted(LogLevel::Info, format, values...); }
    template <typename... A>
    void Warn(const A&... values) { emitValues(LogLevel::Warning, values...); }

    // Prepares the logger; called once before its first message.
    virtual void Init() {}
    virtual bool enabled(LogLevel level) const = 0;
    // One formed message at its level.
    virtual void write(LogLevel level, const std::string& message) = 0;

private:
    template <typename... A>
    void emitValues(LogLevel level, const A&... values)
    {
        // Fatal and panic always reach the loggers: they end the process.
        if (level <= LogLevel::Fatal || enabled(level))
            write(level, sprint({LogValue(values)...}));
    }
    template <typename... A>
    void emitFormatted(LogLevel level, const char* format, const A&... values)
    {
        if (level <= LogLevel::Fatal || enabled(level))
            write(level, sprintf(format, {LogValue(values)...}));
    }
};

} // namespace fieldbridge
