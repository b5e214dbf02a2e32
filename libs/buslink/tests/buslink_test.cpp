// cBusLink against a scripted peer on the private bus: argument lists, registration watch,
// time-out, peer errors, and the JSON and property forms.

#include "buslink/cBusLink.h"

#include "stationtest/LogCapture.h"
#include "buspeers/QtPrinters.h"
#include "buspeers/ScriptedPeer.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include "testpeer_proxy.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <QPointer>

#include <future>
#include <thread>

namespace {

// Exercises cBusLink over a private D-Bus connection, with a scripted peer that records what
// reaches it and answers, fails or stays silent as told. Most tests build a proxy, put a link on
// it and compare both ends: the reply or error the caller gets, and the call or property the peer
// saw. Whether the peer starts before or after the link is part of the test, since availability
// comes from a check at construction and then from registration signals. Errors made by the link
// carry short names such as ServiceTimeout, which sets them apart from errors sent by the peer or
// the bus.
const QString kService = QStringLiteral("de.test.Peer");

// The peer is constructed with its service name but not started. Each test starts it at the moment
// it needs, or leaves it away to see how an absent service is handled.
class BusLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The station is brought up before the connection is opened, because the connection goes
        // to the private bus.
        stationtest::station();
        bus = std::make_unique<QDBusConnection>(station::connectPrivateBus(QStringLiteral("client")));
        ASSERT_TRUE(bus->isConnected());
        peer.reply(QStringLiteral("echo"), {7});
    }
    // This also runs after tests that never started the peer or already stopped it, so stop has to
    // accept both states.
    void TearDown() override { peer.stop(); }

    // Needs the connection made in SetUp. The caller owns the proxy and declares it before the
    // link, so that the link, which is given a reference, is destroyed first.
    std::unique_ptr<TestPeerProxy> makeProxy() { return std::make_unique<TestPeerProxy>(kService, QStringLiteral("/"), *bus); }

    buspeers::ScriptedPeer peer{kService};
    // Held by pointer because a QDBusConnection cannot be default-constructed and the real one is
    // only made in SetUp.
    std::unique_ptr<QDBusConnection> bus;
};

struct ArgsCase
{
    QVariantList values; // up to eight, invalid ones included
    // The D-Bus type codes the peer must receive, in order and without gaps: a uint, a string and
    // a bool give usb. Empty when no argument is sent.
    QString signature;
};

class BusLinkArgs : public BusLinkTest, public ::testing::WithParamInterface<ArgsCase>
{
};

// The list is padded to eight so that one call expression serves every row. The row {invalid, 5}
// becomes invalid, 5 and six more invalid values, and must reach the peer as the single argument
// i.
TEST_P(BusLinkArgs, InvalidValuesAreSkippedWherever)
{
    ASSERT_TRUE(peer.start());
    auto proxy = makeProxy();
    cBusLink link(*proxy);
    QVariantList v = GetParam().values;
    while (v.size() < 8)
        v.append(QVariant());
    const QDBusMessage reply = link.callMethod(QStringLiteral("echo"), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const auto calls = peer.callsOf(QStringLiteral("echo"));
    // Fatal, because first() on an empty list is not allowed. It also shows that the call went out
    // once and was not repeated.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().signature, GetParam().signature);
    EXPECT_EQ(calls.first().interface, QStringLiteral("de.test.Peer"));
}

// The rows cover no argument at all, a gap in front, gaps in between, a value only in the last
// place, and all eight places filled. A QByteArray travels as an array of bytes, hence the closing
// ay.
INSTANTIATE_TEST_SUITE_P(
    Table, BusLinkArgs,
    ::testing::Values(ArgsCase{{}, QString()}, ArgsCase{{QVariant(), 5}, QStringLiteral("i")},
                      ArgsCase{{1u, QVariant(), QStringLiteral("x"), QVariant(), true}, QStringLiteral("usb")},
                      ArgsCase{{QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), 2.5},
                               QStringLiteral("d")},
                      ArgsCase{{1, 2, 3, 4, 5, 6, 7, QByteArray("z")}, QStringLiteral("iiiiiiiay")}));

