#pragma once

#include <QString>
#include <QStringList>

namespace stationtest {

// The receiving end of sd_notify: a datagram socket whose path goes into NOTIFY_SOCKET.
class NotifyReader
{
public:
    explicit NotifyReader(const QString& socketPath);
    ~NotifyReader();
    NotifyReader(const NotifyReader&) = delete;
    NotifyReader& operator=(const NotifyReader&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    QString socketPath() const { return m_path; }
    // Reads datagrams until one contains the text (e.g. "READY=1") or the time is up.
    bool waitForMessage(const QString& text, int timeoutMs);
    // Every datagram received so far, in order.
    const QStringList& messages() const { return m_messages; }

private:
    void drain(int timeoutMs);

    QString m_path;
    int m_fd = -1;
    QStringList m_messages;
};

} // namespace stationtest
