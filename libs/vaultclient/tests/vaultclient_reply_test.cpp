// Replies no sound persistency service gives (wrong types, missing values, D-Bus errors),
// the factory-reset hash of both clients, and what their failure lines show.

#include "vaultclient/VaultClient.h"
#include "vaultclient/VaultClientDI.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"

#include "stationtest/LogCapture.h"
#include "buspeers/QtPrinters.h"
#include "buspeers/ScriptedPeer.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <gtest/gtest.h>

namespace {

using PersClient::SurviveFlagUnchanged;

// Not the real name: the fake service may own that one in the same test binary.
const QString kPeer = QStringLiteral("de.test.ScriptedPMNG");

// Runs both clients against a scripted D-Bus peer whose replies each test sets. Calls go from
// client to link to proxy and over the bus to the peer, and both clients share the one link, so
// any difference in behaviour comes from the clients.
class VaultReplies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its peer.
        ASSERT_TRUE(peer.start());
        bus = std::make_unique<QDBusConnection>(station::connectPrivateBus(QStringLiteral("vaultreplies")));
        proxy = std::make_shared<PersistencyDbusInterface>(kPeer, QStringLiteral("/"), *bus);
        link = std::make_shared<cBusLink>(*proxy);
        plain = std::make_unique<PersClient::VaultClient>(*link);
        di = std::make_unique<PersClient::VaultClientDI>(link);
        // The default registration reply is success code 1 with the unsigned hash 77, the number
        // later tests expect to see again.
        peer.reply(QStringLiteral("registerToDB"), {1, 77u});
    }
    // The plain client holds only a reference to the link, so it goes before the link is released.
    // The peer stops last, once no client can call it.
    void TearDown() override
    {
        plain.reset();
        di.reset();
        link.reset();
        peer.stop();
    }

    // The members are declared in order of dependence. Destruction runs backwards, so the proxy is
    // dropped before the connection it was built on.
    buspeers::ScriptedPeer peer{kPeer};
    std::unique_ptr<QDBusConnection> bus;
    std::shared_ptr<PersistencyDbusInterface> proxy;
    std::shared_ptr<cBusLink> link;
    std::unique_ptr<PersClient::VaultClient> plain;
    std::unique_ptr<PersClient::VaultClientDI> di;
};

// One scripted reply to an int read with what must come of it. For failures, value is the default
// 9 that the test passes in.
struct IntReadCase
{
    const char* name;
    QVariantList reply;
    bool ok;
    int value;
    const char* logged; // a warning the plain client writes, or nullptr for none
};