// Follows one link through absence, registration and loss of the service. The same call is
// refused, answered and refused again without the link being rebuilt.
TEST_F(BusLinkTest, UnknownServiceUntilItRegisters)
{
    stationtest::LogCapture log;
    auto proxy = makeProxy();
    cBusLink link(*proxy);
    int started = 0;
    QObject::connect(&link, &cBusLink::serviceStarted, [&] { ++started; });
    int stopped = 0;
    QObject::connect(&link, &cBusLink::serviceStopped, [&] { ++stopped; });
    EXPECT_FALSE(link.isServiceAvailable());
    EXPECT_EQ(link.interfaceName(), QStringLiteral("de.test.Peer"));

    // The short error name shows that the link refused the call itself; the bus would have
    // answered with its org.freedesktop.DBus.Error name.
    QDBusMessage reply = link.callMethod(QStringLiteral("echo"), 1);
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QStringLiteral("ServiceUnknown"));
    EXPECT_EQ(reply.errorMessage(), QStringLiteral("The service de.test.Peer is not known or not available"));
    EXPECT_TRUE(peer.calls().isEmpty());

    ASSERT_TRUE(peer.start());
    // Registration is reported by a signal, so the test waits for serviceStarted before it calls.
    // Without the wait the link could still hold the old state and refuse the call.
    ASSERT_TRUE(stationtest::waitFor([&] { return started == 1; }, 5000));
    EXPECT_TRUE(link.isServiceAvailable());
    EXPECT_TRUE(log.contains(QStringLiteral("service \"de.test.Peer\" registered!")));
    reply = link.callMethod(QStringLiteral("echo"), 1);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(reply.arguments().value(0).toInt(), 7);

    peer.stop();
    // The loss of the service arrives as a signal too, so the flag is only checked once
    // serviceStopped has been counted.
    ASSERT_TRUE(stationtest::waitFor([&] { return stopped == 1; }, 5000));
    EXPECT_FALSE(link.isServiceAvailable());
    EXPECT_TRUE(log.contains(QStringLiteral("service \"de.test.Peer\" unegistered!")));
    EXPECT_EQ(link.callMethod(QStringLiteral("echo"), 1).errorName(), QStringLiteral("ServiceUnknown"));
}

// The proxy is built while the service is away and still counts as invalid when the link is made.
// The link therefore has to find out the present state for itself and cannot rely on the proxy's
// isValid().
TEST_F(BusLinkTest, AvailableWhenServiceCameUpAfterTheProxy)
{
    auto proxy = makeProxy();
    EXPECT_FALSE(proxy->isValid());
    ASSERT_TRUE(peer.start());
    // No events ran since: the proxy itself cannot know yet.
    cBusLink link(*proxy);
    EXPECT_TRUE(link.isServiceAvailable());
}

