#include "stationtest/PrivateDlt.h"

#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include "ConfigFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <signal.h>

namespace stationtest {

namespace {
// The daemon opens one listening socket per address of its (last) BindAddress line.
int bindAddressCount(const QString& config)
{
    QFile f(config);
    int count = 1;
    if (!f.open(QIODevice::ReadOnly))
        return count;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("BindAddress") && trimmed.contains('='))
            count = static_cast<int>(trimmed.mid(trimmed.indexOf('=') + 1).split(';').size());
    }
    return count;
}
} // namespace

PrivateDlt::~PrivateDlt()
{
    stop();
}

bool PrivateDlt::start(const QString& dir, const QString& extraConfig, bool exportEnv, QString* error)
{
    m_dir = dir;
    QDir().mkpath(dir);
    const QString config = dir + QStringLiteral("/dlt.conf");
    if (!writeStationConfig(QStringLiteral("dlt.conf"), QStringLiteral("@DIR@"), dir, config, error))
        return false;
    if (!extraConfig.isEmpty()) {
        QFile f(config);
        if (!f.open(QIODevice::Append) || f.write(extraConfig.toUtf8() + '\n') <= 0) {
            if (error)
                *error = QStringLiteral("cannot write ") + config;
            return false;
        }
    }

    // The daemon makes its FIFO before it binds, and exits when a bind fails: ready is when it
    // holds a listening socket for every bind address. A port taken since freePort() chose it
    // costs one more try on another.
    const int sockets = bindAddressCount(config);
    const QString fifo = dir + QStringLiteral("/dlt");
    QElapsedTimer timer;
    timer.start();
    bool ready = false;
    for (int attempt = 0; attempt < 5 && !ready && timer.elapsed() < 10000; ++attempt) {
        stop();
        m_port = freePort();
        m_pid = spawn({"dlt-daemon", "-c", config.toStdString(), "-t", dir.toStdString(), "-p", std::to_string(m_port)},
                      (dir + QStringLiteral("/dlt-daemon.out")).toStdString());
        if (m_pid <= 0)
            break;
        waitFor([&] { return !isRunning(m_pid) || (listeningSockets(m_port, m_pid) >= sockets && QFileInfo::exists(fifo)); },
                10000 - static_cast<int>(timer.elapsed()));
        if (!isRunning(m_pid))
            m_pid = -1; // reaped: never signal that pid again
        ready = m_pid > 0 && listeningSockets(m_port, m_pid) >= sockets && QFileInfo::exists(fifo);
    }
    if (!ready) {
        if (error)
            *error = QStringLiteral("dlt-daemon did not come up in ") + dir;
        stop();
        return false;
    }
    if (exportEnv) {
        qputenv("DLT_PIPE_DIR", dir.toLocal8Bit());
        qputenv("DLT_DAEMON_TCP_PORT", QByteArray::number(m_port));
    }
    return true;
}

void PrivateDlt::stop()
{
    if (m_pid > 0) {
        stationtest::stop(m_pid, SIGTERM, 3000);
        m_pid = -1;
    }
}

} // namespace stationtest
