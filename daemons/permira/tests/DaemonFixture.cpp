#include "DaemonFixture.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "station/runtime.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"
#include "vaultclient/VaultClient.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <cstdio>

namespace {
const QString kPermira = QStringLiteral("de.Velmora.permira");
const QString kPmng = QStringLiteral("de.tolvik.PMNG");

// Qt keeps connections by name, so repeated calls share one connection to the private bus instead
// of opening a new one.
QDBusConnection testBus()
{
    return QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("permira-daemon-test"));
}
} // namespace

standin::StandinClient* PermiraDaemon::standin = nullptr;
standin::StandinClient* PermiraDaemon::fakes = nullptr;

void PermiraDaemon::SetUpTestSuite()
{
    stationtest::station();
    standin = new standin::StandinClient();
    ASSERT_TRUE(standin->start()) << qPrintable(standin->lastError());
    // The peer fakes are told to leave out permira's own name, which the daemon under test has to
    // own.
    fakes = new standin::StandinClient({QStringLiteral("--without"), kPermira},
                                       QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                       QStringLiteral("station.sim.PeerFakes"));
    ASSERT_TRUE(fakes->start()) << qPrintable(fakes->lastError());
}

void PermiraDaemon::TearDownTestSuite()
{
    // Deleted in reverse order of creation, and set to null because the pointers are static: a
    // later suite in the same binary must not find dangling ones.
    delete fakes;
    delete standin;
    fakes = nullptr;
    standin = nullptr;
}

void PermiraDaemon::SetUp()
{
    // A fatal assertion in SetUpTestSuite leaves that function early and can leave a pointer null;
    // this stops the test before the pointers are used.
    ASSERT_TRUE(standin && fakes);
    // Emptied while no daemon of this test runs yet, so nothing an earlier test kept on disk
    // reaches this one.
    const QString persistence = station::qpath(QStringLiteral("/media/persistence/"));
    QDir(persistence).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(persistence));
    // A station at rest: OCPP and the Modbus server off, no car, no limit, no charge lock.
    ASSERT_TRUE(standin->storeProperty(QStringLiteral("de.Velmora.sysCtrl.ConfigController"), QStringLiteral("ocppEnabled"), false));
    ASSERT_TRUE(standin->storeProperty(QStringLiteral("de.Velmora.sysCtrl.FieldBridgeController"),
                                       QStringLiteral("FieldBridgeStatus"), false));
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.tolvik.SCC"), QStringLiteral("ChargeState"), 0));
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.Velmora.fieldBridge"), QStringLiteral("modbusMaxCurrentLimit"), 0.0));
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.Velmora.RPMsg.iCan"), QStringLiteral("propIcanChargeLock"), false));
    // An empty reader field, and no card taken by an earlier permira.
    ASSERT_TRUE(standin->storeProperty(QStringLiteral("de.velmorakro.nfc"), QStringLiteral("nfcTagInfo"),
                                       QStringLiteral("{\"tag\":{\"present\":false,\"id\":\"\",\"technologyType\":0,"
                                                      "\"technologyName\":\"\"},\"timestamp\":\"2026-01-01T00:00:00Z\"}")));
    QFile::remove(station::qpath(QStringLiteral("/run/permira.card")));
    // Cleared after the properties are set, so that ledEvents and similar queries see calls from
    // this test alone.
    ASSERT_TRUE(standin->clearCalls());
    ASSERT_TRUE(fakes->clearCalls());
    // The reader starts before the test launches permira, so that the daemon's first lines can be
    // waited for as well.
    dlt = std::make_unique<logwelltest::DltReader>(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt->start());
}

void PermiraDaemon::TearDown()
{
    // The log is printed before anything is torn down, and just for a failed test. The reader is
    // null when SetUp gave up before creating it.
    if (HasFailure() && dlt) {
        dlt->readLines();
        for (const QString& line : dlt->lines()) {
            if (line.contains(QStringLiteral(" PRMQ ")))
                std::fprintf(stderr, "%s\n", qPrintable(line));
        }
    }
    if (permira)
        permira->terminate(SIGKILL, 5000);
    permira.reset();
    // Without this wait the next test's startPermira could take the old process's bus name for
    // that of its own daemon.
    stationtest::waitFor([] { return !stationtest::busNameOwned(kPermira); }, 5000);
    if (vaultkeeper)
        stopVaultKeeper();
    dlt.reset();
}

bool PermiraDaemon::startPermira()
{
    permira = std::make_unique<stationtest::DaemonRunner>(stationtest::builtProgram(QStringLiteral("daemons/permira/permira")));
    // Success means that the name is owned, not merely that the process was launched; a failed
    // launch skips the wait.
    return permira->start() && permira->waitForBusName(kPermira);
}

int PermiraDaemon::stopPermira()
{
    const int status = permira->terminate(SIGTERM, 10000);
    permira.reset();
    stationtest::waitFor([] { return !stationtest::busNameOwned(kPermira); }, 5000);
    return status;
}

bool PermiraDaemon::startVaultKeeper()
{
    return stationtest::startVaultKeeper(vaultkeeper);
}