// A silent peer: the first caller gives up after the give-up period, the second caller on the
// same link waits for it and then gets its answer.
void expectTimeoutWhileSecondCallerWaits(cBusLink& link, buspeers::ScriptedPeer& peer, const QString& warning)
{
    stationtest::LogCapture log;
    peer.silence(QStringLiteral("hang"));
    // The async policy is needed: a deferred task would only run at first.get(), after the second
    // call, and the two callers would never overlap. The elapsed time is measured inside the task,
    // so it covers the call alone.
    auto first = std::async(std::launch::async, [&] {
        QElapsedTimer t;
        t.start();
        const QDBusMessage m = link.callMethod(QStringLiteral("hang"));
        return std::make_pair(m, t.elapsed());
    });
    // The second caller may only start once the hanging call has reached the peer, otherwise it
    // could get in first. If this fails and the function returns early, the destructor of the
    // future still waits for the task, so its references stay valid.
    ASSERT_TRUE(peer.waitForCall(QStringLiteral("hang"), 2000));
    QElapsedTimer t;
    t.start();
    const QDBusMessage second = link.callMethod(QStringLiteral("echo"), 3);
    const qint64 secondWaited = t.elapsed();
    // Collected after the second call, so that the wait for the first caller happens inside
    // callMethod and not here.
    const auto [timedOut, firstWaited] = first.get();

    EXPECT_EQ(timedOut.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(timedOut.errorName(), QStringLiteral("ServiceTimeout"));
    EXPECT_EQ(timedOut.errorMessage(), QStringLiteral("Timed out waiting for de.test.Peer"));
    // Its own 3.2 s, far from the bus's 25 s default however loaded the machine.
    EXPECT_GE(firstWaited, 3000);
    // The upper limit lies well under the 25 s default, so a call that fell back to the bus's own
    // time-out would fail here.
    EXPECT_LE(firstWaited, 10000);
    EXPECT_EQ(second.type(), QDBusMessage::ReplyMessage);
    // The second clock starts up to 2 s after the first. With a first wait of 3200 ms and a start
    // 300 ms later, the second waits about 2900 ms, and 4900 is above 3100. A second call that
    // went straight through in 10 ms would give 2010 and fail.
    EXPECT_GE(secondWaited + 2000, firstWaited - 100) << "the second call did not wait for the first";
    // Even with the latest start, 2 s into a wait of 3.2 s, about 1.2 s remain to be waited.
    EXPECT_GE(secondWaited, 1000);
    // The whole warning line is compared, so the tagged and the untagged text cannot pass for each
    // other.
    EXPECT_TRUE(log.lines(QtWarningMsg).contains(warning)) << log.lines().join('\n').toStdString();
}

TEST_F(BusLinkTest, SilentPeerTimesOutWhileOthersWait)
{
    ASSERT_TRUE(peer.start());
    auto proxy = makeProxy();
    cBusLink link(*proxy);
    expectTimeoutWhileSecondCallerWaits(link, peer, QStringLiteral("Timed out waiting for call to finish"));
}

// The link is made before the peer starts, so that a registration really happens while the log is
// captured. Only then does the missing message say anything.
TEST_F(BusLinkTest, SharedFlavourTagsItsWarningAndKeepsQuiet)
{
    stationtest::LogCapture log;
    // The shared pointer is of the base type, which is what the link takes; the generated proxy
    // class is not needed from here on.
    std::shared_ptr<QDBusAbstractInterface> proxy = makeProxy();
    cBusLinkDI link(proxy);
    ASSERT_TRUE(peer.start());
    int started = 0;
    QObject::connect(&link, &cBusLink::serviceStarted, [&] { ++started; });
    ASSERT_TRUE(stationtest::waitFor([&] { return started == 1; }, 5000));
    EXPECT_FALSE(log.contains(QStringLiteral("registered!")));
    proxy.reset(); // the link keeps its share
    expectTimeoutWhileSecondCallerWaits(link, peer, QStringLiteral("[buslink] Timed out waiting for call to finish"));
}

// Without a proxy there is nothing to forward to. Calls and property reads must then return the
// same ServiceUnknown as for an absent service, and must not touch the null pointer.
TEST_F(BusLinkTest, NullSharedProxyIsNeverAvailable)
{
    cBusLinkDI link(nullptr);
    EXPECT_FALSE(link.isServiceAvailable());
    EXPECT_EQ(link.callMethod(QStringLiteral("echo"), 1).errorName(), QStringLiteral("ServiceUnknown"));
    QVariant v;
    EXPECT_EQ(link.getProperty("propText", v).type(), QDBusError::ServiceUnknown);
}

// The proxy's own link: one for every ask, from any thread, living in the proxy's thread,
// following the service like any link, and gone with the proxy.
TEST_F(BusLinkTest, ProxysOwnLinkIsSharedAndGoesWithTheProxy)
{
    ASSERT_TRUE(peer.start());
    auto proxy = makeProxy();
    cBusLink& link = cBusLink::of(*proxy);
    // Addresses are compared, since equal behaviour would not show that it is one and the same
    // link.
    EXPECT_EQ(&cBusLink::of(*proxy), &link);
    cBusLink* fromThread = nullptr;
    // The thread is joined at once, so the plain pointer can be read here without a lock. The link
    // was already made in the test's own thread, so the worker only has to find it.
    std::thread([&] { fromThread = &cBusLink::of(*proxy); }).join();
    EXPECT_EQ(fromThread, &link);
    EXPECT_EQ(link.thread(), proxy->thread());
    EXPECT_EQ(link.callMethod(QStringLiteral("echo"), 1).arguments().value(0).toInt(), 7);

    peer.stop();
    ASSERT_TRUE(stationtest::waitFor([&] { return !link.isServiceAvailable(); }, 5000));
    EXPECT_EQ(link.callMethod(QStringLiteral("echo"), 1).errorName(), QStringLiteral("ServiceUnknown"));

    // A QPointer turns null when its object is destroyed. No events run between the reset and the
    // check, so the link has to go together with the proxy and not by a later deleteLater. The
    // reference link must not be used after this.
    QPointer<cBusLink> watched(&link);
    proxy.reset();
    EXPECT_TRUE(watched.isNull());
    // Another proxy gets a link of its own.
    auto other = makeProxy();
    // A new proxy has no link among its children until of() is asked for one, so the link is made
    // on first use and owned by the proxy.
    EXPECT_EQ(other->findChildren<cBusLink*>().size(), 0);
    cBusLink::of(*other);
    EXPECT_EQ(other->findChildren<cBusLink*>().size(), 1);
}

TEST_F(BusLinkTest, PeerErrorComesBackUnchanged)
{
    ASSERT_TRUE(peer.start());
    peer.fail(QStringLiteral("broken"), QStringLiteral("de.test.Error.Broken"), QStringLiteral("it broke"));
    auto proxy = makeProxy();
    cBusLink link(*proxy);
    const QDBusMessage reply = link.callMethod(QStringLiteral("broken"), 1);
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QStringLiteral("de.test.Error.Broken"));
    EXPECT_EQ(reply.errorMessage(), QStringLiteral("it broke"));

    // A peer's own NoReply is its answer, not the link giving up.
    peer.fail(QStringLiteral("broken"), QStringLiteral("org.freedesktop.DBus.Error.NoReply"), QStringLiteral("busy"));
    const QDBusMessage busy = link.callMethod(QStringLiteral("broken"));
    // Had the link given up by itself, the name would be ServiceTimeout. Callers can thus tell a
    // silent peer from one that answers NoReply.
    EXPECT_EQ(busy.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
    EXPECT_EQ(busy.errorMessage(), QStringLiteral("busy"));
}

TEST_F(BusLinkTest, JsonCallSendsIndentedText)
{
    ASSERT_TRUE(peer.start());
    auto proxy = makeProxy();
    cBusLink link(*proxy);
    // No reply is scripted for takeRecord; the peer's plain answer is enough, as only the sent
    // argument matters.
    const QJsonObject record{{QStringLiteral("current"), 16}, {QStringLiteral("phases"), 3}};
    ASSERT_EQ(link.callMethod(QStringLiteral("takeRecord"), record).type(), QDBusMessage::ReplyMessage);
    const auto calls = peer.callsOf(QStringLiteral("takeRecord"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().signature, QStringLiteral("s"));
    // The text is compared character by character, line breaks and indentation included. The order
    // of the keys is stable because QJsonObject keeps them sorted.
    EXPECT_EQ(calls.first().arguments.first().toString(),
              QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Indented)));

    // An empty object is refused before anything is sent, which is why the peer's count is still
    // one afterwards.
    const QDBusMessage empty = link.callMethod(QStringLiteral("takeRecord"), QJsonObject());
    EXPECT_EQ(empty.errorName(), QStringLiteral("InvalidArgs"));
    EXPECT_EQ(empty.errorMessage(), QStringLiteral("Supplied Json not valid"));
    EXPECT_EQ(peer.callsOf(QStringLiteral("takeRecord")).size(), 1);
}

