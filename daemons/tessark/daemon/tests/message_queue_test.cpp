// Guaranteed-delivery frames: results of storing, order of the ids, read-back, updates.

#include "PersistencyFixture.h"

#include <QDateTime>

#include <functional>

using ocpp2::DatabaseFile;
using ocpp2::PersistResult;
using ocpp2::QueuedMessage;

namespace {

// Exercises the store's table of guaranteed-delivery messages, tbl_proxymsg, from storing a frame
// to reading, updating and removing it. Tests write through StoreMessage, directly or by the
// store1 shorthand, and check the outcome both through the store's own loading calls and by raw
// SQL on the gateway cache, so a fault in reading can't hide one in writing. Raw SQL also plants
// rows and values that the store's calls would not produce. The captured log is the third witness:
// it has to stay empty for refused arguments and for misses, and has to name the statement when
// one fails.
class MessageQueueTest : public persistencytest::StoreTest
{
protected:
    // Stores a request whose frame carries the same id; the defaults leave packet id 0, which
    // means not in the send queue.
    PersistResult store1(const QString& id, int packId = 0, int timeout = 20, int retries = 3)
    {
        return store->StoreMessage(id, packId, "TransactionEvent", true, frame(id), timeout, retries);
    }
    static QByteArray frame(const QString& id)
    {
        return "[2,\"" + id.toUtf8() + "\",\"TransactionEvent\",{\"seqNo\":1}]";
    }
    QStringList ids()
    {
        // The list starts with a foreign entry, so a load that appended instead of replacing would
        // show up in each comparison.
        QStringList list{QStringLiteral("stale")};
        EXPECT_TRUE(store->LoadMessageIds(list));
        return list;
    }
    // The raw query output keeps its line end, so an empty table gives "0\n".
    QString count() { return query(DatabaseFile::GatewayCache, QStringLiteral("SELECT count(*) FROM tbl_proxymsg;")); }
};

TEST_F(MessageQueueTest, StoredRowHoldsEveryValue)
{
    // Creation times are kept in whole seconds, so a row stored at 5.9 s reads 5 s and would seem
    // older than the call; the second taken off here allows for that.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    ASSERT_EQ(store->StoreMessage(QStringLiteral("id-\u00e9"), 12, "Heartbeat", false, "[3,\"id\",{}]", 45, 4),
              PersistResult::Ok);
    // quote() turns an SQL NULL into the visible text NULL, which an empty field would not tell
    // apart from an empty string. Splitting at "|" works because none of the stored values
    // contains one.
    const QStringList columns =
        query(DatabaseFile::GatewayCache,
              QStringLiteral("SELECT msgid, packid, action, timeoutseconds, isrequest, msg, tcreate, "
                             "quote(transactionid), retrycounter FROM tbl_proxymsg;"))
            .trimmed()
            .split(QLatin1Char('|'));
    ASSERT_EQ(columns.size(), 9);
    EXPECT_EQ(columns.mid(0, 6), (QStringList{QStringLiteral("id-\u00e9"), QStringLiteral("12"),
                                              QStringLiteral("Heartbeat"), QStringLiteral("45"), QStringLiteral("0"),
                                              QStringLiteral("[3,\"id\",{}]")}));
    EXPECT_EQ(columns[8], QStringLiteral("4"));
    EXPECT_EQ(columns[7], QStringLiteral("NULL"));
    // Creation time in the store's one form: UTC to the second with "Z".
    EXPECT_EQ(columns[6].size(), 20) << qPrintable(columns[6]);
    EXPECT_TRUE(columns[6].endsWith(QLatin1Char('Z')));
    const QDateTime created = QDateTime::fromString(columns[6], Qt::ISODate);
    EXPECT_GE(created, before.addSecs(-1));
    EXPECT_LE(created, QDateTime::currentDateTimeUtc());

