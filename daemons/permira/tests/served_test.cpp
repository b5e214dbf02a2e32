// The modules' served interfaces on a bus of their own: an object path the bus refuses costs
// only that interface, and the next initialisation exports it.

#include "CNFCChargeModule.h"
#include "CPnCModule.h"
#include "Fakes.h"

#include "stationtest/LogCapture.h"
#include "stationtest/PrivateBus.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace chargeAuth::authModule;

namespace {

// Gives each test a private bus with two connections, one serving the modules and one calling
// them, both driven from the same thread. The test occupies the NFC path before the modules
// initialize, checks that only the NFC interface is lost, then frees the path and initializes
// again. The bus has to run before either connection is opened, and replies arrive only while the
// event loop is being run.
struct ServedInterfaces : ::testing::Test
{
    // Declared before the bus that is started in it, so the directory is removed only after the
    // bus object is gone.
    QTemporaryDir dir;
    stationtest::PrivateBus bus;
    // QDBusConnection has no default constructor, so both members start as placeholders that SetUp
    // replaces.
    QDBusConnection server{QString()};
    QDBusConnection client{QString()};

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString error;
        ASSERT_TRUE(bus.start(dir.path(), false, &error)) << error.toStdString();
        server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("served-server"));
        client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("served-client"));
        ASSERT_TRUE(server.isConnected());
        ASSERT_TRUE(client.isConnected());
    }

    void TearDown() override
    {
        // Connection names are process-wide: a name left open would hand the next test the old
        // connection instead of one to its own bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("served-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("served-server"));
    }

    // Calls a method of the server's object from the other connection; the server answers
    // from this thread's event loop, so the reply is awaited without blocking it.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method)
    {
        QDBusMessage request = QDBusMessage::createMethodCall(server.baseService(), path, interface, method);
        // The call times out after 5 s, before the 10 s wait gives up, so an unanswered call ends
        // as an error reply and not as an unfinished one.
        QDBusPendingCall pending = client.asyncCall(request, 5000);
        stationtest::waitFor([&] { return pending.isFinished(); }, 10000);
        return pending.reply();
    }
};

} // namespace

TEST_F(ServedInterfaces, RefusedPathLeavesTheOthersAndTheNextInitializationExportsIt)
{
    const QString nfcPath = QStringLiteral("/nfcAuthorizationInterface");
    const QString nfc = QStringLiteral("de.Velmora.chargeAuth.nfcAuthorization");
    const QString pnc = QStringLiteral("de.Velmora.chargeAuth.PnCAuthorization");
    stationtest::LogCapture log;
    MemoryVault vault;
    QObject squatter;
    // Qt refuses a second object on an occupied path, which is how the NFC registration is made to
    // fail.
    ASSERT_TRUE(server.registerObject(nfcPath, &squatter, QDBusConnection::ExportAllSlots));

    CNFCChargeModule cards(vault);
    CPnCModule vehicles(vault);
    cards.initialize(&server);
    vehicles.initialize(&server);
    EXPECT_TRUE(log.contains(QStringLiteral("[CNFCChargeModule] Could not register NFC charge module DBus service on DBus!")));

    // The path still answers, but the plain QObject there has no such method, so the caller gets
    // an error.
    EXPECT_EQ(call(nfcPath, nfc, QStringLiteral("methGetNFCWhitelist")).type(), QDBusMessage::ErrorMessage);
    const QDBusMessage exported =
        call(QStringLiteral("/PnCAuthorizationInterface"), pnc, QStringLiteral("methExportGroupWhiteList"));
    ASSERT_EQ(exported.type(), QDBusMessage::ReplyMessage) << exported.errorMessage().toStdString();

    server.unregisterObject(nfcPath);
    log.clear();
    cards.initialize(&server);
    // A failed export must not count as initialized, or this second attempt would return early.
    EXPECT_FALSE(log.contains(QStringLiteral("already initialized")));
    const QDBusMessage list = call(nfcPath, nfc, QStringLiteral("methGetNFCWhitelist"));
    ASSERT_EQ(list.type(), QDBusMessage::ReplyMessage) << list.errorMessage().toStdString();
    EXPECT_EQ(list.arguments().size(), 1);

    // After the successful export a further call takes the early way out.
    cards.initialize(&server);
    EXPECT_TRUE(log.contains(QStringLiteral("[CNFCChargeModule] NFC module DBus service already initialized!")));
}
