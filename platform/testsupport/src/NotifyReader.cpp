/*
 * Receives datagrams on a Unix socket bound to a given path and keeps each as one message, so that
 * a test can wait for a text. When setup fails the descriptor stays -1, and waiting returns false
 * at once.
 */
#include "stationtest/NotifyReader.h"

#include <QElapsedTimer>
#include <QFile>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace stationtest {

NotifyReader::NotifyReader(const QString& socketPath)
    : m_path(socketPath)
{
    QFile::remove(m_path);
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const QByteArray p = m_path.toLocal8Bit();
    // The path must leave room for a terminating zero: with Linux's 108-byte field, 107 bytes fit
    // and 108 are refused.
    if (m_fd < 0 || p.size() >= int(sizeof(addr.sun_path))) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return;
    }
    memcpy(addr.sun_path, p.constData(), p.size());
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

NotifyReader::~NotifyReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
    QFile::remove(m_path);
}

void NotifyReader::drain(int timeoutMs)
{
    pollfd pfd{m_fd, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0)
        return;
    char buffer[4096];
    // Empties the queue without blocking; recv fails once nothing is left. An empty datagram gives
    // 0 and is kept as an empty message.
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n < 0)
            break;
        m_messages.append(QString::fromUtf8(buffer, int(n)));
    }
}

bool NotifyReader::waitForMessage(const QString& text, int timeoutMs)
{
    if (m_fd < 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    // Starts at the first message kept, so one that arrived before this call counts too.
    int seen = 0;
    for (;;) {
        for (; seen < m_messages.size(); ++seen)
            if (m_messages.at(seen).contains(text))
                return true;
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return false;
        drain(int(qMin<qint64>(left, 50)));
    }
}

} // namespace stationtest
