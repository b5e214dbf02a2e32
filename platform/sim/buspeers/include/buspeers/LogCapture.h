#pragma once
// Collects the Qt log messages of the process while it lives (from any thread), and still
// passes them on to the previous handler.

#include <QStringList>
#include <QtGlobal>

namespace buspeers {

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // Lines of exactly this level.
    QStringList lines(QtMsgType type) const;
    bool contains(const QString& text) const;
    void clear();
};

} // namespace buspeers
