// The persistent queue against real SQLite files in a scratch root: stored before the
// hand-over, re-sent on the T/R schedule, one message per action, kept across restarts.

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

struct ScheduleRow
{
    int retries;
    std::vector<long> sends;
};

} // namespace

TEST_F(QueueTest, RetryScheduleOfTenSecondsTimesAttempt)
{
    for (const ScheduleRow& row : {ScheduleRow{3, {1000, 1010, 1030, 1060, 1061}}, ScheduleRow{1, {1000, 1010, 1011}}}) {
        harness = std::make_unique<ProxyHarness>(store.get());
        QString id;
        ASSERT_TRUE(harness->proxy.Request(transactionEvent(1), &id, true, 10, true, uint32_t(row.retries)));
        harness->runUntil(1100);
        std::vector<long> sends;
        for (const SentFrame& f : harness->takeSent()) {
            EXPECT_EQ(f.json()[1], id.toStdString()) << "every send carries the same id";
            sends.push_back(f.second);
        }
        EXPECT_EQ(sends, row.sends) << "R=" << row.retries;
        EXPECT_EQ(harness->timedOut, QStringList{QStringLiteral("TransactionEvent ") + id});
        EXPECT_TRUE(storedIds().isEmpty());
        EXPECT_TRUE(harness->proxy.persistentQueue().empty());
        EXPECT_TRUE(harness->proxy.pendingRequests().empty());
    }
    EXPECT_TRUE(log.contains(QStringLiteral(", Count Left = 3")));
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

TEST_F(QueueTest, RetriesLeftAreStored)
{
    QString id;
    harness->proxy.Request(transactionEvent(1), &id, true, 10, true, 3);
    harness->runUntil(1010);
    EXPECT_EQ(stored(id).retryCounter, 2);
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
    harness->runUntil(1059);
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
