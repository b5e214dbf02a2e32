#include "stationtest/DaemonRunner.h"

#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include "station/runtime.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>

#include <signal.h>
#include <unistd.h>

namespace stationtest {

DaemonRunner::DaemonRunner(QString program, QStringList arguments)
    : m_program(std::move(program))
    , m_arguments(std::move(arguments))
{
    static int counter = 0;
    m_outputFile = QDir::tempPath() + QStringLiteral("/stationtest-%1-%2.out").arg(::getpid()).arg(++counter);
}

DaemonRunner::~DaemonRunner()
{
    if (isRunning())
        terminate(SIGKILL, 2000);
    QFile::remove(m_outputFile);
}

void DaemonRunner::addEnvironment(const QString& assignment)
{
    m_env.push_back(assignment.toStdString());
}

bool DaemonRunner::start()
{
    std::vector<std::string> argv{m_program.toStdString()};
    for (const QString& a : m_arguments)
        argv.push_back(a.toStdString());
    m_exitStatus = -2;
    m_pid = spawn(argv, m_outputFile.toStdString(), m_env);
    return m_pid > 0;
}

bool DaemonRunner::isRunning() const
{
    return m_exitStatus == -2 && stationtest::isRunning(m_pid);
}

bool DaemonRunner::waitForBusName(const QString& name, int timeoutMs) const
{
    return waitFor([&] { return busNameOwned(name) || !isRunning(); }, timeoutMs) && busNameOwned(name);
}

int DaemonRunner::terminate(int signalNumber, int timeoutMs)
{
    if (m_exitStatus != -2)
        return m_exitStatus;
    m_exitStatus = stationtest::stop(m_pid, signalNumber, timeoutMs);
    return m_exitStatus;
}

int DaemonRunner::waitForExit(int timeoutMs)
{
    if (m_exitStatus != -2)
        return m_exitStatus;
    m_exitStatus = waitExit(m_pid, timeoutMs);
    return m_exitStatus;
}

QString DaemonRunner::output() const
{
    QFile f(m_outputFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // With its length: a stray NUL in a log must not hide everything after it.
    const QByteArray bytes = f.readAll();
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

QString builtProgram(const QString& relativePath)
{
    return QString::fromLocal8Bit(qgetenv("STATION_BINARY_DIR")) + QLatin1Char('/') + relativePath;
}

bool busNameOwned(const QString& name)
{
    QDBusConnection bus = QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("stationtest-probe"));
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(QStringLiteral("stationtest-probe"));
        return false;
    }
    return bus.interface()->isServiceRegistered(name);
}

} // namespace stationtest