// Only a success code followed by a signed int counts as a stored value. Each other row must
// return false and leave the default, and the malformed replies must also name their defect in a
// warning.
TEST_F(VaultReplies, IntReadTable)
{
    const IntReadCase cases[] = {
        {"stored", {1, 5}, true, 5, nullptr},
        {"unsigned value", {1, 5u}, false, 9, nullptr},
        {"no value", {1}, false, 9, "[VaultClient] Not enough arguments to find ret Code from reply"},
        {"no result code", {}, false, 9, "[VaultClient] Not enough arguments to find ret Code"},
        {"text result code", {QStringLiteral("1"), 5}, false, 9, "[VaultClient] Could not parse DBus return code"},
        {"key not found", {-100, 0}, false, 9, nullptr},
    };
    for (const IntReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        peer.reply(QStringLiteral("readIntFromDB"), c.reply);
        stationtest::LogCapture log;
        // -1 is neither the stored 5 nor the default 9, so an output left untouched would show.
        int value = -1;
        EXPECT_EQ(plain->read(QStringLiteral("k"), value, 9), c.ok);
        EXPECT_EQ(value, c.value);
        // The whole list is compared, so an extra warning fails the case just as a missing one
        // does.
        const QStringList warnings = log.lines(QtWarningMsg);
        if (c.logged)
            EXPECT_EQ(warnings, QStringList{QString::fromLatin1(c.logged)});
        else
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
    // The int read's failure code is told at info level.
    stationtest::LogCapture log;
    // A missing key is an ordinary outcome: the table expects no warning for this reply, so its
    // code is looked for at info level.
    peer.reply(QStringLiteral("readIntFromDB"), {-100, 0});
    int value = 0;
    plain->read(QStringLiteral("k"), value, 9);
    EXPECT_EQ(log.lines(QtInfoMsg),
              QStringList{QStringLiteral("read readIntFromDB: failed on key \"k\" with DBErrorCode -100")});
}

// QVariant would readily convert these values, for example int 5 to uint 5 or to the text "5".
// Getting the default back shows that the type is checked before any conversion.
TEST_F(VaultReplies, ValuesMustHaveExactlyTheirType)
{
    // Each reply reports success but carries a near miss: an int for text, text for bytes, a
    // signed int for unsigned, 32 bits for 64, and signed 64 bits for unsigned.
    peer.reply(QStringLiteral("readMsgFromDB"), {1, 5});
    peer.reply(QStringLiteral("readRawFromDB"), {1, QStringLiteral("text")});
    peer.reply(QStringLiteral("readUIntFromDB"), {1, 5});
    peer.reply(QStringLiteral("readInt64FromDB"), {1, 5});
    peer.reply(QStringLiteral("readUInt64FromDB"), {1, qint64(5)});
    // Going through the interface lets the same checks run on both clients, which must agree here.
    for (PersClient::iVaultClient* c : {static_cast<PersClient::iVaultClient*>(plain.get()),
                                        static_cast<PersClient::iVaultClient*>(di.get())}) {
        QString text;
        EXPECT_FALSE(c->read(QStringLiteral("k"), text, QStringLiteral("d")));
        EXPECT_EQ(text, QStringLiteral("d"));
        QByteArray raw;
        EXPECT_FALSE(c->read(QStringLiteral("k"), raw, QByteArray("d")));
        EXPECT_EQ(raw, QByteArray("d"));
        uint u = 0;
        EXPECT_FALSE(c->read(QStringLiteral("k"), u, 3u));
        EXPECT_EQ(u, 3u);
        qint64 x = 0;
        EXPECT_FALSE(c->read(QStringLiteral("k"), x, qint64(3)));
        EXPECT_EQ(x, 3);
        quint64 t = 0;
        EXPECT_FALSE(c->read(QStringLiteral("k"), t, quint64(3)));
        EXPECT_EQ(t, 3u);
    }
}

// After one good registration, each bad reply must return false and keep the earlier hash, so a
// failed attempt does not cut the client off from its database.
TEST_F(VaultReplies, RegistrationWantsAnUnsignedHash)
{
    ASSERT_TRUE(plain->registerApp(QStringLiteral("app")));
    EXPECT_EQ(plain->getAppDBHash(), 77u);
    // In turn: a signed hash, a failure code beside a well-formed hash, no hash, and no arguments
    // at all. 78 differs from 77, so a hash taken over by mistake would be noticed.
    const QVariantList bad[] = {{1, 78}, {-95, 78u}, {1}, {}};
    for (const QVariantList& reply : bad) {
        peer.reply(QStringLiteral("registerToDB"), reply);
        EXPECT_FALSE(plain->registerApp(QStringLiteral("app")));
        EXPECT_EQ(plain->getAppDBHash(), 77u);
    }
    const auto calls = peer.callsOf(QStringLiteral("registerToDB"));
    // first() needs a non-empty list, so this check has to be fatal.
    ASSERT_FALSE(calls.isEmpty());
    // The signature "s" means the call carried exactly one string.
    EXPECT_EQ(calls.first().signature, QStringLiteral("s"));
}

// One bus member, the client operation that calls it, and the start of the warning each client
// must write when the call ends in a D-Bus error.
struct ErrorReplyCase
{
    const char* member;
    // Takes the interface, so one lambda serves both clients.
    std::function<void(PersClient::iVaultClient&)> operation;
    const char* plainText;
    const char* diText;
};

// Makes each member fail with a D-Bus error and compares the warning of either client literally.
// The texts are not uniform: some entries carry the same text for both clients, others differ in
// prefix or wording, so changing a log text means changing this table.
TEST_F(VaultReplies, ErrorReplyTexts)
{
    // The lambdas capture k by reference and run later in the loop, so it must outlive the table.
    const QString k = QStringLiteral("k");
    const ErrorReplyCase cases[] = {
        {"readMsgFromDB", [&](auto& c) { QString v; c.read(k, v, QString()); },
         "[VaultClient] Could not read qstring MSG from DB", "Could not read MSG from DB"},
        {"readRawFromDB", [&](auto& c) { QByteArray v; c.read(k, v, QByteArray()); },
         "[VaultClient] Could not read raw MSG from DB", "Could not read MSG from DB"},
        {"readIntFromDB", [&](auto& c) { int v; c.read(k, v, 0); },
         "[VaultClient] Could not read int MSG from DB", "Could not read MSG from DB"},
        {"readUIntFromDB", [&](auto& c) { uint v; c.read(k, v, 0u); },
         "[VaultClient] Could not read unsigned int MSG from DB", "[VaultClientDI] Could not read unsigned int MSG from DB"},
        {"readInt64FromDB", [&](auto& c) { qint64 v; c.read(k, v, qint64(0)); },
         "[VaultClient] Could not read 64b int MSG from DB", "[VaultClientDI] Could not read 64b int MSG from DB"},
        {"readUInt64FromDB", [&](auto& c) { quint64 v; c.read(k, v, quint64(0)); },
         "[VaultClient] Could not read 64b unsigned int MSG from DB",
         "[VaultClientDI] Could not read 64b unsigned int MSG from DB"},
        {"registerToDB", [&](auto& c) { c.registerApp(k); },
         "[VaultClient] Could not read register MSG from DB", "Could not read MSG from DB"},
        {"writeMsgToDB", [&](auto& c) { c.storeValue(k, QStringLiteral("v"), true, true, SurviveFlagUnchanged); },
         "[VaultClient] Failure when storing string to Persistency ", "Failure when storing string to Persistency "},
        {"writeRawToDB", [&](auto& c) { c.storeValue(k, QByteArray("v"), true, true, SurviveFlagUnchanged); },
         "[VaultClient] Failure when storing raw to Persistency ", "Failure when storing raw to Persistency "},
        {"writeIntToDB", [&](auto& c) { c.storeValue(k, 1, true, true, SurviveFlagUnchanged); },
         "[VaultClient] Failure when storing int to Persistency ", "Failure when storing integer to Persistency "},
        {"writeUIntToDB", [&](auto& c) { c.storeValue(k, 1u, true, true, SurviveFlagUnchanged); },
         "Failure when storing unsigned int to Persistency ", "Failure when storing unsigned int to Persistency "},
        {"writeInt64ToDB", [&](auto& c) { c.storeValue(k, qint64(1), true, true, SurviveFlagUnchanged); },
         "Failure when storing 64b integer to Persistency ", "Failure when storing 64b integer to Persistency "},
        {"writeUInt64ToDB", [&](auto& c) { c.storeValue(k, quint64(1), true, true, SurviveFlagUnchanged); },
         "Failure when storing 64b unsigned int to Persistency ", "Failure when storing 64b unsigned int to Persistency "},
        {"deleteKeyDB", [&](auto& c) { c.deleteRecord(k); },
         "[VaultClient] Failure when deleting key from Persistency", "Failure when deleting key from Persistency"},
        {"factoryReset", [&](auto& c) { c.factoryReset(true); },
         "[VaultClient] Failure when factory reset calling", "[VaultClient] Failure when factory reset calling"},
    };
    // Registered first, so that no reset is refused before it is sent.
    ASSERT_TRUE(plain->registerApp(QStringLiteral("app")));
    ASSERT_TRUE(di->registerApp(QStringLiteral("app")));
    // The DI client commits after each store, so this call needs an answer too.
    peer.reply(QStringLiteral("commitDB"), {1});
    for (const ErrorReplyCase& c : cases) {
        SCOPED_TRACE(c.member);
        // The failure is set once per member and serves both passes of the inner loop.
        peer.fail(QString::fromLatin1(c.member), QStringLiteral("de.test.Error.Broken"), QStringLiteral("broken"));
        for (bool shared : {false, true}) {
            stationtest::LogCapture log;
            // The cast gives the conditional a common type; the plain client then converts to the
            // interface by itself.
            c.operation(shared ? static_cast<PersClient::iVaultClient&>(*di) : *plain);
            // An int read by the plain client thus expects: [VaultClient] Could not read int MSG
            // from DB 3 "broken". Table texts that end in a blank give two blanks before the 3,
            // and these must match as well.
            const QString expected = QStringLiteral("%1 3 \"broken\"").arg(QString::fromLatin1(shared ? c.diText : c.plainText));
            // Searching for the line, not comparing the whole list, leaves room for other warnings
            // from the same operation.
            EXPECT_TRUE(log.lines(QtWarningMsg).contains(expected))
                << expected.toStdString() << "\nin:\n" << log.lines().join('\n').toStdString();
        }
    }
}

// When a store fails, the log may name the key and the size of a text or byte value, but not its
// content. Numbers are written out.
TEST_F(VaultReplies, FailedStoresOfTheSharedClientHideTextsAndBytes)
{
    ASSERT_TRUE(di->registerApp(QStringLiteral("app")));
    peer.reply(QStringLiteral("writeMsgToDB"), {-97});
    peer.reply(QStringLiteral("writeRawToDB"), {-97});
    peer.reply(QStringLiteral("writeIntToDB"), {-97});
    // The commit fails as well, so each of the three stores leaves its own commit warning to
    // count.
    peer.reply(QStringLiteral("commitDB"), {-91});
    stationtest::LogCapture log;
    EXPECT_FALSE(di->storeValue(QStringLiteral("password"), QStringLiteral("s3cr3t-pa55"), true, true, SurviveFlagUnchanged));
    EXPECT_FALSE(di->storeValue(QStringLiteral("key"), QByteArray("pr1vate-bytes"), true, true, SurviveFlagUnchanged));
    EXPECT_FALSE(di->storeValue(QStringLiteral("count"), 12345, true, true, SurviveFlagUnchanged));
    // Lines of all levels are joined, so a value leaking into a debug or info line would be caught
    // too.
    const QString all = log.lines().join('\n');
    EXPECT_FALSE(all.contains(QStringLiteral("s3cr3t"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("pr1vate"))) << all.toStdString();
    const QStringList warnings = log.lines(QtWarningMsg);
    // The text has 11 characters and the byte array below 13 bytes, which are the sizes the
    // warnings must show in place of the values.
    EXPECT_TRUE(warnings.contains(QStringLiteral("Could not store  \"password\" : size 11 in Persistency"))) << all.toStdString();
    EXPECT_TRUE(warnings.contains(QStringLiteral("Could not store  \"key\" : size 13 in Persistency"))) << all.toStdString();
    EXPECT_TRUE(warnings.contains(QStringLiteral("Could not store  \"count\" : 12345 in Persistency"))) << all.toStdString();
    EXPECT_EQ(warnings.count(QStringLiteral("Could not commit DB")), 3);
    // One commit after every store, failed or not.
    EXPECT_EQ(peer.callsOf(QStringLiteral("commitDB")).size(), 3);
}

// One combination of client, flag and registration, with the hash that must reach the peer.
struct ResetCase
{
    bool shared;
    bool flag;
    bool registered;
    int sentHash; // -1: refused, nothing sent
};

// The eight rows cover every combination of the three booleans. Hash 0 resets every application's
// data and 77 only the client's own, and the flag selects them the opposite way round in the two
// clients. The two refused rows are those where an unregistered client asks for its own data.
TEST_F(VaultReplies, FactoryResetHashTable)
{
    const ResetCase cases[] = {
        {false, true, true, 0},   {false, false, true, 77},  {false, true, false, 0},  {false, false, false, -1},
        {true, true, true, 77},   {true, false, true, 0},    {true, true, false, -1},  {true, false, false, 0},
    };
    peer.reply(QStringLiteral("factoryReset"), {1});
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "shared " << c.shared << " flag " << c.flag << " registered " << c.registered);
        // Each row gets a new client, because a hash from an earlier registration would stay in
        // the old one.
        std::unique_ptr<PersClient::iVaultClient> client;
        if (c.shared)
            client = std::make_unique<PersClient::VaultClientDI>(link);
        else
            client = std::make_unique<PersClient::VaultClient>(*link);
        if (c.registered) {
            ASSERT_TRUE(client->registerApp(QStringLiteral("app")));
        }
        // The peer remembers calls across rows; without clearing, an earlier reset would be
        // counted for this one.
        peer.clearCalls();
        stationtest::LogCapture log;
        // The peer answers with success, so the call returns true exactly when something was sent.
        EXPECT_EQ(client->factoryReset(c.flag), c.sentHash >= 0);
        const auto calls = peer.callsOf(QStringLiteral("factoryReset"));
        // A refusal must be visible as well: nothing goes out, and exactly one warning is written.
        if (c.sentHash < 0) {
            EXPECT_TRUE(calls.isEmpty());
            EXPECT_EQ(log.lines(QtWarningMsg).size(), 1);
        } else {
            ASSERT_EQ(calls.size(), 1);
            // "u" is D-Bus's unsigned 32-bit type; the hash must be the sole argument.
            EXPECT_EQ(calls.first().signature, QStringLiteral("u"));
            EXPECT_EQ(calls.first().arguments.first().toUInt(), uint(c.sentHash));
        }
    }
}