    QueuedMessage message;
    message.guaranteed = true; // not the store's: left as it is
    // Letter case counts as SQLite's NOCASE does: for ASCII letters.
    ASSERT_TRUE(store->LoadMessage(QStringLiteral("ID-\u00e9"), message));
    EXPECT_FALSE(store->LoadMessage(QStringLiteral("id-\u00c9"), message));
    // Loaded again because the miss above has already put its own id into the message.
    ASSERT_TRUE(store->LoadMessage(QStringLiteral("ID-\u00e9"), message));
    // The message carries the id as the caller spelled it, not as the row holds it.
    EXPECT_EQ(message.msgId, QStringLiteral("ID-\u00e9"));
    EXPECT_EQ(message.packId, 12);
    EXPECT_EQ(message.action, QStringLiteral("Heartbeat"));
    EXPECT_FALSE(message.isRequest);
    EXPECT_EQ(message.timeoutSeconds, 45u);
    EXPECT_EQ(message.msg, QByteArray("[3,\"id\",{}]"));
    EXPECT_EQ(message.retryCounter, 4);
    EXPECT_TRUE(message.guaranteed);
}

TEST_F(MessageQueueTest, InvalidArgumentsTouchNothing)
{
    // Each call has just one bad argument: an empty id, a null action, an empty frame. The timeout
    // of 0 is not among them, as it is a valid value.
    EXPECT_EQ(store->StoreMessage(QString(), 0, "A", true, "[2]", 0, 1), PersistResult::InvalidArgument);
    EXPECT_EQ(store->StoreMessage(QStringLiteral("m"), 0, nullptr, true, "[2]", 0, 1), PersistResult::InvalidArgument);
    EXPECT_EQ(store->StoreMessage(QStringLiteral("m"), 0, "A", true, QByteArray(), 0, 1),
              PersistResult::InvalidArgument);
    EXPECT_EQ(count(), QStringLiteral("0\n"));
    EXPECT_EQ(log.size(), 0) << qPrintable(log.dump());
}

TEST_F(MessageQueueTest, IdsAreUniqueWithoutRegardToCase)
{
    ASSERT_EQ(store1(QStringLiteral("abc")), PersistResult::Ok);
    // Packet id, action and frame all differ from the first row, so only the id can cause the
    // clash, and the query below shows that the first row was not overwritten.
    EXPECT_EQ(store->StoreMessage(QStringLiteral("ABC"), 5, "Other", true, "[2,\"x\"]", 1, 1),
              PersistResult::NonUniqueMessageId);
    EXPECT_TRUE(log.contains(QStringLiteral("[Ocpp2Persistency] Failed to execute statement to cache message with "
                                            "guaranteed delivery. Error 19 constraint failed.")))
        << qPrintable(log.dump());
    EXPECT_EQ(query(DatabaseFile::GatewayCache, QStringLiteral("SELECT msgid, action FROM tbl_proxymsg;")),
              QStringLiteral("abc|TransactionEvent\n"));
    EXPECT_STREQ(ocpp2::PersistResultName(PersistResult::NonUniqueMessageId), "Non-Unique MessageId");
    EXPECT_STREQ(ocpp2::PersistResultName(PersistResult::DatabaseError), "Database Error");
    EXPECT_STREQ(ocpp2::PersistResultName(PersistResult::InvalidArgument), "Invalid argument");
    EXPECT_STREQ(ocpp2::PersistResultName(PersistResult::Ok), "OK");
}

TEST_F(MessageQueueTest, IdsComeInTheOrderTheRowsWereStored)
{
    struct Step
    {
        const char* op; // "store" or "remove"
        const char* id;
    };
    // The last case removes x and stores it again after y: it then counts as new and comes second.
    // The third removes by another letter case.
    const struct
    {
        std::vector<Step> steps;
        QStringList expected;
    } cases[] = {
        {{{"store", "m1"}, {"store", "m2"}, {"store", "m3"}, {"remove", "m2"}, {"store", "m4"}},
         {QStringLiteral("m1"), QStringLiteral("m3"), QStringLiteral("m4")}},
        // Ids sort differently than they were stored.
        {{{"store", "z"}, {"store", "a"}, {"store", "M"}}, {QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("M")}},
        {{{"store", "only"}, {"remove", "ONLY"}}, {}},
        {{{"store", "x"}, {"remove", "x"}, {"store", "y"}, {"store", "x"}}, {QStringLiteral("y"), QStringLiteral("x")}},
    };
    for (const auto& c : cases) {
        // Rows left from one case would turn up in the id list of the next.
        query(DatabaseFile::GatewayCache, QStringLiteral("DELETE FROM tbl_proxymsg;"));
        for (const Step& step : c.steps) {
            // The conversion to QByteArray compares the characters; two plain char pointers would
            // compare addresses.
            if (QByteArray(step.op) == "store")
                ASSERT_EQ(store1(QString::fromLatin1(step.id)), PersistResult::Ok);
            else
                store->RemoveMessage(QString::fromLatin1(step.id));
        }
        EXPECT_EQ(ids(), c.expected) << qPrintable(c.expected.join(QLatin1Char(',')));
    }
}

