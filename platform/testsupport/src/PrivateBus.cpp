/*
 * Runs a dbus-daemon of the test's own on a socket inside the given folder. Starting writes the
 * configuration, spawns the daemon and waits until the socket accepts a connection; on a timeout
 * the daemon is stopped again.
 */
#include "stationtest/PrivateBus.h"

#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include "ConfigFile.h"

#include <QDir>
#include <QFile>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace stationtest {

namespace {
// Connects rather than looking for the file: bind creates the file, but connections are refused
// until the daemon listens.
bool canConnect(const QString& socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const QByteArray p = socketPath.toLocal8Bit();
    if (p.size() >= int(sizeof(addr.sun_path))) {
        ::close(fd);
        return false;
    }
    memcpy(addr.sun_path, p.constData(), p.size());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}
} // namespace

PrivateBus::~PrivateBus()
{
    stop();
}

bool PrivateBus::start(const QString& dir, bool exportAddress, QString* error)
{
    QDir().mkpath(dir);
    m_socket = dir + QStringLiteral("/system_bus_socket2");
    m_address = QStringLiteral("unix:path=") + m_socket;
    QFile::remove(m_socket);
    const QString config = dir + QStringLiteral("/bus.conf");
    if (!writeStationConfig(QStringLiteral("bus.conf"), QStringLiteral("@SOCKET@"), m_socket, config, error))
        return false;

    m_pid = spawn({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config.toStdString()},
                  (dir + QStringLiteral("/dbus-daemon.log")).toStdString());
    if (m_pid <= 0 || !waitFor([this] { return canConnect(m_socket); }, 10000)) {
        if (error)
            *error = QStringLiteral("dbus-daemon did not come up on ") + m_socket;
        stop();
        return false;
    }
    // spawn() copies the environment when called, so only processes spawned after this get the
    // address.
    if (exportAddress)
        qputenv("STATION_BUS_ADDRESS", m_address.toLocal8Bit());
    return true;
}

void PrivateBus::stop()
{
    if (m_pid > 0) {
        // Qualified because the member stop() hides the free function. That one sends SIGKILL if
        // SIGTERM does not end the daemon in time; resetting the pid then makes a second stop() do
        // nothing.
        stationtest::stop(m_pid, SIGTERM, 3000);
        m_pid = -1;
    }
}

bool PrivateBus::isRunning() const
{
    return stationtest::isRunning(m_pid);
}

} // namespace stationtest
