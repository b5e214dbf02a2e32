// The bridge against the real trouble-code daemon (with the persistency daemon it needs) on
// the private bus: power-board codes handed over, the daemon's lists mirrored back, codes filed
// while it is away and replayed once it returns.

#include "dtc/cFLTWSync.h"
#include "dtc/ciCanDtcDbus.h"

#include "clients/persistency/FaultwardenDbusInterface.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/Wait.h"


#include <QDBusVirtualObject>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The daemons are shared by the whole suite, while the bridge and its connection are new for each
// test. Codes left active would be mirrored into the next test, so the tests set theirs back to
// passive at the end.
class BridgeWithFaultwarden : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        daemons = new stationtest::TroubleCodeDaemons;
        // Persistency is started once, here; the trouble-code daemon is seen to in SetUp(),
        // because some tests stop it.
        ASSERT_TRUE(daemons->startPersistency());
    }
    static void TearDownTestSuite()
    {
        delete daemons;
        daemons = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(daemons->ensureReady());
        bus = station::connectPrivateBus(QStringLiteral("murrik-dtc-test"));
        bridge = std::make_unique<ciCanDtcDbus>();
        // Connected before the bridge is registered on the bus, so writes caused by the first list
        // it reads are recorded too.
        QObject::connect(bridge.get(), &ciCanDtcDbus::sigSendingToICAN,
                         [this](ICAN_SIGNAME_TYP s, quint64 v, bool) { sent.push_back({qint32(s), v != 0}); });
        bridge->registerExternal(&bus, nullptr);
        bridge->onUpdateDbcVersion(0x3000F, true);
        bridge->initDone();
    }

    static FaultwardenDbusInterface* peer() { return &daemons->proxy(); }
    // Asks the daemon once, at this moment; waitListed() is for changes that may still be on their
    // way.
    static bool listed(const char* which, int code) { return daemons->listed(which).contains(code); }
    static bool waitListed(const char* which, int code) { return daemons->waitListed(which, code); }
    bool wasSent(qint32 signal, bool value) const
    {
        return std::find(sent.begin(), sent.end(), std::pair<qint32, bool>{signal, value}) != sent.end();
    }

    static stationtest::TroubleCodeDaemons* daemons;
    stationtest::LogCapture log;
    // QDBusConnection has no default constructor, so this is a placeholder until SetUp() assigns
    // the real one. It stands before the bridge, which holds a pointer to it and is therefore
    // destroyed first.
    QDBusConnection bus{QString()};
    std::unique_ptr<ciCanDtcDbus> bridge;
    std::vector<std::pair<qint32, bool>> sent;
};

stationtest::TroubleCodeDaemons* BridgeWithFaultwarden::daemons = nullptr;

TEST_F(BridgeWithFaultwarden, PowerBoardErrorsBecomeCodesAndOwnCodesReachTheBus)
{
    // The link is made later from the event loop. An error signalled before that would be filed
    // instead of handed over directly.
    ASSERT_TRUE(stationtest::waitFor([&] { return bridge->isConnected(); }, 5000));
    EXPECT_TRUE(log.contains("[iCanDTC]: connection established to Faultwarden"));

    bridge->onICanErrSignalChanged(ICAN_SIGNAME_TYP(334), true, true, true);
    ASSERT_TRUE(waitListed("active_dtcs", 1048832));
    EXPECT_TRUE(log.contains("[iCanDTC]: SetPWRDTC state= 1 dtc=0x100100 (1048832) txt=  PWR error"));
    // Active is withdrawn before passive is raised, as both bits high would keep the old mode.
    bridge->onICanErrSignalChanged(ICAN_SIGNAME_TYP(334), true, true, false);
    bridge->onICanErrSignalChanged(ICAN_SIGNAME_TYP(389), true, false, true);
    ASSERT_TRUE(waitListed("passive_dtcs", 1048832));
    EXPECT_FALSE(listed("active_dtcs", 1048832));

    // The daemon's list change comes back as this board's error bits.
    peer()->SetDTCActive(1048616, QString());
    ASSERT_TRUE(stationtest::waitFor([&] { return wasSent(154, true); }, 10000)) << qPrintable(log.dump());
    EXPECT_TRUE(wasSent(141, true));

    bridge->callPurgeDTCs();
    EXPECT_TRUE(log.contains("[iCanDTC] call PurgeDTCsFromPWR: clear DTC map"));
    // Checked without a wait: the purge has taken effect by the time callPurgeDTCs() returns.
    EXPECT_FALSE(listed("passive_dtcs", 1048832));
    peer()->SetDTCPassive(1048616);
}