// A well-formed reply with a negative code is a failure of the operation, not of the bus, and has
// its own warning text. The plain client is used because it sends no extra commit after the store,
// so three operations give exactly three warnings.
TEST_F(VaultReplies, FailureCodesBecomeFalse)
{
    ASSERT_TRUE(plain->registerApp(QStringLiteral("app")));
    peer.reply(QStringLiteral("deleteKeyDB"), {-100});
    peer.reply(QStringLiteral("factoryReset"), {-90});
    peer.reply(QStringLiteral("writeMsgToDB"), {-98});
    stationtest::LogCapture log;
    EXPECT_FALSE(plain->deleteRecord(QStringLiteral("k")));
    // For the plain client false means its own data, so the registered hash 77 is sent and appears
    // in the warning.
    EXPECT_FALSE(plain->factoryReset(false));
    EXPECT_FALSE(plain->storeValue(QStringLiteral("k"), QStringLiteral("v"), false, true, SurviveFlagUnchanged));
    // Comparing the full list also fixes the order of the warnings.
    EXPECT_EQ(log.lines(QtWarningMsg),
              (QStringList{QStringLiteral("[VaultClient] Could not delete record from Persistency  -100"),
                           QStringLiteral("[VaultClient] Could not perform factory Reset for 77"),
                           QStringLiteral("[VaultClient] Could not store string  \"k\"  in Persistency")}));
}