TEST_F(MessageQueueTest, ZeroTimeoutReadsBackAsThirtySecondsFromNow)
{
    ASSERT_EQ(store1(QStringLiteral("zero"), 0, 0), PersistResult::Ok);
    ASSERT_EQ(store1(QStringLiteral("ten"), 0, 10), PersistResult::Ok);
    const struct
    {
        const char* id;
        unsigned seconds;
    } cases[] = {{"zero", 30}, {"ten", 10}};
    for (const auto& c : cases) {
        QueuedMessage message;
        // The two timeouts bracket the load, so the deadline has to lie between them. As the rows
        // were stored before the first one was taken, this also shows that the deadline counts
        // from loading, not from storing.
        const utils::Timeout before = utils::Timeout::CreateFromSeconds(c.seconds, 0);
        ASSERT_TRUE(store->LoadMessage(QString::fromLatin1(c.id), message));
        const utils::Timeout after = utils::Timeout::CreateFromSeconds(c.seconds, 0);
        EXPECT_EQ(message.timeoutSeconds, c.seconds);
        EXPECT_GE(message.deadline.compare(before), 0);
        EXPECT_LE(message.deadline.compare(after), 0);
    }
}

TEST_F(MessageQueueTest, UnknownEmptyOrFramelessIdsLoadNothing)
{
    QueuedMessage message;
    message.packId = 77;
    EXPECT_FALSE(store->LoadMessage(QStringLiteral("nope"), message));
    // A miss still writes the requested id into the message but leaves the other fields alone,
    // here packet id 77.
    EXPECT_EQ(message.msgId, QStringLiteral("nope"));
    EXPECT_EQ(message.packId, 77);
    EXPECT_FALSE(store->LoadMessage(QString(), message));
    EXPECT_TRUE(message.msgId.isEmpty());
    EXPECT_EQ(log.size(), 0) << qPrintable(log.dump());

    // A row planted with an empty frame reads back its fields, but not as a message.
    query(DatabaseFile::GatewayCache,
          QStringLiteral("INSERT INTO tbl_proxymsg VALUES ('empty', 3, 'A', 0, 1, '', 'x', NULL, 2);"));
    // The frame is the only thing wanting, so the fields are overwritten (77 becomes 3) although
    // the result is false. Callers have to go by the result, not by the filled fields.
    EXPECT_FALSE(store->LoadMessage(QStringLiteral("empty"), message));
    EXPECT_EQ(message.packId, 3);
    EXPECT_EQ(message.retryCounter, 2);
}

TEST_F(MessageQueueTest, PacketIdsAndRetryCountersFollowTheGateway)
{
    ASSERT_EQ(store1(QStringLiteral("a"), 0), PersistResult::Ok);
    ASSERT_EQ(store1(QStringLiteral("b"), 0), PersistResult::Ok);
    ASSERT_EQ(store1(QStringLiteral("c"), 9), PersistResult::Ok);
    // Updates find the id in any letter case, and an unknown id changes nothing. From 0, 0 and 9
    // the packet ids become 5, 6 and 9, and only b's retry counter drops from 3 to 1.
    store->UpdatePacketId(QStringLiteral("A"), 5);
    store->UpdatePacketId(QStringLiteral("b"), 6);
    store->UpdateRetryCounter(QStringLiteral("B"), 1);
    store->UpdatePacketId(QStringLiteral("unknown"), 8);
    EXPECT_EQ(query(DatabaseFile::GatewayCache,
                    QStringLiteral("SELECT msgid, packid, retrycounter FROM tbl_proxymsg ORDER BY rowid;")),
              QStringLiteral("a|5|3\nb|6|1\nc|9|3\n"));

    // Packet id 0 means "not in the send queue": it removes nothing, not even rows holding 0.
    query(DatabaseFile::GatewayCache, QStringLiteral("UPDATE tbl_proxymsg SET packid=0 WHERE msgid='a';"));
    store->RemoveMessageByPacketId(0);
    EXPECT_EQ(count(), QStringLiteral("3\n"));
    store->RemoveMessageByPacketId(6);
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

    // Row c still held 9 until here. After the reset a removal by 9 finds no row, so both
    // remaining messages survive.
    store->ResetPacketIds();
    EXPECT_EQ(query(DatabaseFile::GatewayCache, QStringLiteral("SELECT DISTINCT packid FROM tbl_proxymsg;")),
              QStringLiteral("0\n"));
    store->RemoveMessageByPacketId(9);
    EXPECT_EQ(count(), QStringLiteral("2\n"));
    EXPECT_EQ(log.lines(QtCriticalMsg).size(), 0) << qPrintable(log.dump());
}