TEST_F(BridgeWithFaultwarden, CodesFiledWhileAwayAreReplayedOnce)
{
    ASSERT_TRUE(stationtest::waitFor([&] { return bridge->isConnected(); }, 5000));
    daemons->stopFaultwarden();
    // The bridge has to notice the loss first; until then it would try to hand the code over
    // instead of filing it.
    ASSERT_TRUE(stationtest::waitFor([&] { return !bridge->isConnected(); }, 5000));
    bridge->onSetDTC(0x300001, true, QStringLiteral("link"), false);
    // A purge without a connection is just logged and leaves the filed codes in place for the
    // replay.
    bridge->callPurgeDTCs();
    EXPECT_TRUE(log.contains("[iCanDTC] call PurgeDTCsFromPWR: null pointer -> no connection to Faultwarden"));
    ASSERT_EQ(bridge->internalDtcList().size(), 1);

    ASSERT_TRUE(daemons->startFaultwarden());
    ASSERT_TRUE(stationtest::waitFor([&] { return bridge->internalDtcList().isEmpty(); }, 10000));
    // Counts the hand-over, as an emptied list alone would not show whether the code was sent
    // twice.
    EXPECT_EQ(log.count("[iCanDTC]: SetDTC Active dtc=0x300001 (3145729)"), 1);
    ASSERT_TRUE(waitListed("active_dtcs", 0x300001));
    ASSERT_TRUE(stationtest::waitFor([&] { return wasSent(150, true); }, 10000));
    peer()->SetDTCPassive(0x300001);
}

// Two bridges share the connection, the fixture's initialised one and this one without initDone().
// The first serves as proof that a list change has arrived, which gives the empty write list of
// the second its meaning.
TEST_F(BridgeWithFaultwarden, ListsAreReadOnlyOnceTheApplicationIsInitialised)
{
    ciCanDtcDbus early;
    std::vector<std::pair<qint32, bool>> writes;
    QObject::connect(&early, &ciCanDtcDbus::sigSendingToICAN,
                     [&](ICAN_SIGNAME_TYP s, quint64 v, bool) { writes.push_back({qint32(s), v != 0}); });
    early.onUpdateDbcVersion(0x3000F, true);
    early.registerExternal(&bus, nullptr);
    EXPECT_FALSE(early.isConnected()); // linked later, from the bridge's own event loop
    ASSERT_TRUE(stationtest::waitFor([&] { return early.isConnected(); }, 5000));
    peer()->SetDTCActive(0x300003, QString());
    ASSERT_TRUE(waitListed("active_dtcs", 0x300003));
    ASSERT_TRUE(stationtest::waitFor([&] { return wasSent(144, true); }, 5000)); // the initialised bridge
    EXPECT_TRUE(writes.empty());

    early.initDone();
    // No new list change is needed: initDone() reads the daemon's current lists itself, and the
    // write is there when it returns.
    EXPECT_TRUE(std::find(writes.begin(), writes.end(), std::pair<qint32, bool>{144, true}) != writes.end());
    peer()->SetDTCPassive(0x300003);
}

// The lambda stands between the sync object and the bridge. While deliver is false the requests
// are counted and dropped, so the daemon never reports the code and the sync object has to ask
// again.
TEST_F(BridgeWithFaultwarden, DebouncedCodeIsConfirmedAgainstTheDaemon)
{
    ASSERT_TRUE(stationtest::waitFor([&] { return bridge->isConnected(); }, 5000));
    cFLTWSync sync(bus, nullptr, 100, 50);
    int requests = 0;
    bool deliver = false;
    QObject::connect(&sync, &cFLTWSync::sigSetDTC, [&](int32_t code, bool active, QString txt, bool pwr) {
        ++requests;
        if (deliver)
            bridge->onSetDTC(code, active, txt, pwr);
    });
    // Held back from the daemon: the active request is sent again on the ticks.
    sync.onSetDTC(0xD1210A, true, QStringLiteral("ipc"), false);
    // One request comes from onSetDTC() itself, so three mean at least two repeats.
    ASSERT_TRUE(stationtest::waitFor([&] { return requests >= 3; }, 5000));
    EXPECT_TRUE(log.contains(", Re-send the DTC to be active again!"));
    deliver = true;
    ASSERT_TRUE(stationtest::waitFor([&] { return !sync.isFeedbackRunning(); }, 5000));
    // The request is held until the daemon's answer confirms it, and with nothing left to confirm
    // the feedback timer stops.
    EXPECT_TRUE(sync.pending().empty());
    EXPECT_TRUE(listed("active_dtcs", 0xD1210A));
    // The bridge writes the code as six upper-case digits.
    EXPECT_TRUE(log.contains("[iCanDTC]: SetDTC Active dtc=0xD1210A (13705482) txt=  ipc"));
    EXPECT_TRUE(log.contains("Succefully set DTC \"d1210a\" current state 1 FLTW response 1"));
    EXPECT_TRUE(log.contains("Map is empty map size 0 Stopping the Feedback timer"));

    // A passive request counts as done when the daemon reports anything but active.
    sync.onSetDTC(0xD1210A, false, QStringLiteral("ipc back"), false);
    ASSERT_TRUE(stationtest::waitFor([&] { return !listed("active_dtcs", 0xD1210A); }, 5000));
    ASSERT_TRUE(stationtest::waitFor([&] { return !sync.isFeedbackRunning(); }, 5000));
    EXPECT_TRUE(sync.pending().empty());
}

