// The persistency and trouble-code proxies against a scripted peer: member sets, wire
// signatures, the blocking overloads and relayed signals.

#include "clients/persistency/FaultwardenDbusInterface.h"
#include "clients/persistency/PersistencyDbusInterface.h"

#include "buspeers/MetaCounts.h"
#include "buspeers/QtPrinters.h"
#include "buspeers/ProxyFixture.h"

#include <gtest/gtest.h>

// Proxies add no data members to their base.
static_assert(sizeof(PersistencyDbusInterface) == sizeof(QDBusAbstractInterface));
static_assert(sizeof(FaultwardenDbusInterface) == sizeof(QDBusAbstractInterface));

namespace {

TEST(PersistencyProxies, MemberCounts)
{
    // 14 members, four of them with a blocking overload.
    EXPECT_EQ(buspeers::metaCounts(PersistencyDbusInterface::staticMetaObject), (buspeers::MetaCounts{18, 3, 2, 3}));
    EXPECT_EQ(buspeers::metaCounts(FaultwardenDbusInterface::staticMetaObject), (buspeers::MetaCounts{10, 0, 0, 2}));
    EXPECT_STREQ(PersistencyDbusInterface::staticInterfaceName(), "de.tolvik.PMNG");
    EXPECT_STREQ(FaultwardenDbusInterface::staticInterfaceName(), "de.tolvik.Faultwarden");
    // What callers connect to by signature text.
    EXPECT_GE(PersistencyDbusInterface::staticMetaObject.indexOfSignal("FactoryResetReinit(int)"), 0);
    EXPECT_GE(FaultwardenDbusInterface::staticMetaObject.indexOfSignal("SigUpdatedDTCs(QString,bool)"), 0);
    const QMetaObject& mo = PersistencyDbusInterface::staticMetaObject;
    EXPECT_TRUE(mo.property(mo.indexOfProperty("demoModeEnable")).isWritable());
    EXPECT_FALSE(mo.property(mo.indexOfProperty("encryptedContents")).isWritable());
    // Left out on purpose: reached by name through the persistency client.
    EXPECT_LT(mo.indexOfMethod("writeUIntToDB(uint,QString,uint,bool,bool)"), 0);
    EXPECT_LT(mo.indexOfMethod("readInt64FromDB(uint,QString)"), 0);
}

using ProxyWire = buspeers::ProxyFixture;

TEST_F(ProxyWire, SignaturesOnTheWire)
{
    PersistencyDbusInterface pmng(peer.service(), QStringLiteral("/"), bus);
    FaultwardenDbusInterface fw(peer.service(), QStringLiteral("/"), bus);
    peer.reply(QStringLiteral("writeRawToDB"), {1});
    auto raw = pmng.writeRawToDB(5, QStringLiteral("k"), QByteArray(), true, false);
    auto pwr = fw.SetPWRDTC(301, 1, QStringLiteral("{}"));
    auto active = fw.SetDTCActive(7, QStringLiteral("ff"));
    auto bytes = pmng.writeRawToDB(5, QStringLiteral("k"), QByteArray("\x00\x01", 2), false, true);
    ASSERT_TRUE(await(raw) && await(pwr) && await(active) && await(bytes));
    EXPECT_EQ(raw.value(), 1);
    const auto calls = peer.calls();
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[3].signature, QStringLiteral("usaybb"));
    EXPECT_EQ(calls[3].arguments.value(2).toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(calls[0].member, QStringLiteral("writeRawToDB"));
    EXPECT_EQ(calls[0].signature, QStringLiteral("usaybb"));
    EXPECT_EQ(calls[0].interface, QStringLiteral("de.tolvik.PMNG"));
    EXPECT_EQ(calls[1].signature, QStringLiteral("iis"));
    EXPECT_EQ(calls[1].arguments, (QVariantList{301, 1, QStringLiteral("{}")}));
    EXPECT_EQ(calls[2].signature, QStringLiteral("is"));
    EXPECT_EQ(calls[2].interface, QStringLiteral("de.tolvik.Faultwarden"));
}

// The blocking overloads wait for the peer, so the peer answers from its own thread.
TEST_F(ProxyWire, BlockingOverloadStoresOnlyACompleteReply)
{
    PersistencyDbusInterface pmng(peer.service(), QStringLiteral("/"), bus);
    uint hash = 99;
    peer.reply(QStringLiteral("registerToDB"), {1, 1234u});
    QDBusReply<int> reply = pmng.registerToDB(QStringLiteral("app"), hash);
    EXPECT_TRUE(reply.isValid());
    EXPECT_EQ(reply.value(), 1);
    EXPECT_EQ(hash, 1234u);

    peer.reply(QStringLiteral("registerToDB"), {1});
    hash = 99;
    reply = pmng.registerToDB(QStringLiteral("app"), hash);
    EXPECT_EQ(hash, 99u);

    peer.fail(QStringLiteral("registerToDB"), QStringLiteral("de.test.Error.Broken"), QStringLiteral("broken"));
    reply = pmng.registerToDB(QStringLiteral("app"), hash);
    EXPECT_FALSE(reply.isValid());
    EXPECT_EQ(reply.error().name(), QStringLiteral("de.test.Error.Broken"));
    EXPECT_EQ(hash, 99u);

    peer.reply(QStringLiteral("readRawFromDB"), {1, QByteArray("\x01\x02", 2)});
    QByteArray value;
    EXPECT_EQ(pmng.readRawFromDB(1, QStringLiteral("k"), value).value(), 1);
    EXPECT_EQ(value, QByteArray("\x01\x02", 2));
}

TEST_F(ProxyWire, WrongReplyTypesAreErrors)
{
    PersistencyDbusInterface pmng(peer.service(), QStringLiteral("/"), bus);
    peer.reply(QStringLiteral("readIntFromDB"), {1, 5u});
    auto reply = pmng.readIntFromDB(1, QStringLiteral("k"));
    ASSERT_TRUE(await(reply));
    EXPECT_TRUE(reply.isError());
}

TEST_F(ProxyWire, SignalsAreRelayed)
{
    FaultwardenDbusInterface fw(peer.service(), QStringLiteral("/"), bus);
    QStringList lists;
    bool added = false;
    QObject::connect(&fw, &FaultwardenDbusInterface::SigUpdatedDTCs, [&](const QString& l, bool a) {
        lists.append(l);
        added = a;
    });
    const QString iface = QStringLiteral("de.tolvik.Faultwarden");
    const QString name = QStringLiteral("SigUpdatedDTCs");
    ASSERT_TRUE(emitUntil(QStringLiteral("/"), iface, name, {QStringLiteral("[1,2]"), true}, [&] { return !lists.isEmpty(); }));
    EXPECT_EQ(lists.first(), QStringLiteral("[1,2]"));
    EXPECT_TRUE(added);

    // Another signature (si) is not relayed; the next proper one is.
    peer.emitSignal(QStringLiteral("/"), iface, name, {QStringLiteral("[9]"), 1});
    peer.emitSignal(QStringLiteral("/"), iface, name, {QStringLiteral("[3]"), false});
    ASSERT_TRUE(stationtest::waitFor([&] { return lists.last() == QStringLiteral("[3]"); }, 5000));
    EXPECT_FALSE(lists.contains(QStringLiteral("[9]")));
    EXPECT_FALSE(added);
}

} // namespace
