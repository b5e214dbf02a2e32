// The persistent queue against real SQLite files in a scratch root: stored before the
// hand-over, sent again after each failed try, given up only when refused beyond its retries,
// one message per action, kept across restarts.

#include "CsmsFixture.h"

#include "core/COcpp2Persistency.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace csmstest;
using nlohmann::json;
namespace msg = ocpp2::message;

namespace {

class QueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openStore()) << qPrintable(log.dump());
        harness = std::make_unique<ProxyHarness>(store.get());
    }
    bool openStore()
    {
        store = std::make_unique<COcpp2Persistency>();
        return store->Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData());
    }
    // A restart: a new store object on the same files and a new proxy that loads the queue.
    void restart(long second)
    {
        harness.reset();
        ASSERT_TRUE(openStore());
        harness = std::make_unique<ProxyHarness>(store.get());
        harness->now = second;
        harness->proxy.LoadPersistentMessages();
    }
    QStringList storedIds()
    {
        QStringList ids;
        store->LoadMessageIds(ids);
        return ids;
    }
    ocpp2::QueuedMessage stored(const QString& id)
    {
        ocpp2::QueuedMessage q;
        store->LoadMessage(id, q);
        return q;
    }
    void sql(const QString& statement)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"),
                {store->FilePath(ocpp2::DatabaseFile::GatewayCache), statement});
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }
    void answer(const QString& id)
    {
        harness->receive(json::array({3, id.toStdString(), json::object()}));
    }

    stationtest::ScratchRoot root;
    stationtest::LogCapture log;
    std::unique_ptr<COcpp2Persistency> store;
    std::unique_ptr<ProxyHarness> harness;
};

// How the CSMS meets each try: no answer, or a CALLERROR at once.
enum class Meets
{
    Silence,
    Refusal,
};

struct ScheduleRow
{
    Meets meets;
    int retries;
    std::vector<long> sends; // up to 1200
    bool givenUp;
};

} // namespace

// T = 10 s, the interval unset (T again). A try left unanswered uses no attempt: it goes again
// 10 s after its time-out, as long as the CSMS is silent. Each refusal uses one, and the wait
// grows with the refusals from the refusal on; refused with none left, it is given up.
TEST_F(QueueTest, SilenceUsesNoAttemptAndRefusalsUseTheirRetries)
{
    const ScheduleRow rows[] = {
        {Meets::Silence, 0, {1000, 1020, 1040, 1060, 1080, 1100, 1120, 1140, 1160, 1180, 1200}, false},
        {Meets::Silence, 3, {1000, 1020, 1040, 1060, 1080, 1100, 1120, 1140, 1160, 1180, 1200}, false},
        {Meets::Refusal, 3, {1000, 1010, 1030, 1060}, true},
        {Meets::Refusal, 0, {1000}, true},
    };
    for (const ScheduleRow& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.meets == Meets::Silence ? "silence" : "refusal") << " R=" << row.retries);
        harness = std::make_unique<ProxyHarness>(store.get());
        QString id;
        ASSERT_TRUE(harness->proxy.Request(transactionEvent(1), &id, true, 10, true, uint32_t(row.retries)));
        std::vector<long> sends;
        for (long s = 1000; s <= 1200; ++s) {
            if (s > 1000)
                harness->passAt(s);
            for (const SentFrame& f : harness->takeSent()) {
                EXPECT_EQ(f.json()[1], id.toStdString()) << "every send carries the same id";
                sends.push_back(f.second);
                if (row.meets == Meets::Refusal)
                    harness->receive(json::array({4, id.toStdString(), "InternalError", "busy", json::object()}));
            }
        }
        EXPECT_EQ(sends, row.sends);
        if (row.givenUp) {
            EXPECT_EQ(harness->timedOut, QStringList{QStringLiteral("TransactionEvent ") + id});
            EXPECT_TRUE(storedIds().isEmpty());
            EXPECT_TRUE(harness->proxy.persistentQueue().empty());
            EXPECT_TRUE(harness->proxy.pendingRequests().empty());
        } else {
            EXPECT_TRUE(harness->timedOut.isEmpty());
            EXPECT_EQ(storedIds(), QStringList{id});
            EXPECT_EQ(stored(id).retryCounter, row.retries) << "kept whole through the silence";
            answer(id);
            EXPECT_TRUE(storedIds().isEmpty());
        }
    }
    EXPECT_TRUE(log.contains(QStringLiteral(", Count Left = 3")));
}