TEST_F(BridgeWithFaultwarden, ConfirmationPausesWhileTheDaemonIsAwayAndResumes)
{
    cFLTWSync sync(bus, nullptr, 100, 50);
    // The sync object must have seen the service running, since the text awaited next is about a
    // stop during runtime.
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cFLTWSync] DTC Service was started"); }, 5000));
    daemons->stopFaultwarden();
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cDTCreader] DTC Service was stopped during runtime"); }, 5000));
    int requests = 0;
    QObject::connect(&sync, &cFLTWSync::sigSetDTC, [&](int32_t, bool, QString, bool) { ++requests; });
    sync.onSetDTC(0xC00201, true, QStringLiteral("no com"), false);
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("Faultwarden Interface not valid"); }, 5000));
    // While the service is away the first request is not repeated and the timer rests, but the
    // request stays in pending(), which is what lets the confirmation resume later.
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(sync.isFeedbackRunning());
    ASSERT_EQ(sync.pending().at(0xC00201).size(), 1);

    // Back again: the held request is confirmed (re-sent, as nobody delivered it).
    ASSERT_TRUE(daemons->startFaultwarden());
    ASSERT_TRUE(stationtest::waitFor([&] { return requests >= 2; }, 10000));
    EXPECT_TRUE(log.contains(", Re-send the DTC to be active again!"));
}

// A trouble-code service that answers GetDTCs with the given value.
// It answers from a thread of its own, as the bridge's call blocks the test's thread.
class ListService : public QDBusVirtualObject
{
public:
    // Called from the test's thread while handleMessage() runs in the answering one, hence the
    // lock in both.
    void setAnswer(const QVariant& value)
    {
        QMutexLocker lock(&m_mutex);
        m_answer = value;
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false tells QtDBus that the call was not handled here, so callers of other
        // methods get an error reply.
        if (message.member() != QLatin1String("GetDTCs"))
            return false;
        QMutexLocker lock(&m_mutex);
        connection.send(message.createReply(m_answer));
        return true;
    }
    QString introspect(const QString&) const override { return QString(); }

private:
    QMutex m_mutex;
    QVariant m_answer;
};

// The lists are read from the answer's first value whether it comes as a string, inside a
// variant or as another type that converts to text.
TEST_F(BridgeWithFaultwarden, ListsAreReadFromAnyAnswerThatHoldsTheirText)
{
    daemons->stopFaultwarden();
    ASSERT_TRUE(stationtest::waitFor([&] { return !bridge->isConnected(); }, 5000));
    QDBusConnection serving = station::connectPrivateBus(QStringLiteral("murrik-dtc-lists-fake"));
    QThread answering;
    ListService service;
    // Moved before registration, so that calls are handled in the answering thread's event loop
    // from the first one on.
    service.moveToThread(&answering);
    answering.start();
    ASSERT_TRUE(serving.registerVirtualObject(QStringLiteral("/"), &service));
    const QString lists = QStringLiteral(R"({"active_dtcs":[1048616],"passive_dtcs":[]})");
    // The answer is set before the name appears, because the bridge links on its own from then on
    // and may ask for the lists at once.
    service.setAnswer(lists);
    ASSERT_TRUE(serving.registerService(stationtest::TroubleCodeDaemons::faultwardenName));
    ASSERT_TRUE(stationtest::waitFor([&] { return bridge->isConnected(); }, 5000));

    const struct
    {
        const char* what;
        QVariant answer;
        QByteArray text;
    } cases[] = {
        {"string", lists, lists.toUtf8()},
        {"string in a variant", QVariant::fromValue(QDBusVariant(lists)), lists.toUtf8()},
        {"number in a variant", QVariant::fromValue(QDBusVariant(7)), "7"},
    };
    for (const auto& c : cases) {
        service.setAnswer(c.answer);
        EXPECT_EQ(bridge->callGetDTCs(false), c.text) << c.what;
    }
    // Frees the name for the real daemon, which the next SetUp() needs.
    serving.unregisterService(stationtest::TroubleCodeDaemons::faultwardenName);
    serving.unregisterObject(QStringLiteral("/"));
    answering.quit();
    // The thread must have ended before its QThread object goes out of scope, as destroying a
    // running one aborts the program.
    answering.wait();
}

} // namespace
