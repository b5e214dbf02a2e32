// tBusLink: a fresh, valid proxy after the service restarts, dummies while it is away, and
// both proxies released at the end.

#include "buslink/tBusLink.h"

#include "stationtest/LogCapture.h"
#include "buspeers/QtPrinters.h"
#include "buspeers/ScriptedPeer.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include "testpeer_proxy.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// Takes one tBusLink through two stops and two starts of its service and watches which proxy
// getRef hands out each time. QPointers follow the proxies, so the test sees both the exchange and
// the moment the old one is released. Releases are deferred, so the posted deletions have to be
// flushed before a pointer is expected to be null. The initial proxy lives as long as the link and
// keeps serving the link's own calls.
const QString kTypedService = QStringLiteral("de.test.Peer");

// An object given to deleteLater dies only when its DeferredDelete event is delivered. The test
// does not return to an event loop, so the events are sent by hand, for all receivers of this
// thread.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Waits for the reply before reading it, so value() does not block. The 7 is the scripted answer,
// so it proves a full round trip and not just a valid proxy.
bool echoWorks(TestPeerProxy& proxy)
{
    QDBusPendingReply<int> reply = proxy.echo(1);
    return stationtest::waitFor([&] { return reply.isFinished(); }, 5000) && reply.isValid() && reply.value() == 7;
}

TEST(TBusLink, RestartHandsOutFreshProxies)
{
    stationtest::station();
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("tclient"));
    buspeers::ScriptedPeer peer(kTypedService);
    peer.reply(QStringLiteral("echo"), {7});
    ASSERT_TRUE(peer.start());
    stationtest::LogCapture log;

    // Created with new because the link takes it over; the last checks show it gone with the link.
    auto* initial = new TestPeerProxy(kTypedService, QStringLiteral("/"), bus);
    QPointer<TestPeerProxy> initialWatch(initial);
    auto link = std::make_unique<tBusLink<TestPeerProxy>>(initial);
    int started = 0;
    QObject::connect(link.get(), &cBusLink::serviceStarted, [&] { ++started; });
    int stopped = 0;
    QObject::connect(link.get(), &cBusLink::serviceStopped, [&] { ++stopped; });
    EXPECT_EQ(&link->getRef(), initial);

    // Away: the initial proxy stays, but getRef hands out (invalid) stand-ins.
    peer.stop();
    // The link and the proxy each learn of the loss on their own, so both conditions are awaited.
    ASSERT_TRUE(stationtest::waitFor([&] { return stopped == 1 && !initial->isValid(); }, 5000));
    QPointer<TestPeerProxy> dummy(&link->getRef());
    EXPECT_NE(dummy.data(), initial);
    EXPECT_FALSE(dummy->isValid());
    EXPECT_TRUE(log.contains("default", QtWarningMsg,
                             QStringLiteral("T& tBusLink<T>::getRef() [with T = TestPeerProxy] retry dummy inf \"")))
        << log.dump().toStdString();

    // Back: the stand-in is released and a fresh, valid proxy is current.
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(stationtest::waitFor([&] { return started == 1; }, 5000));
    EXPECT_TRUE(log.contains(QStringLiteral("create new ref")));
    TestPeerProxy& fresh = link->getRef();
    EXPECT_NE(&fresh, dummy.data());
    EXPECT_TRUE(fresh.isValid());
    EXPECT_TRUE(echoWorks(fresh));
    flushDeletes();
    EXPECT_TRUE(dummy.isNull());
    EXPECT_FALSE(initialWatch.isNull());

    // Away again: the current proxy is dropped, getRef makes a new one.
    QPointer<TestPeerProxy> freshWatch(&fresh);
    peer.stop();
    ASSERT_TRUE(stationtest::waitFor([&] { return stopped == 2; }, 5000));
    EXPECT_TRUE(log.contains(QStringLiteral("delete ref")));
    // Cleared so that the next check can only be met by what getRef logs now.
    log.clear();
    TestPeerProxy& during = link->getRef();
    EXPECT_TRUE(log.contains("default", QtWarningMsg,
                             QStringLiteral("T& tBusLink<T>::getRef() [with T = TestPeerProxy] recreates dummy ref \"")))
        << log.dump().toStdString();
    EXPECT_FALSE(during.isValid());
    flushDeletes();
    // From here on the reference fresh is dangling and must not be used.
    EXPECT_TRUE(freshWatch.isNull());

    // The link's own operations stay on the initial proxy.
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(stationtest::waitFor([&] { return started == 2; }, 5000));
    EXPECT_EQ(link->callMethod(QStringLiteral("echo"), 1).arguments().value(0).toInt(), 7);
    EXPECT_TRUE(echoWorks(link->getRef()));

    QPointer<TestPeerProxy> current(&link->getRef());
    // Ends both the current proxy and the initial one, which is why both pointers are checked
    // after the flush.
    link.reset();
    flushDeletes();
    EXPECT_TRUE(current.isNull());
    EXPECT_TRUE(initialWatch.isNull());
    peer.stop();
}

} // namespace