// With the attempt interval apart from the time-out: a TransactionEvent answered after 25 s of
// its 30 holds the turn, goes once, and the CALLs that waited go after its answer.
TEST_F(QueueTest, AnEventAnsweredLateWithinItsTimeOutIsSentOnceAndAlone)
{
    harness->proxy.retryInterval = [](const QString&) { return 10u; };
    QString event, heartbeat;
    ASSERT_TRUE(harness->proxy.Request(transactionEvent(0), &event, true, 30, true, 3));
    harness->proxy.Request(msg::HeartbeatRequest{}, &heartbeat);
    harness->runUntil(1025);
    auto sent = harness->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()[1], event.toStdString());
    answer(event);
    sent = harness->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()[1], heartbeat.toStdString());
    harness->receive(json::array({3, heartbeat.toStdString(), {{"currentTime", "2026-12-17T12:00:00Z"}}}));
    harness->runUntil(1200);
    EXPECT_TRUE(harness->takeSent().empty());
    EXPECT_TRUE(storedIds().isEmpty());
}

// Never answered: every try holds the turn for its whole time-out and goes again the interval
// after it, keeping its place; the next event of the transaction goes with its own id and
// sequence number once the CSMS answers the first, however late.
TEST_F(QueueTest, AnEventNeverAnsweredHoldsTheTurnForEachTryAndKeepsItsPlace)
{
    harness->proxy.retryInterval = [](const QString& action) { return action == "TransactionEvent" ? 10u : 0u; };
    QString started, updated, heartbeat;
    ASSERT_TRUE(harness->proxy.Request(transactionEvent(0), &started, true, 30, true, 1));
    ASSERT_TRUE(harness->proxy.Request(transactionEvent(1), &updated, true, 30, true, 1));
    harness->proxy.Request(msg::HeartbeatRequest{}, &heartbeat);
    std::vector<std::pair<long, std::string>> wire;
    const auto record = [&] {
        for (const SentFrame& f : harness->takeSent())
            wire.emplace_back(f.second, f.json()[1].get<std::string>());
    };
    for (long s = 1001; s <= 1200; ++s) {
        harness->passAt(s);
        record();
        if (!wire.empty() && wire.back().second == heartbeat.toStdString() && harness->proxy.pendingRequests().size() == 2)
            harness->receive(json::array({3, heartbeat.toStdString(), {{"currentTime", "2026-12-17T12:00:00Z"}}}));
        record();
    }
    const std::vector<std::pair<long, std::string>> expected{
        {1000, started.toStdString()}, {1030, heartbeat.toStdString()}, {1040, started.toStdString()},
        {1080, started.toStdString()}, {1120, started.toStdString()},   {1160, started.toStdString()},
        {1200, started.toStdString()}};
    EXPECT_EQ(wire, expected);
    // Only the Updated event was reported, unsent when it was held back behind the Started one.
    EXPECT_EQ(harness->timedOut, QStringList{QStringLiteral("TransactionEvent ") + updated});
    EXPECT_EQ(storedIds(), QStringList({started, updated}));
    answer(started);
    const auto sent = harness->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()[1], updated.toStdString());
    EXPECT_EQ(sent[0].json()[3]["seqNo"], 1);
    answer(updated);
    EXPECT_TRUE(storedIds().isEmpty());
}

