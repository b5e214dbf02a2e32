/*
 * Gathers the text piece by piece through the chained operators and passes it to SmartLog from the
 * destructor, with the level in force at that moment.
 */
#include "setup/SmartLogLine.h"

SmartLogLine::SmartLogLine(LoggerKeys::LogKey key, unsigned level, LoggerKeys& keys)
    : m_keys(keys), m_key(key), m_level(level)
{
}

SmartLogLine::~SmartLogLine()
{
    SmartLog(m_text, m_key, m_level, m_keys);
}

SmartLogLine& SmartLogLine::operator<<(const QString& text)
{
    m_text += text;
    return *this;
}

SmartLogLine& SmartLogLine::operator<<(const char* text)
{
    m_text += QString::fromUtf8(text);
    return *this;
}

SmartLogLine& SmartLogLine::operator<<(int number)
{
    m_text += QString::number(number);
    return *this;
}