// Once the files are gone, every statement on a known id fails with its own line, which names
// the connection's "No database".
TEST_F(MessageQueueTest, ClosedStoreLogsEachFailedStatement)
{
    // Packet id 4 is the one the removal by packet id asks for below.
    ASSERT_EQ(store1(QStringLiteral("m1"), 4), PersistResult::Ok);
    store->RemoveDatabaseFiles();
    log.clear();
    QueuedMessage message;
    // Each entry pairs a call with the start of its log line. The space after "Error 1" keeps
    // longer codes such as 19 from matching.
    const struct
    {
        std::function<void()> call;
        const char* line;
    } cases[] = {
        {[&] { store->RemoveMessage(QStringLiteral("m1")); },
         "[Ocpp2Persistency] Failed to execute statement to delete a guaranteed delivery message id=m1. Error 1 "},
        {[&] { store->UpdatePacketId(QStringLiteral("m1"), 5); },
         "[Ocpp2Persistency] Failed to execute statement to update packet id of guaranteed delivery message with "
         "id=m1. Error 1 "},
        {[&] { store->UpdateRetryCounter(QStringLiteral("m1"), 2); },
         "[Ocpp2Persistency] Failed to execute statement to update retry counter of guaranteed delivery message "
         "with id=m1. Error 1 "},
        {[&] { store->RemoveMessageByPacketId(4); },
         "[Ocpp2Persistency] Failed to execute statement to delete a guaranteed delivery message packetid=4. Error 1 "},
        {[&] { EXPECT_FALSE(store->LoadMessage(QStringLiteral("m1"), message)); },
         "[Ocpp2Persistency] Failed to execute statement to read cached message with guaranteed delivery id=m1. "
         "Error 1 "},
    };
    for (const auto& c : cases) {
        log.clear();
        c.call();
        // Other critical lines may be captured too, so only the store's own are counted. Exactly
        // one is required before lines[0] is read.
        const QStringList lines = log.lines(QtCriticalMsg).filter(QStringLiteral("[Ocpp2Persistency]"));
        ASSERT_EQ(lines.size(), 1) << c.line << "\n" << qPrintable(log.dump());
        EXPECT_TRUE(lines[0].startsWith(QLatin1String(c.line))) << qPrintable(lines[0]);
        EXPECT_TRUE(lines[0].endsWith(QLatin1String(". No database"))) << qPrintable(lines[0]);
    }
}

TEST_F(MessageQueueTest, FramesAreStoredUpToTheirFirstZeroByte)
{
    // The explicit length of 12 is needed: 7 bytes of frame, the zero byte and 4 of tail. Without
    // it QByteArray would itself stop at the zero, and the store would never see the tail.
    const QByteArray withZero("[2,\"z\"]\0tail", 12);
    ASSERT_EQ(store->StoreMessage(QStringLiteral("z"), 0, "A", true, withZero, 0, 1), PersistResult::Ok);
    QueuedMessage message;
    ASSERT_TRUE(store->LoadMessage(QStringLiteral("z"), message));
    EXPECT_EQ(message.msg, QByteArray("[2,\"z\"]"));
}

} // namespace
