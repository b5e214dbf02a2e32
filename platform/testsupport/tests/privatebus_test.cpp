// The private bus: a fake peer on its own connection answers a property read and a method
// call from a second connection and from busctl; its name drops and returns.

#include "stationtest/DaemonRunner.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include "station/runtime.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

namespace {

class FakePeer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.test.Peer")
    Q_PROPERTY(QString propState READ state)
public:
    QString state() const { return QStringLiteral("{\"state\":\"idle\"}"); }

public Q_SLOTS:
    int methAdd(int a, int b) { return a + b; }
};

class PrivateBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        peerBus = std::make_unique<QDBusConnection>(station::connectPrivateBus(QStringLiteral("peer")));
        clientBus = std::make_unique<QDBusConnection>(station::connectPrivateBus(QStringLiteral("client")));
        ASSERT_TRUE(peerBus->isConnected());
        ASSERT_TRUE(clientBus->isConnected());
        ASSERT_TRUE(peerBus->registerObject(QStringLiteral("/"), &peer, QDBusConnection::ExportAllContents));
        ASSERT_TRUE(peerBus->registerService(QStringLiteral("de.test.Peer")));
    }
    void TearDown() override
    {
        peerBus->unregisterService(QStringLiteral("de.test.Peer"));
        peerBus->unregisterObject(QStringLiteral("/"));
        peerBus.reset();
        clientBus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("peer"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    FakePeer peer;
    std::unique_ptr<QDBusConnection> peerBus;
    std::unique_ptr<QDBusConnection> clientBus;
};

// QDBusInterface would introspect the peer with a blocking call; the peer lives in this
// thread, so calls are built as messages and sent asynchronously.
QDBusPendingCall callPeer(QDBusConnection& bus, const QString& iface, const QString& method, const QVariantList& args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("de.test.Peer"), QStringLiteral("/"), iface, method);
    m.setArguments(args);
    return bus.asyncCall(m);
}

template <typename Reply>
bool await(Reply& reply)
{
    return stationtest::waitFor([&] { return reply.isFinished(); }, 15000);
}

TEST_F(PrivateBusTest, AddressIsUnderScratchRoot)
{
    EXPECT_EQ(station::qbusAddress(), stationtest::station().bus.address());
    EXPECT_TRUE(stationtest::station().bus.socketPath().startsWith(stationtest::station().root.path()));
}

TEST_F(PrivateBusTest, PropertyReadAndMethodCall)
{
    QDBusPendingReply<int> sum = callPeer(*clientBus, QStringLiteral("de.test.Peer"), QStringLiteral("methAdd"), {2, 40});
    ASSERT_TRUE(await(sum));
    ASSERT_FALSE(sum.isError()) << sum.error().message().toStdString();
    EXPECT_EQ(sum.value(), 42);

    QDBusPendingReply<QDBusVariant> state = callPeer(*clientBus, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("Get"),
                                                     {QStringLiteral("de.test.Peer"), QStringLiteral("propState")});
    ASSERT_TRUE(await(state));
    EXPECT_EQ(state.value().variant().toString(), QStringLiteral("{\"state\":\"idle\"}"));
}