// The blocking form refuses a call while the service is marked as away; the asynchronous form
// skips that check. The caller gets the outcome from the pending call, here the long error name
// set by the bus.
TEST_F(BusLinkTest, AsyncCallIsSentWhateverTheFlag)
{
    auto proxy = makeProxy();
    cBusLink link(*proxy);
    ASSERT_FALSE(link.isServiceAvailable());
    QDBusPendingCall pending = link.callMethodAsync(QStringLiteral("echo"), 1);
    ASSERT_TRUE(stationtest::waitFor([&] { return pending.isFinished(); }, 5000));
    // The bus itself answered: the call went out.
    EXPECT_EQ(pending.error().type(), QDBusError::ServiceUnknown);
    EXPECT_EQ(pending.error().name(), QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
}

// One read of a JSON property: the text the peer holds, and the error and object the caller must
// end up with.
struct JsonReadCase
{
    const char* property;
    // Raw text as the peer stores it, so it may be something that is no JSON at all.
    QString stored;
    QDBusError::ErrorType error;
    QString message;
    QJsonObject expected;
};

class BusLinkJsonRead : public BusLinkTest, public ::testing::WithParamInterface<JsonReadCase>
{
};

// The property is set before the peer starts, and the object passed in is empty, as the read
// demands.
TEST_P(BusLinkJsonRead, Table)
{
    const JsonReadCase& c = GetParam();
    peer.setProperty(QString::fromLatin1(c.property), c.stored);
    ASSERT_TRUE(peer.start());
    auto proxy = makeProxy();
    cBusLink link(*proxy);
    QJsonObject value;
    const QDBusError error = link.getProperty(c.property, value);
    EXPECT_EQ(error.type(), c.error) << error.message().toStdString();
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(value, c.expected);
}

// An array is valid JSON without an object in it, so it reads as an empty object and no error.
// Broken text gives NoReply although the peer did answer. The last row holds good JSON on the peer
// but under a name the proxy does not declare, and fails for that reason.
INSTANTIATE_TEST_SUITE_P(
    Table, BusLinkJsonRead,
    ::testing::Values(
        JsonReadCase{"propJson", QStringLiteral("{\"a\": 1}"), QDBusError::NoError, QString(), QJsonObject{{"a", 1}}},
        JsonReadCase{"propJson", QStringLiteral("[]"), QDBusError::NoError, QString(), QJsonObject()},
        JsonReadCase{"propJson", QStringLiteral("not json"), QDBusError::NoReply, QStringLiteral("Returned JSON not valid!"),
                     QJsonObject()},
        JsonReadCase{"propUndeclared", QStringLiteral("{}"), QDBusError::Failed,
                     QStringLiteral("Did not receive valid data - either name is wrong or service does not provide anything"),
                     QJsonObject()}));

TEST_F(BusLinkTest, JsonReadWantsAnEmptyObject)
{
    peer.setProperty(QStringLiteral("propJson"), QStringLiteral("{}"));
    ASSERT_TRUE(peer.start());
    auto proxy = makeProxy();
    cBusLink link(*proxy);
    // One entry is enough to make the object unfit as a target, even though the peer could answer
    // the read.
    QJsonObject value{{QStringLiteral("left"), true}};
    const QDBusError error = link.getProperty("propJson", value);
    EXPECT_EQ(error.type(), QDBusError::InvalidArgs);
    EXPECT_EQ(error.message(), QStringLiteral("Supplied Json not empty!"));
    EXPECT_TRUE(peer.calls().isEmpty());
}

TEST_F(BusLinkTest, ValueReadsAndWrites)
{
    peer.setProperty(QStringLiteral("propNumber"), 42);
    peer.setProperty(QStringLiteral("propText"), QStringLiteral("old"));
    peer.setProperty(QStringLiteral("propFixed"), 1);
    ASSERT_TRUE(peer.start());
    auto proxy = makeProxy();
    cBusLink link(*proxy);

    // Starts with a value of another type, so that a read which left its target alone would be
    // noticed.
    QVariant value(QStringLiteral("stale"));
    EXPECT_FALSE(link.getProperty("propNumber", value).isValid());
    EXPECT_EQ(value, QVariant(42));

    // A value of another type than declared is no valid read.
    peer.setProperty(QStringLiteral("propNumber"), QStringLiteral("42"));
    const QDBusError wrongType = link.getProperty("propNumber", value);
    EXPECT_EQ(wrongType.type(), QDBusError::Failed);
    // A failed read clears the target; the 42 from the read before must not survive as if it were
    // current.
    EXPECT_FALSE(value.isValid());

    QVariant text(QStringLiteral("new"));
    const QDBusError written = link.setProperty("propText", text);
    EXPECT_FALSE(written.isValid());
    // Success has a message too, so callers have to test isValid() and cannot take a non-empty
    // text for a failure.
    EXPECT_EQ(written.message(), QStringLiteral("Success"));
    EXPECT_EQ(peer.property(QStringLiteral("propText")), QVariant(QStringLiteral("new")));

    const QString refused = QStringLiteral("Could not send valid data - either name is wrong or service does not provide anything");
    QVariant one(2);
    EXPECT_EQ(link.setProperty("propFixed", one).message(), refused); // read-only
    EXPECT_EQ(link.setProperty("propUndeclared", one).message(), refused);
    EXPECT_EQ(link.setProperty("propFixed", one).type(), QDBusError::Failed);
    // The refused writes tried to store 2, so the 1 from the start shows that nothing reached the
    // peer.
    EXPECT_EQ(peer.property(QStringLiteral("propFixed")), QVariant(1));

    QJsonObject record{{QStringLiteral("k"), QStringLiteral("v")}};
    EXPECT_EQ(link.setProperty("propText", record).message(), QStringLiteral("Success"));
    EXPECT_EQ(peer.property(QStringLiteral("propText")).toString(),
              QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Indented)));
    QJsonObject empty;
    EXPECT_EQ(link.setProperty("propText", empty).type(), QDBusError::InvalidArgs);
    EXPECT_EQ(link.setProperty("propText", empty).message(), QStringLiteral("Supplied Json not valid"));
}

