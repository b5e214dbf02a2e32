// Co-processor proxies against a recording peer: member sets, wire signatures, reply types
// and relayed signals.

#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/coprocessor/m4EEPROMControllerDbusInterface.h"
#include "clients/coprocessor/m4LEDControllerDbusInterface.h"

#include "buspeers/MetaCounts.h"
#include "buspeers/ProxyFixture.h"
#include "buspeers/QtPrinters.h"

#include <gtest/gtest.h>

// Proxies add no data members to their base.
static_assert(sizeof(iCanDbusInterface) == sizeof(QDBusAbstractInterface));
static_assert(sizeof(m4EEPROMControllerDbusInterface) == sizeof(QDBusAbstractInterface));
static_assert(sizeof(m4LEDControllerDbusInterface) == sizeof(QDBusAbstractInterface));

namespace {

using buspeers::MetaCounts;
using buspeers::metaCounts;
using CoprocessorProxies = buspeers::ProxyFixture;

// The meta-object counts are compared as a whole, so any change to a proxy's members has to be
// matched here. The names below them are looked up one by one, because equal counts would not
// reveal a renamed member.
TEST(CoprocessorMembers, Counts)
{
    EXPECT_EQ(metaCounts(iCanDbusInterface::staticMetaObject), (MetaCounts{43, 103, 20, 55}));
    EXPECT_EQ(metaCounts(m4EEPROMControllerDbusInterface::staticMetaObject), (MetaCounts{4, 24, 4, 2}));
    EXPECT_EQ(metaCounts(m4LEDControllerDbusInterface::staticMetaObject), (MetaCounts{10, 0, 0, 0}));
    const QMetaObject& ican = iCanDbusInterface::staticMetaObject;
    // The lookup matches the exact spelling and parameter types and gives -1 when nothing fits, so
    // these strings must stay letter for letter as the proxy declares them.
    for (const char* signature : {"sigIcanFactoryResetFinshed(bool)", "sigGroundMonitorAvailabliltyChanged()",
                                  "sigIcanKomtriggerSystemRestart(bool)", "sigIcanComRvk(int,int)"})
        EXPECT_GE(ican.indexOfSignal(signature), 0) << signature;
    EXPECT_GE(ican.indexOfMethod("methVehicle2GridCharingMode(bool)"), 0);
    EXPECT_GE(ican.indexOfMethod("methICanChangSocketoutletConfigState(QString)"), 0);
}

TEST_F(CoprocessorProxies, SetMaxCurrentSendsIntThenDoubleAndGetsABool)
{
    iCanDbusInterface ican(peer.service(), QStringLiteral("/iCanController"), bus);
    peer.reply(QStringLiteral("methSeccSetMaxCurrent"), {true});
    auto reply = ican.methSeccSetMaxCurrent(1, 16.0);
    ASSERT_TRUE(await(reply));
    EXPECT_TRUE(reply.value());
    const auto calls = peer.callsOf(QStringLiteral("methSeccSetMaxCurrent"));
    ASSERT_EQ(calls.size(), 1);
    // In D-Bus signatures "i" is a 32-bit integer and "d" a double, so this checks the order as
    // well as the types: swapped arguments would read "di".
    EXPECT_EQ(calls[0].signature, QStringLiteral("id"));
    EXPECT_EQ(calls[0].interface, QStringLiteral("de.Velmora.RPMsg.iCan"));

    // An int where a bool is declared is an error of the pending reply.
    peer.reply(QStringLiteral("methSeccSetMaxCurrent"), {1});
    auto wrong = ican.methSeccSetMaxCurrent(1, 16.0);
    // await only tells that a reply has come, not that it fits the declared type. The mismatch
    // shows in isError().
    ASSERT_TRUE(await(wrong));
    EXPECT_TRUE(wrong.isError());
}

TEST_F(CoprocessorProxies, ReplyTypes)
{
    iCanDbusInterface ican(peer.service(), QStringLiteral("/iCanController"), bus);
    m4EEPROMControllerDbusInterface eep(peer.service(), QStringLiteral("/EEPController"), bus);
    m4LEDControllerDbusInterface led(peer.service(), QStringLiteral("/LEDController"), bus);
    // The value must be unsigned: a plain 7 would travel as a signed integer, and a pending reply
    // refuses another type, as the test above shows.
    peer.reply(QStringLiteral("methVerifyPuk"), {7u});
    peer.reply(QStringLiteral("methReadEEPData"), {QStringLiteral("data")});
    auto puk = eep.methVerifyPuk(QStringLiteral("1234"));
    auto data = ican.methReadEEPData(48);
    // No reply was set for this method, and the test expects an answer without an error. The empty
    // template list asks for no value, so an empty reply fits.
    QDBusPendingReply<> brightness = led.methM4LEDgetBrightness(2);
    ASSERT_TRUE(await(puk) && await(data) && await(brightness));
    EXPECT_EQ(puk.value(), 7u);
    EXPECT_EQ(data.value(), QStringLiteral("data"));
    EXPECT_FALSE(brightness.isError());
    // value(0) gives a default entry when no call was recorded, so a missing call fails the
    // comparison instead of reading past the list. The literal 2 must go out as unsigned, "u".
    EXPECT_EQ(peer.callsOf(QStringLiteral("methM4LEDgetBrightness")).value(0).signature, QStringLiteral("u"));
    // All three proxies talk to the same peer, so the recorded path shows which object the call
    // was meant for.
    EXPECT_EQ(peer.callsOf(QStringLiteral("methVerifyPuk")).value(0).path, QStringLiteral("/EEPController"));
}

// Property reads without a service give the type's default value and no exception. A caller
// therefore can't tell from the value alone whether the service is absent or really reports false
// or 0.
TEST_F(CoprocessorProxies, AbsentServiceReadsAsEmpty)
{
    iCanDbusInterface ican(QStringLiteral("de.test.NoCoprocessor"), QStringLiteral("/iCanController"), bus);
    EXPECT_FALSE(ican.propIcanIsInitialized());
    EXPECT_EQ(ican.propIcanStateEVSE(), 0u);
    EXPECT_EQ(ican.propIcanGridHz(), 0.0);
    EXPECT_EQ(ican.propEepSysKoramIdentification(), QString());
}

TEST_F(CoprocessorProxies, RevocationSignalRelaysMajorThenMinor)
{
    iCanDbusInterface ican(peer.service(), QStringLiteral("/iCanController"), bus);
    QList<int> got;
    // Connected before the signal is sent, or it could be missed. The list is assigned, not
    // appended to, so a signal that arrives more than once still leaves two values.
    QObject::connect(&ican, &iCanDbusInterface::sigIcanComRvk, [&](int major, int minor) { got = {major, minor}; });
    ASSERT_TRUE(emitUntil(QStringLiteral("/iCanController"), QStringLiteral("de.Velmora.RPMsg.iCan"),
                          QStringLiteral("sigIcanComRvk"), {3, 9}, [&] { return !got.isEmpty(); }));
    // Two different numbers make the order visible: swapped arguments would give {9, 3}.
    EXPECT_EQ(got, (QList<int>{3, 9}));
}

} // namespace
