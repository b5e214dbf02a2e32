// The bus connection and the served object in this process, against a private dbus-daemon:
// the exact introspection document, the property through the clients' generated proxy,
// PropertiesChanged with the value, and the lazy reconnection after the bus restarted.

#include "FieldBridgeRun.h"
#include "WorkingDir.h"

#include "dbusmodule/CServedObject.h"
#include "dbusmodule/DBus.h"

#include "clients/fieldbridge/CFieldBridgeDbusInterface.h"

#include "stationtest/DbusMonitor.h"
#include "stationtest/PrivateBus.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDBusMessage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace fieldbridge;
using fieldbridgetest::runTool;
using fieldbridgetest::WorkingDir;

// A blocking call made from another thread while this one answers for the served object.
template <typename F>
auto offThread(F&& call)
{
    // std::launch::async forces a thread of its own: a deferred call would run inside get() on
    // this thread, which then could not answer it.
    auto result = std::async(std::launch::async, std::forward<F>(call));
    // Polls without blocking, so this thread stays in waitFor() while the call is under way. After
    // 10 seconds the polling ends, and get() then blocks until the call returns.
    stationtest::waitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
    return result.get();
}

class BusObject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        // No socket lies at this path, so the connection has to come from the url in "config.yaml"
        // and not from the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session");
        ASSERT_TRUE(dir.writeConfig(QByteArray("dbusConfig:\n  url: ") + qgetenv("STATION_BUS_ADDRESS") + "\n"));
        bus.setAttemptInterval(std::chrono::milliseconds(50));
        bus.Init();
        // TryConnect() returns an error object that tests false on success, hence the
        // ASSERT_FALSE.
        ASSERT_FALSE(bus.TryConnect());
        // The tests address the object by its bus name, so they may start only once that name is
        // owned.
        ASSERT_TRUE(stationtest::waitFor([] { return stationtest::busNameOwned(DBus::serviceName); }, 5000));
    }
    void TearDown() override { bus.reset(); }

    // Declared before the bus, so the working directory is still there when the bus object is
    // destroyed.
    WorkingDir dir;
    DBus bus;
};

TEST_F(BusObject, IntrospectionIsTheFixedDocument)
{
    const QDBusConnection connection = *bus.connection();
    // The call goes out on the very connection that serves the object, so this thread must stay
    // free to answer it.
    const QDBusMessage reply = offThread([&] {
        return QDBusConnection(connection).call(QDBusMessage::createMethodCall(
            DBus::serviceName, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Introspectable"),
            QStringLiteral("Introspect")));
    });
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QString document = reply.arguments().value(0).toString();
    EXPECT_EQ(document, CServedObject::introspectionDocument());
    const QStringList order = {
        QStringLiteral("\n\t<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                       "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>"),
        QStringLiteral("<interface name=\"de.Velmora.fieldBridge\">"),
        QStringLiteral("name=\"modbusMaxCurrentLimit\""),
        QStringLiteral("<signal name=\"sigModbusMaxCurrentLimitChanged\">"),
        QStringLiteral("<interface name=\"org.freedesktop.DBus.Properties\">"),
        QStringLiteral("<signal name=\"PropertiesChanged\">"),
        QStringLiteral("<interface name=\"org.freedesktop.DBus.Introspectable\">"),
        QStringLiteral("<method name=\"Introspect\">"),
    };
    // The search for each part starts where the one before ended, which checks the order and not
    // just the presence. A missing part gives -1, which is below `at` and stops the test.
    int at = 0;
    for (const QString& part : order) {
        const int found = document.indexOf(part, at);
        ASSERT_GE(found, at) << part.toStdString();
        at = found + part.size();
    }
    EXPECT_TRUE(document.endsWith(QStringLiteral("</node>")));
    // One opening and one closing tag mean that the root lists no child nodes.
    EXPECT_EQ(document.count(QStringLiteral("<node")), 1);
    EXPECT_EQ(document.count(QStringLiteral("</node>")), 1);
}

TEST_F(BusObject, PeersReadThroughTheGeneratedProxyAndSeeEachChange)
{
    // The monitor has to listen before the publish below, or the signal would pass unseen.
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    // A second, named connection makes the proxy a peer of its own, whose reads travel over the
    // bus.
    CFieldBridgeDbusInterface proxy(DBus::serviceName, QStringLiteral("/"),
                                    QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("STATION_BUS_ADDRESS")),
                                                                  QStringLiteral("fb-peer")));
    EXPECT_EQ(offThread([&] { return proxy.modbusMaxCurrentLimit(); }), 0.0);
    ASSERT_TRUE(bus.publish(16.5));
    EXPECT_EQ(offThread([&] { return proxy.modbusMaxCurrentLimit(); }), 16.5);
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("PropertiesChanged")));
    const QString seen = monitor.text().mid(monitor.text().indexOf(QStringLiteral("member=PropertiesChanged")));
    EXPECT_TRUE(seen.contains(QStringLiteral("string \"de.Velmora.fieldBridge\""))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("string \"modbusMaxCurrentLimit\""))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("double 16.5"))) << seen.toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("fb-peer"));
}

TEST_F(BusObject, AnotherTryOnALiveConnectionChangesNothing)
{
    const std::uint64_t generation = bus.generation();
    // A live connection is kept: the try reports no error and the generation number stays.
    EXPECT_FALSE(bus.TryConnect());
    EXPECT_EQ(bus.generation(), generation);
}

TEST(BusRestart, NextTryReconnectsReexportsAndReclaimsWithTheLastLimit)
{
    stationtest::station();
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session");
    QTemporaryDir busDir(QStringLiteral("/tmp/fbbus-XXXXXX"));
    stationtest::PrivateBus own;
    ASSERT_TRUE(own.start(busDir.path(), false));
    WorkingDir dir;
    ASSERT_TRUE(dir.writeConfig(("dbusConfig:\n  url: " + own.address() + "\n").toUtf8()));
    DBus bus;
    bus.setAttemptInterval(std::chrono::milliseconds(50));
    bus.Init();
    ASSERT_FALSE(bus.TryConnect());
    ASSERT_TRUE(bus.publish(16));
    // busctl runs as a separate process and prints the D-Bus type letter before the value, so a
    // double of 16 reads as "d 16".
    const auto read = [&] {
        return runTool(QStringLiteral("busctl"), {QStringLiteral("--address=") + own.address(), "get-property",
                                                  DBus::serviceName, "/", "de.Velmora.fieldBridge",
                                                  "modbusMaxCurrentLimit"})
            .output;
    };
    EXPECT_EQ(read(), QStringLiteral("d 16\n"));

    own.stop();
    // Waits until the loss is noticed: while the connection still counts as alive, a try reports
    // success, and the check for the error below would fail.
    ASSERT_TRUE(stationtest::waitFor([&] { return !bus.isAlreadyConnected(); }, 5000));
    // Down: every attempt fails, the call reports it.
    EXPECT_EQ(bus.TryConnect().message(), "failed to connect to D-Bus after multiple attempts");

    // "config.yaml" is not rewritten, so the bus has to come back at the address of its first
    // start; hence the same directory.
    ASSERT_TRUE(own.start(busDir.path(), false));
    EXPECT_FALSE(bus.TryConnect());
    EXPECT_TRUE(bus.isAlreadyConnected());
    // Served again under the name, with the limit last published rather than 0.
    EXPECT_EQ(read(), QStringLiteral("d 16\n"));
    bus.reset();
}

} // namespace