// A refusal counts from when it came; a second answer to a try that already failed counts for nothing.
TEST_F(QueueTest, ARefusedEventGoesAgainAfterTheIntervalFromTheRefusal)
{
    harness->proxy.retryInterval = [](const QString&) { return 5u; };
    QString id;
    ASSERT_TRUE(harness->proxy.Request(transactionEvent(0), &id, true, 30, true, 1));
    harness->takeSent();
    harness->runUntil(1012);
    const json refusal = json::array({4, id.toStdString(), "InternalError", "busy", json::object()});
    harness->receive(refusal);
    harness->receive(refusal);
    harness->runUntil(1016);
    EXPECT_TRUE(harness->takeSent().empty());
    harness->passAt(1017);
    auto sent = harness->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()[1], id.toStdString());
    harness->receive(refusal);
    EXPECT_EQ(harness->timedOut, QStringList{QStringLiteral("TransactionEvent ") + id}) << "its one retry is used";
    harness->runUntil(1100);
    EXPECT_TRUE(harness->takeSent().empty());
    EXPECT_TRUE(storedIds().isEmpty());
}

// Which error answers use an attempt. One whose reason says the CSMS still works on the call
// never does (ocpp-rpc refuses a repeat of a call it has not finished so); after a try the CSMS
// left unanswered, the first error answer does not either: it may be that try's own late answer
// or the refusal of its repeat while it is still open (an error answer that comes while no try
// is on the wire is that late answer). Every other one does. T = 10 s, the interval 5 s; each
// try is met by the row's error answer.
TEST_F(QueueTest, ErrorAnswersThatCannotRefuseTheEventUseNoAttempt)
{
    struct Row
    {
        const char* name;
        bool firstTryUnanswered;
        bool lateAnswer; // of the first try, an error before its repeat
        const char* code;
        const char* description; // %1: the message id
        int retries;
        int givenUpAtError; // 0: not within 6
    };
    const Row rows[] = {
        {"repeat refused while the first try is open", true, false, "RpcFrameworkError",
         "Already processing a call with message ID: %1", 0, 0},
        {"still processing, in other words", false, false, "GenericError", "Message %1 is still being processed", 0, 0},
        {"still in progress", true, false, "InternalError", "Request %1 already in progress", 1, 0},
        {"first error after a try left unanswered", true, false, "InternalError", "busy", 0, 2},
        {"same, with attempts", true, false, "FormatViolation", "bad payload", 2, 4},
        {"the unanswered try's late error came", true, true, "InternalError", "busy", 0, 1},
        {"nothing unanswered before", false, false, "InternalError", "busy", 0, 1},
        {"refused beyond its attempts", false, false, "GenericError", "", 2, 3},
        {"processed already is a refusal", true, false, "GenericError", "Message %1 was already processed", 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        harness = std::make_unique<ProxyHarness>(store.get());
        harness->proxy.retryInterval = [](const QString&) { return 5u; };
        QString id;
        ASSERT_TRUE(harness->proxy.Request(transactionEvent(0), &id, true, 10, true, uint32_t(row.retries)));
        ASSERT_EQ(harness->takeSent().size(), 1u);
        const auto nextTry = [&] {
            for (long s = harness->now + 1, end = harness->now + 200; s <= end; ++s) {
                harness->passAt(s);
                if (!harness->takeSent().empty())
                    return true;
            }
            return false;
        };
        const json error = json::array(
            {4, id.toStdString(), row.code, QString::fromLatin1(row.description).arg(id).toStdString(), json::object()});
        if (row.firstTryUnanswered) {
            harness->passAt(1010); // its time-out
            if (row.lateAnswer)
                harness->receive(error);
            ASSERT_TRUE(nextTry()) << "its repeat after the time-out";
        }
        int givenUpAt = 0;
        for (int answer = 1; answer <= 6 && givenUpAt == 0; ++answer) {
            harness->receive(error);
            if (!harness->timedOut.isEmpty())
                givenUpAt = answer;
            else
                ASSERT_TRUE(nextTry()) << "goes again after error " << answer;
        }
        EXPECT_EQ(givenUpAt, row.givenUpAtError);
        EXPECT_EQ(storedIds().contains(id), row.givenUpAtError == 0);
    }
}

TEST_F(QueueTest, StoredBeforeTheHandOverAndDeletedOnItsAnswer)
{
    bool storedAtHandOver = false;
    QString id;
    harness->link.onEnqueue = [&](const QByteArray&) { storedAtHandOver = storedIds().size() == 1; };
    harness->proxy.Request(transactionEvent(1), &id, false /* fixed to true */, 0, true, 2);
    EXPECT_TRUE(storedAtHandOver);
    const ocpp2::QueuedMessage row = stored(id);
    EXPECT_EQ(row.packId, 1) << "the packet id of the hand-over is stored";
    EXPECT_EQ(row.retryCounter, 2);
    EXPECT_EQ(row.action, QStringLiteral("TransactionEvent"));
    ASSERT_EQ(harness->proxy.pendingRequests().size(), 1u);
    EXPECT_EQ(harness->proxy.pendingRequests().front().msg.constData(),
              harness->proxy.persistentQueue().front().msg.constData())
        << "list entries share their frame bytes";
    answer(id);
    EXPECT_EQ(harness->chargePoint.calls, QStringList{QStringLiteral("OnTransactionEventResponse ") + id});
    EXPECT_TRUE(storedIds().isEmpty());
}

// The attempts left go down with each refusal only, in the store too, and a restart keeps them.
TEST_F(QueueTest, RetriesLeftCountRefusalsAndSurviveARestart)
{
    QString id;
    harness->proxy.Request(transactionEvent(1), &id, true, 10, true, 3);
    harness->runUntil(1020);
    ASSERT_EQ(harness->takeSent().size(), 2u) << "its time-out and the try after it";
    EXPECT_EQ(stored(id).retryCounter, 3);
    harness->receive(json::array({4, id.toStdString(), "InternalError", "busy", json::object()}));
    EXPECT_EQ(stored(id).retryCounter, 3) << "perhaps the answer of the try left unanswered";
    harness->runUntil(1030);
    ASSERT_EQ(harness->takeSent().size(), 1u);
    harness->receive(json::array({4, id.toStdString(), "InternalError", "busy", json::object()}));
    EXPECT_EQ(stored(id).retryCounter, 2);
    restart(2000);
    ASSERT_EQ(harness->proxy.persistentQueue().size(), 1u);
    EXPECT_EQ(harness->proxy.persistentQueue().front().retryCounter, 2);
}

TEST_F(QueueTest, AnswersAreNeverStored)
{
    harness->receive(json::array({2, "r1", "Reset", {{"type", "Immediate"}}}));
    harness->proxy.Response(QStringLiteral("r2"), msg::ResetResponse{}, true);
    EXPECT_TRUE(storedIds().isEmpty());
    EXPECT_TRUE(harness->proxy.persistentQueue().empty());
}

TEST_F(QueueTest, StoreRefusingWithDatabaseErrorStillDeliversAndRaisesTheCriticalSignal)
{
    ASSERT_TRUE(store->SetFileMaxSize(ocpp2::DatabaseFile::GatewayCache, 4096));
    msg::DataTransferRequest big;
    big.vendorId = QStringLiteral("de.ostra");
    big.messageId = QString(300000, QLatin1Char('x'));
    QString id;
    ASSERT_TRUE(harness->proxy.Request(big, &id, true));
    EXPECT_EQ(harness->databaseErrors, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Persistent queuing of request DataTransfer failed with result Database Error")))
        << qPrintable(log.dump());
    ASSERT_EQ(harness->link.sent.size(), 1u) << "still delivered";
    EXPECT_EQ(harness->proxy.persistentQueue().size(), 1u);
    answer(id);
    EXPECT_TRUE(harness->proxy.persistentQueue().empty());
}

TEST_F(QueueTest, OfflineMessagesOfOneActionGoInTurnAfterReconnectionAndBootAcceptance)
{
    harness->setConnected(false);
    QString ids[3];
    for (int i = 0; i < 3; ++i)
        harness->proxy.Request(transactionEvent(i), &ids[i], true, 10, true, 5);
    EXPECT_EQ(harness->timedOut.size(), 3);
    EXPECT_EQ(storedIds(), QStringList({ids[0], ids[1], ids[2]}));
    EXPECT_EQ(harness->proxy.pendingRequests().size(), 1u) << "one per action";

    harness->setConnected(true);
    harness->runUntil(1020);
    EXPECT_TRUE(harness->takeSent().empty()) << "no boot acceptance yet";
    harness->link.bootAccepted = true;
    harness->runUntil(1030);
    auto sent = harness->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()[1], ids[0].toStdString());
    answer(ids[0]);
    sent = harness->takeSent();
    ASSERT_EQ(sent.size(), 1u) << "the next of the action goes at once";
    EXPECT_EQ(sent[0].json()[1], ids[1].toStdString());
    answer(ids[1]);
    sent = harness->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()[1], ids[2].toStdString());
    answer(ids[2]);
    EXPECT_TRUE(storedIds().isEmpty());
}

