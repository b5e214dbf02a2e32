#pragma once
// busctl's monitor on the private bus as an independent witness of what went over the wire:
// the method calls of one interface (or all), with member and signature.

#include <QString>
#include <QStringList>
#include <QVector>

#include <sys/types.h>

namespace buspeers {

class BusMonitor
{
public:
    struct Seen
    {
        QString interface;
        QString member;
        QString signature;
    };

    // Calls of this interface only; all calls when empty.
    explicit BusMonitor(const QString& interface = QString());
    ~BusMonitor();
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;

    // Starts the monitor and waits until it listens.
    bool start();
    // Method calls seen so far (waits a little for the monitor to print them).
    QVector<Seen> calls(int expectedAtLeast = 0, int timeoutMs = 3000) const;
    void stop();

private:
    QVector<Seen> parse() const;

    QString m_interface;
    QString m_output;
    pid_t m_pid = -1;
};

} // namespace buspeers
