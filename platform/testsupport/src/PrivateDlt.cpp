#include "stationtest/PrivateDlt.h"

#include "stationtest/Process.h"
#include "stationtest/Wait.h"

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
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("cannot write ") + config;
        return false;
    }
    f.write(QStringLiteral("SendContextRegistration = 1\n"
                           "ECUId = ECU1\n"
                           "SharedMemorySize = 100000\n"
                           "LoggingMode = 0\n"
                           "LoggingLevel = 6\n"
                           "LoggingFilename = %1/dlt-daemon.log\n"
                           "TimeOutOnSend = 4\n"
                           "RingbufferMinSize = 500000\n"
                           "RingbufferMaxSize = 10000000\n"
                           "RingbufferStepSize = 500000\n"
                           "ControlSocketPath = %1/dlt-ctrl.sock\n")
                .arg(dir)
                .toUtf8());
    if (!extraConfig.isEmpty())
        f.write(extraConfig.toUtf8() + '\n');
    f.close();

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
