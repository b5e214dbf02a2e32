#pragma once
// dbus-monitor on the station's private bus as the independent witness of the method calls
// and signals a test sends or receives.

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace stationtest {

class DbusMonitor
{
public:
    DbusMonitor() = default;
    ~DbusMonitor();
    DbusMonitor(const DbusMonitor&) = delete;
    DbusMonitor& operator=(const DbusMonitor&) = delete;

    // Starts watching method calls and signals; true once the monitor is on the bus.
    bool start();
    // Everything printed so far, at least all the bus routed before this call.
    QString text() const;
    // The signature of the first message of that member (at least all the bus routed before
    // this call), from the printed argument types; a null text while it has not been seen.
    QString signatureOf(const QString& member) const;
    // Waits (at most 5 s) until a message of that member was seen.
    bool waitFor(const QString& member) const;
    // The argument values of every message of that member so far (at least all the bus routed
    // before this call), oldest first, each as printed and joined by one space (e.g. 1048832 1
    // "PWR error").
    QStringList arguments(const QString& member) const;

private:
    // Waits until a marker signal of ours is printed: what the bus routed before it is too.
    void catchUp() const;
    QString printed() const;
    struct Message
    {
        QStringList types;
        QStringList values;
    };
    QList<Message> messages(const QString& member, bool firstOnly) const;

    QString m_file;
    pid_t m_pid = -1;
};

} // namespace stationtest