// The text names the proxy's interface, also where the bus name is another.
TEST_F(BusLinkTest, AbsentServiceIsNamedByItsInterface)
{
    // The service name is one that nobody registers, while the interface name comes from the
    // generated proxy class. This makes the two differ, so the text shows which one is used.
    TestPeerProxy proxy(QStringLiteral("de.test.Elsewhere"), QStringLiteral("/Peer"), *bus);
    cBusLink link(proxy);
    const QString text = QStringLiteral("The service de.test.Peer is not known or not available");
    QVariant value;
    EXPECT_EQ(link.getProperty("propNumber", value).message(), text);
    EXPECT_EQ(link.callMethod(QStringLiteral("echo"), 1).errorMessage(), text);
}

// Reading and writing a property give the same error as a call when the service is away, and the
// text is the same as well.
TEST_F(BusLinkTest, PropertiesOfAnAbsentService)
{
    auto proxy = makeProxy();
    cBusLink link(*proxy);
    QVariant value;
    QDBusError error = link.getProperty("propNumber", value);
    EXPECT_EQ(error.type(), QDBusError::ServiceUnknown);
    EXPECT_EQ(error.message(), QStringLiteral("The service de.test.Peer is not known or not available"));
    QVariant one(1);
    EXPECT_EQ(link.setProperty("propNumber", one).type(), QDBusError::ServiceUnknown);
}

} // namespace
