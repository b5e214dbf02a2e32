#pragma once
// Collects the Qt log lines of a test; takeLog() hands them over and starts afresh.

#include <QStringList>
#include <QtGlobal>

namespace mqttclienttest {

class LogLines
{
public:
    LogLines();
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

private:
    QtMessageHandler m_previous;
};

QStringList takeLog();

} // namespace mqttclienttest