// Checks the reply helpers on messages built in memory, without a call to the peer.
TEST_F(VaultReplies, ReplyHelpers)
{
    // This call is not sent; it only serves to create replies from.
    QDBusMessage call = QDBusMessage::createMethodCall(kPeer, QStringLiteral("/"), kPeer, QStringLiteral("x"));
    EXPECT_EQ(plain->getDBErrorCodeFromReply(call.createReply(QVariantList{1, 2})), 1);
    // An empty reply gives -94, and so does the bool below, although a QVariant would convert true
    // to 1: the code must really be an integer.
    EXPECT_EQ(plain->getDBErrorCodeFromReply(call.createReply(QVariantList{})), -94);
    EXPECT_EQ(di->getDBErrorCodeFromReply(call.createReply(QVariantList{true})), -94);
    // The value is the second argument and keeps its unsigned type.
    EXPECT_EQ(plain->getReturnValueFromReply(call.createReply(QVariantList{1, 2u})), QVariant(2u));
    EXPECT_FALSE(di->getReturnValueFromReply(call.createReply(QVariantList{1})).isValid());
}

// Needs no fixture, since without a link nothing can reach a bus. Each operation must return
// false, not crash, and leave some warning behind.
TEST(VaultClientWithoutLink, FailsAndSaysSo)
{
    stationtest::LogCapture log;
    PersClient::VaultClientDI client(nullptr);
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.registerApp(QStringLiteral("app")));
    int value = 0;
    EXPECT_FALSE(client.read(QStringLiteral("k"), value, 5));
    // The default is delivered even though no call could be made.
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(client.storeValue(QStringLiteral("k"), 1, true, true, SurviveFlagUnchanged));
    // With true, the unregistered client would refuse before using the link. False passes that
    // check with hash 0 and so exercises the null link itself.
    EXPECT_FALSE(client.factoryReset(false));
    EXPECT_FALSE(log.lines(QtWarningMsg).isEmpty());
}

} // namespace
