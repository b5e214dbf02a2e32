#include "buspeers/BusMonitor.h"

#include "station/runtime.h"
#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <unistd.h>

namespace buspeers {

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

BusMonitor::BusMonitor(const QString& interface)
    : m_interface(interface)
{
}

BusMonitor::~BusMonitor()
{
    stop();
}

bool BusMonitor::start()
{
    static int counter = 0;
    m_output = QStringLiteral("%1/busmonitor-%2-%3.log")
                   .arg(station::qpath(QStringLiteral("/tmp")))
                   .arg(::getpid())
                   .arg(++counter);
    QFile::remove(m_output);
    // busctl prints each message as one JSON line with its exact signature; dbus-monitor's
    // text form cannot tell an empty byte array from any other empty array.
    m_pid = stationtest::spawn({"busctl", "--address=" + station::busAddress(), "monitor", "--json=short"},
                               m_output.toStdString());
    if (m_pid <= 0)
        return false;
    const bool listening = stationtest::waitFor([this] { return readAll(m_output).contains("Monitoring bus"); }, 5000);
    if (!listening)
        qWarning("[BusMonitor] busctl monitor did not come up: %s", readAll(m_output).constData());
    return listening;
}

QVector<BusMonitor::Seen> BusMonitor::calls(int expectedAtLeast, int timeoutMs) const
{
    QVector<Seen> seen;
    stationtest::waitFor([&] {
        seen = parse();
        return seen.size() >= expectedAtLeast;
    },
              timeoutMs);
    return seen;
}

QVector<BusMonitor::Seen> BusMonitor::parse() const
{
    QVector<Seen> calls;
    const QList<QByteArray> lines = readAll(m_output).split('\n');
    for (const QByteArray& line : lines) {
        const QJsonObject m = QJsonDocument::fromJson(line).object();
        if (m.value(QLatin1String("type")).toString() != QLatin1String("method_call"))
            continue;
        const QString interface = m.value(QLatin1String("interface")).toString();
        if (!m_interface.isEmpty() && interface != m_interface)
            continue;
        calls.append({interface, m.value(QLatin1String("member")).toString(),
                      m.value(QLatin1String("payload")).toObject().value(QLatin1String("type")).toString()});
    }
    return calls;
}

void BusMonitor::stop()
{
    if (m_pid > 0) {
        stationtest::stop(m_pid, SIGTERM, 3000);
        m_pid = -1;
    }
}

} // namespace buspeers
