#pragma once
// A log line of one SmartLog key that is handed over when it goes out of scope, also when
// an exception leaves the scope, so a component fills its text along the way and the line is
// written once. Level 0 writes nothing but makes the text the key's last one.

#include "setup/LoggerKeys.h"

#include <QString>

class SmartLogLine
{
public:
    SmartLogLine(LoggerKeys::LogKey key, unsigned level, LoggerKeys& keys = LoggerKeys::instance());
    ~SmartLogLine();
    SmartLogLine(const SmartLogLine&) = delete;
    SmartLogLine& operator=(const SmartLogLine&) = delete;

    SmartLogLine& operator<<(const QString& text);
    SmartLogLine& operator<<(const char* text);
    SmartLogLine& operator<<(int number);

    QString& text() { return m_text; }
    void setLevel(unsigned level) { m_level = level; }

private:
    LoggerKeys& m_keys;
    LoggerKeys::LogKey m_key;
    unsigned m_level;
    QString m_text;
};