TEST_F(QueueTest, RestartReloadsInRowOrderAndSendsNothingBeforeTheFirstExpiry)
{
    QString ids[3];
    for (int i = 0; i < 3; ++i)
        harness->proxy.Request(transactionEvent(i), &ids[i], true, 10);
    ASSERT_EQ(harness->takeSent().size(), 1u);

    restart(5000);
    for (const QString& id : ids)
        EXPECT_EQ(stored(id).packId, 0) << "packet ids of the last run are reset";
    EXPECT_EQ(harness->proxy.persistentQueue().size(), 3u);
    ASSERT_EQ(harness->proxy.pendingRequests().size(), 1u);
    harness->runUntil(5009);
    EXPECT_TRUE(harness->takeSent().empty()) << "nothing sent before the first expiry";
    harness->passAt(5010);
    for (int i = 0; i < 3; ++i) {
        auto sent = harness->takeSent();
        ASSERT_EQ(sent.size(), 1u) << i;
        EXPECT_EQ(sent[0].json()[1], ids[i].toStdString());
        EXPECT_EQ(sent[0].json()[3]["seqNo"], i);
        answer(ids[i]);
    }
    EXPECT_TRUE(storedIds().isEmpty());
}

TEST_F(QueueTest, StoredAnswersAndUnreadableRowsAreDeletedAtLoad)
{
    ASSERT_EQ(store->StoreMessage(QStringLiteral("answer-1"), 0, "Reset", false, "[3,\"answer-1\",{}]", 30, 1),
              ocpp2::PersistResult::Ok);
    ASSERT_EQ(store->StoreMessage(QStringLiteral("broken-1"), 0, "TransactionEvent", true, "[2]", 30, 1),
              ocpp2::PersistResult::Ok);
    ASSERT_EQ(store->StoreMessage(QStringLiteral("good-1"), 0, "TransactionEvent", true,
                                  "[2,\"good-1\",\"TransactionEvent\",{}]", 0, 1),
              ocpp2::PersistResult::Ok);
    sql(QStringLiteral("UPDATE tbl_proxymsg SET msg='' WHERE msgid='broken-1';"));
    restart(2000);
    EXPECT_EQ(storedIds(), QStringList{QStringLiteral("good-1")});
    ASSERT_EQ(harness->proxy.pendingRequests().size(), 1u);
    EXPECT_EQ(harness->proxy.pendingRequests().front().timeoutSeconds, 30u) << "0 read back becomes 30";
    EXPECT_TRUE(log.contains(QStringLiteral("Deleted stored response Reset answer-1")));
    EXPECT_TRUE(log.contains(QStringLiteral("Deleted unreadable persistent message broken-1")));
}
