/*
 * Runs the daemons as child processes and talks to them as an ordinary bus client. Each test
 * starts with an empty persistence directory, starts the daemons it needs and queries them through
 * call() and its wrappers, while store() and stored() go to the persistency service directly.
 * Failures come back as false, -1 or a null string, so the test decides what they mean.
 */
#include "DaemonFixture.h"

#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>

namespace {
const QString kService = QStringLiteral("de.tolvik.Faultwarden");
const QString kPmng = QStringLiteral("de.tolvik.PMNG");
const QString kClientConnection = QStringLiteral("faultwarden-daemon-test");
} // namespace

void FaultwardenDaemon::SetUp()
{
    stationtest::station();
    const QString persistence = station::qpath(QStringLiteral("/media/persistence/"));
    // Values left by an earlier test would otherwise be restored by the next daemon. A failed
    // assertion below skips the test body, but TearDown() still runs.
    QDir(persistence).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(persistence));
    ASSERT_TRUE(bus().isConnected());
}

void FaultwardenDaemon::TearDown()
{
    // SIGKILL cannot be handled, so a daemon still running here ends without its last write. A
    // test that needs that write has to stop the daemon itself with another signal.
    if (faultwarden)
        stopFaultwarden(SIGKILL);
    if (vaultkeeper)
        stopVaultKeeper();
}

bool FaultwardenDaemon::startFaultwarden(const QStringList& arguments)
{
    faultwarden = std::make_unique<stationtest::DaemonRunner>(
        stationtest::builtProgram(QStringLiteral("daemons/faultwarden/Faultwarden")), arguments);
    // The daemon takes its name before it starts the persistence thread, so true does not mean
    // that stored codes are back; waitRestored() waits for that.
    return faultwarden->start() && faultwarden->waitForBusName(kService);
}

int FaultwardenDaemon::stopFaultwarden(int signalNumber)
{
    const int status = faultwarden->terminate(signalNumber, 15000);
    // Until the old name is gone from the bus, a following start could take it for the new
    // process. The wait is limited to 5 s and its result is not used.
    stationtest::waitFor([] { return !stationtest::busNameOwned(kService); }, 5000);
    faultwarden.reset();
    return status;
}

bool FaultwardenDaemon::startVaultKeeper()
{
    return stationtest::startVaultKeeper(vaultkeeper);
}

int FaultwardenDaemon::stopVaultKeeper()
{
    const int status = vaultkeeper->terminate(SIGTERM, 10000);
    stationtest::waitFor([] { return !stationtest::busNameOwned(kPmng); }, 5000);
    vaultkeeper.reset();
    return status;
}

QDBusConnection FaultwardenDaemon::bus() const
{
    // Qt returns the existing connection when the name is already known, so repeated calls share
    // one connection.
    return QDBusConnection::connectToBus(station::qbusAddress(), kClientConnection);
}

QDBusMessage FaultwardenDaemon::call(const QString& method, const QVariantList& args, int timeoutMs) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kService, method);
    message.setArguments(args);
    return bus().call(message, QDBus::Block, timeoutMs);
}

QString FaultwardenDaemon::text(const QString& method, const QVariantList& args) const
{
    const QDBusMessage reply = call(method, args);
    // Errors, timeouts and replies without a value give a null string, which isNull() tells apart
    // from an empty answer.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    return reply.arguments().first().toString();
}

int FaultwardenDaemon::status(int code) const
{
    // An empty or unparsable answer becomes an empty object and so -1, while {"status":2} gives 2.
    const QJsonObject dtc = QJsonDocument::fromJson(text(QStringLiteral("GetDTC"), {code}).toUtf8()).object();
    return dtc.contains(QStringLiteral("status")) ? dtc.value(QStringLiteral("status")).toInt() : -1;
}

bool FaultwardenDaemon::waitRestored(int timeoutMs) const
{
    // One code stands for all. A test that stored another state for 0x100000 would wait the full
    // time and get false.
    return stationtest::waitFor([this] { return status(0x100000) == 2; }, timeoutMs);
}

namespace {
QDBusMessage pmngCall(const QDBusConnection& bus, const QString& method, const QVariantList& args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kPmng, QStringLiteral("/"), kPmng, method);
    message.setArguments(args);
    return bus.call(message, QDBus::Block, 10000);
}
} // namespace

bool FaultwardenDaemon::store(const QString& key, const QString& value, const QString& application) const
{
    const QDBusMessage registered = pmngCall(bus(), QStringLiteral("registerToDB"), {application});
    // The reply has to hold two values; the second is the handle that the write below passes on. A
    // first value of 1 in the write's reply means stored.
    if (registered.type() != QDBusMessage::ReplyMessage || registered.arguments().size() != 2)
        return false;
    const QDBusMessage written = pmngCall(bus(), QStringLiteral("writeMsgToDB"),
                                          {registered.arguments().at(1), key, value, true, true});
    return written.type() == QDBusMessage::ReplyMessage && !written.arguments().isEmpty() &&
           written.arguments().first().toInt() == 1;
}

QString FaultwardenDaemon::stored(const QString& key, const QString& application) const
{
    auto pmng = [this](const QString& method, const QVariantList& args) { return pmngCall(bus(), method, args); };
    const QDBusMessage registered = pmng(QStringLiteral("registerToDB"), {application});
    if (registered.type() != QDBusMessage::ReplyMessage || registered.arguments().size() != 2)
        return QString();
    // Registers again on each call, so no handle is kept that a restarted service would not know.
    const QDBusMessage read = pmng(QStringLiteral("readMsgFromDB"), {registered.arguments().at(1), key});
    if (read.type() != QDBusMessage::ReplyMessage || read.arguments().size() != 2 ||
        read.arguments().first().toInt() != 1)
        return QString();
    return read.arguments().at(1).toString();
}

QString busctl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
    // waitForFinished() also fails when busctl could not be started; after 10 s without an end,
    // the QProcess destructor kills it.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
