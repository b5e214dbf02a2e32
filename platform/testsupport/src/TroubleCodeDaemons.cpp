/*
 * Runs the persistency daemon and Faultwarden for tests and asks Faultwarden for its trouble codes
 * over the bus. The shared instance starts persistency once, on an emptied store; ensureReady then
 * adds Faultwarden if there is none and waits for its restored state. Queries go through a proxy
 * made on first use and read the JSON in the answers.
 */
#include "stationtest/TroubleCodeDaemons.h"

#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"

#include "clients/persistency/FaultwardenDbusInterface.h"
#include "station/runtime.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

namespace stationtest {

const QString TroubleCodeDaemons::faultwardenName = QStringLiteral("de.tolvik.Faultwarden");
const QString TroubleCodeDaemons::persistencyName = QStringLiteral("de.tolvik.PMNG");

TroubleCodeDaemons& TroubleCodeDaemons::shared()
{
    static TroubleCodeDaemons daemons;
    // A second static, so that the start runs once, after the object is built, however often
    // shared() is called.
    static const bool started = daemons.startPersistency();
    (void)started;
    return daemons;
}

TroubleCodeDaemons::TroubleCodeDaemons() = default;

TroubleCodeDaemons::~TroubleCodeDaemons()
{
    m_proxy.reset();
    // Ended as on the station and their names given up, so the next test's daemons can take them.
    stopFaultwarden();
    if (m_persistency) {
        m_persistency->terminate(SIGTERM, 10000);
        waitFor([] { return !busNameOwned(persistencyName); }, 5000);
    }
}

bool TroubleCodeDaemons::startPersistency()
{
    // Called for its effect: the bus must run before a daemon can take its name there.
    station();
    const QString persistence = station::qpath(QStringLiteral("/media/persistence/"));
    // Nothing stored earlier may reach the new daemon, so the store is emptied before it starts.
    QDir(persistence).removeRecursively();
    if (!QDir().mkpath(persistence))
        return false;
    return startVaultKeeper(m_persistency);
}

bool TroubleCodeDaemons::startFaultwarden()
{
    m_faultwarden = std::make_unique<DaemonRunner>(builtProgram(QStringLiteral("daemons/faultwarden/Faultwarden")));
    return m_faultwarden->start() && m_faultwarden->waitForBusName(faultwardenName);
}

void TroubleCodeDaemons::stopFaultwarden()
{
    // Lets the destructor call this after a test has already stopped the daemon.
    if (!m_faultwarden)
        return;
    m_faultwarden->terminate(SIGTERM, 10000);
    waitFor([] { return !busNameOwned(faultwardenName); }, 5000);
    // With the pointer empty, the next ensureReady starts a new daemon.
    m_faultwarden.reset();
}

bool TroubleCodeDaemons::ensureReady()
{
    if (!m_faultwarden && !startFaultwarden())
        return false;
    return waitRestored();
}

bool TroubleCodeDaemons::waitRestored(int timeoutMs)
{
    return waitFor([this] { return status(0x100000) == 2; }, timeoutMs);
}

FaultwardenDbusInterface& TroubleCodeDaemons::proxy()
{
    if (!m_proxy) {
        // The connection must exist before the proxy that is built on it.
        m_bus = station::connectPrivateBus(QStringLiteral("stationtest-trouble-codes"));
        m_proxy = std::make_unique<FaultwardenDbusInterface>(faultwardenName, QStringLiteral("/"), m_bus);
    }
    return *m_proxy;
}

// Gives -1 when the answer is not a JSON object or has no numeric status, so waitRestored simply
// goes on polling.
int TroubleCodeDaemons::status(int code)
{
    const QJsonObject dtc = QJsonDocument::fromJson(proxy().GetDTC(code).value().toUtf8()).object();
    return dtc.value(QLatin1String("status")).toInt(-1);
}

QJsonArray TroubleCodeDaemons::listed(const char* which)
{
    const QJsonObject lists = QJsonDocument::fromJson(proxy().GetDTCs().value().toUtf8()).object();
    return lists.value(QLatin1String(which)).toArray();
}

// With present false it waits for the code to go; a list missing from the answer counts as empty
// and meets that at once.
bool TroubleCodeDaemons::waitListed(const char* which, int code, bool present, int timeoutMs)
{
    return waitFor([&] { return listed(which).contains(code) == present; }, timeoutMs);
}

} // namespace stationtest
