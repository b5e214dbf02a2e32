#include "stationtest/PrivateDlt.h"

#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include "ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <signal.h>

namespace stationtest {

PrivateDlt::~PrivateDlt()
{
    stop();
}

bool PrivateDlt::start(const QString& dir, const QString& extraConfig, bool exportEnv, QString* error)
{
    m_dir = dir;
    QDir().mkpath(dir);
    m_port = freePort();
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

    m_pid = spawn({"dlt-daemon", "-c", config.toStdString(), "-t", dir.toStdString(), "-p", std::to_string(m_port)},
                  (dir + QStringLiteral("/dlt-daemon.out")).toStdString());
    const QString fifo = dir + QStringLiteral("/dlt");
    if (m_pid <= 0 || !waitFor([&] { return QFileInfo::exists(fifo) && isRunning(m_pid); }, 10000)) {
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
