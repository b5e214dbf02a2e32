#pragma once
// The built daemon on its way to a registered station: the outside services from the stand-in
// (the connection settings point at a strict CSMS on loopback), the peers not built yet from
// the peer fakes, and busctl reading the state from "de.velmora.OCPP2".

#include "NodePeer.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <memory>

namespace boottest {

inline QString busctlProperty(const char* name)
{
    QProcess process;
    process.start(QStringLiteral("busctl"),
                  {QStringLiteral("--address=") + station::qbusAddress(), QStringLiteral("get-property"),
                   QStringLiteral("de.velmora.OCPP2"), QStringLiteral("/"), QStringLiteral("de.velmora.OCPP2"),
                   QLatin1String(name)});
    if (!process.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline const QString kRegistrationCsms = QStringLiteral("daemons/tessark/chargepoint/tests/peers/registration_csms.js");

class BootedStation
{
public:
    // The CSMS answers the boot by the script leading the identity ("accept-..."); another
    // CSMS script may be given (path from the source root).
    explicit BootedStation(QString identity, const QString& csmsScript = kRegistrationCsms)
        : csms(csmsScript), m_identity(std::move(identity))
    {
        stationtest::station();
    }

    // The daemon's stores emptied, before it starts: the binary's earlier daemons may have left
    // guaranteed messages unanswered, and those go first, each only after its time-out.
    void clearStores() { QDir(station::qpath(QStringLiteral("/media/persistence/ocpp"))).removeRecursively(); }

    // Everything but the daemon; false with the reason in `error`.
    bool startPeers()
    {
        const QString port = csms.port();
        if (port.isEmpty())
            return fail(QStringLiteral("no CSMS: ") + csms.lines().join('\n'));
        const QJsonObject settings{{QStringLiteral("port"), port.toInt()},
                                   {QStringLiteral("ServerUrl"), QStringLiteral("ws://127.0.0.1/ocpp")},
                                   {QStringLiteral("Username"), QString()},
                                   {QStringLiteral("Password"), QString()},
                                   {QStringLiteral("CpId"), m_identity},
                                   {QStringLiteral("EvseId"), QStringLiteral("DE*STA*E0001")},
                                   {QStringLiteral("OcppVersion"), QStringLiteral("2.0.1")},
                                   {QStringLiteral("ResponseTimeoutInterval"), 30},
                                   {QStringLiteral("TlsEnabled"), false}};
        const QJsonArray list{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("profile"), settings}}};
        const QString config = QStringLiteral("de.Velmora.sysCtrl.ConfigController");
        if (!outside.start())
            return fail(QStringLiteral("no stand-in: ") + outside.output());
        if (!outside.setProperty(config, QStringLiteral("ocppEnabled"), true)
            || !outside.setProperty(config, QStringLiteral("ocppConnectionSettings"),
                                    QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact)))
            || !outside.setProperty(config, QStringLiteral("completeProfileList"),
                                    QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))))
            return fail(QStringLiteral("stand-in refused the settings: ") + outside.lastError());
        if (!peers.start())
            return fail(QStringLiteral("no peer fakes: ") + peers.output());
        return true;
    }

    // The daemon until it owns its name.
    bool startDaemon()
    {
        daemon = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/tessark/Tessark")));
        if (!daemon->start())
            return fail(QStringLiteral("Tessark did not start"));
        if (!daemon->waitForBusName(QStringLiteral("de.velmora.OCPP2"), 15000))
            return fail(QStringLiteral("no de.velmora.OCPP2: ") + daemon->output());
        return true;
    }

    // The next line of this station's at the CSMS that starts with the prefix, without the identity.
    QString csmsLine(const char* prefix, int timeoutMs = 15000)
    {
        const QString lead = m_identity + QLatin1Char(' ');
        return csms.waitForLine(lead + QLatin1String(prefix), timeoutMs).mid(lead.size());
    }

    QStringList csmsFailures() { return csms.failures().filter(m_identity + QLatin1Char(' ')); }

    csmstest::NodePeer csms;
    standin::StandinClient outside;
    // The daemon under test owns "de.velmora.OCPP2" itself.
    standin::StandinClient peers{{QStringLiteral("--without"), QStringLiteral("de.velmora.OCPP2")},
                                 QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                 QStringLiteral("station.sim.PeerFakes")};
    std::unique_ptr<stationtest::DaemonRunner> daemon;
    QString error;

private:
    bool fail(const QString& why)
    {
        error = why;
        return false;
    }

    QString m_identity;
};

} // namespace boottest
