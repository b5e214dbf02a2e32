#pragma once
// Records every Qt log message (category, level, text) while it lives.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

namespace sendaltest {

struct LogLine
{
    QString category;
    QtMsgType type;
    QString text;
};

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // True when a line of the category holds the text.
    bool contains(const QString& category, const QString& text) const;
    bool contains(const QString& category, QtMsgType type, const QString& text) const;
    QString dump() const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    mutable QMutex m_mutex;
    std::vector<LogLine> m_lines;
    QtMessageHandler m_previous;
};

} // namespace sendaltest
