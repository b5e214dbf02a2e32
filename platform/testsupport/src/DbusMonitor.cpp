/*
 * Records the calls and signals on the test bus by running dbus-monitor into a file, and reads its
 * printed text back as messages. Nothing is cached: each query reads and parses the whole file
 * again. The queries text(), signatureOf() and arguments() first call catchUp(), which sends a
 * marker signal and waits until it is printed, so they cover what the bus carried before. start()
 * has to succeed before the queries mean anything.
 */
#include "stationtest/DbusMonitor.h"

#include "station/runtime.h"
#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace stationtest {

DbusMonitor::~DbusMonitor()
{
    if (m_pid > 0)
        stop(m_pid, 15, 3000);
}

bool DbusMonitor::start()
{
    m_file = station::qpath(QStringLiteral("/tmp/dbus-monitor.out"));
    // Output left by an earlier monitor would satisfy the wait below at once.
    QFile::remove(m_file);
    m_pid = spawn({"dbus-monitor", "--address", station::busAddress(), "type='method_call'", "type='signal'"},
                  m_file.toStdString());
    // Either line shows that the monitor is connected to the bus; traffic sent before that could
    // be missed.
    return m_pid > 0 && stationtest::waitFor([this] { return printed().contains(QStringLiteral("member=NameAcquired"))
                                                             || printed().contains(QStringLiteral("member=BecomeMonitor")); }, 5000);
}

QString DbusMonitor::printed() const
{
    QFile f(m_file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The monitor prints in the order the bus routes, so a signal sent now comes out behind every
// call whose effect the test has already seen. A loaded machine can hold the monitor back for
// seconds: the wait is long, and costs nothing when the monitor keeps up.
void DbusMonitor::catchUp() const
{
    if (m_pid <= 0)
        return;
    static int markers = 0;
    // Numbered, so that the marker of an earlier call, which is still in the file, does not end
    // this wait.
    const QString marker = QStringLiteral("stationtest-monitor-marker-%1").arg(++markers);
    QDBusConnection bus = QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("stationtest-monitor"));
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/stationtest/monitor"),
                                                     QStringLiteral("station.test.Monitor"), QStringLiteral("Marker"));
    signal << marker;
    if (bus.send(signal))
        stationtest::waitFor([&] { return printed().contains(marker); }, 30000);
}

QString DbusMonitor::text() const
{
    catchUp();
    return printed();
}

// Finds the printed messages whose member is exactly the given one. It does not catch up by
// itself; callers do that first.
QList<DbusMonitor::Message> DbusMonitor::messages(const QString& member, bool firstOnly) const
{
    const QStringList lines = printed().split(QLatin1Char('\n'));
    static const QRegularExpression header(QStringLiteral("^(method call|signal) .*member=(\\S+)$"));
    // Exactly three spaces stand before a top-level argument. Deeper lines, the contents of a
    // container, do not match, so collecting stops at the first of them. The line for a string
    // argument gives the type "string" and a value that keeps its printed quotes.
    static const QRegularExpression arg(QStringLiteral("^   (\\S+) (.*)$"));
    QList<Message> found;
    for (int i = 0; i < lines.size(); ++i) {
        const auto h = header.match(lines.at(i));
        if (!h.hasMatch() || h.captured(2) != member)
            continue;
        Message message;
        for (int j = i + 1; j < lines.size(); ++j) {
            const auto a = arg.match(lines.at(j));
            if (!a.hasMatch())
                break;
            message.types.append(a.captured(1));
            message.values.append(a.captured(2));
        }
        found.append(message);
        if (firstOnly)
            break;
    }
    return found;
}

// Builds the signature from the first message only: a string followed by a uint32 gives "su", and
// a type without a letter here shows up as "?int64". The result is null, not just empty, when no
// such message was printed, and waitFor() relies on that.
QString DbusMonitor::signatureOf(const QString& member) const
{
    catchUp();
    const QList<Message> first = messages(member, true);
    if (first.isEmpty())
        return QString();
    QString signature = QStringLiteral("");
    for (const QString& type : first.first().types)
        signature += type == QLatin1String("string") ? QStringLiteral("s")
                     : type == QLatin1String("boolean") ? QStringLiteral("b")
                     : type == QLatin1String("uint32") ? QStringLiteral("u")
                     : type == QLatin1String("int32") ? QStringLiteral("i")
                     : type == QLatin1String("double") ? QStringLiteral("d")
                                                       : QStringLiteral("?") + type;
    return signature;
}

QStringList DbusMonitor::arguments(const QString& member) const
{
    catchUp();
    QStringList calls;
    for (const Message& message : messages(member, false))
        calls.append(message.values.join(QLatin1Char(' ')));
    return calls;
}

bool DbusMonitor::waitFor(const QString& member) const
{
    // Each round calls catchUp(), so one round may last longer than the five seconds given here
    // when the monitor lags.
    return stationtest::waitFor([&] { return !signatureOf(member).isNull(); }, 5000);
}

} // namespace stationtest
