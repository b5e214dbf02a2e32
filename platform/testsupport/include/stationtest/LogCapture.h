#pragma once
// Collects the Qt log messages of the process while it lives (from any thread) and still passes
// them on to the previous handler. Nested captures share one handler; each sees the lines
// written since it was made or last cleared.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace stationtest {

struct LogLine
{
    QtMsgType type;
    QString category; // empty when the message had none
    QString text;
    QString file; // null unless the message carried a source file
};

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts of the lines.
    QStringList lines() const;
    // The texts of the lines of exactly this level, of any category or only of this one.
    QStringList lines(QtMsgType type, const QString& category = QString()) const;
    std::vector<LogLine> records() const;
    // Whether a line (of the category, of the level) holds the text.
    bool contains(const QString& text) const;
    bool contains(const QString& category, const QString& text) const;
    bool contains(const QString& category, QtMsgType type, const QString& text) const;
    // How many lines hold the text.
    int count(const QString& text) const;
    // How many lines there are, e.g. for waitFor([&] { return log.size() >= 2; }).
    int size() const;
    // The texts of the lines, then starts afresh.
    QStringList take();
    // All lines as "category|level|text", for failure messages.
    QString dump() const;
    void clear();

private:
    std::size_t m_from = 0;
};

} // namespace stationtest
