/*
 * Runs the two daemons as child processes and watches the method calls sent to one of them. The
 * persistency daemon is started first and must own its bus name before the trouble-code daemon
 * follows; stopping goes the other way round. The monitor collects the text of dbus-monitor and
 * parses it again on each query, so it must be ready before the calls of interest are made.
 */
#pragma once
// The real trouble-code daemon with its persistency daemon, as child processes on the test
// binary's bus and scratch root, and a dbus-monitor of the calls made to it.

#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>
#include <memory>

namespace readertest {

class TroubleCodeDaemons
{
public:
    ~TroubleCodeDaemons() { stop(); }

    bool start()
    {
        // Each full start begins with an empty persistence directory, so no codes stored by an
        // earlier run come back. startFaultwarden alone leaves the directory as it is, which lets
        // a test restart that daemon on its stored data.
        const QString persistence = station::qpath(QStringLiteral("/media/persistence/"));
        QDir(persistence).removeRecursively();
        QDir().mkpath(persistence);
        m_vaultkeeper = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/vaultkeeper/VaultKeeper")));
        if (!m_vaultkeeper->start() || !m_vaultkeeper->waitForBusName(QStringLiteral("de.tolvik.PMNG")))
            return false;
        return startFaultwarden();
    }
    bool startFaultwarden()
    {
        m_faultwarden = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/faultwarden/Faultwarden")));
        return m_faultwarden->start() && m_faultwarden->waitForBusName(QStringLiteral("de.tolvik.Faultwarden"));
    }
    void stopFaultwarden()
    {
        // Makes a second stop harmless, for example the destructor's after an explicit one.
        if (!m_faultwarden)
            return;
        m_faultwarden->terminate(SIGTERM, 10000);
        // Waits until the name has left the bus, so that a following startFaultwarden does not
        // take the old process's name for the new one.
        stationtest::waitFor([] { return !stationtest::busNameOwned(QStringLiteral("de.tolvik.Faultwarden")); }, 5000);
        m_faultwarden.reset();
    }
    void stop()
    {
        // The trouble-code daemon goes first, while the persistency daemon is still running.
        stopFaultwarden();
        if (m_vaultkeeper)
            m_vaultkeeper->terminate(SIGTERM, 10000);
        m_vaultkeeper.reset();
    }

private:
    std::unique_ptr<stationtest::DaemonRunner> m_vaultkeeper;
    std::unique_ptr<stationtest::DaemonRunner> m_faultwarden;
};

// The method calls to the trouble-code daemon as dbus-monitor prints them: member and the
// type letters of the arguments ("i", "s", ...).
class CallMonitor
{
public:
    CallMonitor()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--address"), station::qbusAddress(),
                         QStringLiteral("type='method_call',interface='de.tolvik.Faultwarden'")});
    }
    ~CallMonitor()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    // Ready once it printed its own first lines.
    bool waitReady()
    {
        // read() refreshes m_text, so the second test sees the same new output. If neither name
        // shows up within five seconds, any output at all counts as ready.
        return stationtest::waitFor([this] { return read().contains(QStringLiteral("NameAcquired")) ||
                                                    m_text.contains(QStringLiteral("NameLost")); },
                                    5000) ||
               !m_text.isEmpty();
    }
    // One line per call: the signature, then the values as printed, e.g. "is 4202500 \"\"".
    QStringList calls(const QString& member)
    {
        read();
        QStringList found;
        const QStringList blocks = m_text.split(QStringLiteral("method call "));
        for (const QString& block : blocks) {
            // The trailing newline makes the match exact: "SetDTC" does not find "SetDTCActive".
            if (!block.contains(QStringLiteral("member=") + member + QLatin1Char('\n')))
                continue;
            QString signature;
            QStringList values;
            // Takes only int32, string and boolean arguments. The lines "int32 7" and "boolean
            // true" give the signature "ib" and the entry "ib 7 true"; a call without arguments
            // gives a lone space.
            static const QRegularExpression arg(QStringLiteral("^\\s+(int32|string|boolean)\\s*(.*)$"),
                                                QRegularExpression::MultilineOption);
            auto it = arg.globalMatch(block);
            while (it.hasNext()) {
                const auto match = it.next();
                const QString type = match.captured(1);
                signature += type == QLatin1String("int32") ? QLatin1Char('i')
                             : type == QLatin1String("string") ? QLatin1Char('s')
                                                               : QLatin1Char('b');
                values.append(match.captured(2).trimmed());
            }
            found.append(signature + QLatin1Char(' ') + values.join(QLatin1Char(' ')));
        }
        return found;
    }

private:
    QString read()
    {
        // The text only grows, so calls() returns every matching call since the monitor started,
        // not just the new ones.
        m_text += QString::fromUtf8(m_process.readAll());
        return m_text;
    }
    QProcess m_process;
    QString m_text;
};

} // namespace readertest
