/*
 * Runs the daemon as a child process for each test and talks to it over D-Bus as an outside client
 * would. SetUp prepares the station and an empty persistence directory, the test starts the daemon
 * itself, and TearDown stops whatever still runs. Method calls go through call(), which callCode()
 * and registerApp() reduce to plain numbers; the property helpers use the standard Properties
 * interface. The calls block, so a test sees the daemon's answer before its next step.
 */
#include "DaemonFixture.h"

#include "stationtest/KillLoop.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>

#include <climits>
#include <csignal>

namespace vktest {

const QString kService = QStringLiteral("de.tolvik.PMNG");

namespace {
const QString kClientConnection = QStringLiteral("vaultkeeper-test-client");
}

void DaemonTest::SetUp()
{
    // The station comes first: persistence() and bus() below use its root and its bus address.
    stationtest::station();
    QDir(persistence()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(persistence()));
    ASSERT_TRUE(bus().isConnected());
}

void DaemonTest::TearDown()
{
    // A test may end without having started a daemon, so the pointer can be null here.
    if (daemon)
        daemon->terminate(SIGTERM, 5000);
    daemon.reset();
}

bool DaemonTest::startDaemon()
{
    return stationtest::startVaultKeeper(daemon);
}

int DaemonTest::stopDaemon(int signalNumber)
{
    // Needs a daemon object, so call it after a start. SIGKILL has its own expected exit value;
    // other signals get five seconds for an orderly end.
    const int status = daemon->terminate(signalNumber, signalNumber == SIGKILL ? stationtest::kKilledExitMs : 5000);
    // The bus forgets the name a moment after the process ends.
    stationtest::waitFor([] { return !stationtest::busNameOwned(kService); }, 5000);
    return status;
}

bool DaemonTest::restartDaemon(int signalNumber)
{
    // stopDaemon() also waits for the bus name to go. A daemon started while the name is still
    // owned would idle as a second instance.
    stopDaemon(signalNumber);
    return startDaemon();
}

QDBusConnection DaemonTest::bus() const
{
    // Qt hands back the existing connection when this name is already in use, so calls and signal
    // subscriptions share one connection.
    return QDBusConnection::connectToBus(station::qbusAddress(), kClientConnection);
}

QDBusMessage DaemonTest::call(const QString& method, const QVariantList& args, int timeoutMs) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kService, method);
    message.setArguments(args);
    return bus().call(message, QDBus::Block, timeoutMs);
}

int DaemonTest::callCode(const QString& method, const QVariantList& args) const
{
    const QDBusMessage reply = call(method, args);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return INT_MIN;
    return reply.arguments().first().toInt();
}

quint32 DaemonTest::registerApp(const QString& name) const
{
    // A good reply holds code 1 and then the hash. Everything else becomes 0, which the tests take
    // as a failed registration.
    const QDBusMessage reply = call(QStringLiteral("registerToDB"), {name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2
        || reply.arguments().first().toInt() != 1)
        return 0;
    return reply.arguments().at(1).toUInt();
}

QVariant DaemonTest::readProperty(const QString& name) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, QStringLiteral("/"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message.setArguments({kService, name});
    const QDBusMessage reply = bus().call(message, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps the value in a D-Bus variant, which has to be unpacked twice to reach the plain
    // QVariant.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QDBusMessage DaemonTest::writeProperty(const QString& name, const QVariant& value) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, QStringLiteral("/"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Set"));
    // Set expects a variant as its third argument; a bare value would go out with another
    // signature.
    message.setArguments({kService, name, QVariant::fromValue(QDBusVariant(value))});
    return bus().call(message, QDBus::Block, 10000);
}

QString DaemonTest::persistence(const QString& relative) const
{
    return station::qpath(QStringLiteral("/media/persistence/")) + relative;
}

QString busctl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("busctl"),
                  QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
    // waitForFinished() is also false when busctl could not be started, so that case ends in the
    // empty string too.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace vktest