TEST_F(PrivateBusTest, IndependentClientSeesPeer)
{
    QProcess busctl;
    busctl.start(QStringLiteral("busctl"),
                 {QStringLiteral("--address=") + station::qbusAddress(), QStringLiteral("call"), QStringLiteral("de.test.Peer"),
                  QStringLiteral("/"), QStringLiteral("de.test.Peer"), QStringLiteral("methAdd"), QStringLiteral("ii"),
                  QStringLiteral("5"), QStringLiteral("6")});
    ASSERT_TRUE(stationtest::waitFor([&] { return busctl.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(busctl.exitCode(), 0) << busctl.readAllStandardError().toStdString();
    EXPECT_EQ(busctl.readAllStandardOutput().trimmed(), QByteArray("i 11"));
}

TEST_F(PrivateBusTest, ServiceDropAndReturnAreSeen)
{
    QDBusServiceWatcher watcher(QStringLiteral("de.test.Peer"), *clientBus,
                                QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    int gone = 0, back = 0;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, [&] { ++gone; });
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, [&] { ++back; });
    // The watcher's match rule travels on the client connection; a round trip to the bus on
    // the same connection makes sure it is in place before the peer's name changes.
    clientBus->interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus"));

    ASSERT_TRUE(peerBus->unregisterService(QStringLiteral("de.test.Peer")));
    EXPECT_TRUE(stationtest::waitFor([&] { return gone == 1; }, 15000));
    EXPECT_FALSE(stationtest::busNameOwned(QStringLiteral("de.test.Peer")));

    QDBusPendingReply<int> missing = callPeer(*clientBus, QStringLiteral("de.test.Peer"), QStringLiteral("methAdd"), {1, 1});
    ASSERT_TRUE(await(missing));
    EXPECT_EQ(missing.error().type(), QDBusError::ServiceUnknown);

    ASSERT_TRUE(peerBus->registerService(QStringLiteral("de.test.Peer")));
    EXPECT_TRUE(stationtest::waitFor([&] { return back == 1; }, 15000));
    QDBusPendingReply<int> again = callPeer(*clientBus, QStringLiteral("de.test.Peer"), QStringLiteral("methAdd"), {1, 1});
    ASSERT_TRUE(await(again));
    EXPECT_EQ(again.value(), 2);
}

TEST(PrivateBus, StopsByPidAndLeavesNothing)
{
    stationtest::ScratchRoot root(false);
    stationtest::PrivateBus bus;
    QString error;
    ASSERT_TRUE(bus.start(root.file(QStringLiteral("/tmp")), false, &error)) << error.toStdString();
    const pid_t pid = bus.pid();
    EXPECT_TRUE(stationtest::isRunning(pid));
    bus.stop();
    EXPECT_FALSE(stationtest::isRunning(pid));
}

} // namespace

#include "privatebus_test.moc"

// A log with a stray NUL byte (libdlt's local print can write one) still shows what follows.
TEST(DaemonRunnerOutput, TextAfterANulByteIsKept)
{
    stationtest::DaemonRunner runner(QStringLiteral("printf"), {QStringLiteral("before\\000after\\n")});
    ASSERT_TRUE(runner.start());
    EXPECT_EQ(runner.waitForExit(5000), 0);
    const QString out = runner.output();
    EXPECT_TRUE(out.startsWith(QStringLiteral("before")));
    EXPECT_TRUE(out.endsWith(QStringLiteral("after\n"))) << qPrintable(out);
}

// A daemon that ends before the test stops it: its status survives the calls that found it
// gone (isRunning used to reap it and lose the status, so terminate said -1), and the report
// of its end names the status and carries its last lines; an end the test asked for is none.
TEST(DaemonRunnerOutput, AnEndBeforeTheStopIsReportedWithItsStatusAndLastLines)
{
    struct Case
    {
        const char* script;
        int status;
        const char* ending;
    };
    for (const Case& c : {Case{"echo first; echo last words; exit 3", 3, "exit status 3"},
                          Case{"echo last words; kill -ABRT $$", 128 + SIGABRT, "killed by signal 6"}}) {
        SCOPED_TRACE(c.script);
        stationtest::DaemonRunner runner(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLatin1(c.script)});
        ASSERT_TRUE(runner.start());
        ASSERT_TRUE(stationtest::waitFor([&] { return !runner.isRunning(); }, 5000));
        const QString report = runner.unexpectedEnd(1);
        EXPECT_TRUE(report.contains(QString::fromLatin1(c.ending))) << qPrintable(report);
        EXPECT_TRUE(report.endsWith(QStringLiteral("\n    last words"))) << qPrintable(report);
        EXPECT_FALSE(report.contains(QStringLiteral("first"))) << qPrintable(report);
        EXPECT_EQ(runner.terminate(), c.status);
        EXPECT_TRUE(runner.unexpectedEnd().isEmpty());
    }
    stationtest::DaemonRunner stopped(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(stopped.start());
    EXPECT_TRUE(stopped.unexpectedEnd().isEmpty());
    EXPECT_EQ(stopped.terminate(), 128 + SIGTERM);
    EXPECT_TRUE(stopped.unexpectedEnd().isEmpty());
}

// Finding a child gone leaves it to be reaped: its status is still there, and its pid is not
// free for another process that a later stop() would signal.
TEST(DaemonRunnerOutput, AChildFoundEndedKeepsItsStatusAndItsPid)
{
    const pid_t pid = stationtest::spawn({"sh", "-c", "exit 5"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(stationtest::waitFor([&] { return !stationtest::isRunning(pid); }, 5000));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
    EXPECT_EQ(stationtest::stop(pid, SIGTERM, 1000), 5);
}
