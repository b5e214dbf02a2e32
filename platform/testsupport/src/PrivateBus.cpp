#include "stationtest/PrivateBus.h"

#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace stationtest {

namespace {
const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>custom</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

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
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("cannot write ") + config;
        return false;
    }
    f.write(QString::fromLatin1(kConfig).arg(m_socket).toUtf8());
    f.close();

    m_pid = spawn({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config.toStdString()},
                  (dir + QStringLiteral("/dbus-daemon.log")).toStdString());
    if (m_pid <= 0 || !waitFor([this] { return canConnect(m_socket); }, 10000)) {
        if (error)
            *error = QStringLiteral("dbus-daemon did not come up on ") + m_socket;
        stop();
        return false;
    }
    if (exportAddress)
        qputenv("STATION_BUS_ADDRESS", m_address.toLocal8Bit());
    return true;
}

void PrivateBus::stop()
{
    if (m_pid > 0) {
        stationtest::stop(m_pid, SIGTERM, 3000);
        m_pid = -1;
    }
}

bool PrivateBus::isRunning() const
{
    return stationtest::isRunning(m_pid);
}

} // namespace stationtest