// The assertions leave just this helper on failure, so a test that must not go on has to check for
// a fatal failure itself. The OCPP property is set before permira starts, so the daemon meets it
// as an initial value and not as a change.
void PermiraDaemon::startUnderOcpp()
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(standin->storeProperty(QStringLiteral("de.Velmora.sysCtrl.ConfigController"), QStringLiteral("ocppEnabled"), true));
    ASSERT_TRUE(startPermira());
    ASSERT_TRUE(waitLog(QStringLiteral("[COCPPChargeModule] OCPP started for service: de.velmora.OCPP")));
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Loading OCPPChargeModule...")));
    // A plug-in is a change only after the daemon has read the state it starts from.
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Initial charging state read from brannock: Unplugged")));
}

void PermiraDaemon::stopVaultKeeper()
{
    // VaultKeeper must have been started: the pointer is used unchecked here, and TearDown tests
    // it first.
    vaultkeeper->terminate(SIGTERM, 10000);
    vaultkeeper.reset();
    stationtest::waitFor([] { return !stationtest::busNameOwned(kPmng); }, 5000);
}

namespace {
// Runs the work with a client registered under permira's name and passes on whether that
// registration succeeded. Proxy, link and client end with the call, so the work must not keep a
// reference to them.
template <typename Work>
auto withPermiraStore(Work work)
{
    PersistencyDbusInterface proxy(kPmng, QStringLiteral("/"), testBus());
    cBusLink link(proxy);
    PersClient::VaultClient client(link);
    return work(client, client.registerApp(QStringLiteral("permira")));
}
} // namespace

QDBusConnection PermiraDaemon::bus()
{
    return testBus();
}

bool PermiraDaemon::storeInt(const QString& key, int value)
{
    return withPermiraStore([&](PersClient::VaultClient& client, bool registered) {
        return registered && client.storeValue(key, value, true, true, PersClient::SurviveFlagUnchanged);
    });
}

std::optional<int> PermiraDaemon::storedInt(const QString& key)
{
    // The return type is spelled out because int and nullopt would not deduce to one type. nullopt
    // keeps a failed read apart from a stored 0.
    return withPermiraStore([&](PersClient::VaultClient& client, bool registered) -> std::optional<int> {
        int value = 0;
        if (registered && client.read(key, value, 0))
            return value;
        return std::nullopt;
    });
}

void PermiraDaemon::chargeState(int state)
{
    // The property changes before the signal goes out, so a listener that reads it back on the
    // signal finds the new state.
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.tolvik.SCC"), QStringLiteral("ChargeState"), state));
    ASSERT_TRUE(fakes->emitSignal(QStringLiteral("de.tolvik.SCC"), QStringLiteral("chargingStateChanged"), {state}));
}

QVariant PermiraDaemon::permiraProperty(const char* name, const QString& path, const QString& interface)
{
    QDBusMessage get = QDBusMessage::createMethodCall(kPermira, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QString::fromLatin1(name);
    const QDBusMessage reply = bus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    // Properties.Get wraps its result in a D-Bus variant, which has to be unpacked to reach the
    // value. An error reply or a timeout has already returned an invalid QVariant above.
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

QDBusMessage PermiraDaemon::callPermira(const QString& method, const QVariantList& args, const QString& path,
                                        const QString& interface)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kPermira, path, interface, method);
    message.setArguments(args);
    return bus().call(message, QDBus::Block, 5000);
}

bool PermiraDaemon::waitAuthorized(bool authorized, int timeoutMs)
{
    return stationtest::waitFor([&] { return permiraProperty("isAuthorized") == QVariant(authorized); }, timeoutMs);
}

bool PermiraDaemon::roundTrip()
{
    return permiraProperty("isAuthorized").isValid();
}

int PermiraDaemon::logCount(const QString& text) const
{
    // Fetches new lines first and then counts over everything the reader holds. The count is not
    // reset when permira restarts within a test, so waiting for a second occurrence needs a count
    // of 2 in waitLog.
    dlt->readLines();
    int n = 0;
    for (const QString& line : dlt->lines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

bool PermiraDaemon::waitLog(const QString& text, int count, int timeoutMs) const
{
    return stationtest::waitFor([&] { return logCount(text) >= count; }, timeoutMs);
}

QList<uint> PermiraDaemon::ledEvents()
{
    QList<uint> reasons;
    const QJsonArray calls = standin->calls(QStringLiteral("de.Velmora.sysCtrl.LEDController"), QStringLiteral("newLEDEvent"));
    // The recorded calls come back as JSON, where numbers are doubles, hence the cast of the first
    // argument to uint.
    for (const QJsonValue& call : calls)
        reasons << uint(call.toObject().value(QStringLiteral("args")).toArray().at(0).toDouble());
    return reasons;
}

QString busctl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
    // False as well when busctl could not be started, so both cases give this same text.
    if (!process.waitForFinished(10000))
        return QStringLiteral("error: busctl did not finish");
    if (process.exitCode() != 0)
        return QStringLiteral("error: ") + QString::fromUtf8(process.readAllStandardError()).trimmed();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
