// The CSMS proxy against a recording gateway link, an in-memory persistency client and a clock
// of the test: ids, answers, time-outs both ways, CALLERRORs and the transactional queue.
#include "csms/CCentralSystemProxy.h"
#include "csms/TrackedDataTransfer.h"

#include "config/CChargePointConfiguration.h"

#include "MemoryVault.h"
#include "stationtest/LogCapture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

// gtest finds PrintTo by argument-dependent lookup, so the overloads must sit in the namespace of
// QString and QByteArray. These macros open that namespace when Qt is built with one and expand to
// nothing otherwise. Without the overloads a failed comparison prints the strings element by
// element.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using ocpp16::CCentralSystemProxy;

// Stands in for the gateway and only records. It answers nothing by itself, so a frame stays
// unanswered until the test feeds a reply through receive(), which makes the turn of each CALL
// visible in the length of sent.
class RecordingLink : public ocpp16::IGatewayLink
{
public:
    void Enqueue(const QByteArray& frame, bool transactional) override { sent << qMakePair(frame, transactional); }
    // The tests set status to 0 to hold back the transactional queue and to 1 to let it go. It
    // starts at 1, so a test that says nothing about the boot runs with the link accepted.
    int GatewayStatus() const override { return status; }
    void SetBootAccepted() override { status = 1; }
    // Returns the texts in sending order without the transactional flag, so that a test can
    // compare the whole traffic with one list and catch an extra frame as well as a missing one.
    QByteArrayList frames() const
    {
        QByteArrayList list;
        for (const auto& entry : sent)
            list << entry.first;
        return list;
    }
    // Each entry is the frame and the transactional flag it was enqueued with. Several tests clear
    // the list halfway, and the sizes they check afterwards count from that point.
    QList<QPair<QByteArray, bool>> sent;
    int status = 1;
};

// Each test gets its own vault, configuration, link and clock. SetUp does not call
// onPersistencyInitialized(), so a test that depends on stored frames or a stored transaction id
// must fill the vault and call it itself.
class OlvedoProxy : public ::testing::Test
{
protected:
    void SetUp() override { proxy = make(); }
    // Builds a further proxy on the same vault, link, configuration and clock, which is how the
    // tests play a restart: whatever the new proxy knows of the old one must have come through the
    // vault. Frames sent before the restart remain in link.sent and still count.
    std::unique_ptr<CCentralSystemProxy> make()
    {
        return std::make_unique<CCentralSystemProxy>(link, config, &vault, [this] { return now; });
    }
    // One tick of the proxy's 1 s timer; queued sends are delivered too.
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            // The clock moves before the time-out pass, so a request sent at time 0 has an age of
            // exactly 5000 ms in the fifth pass after it. tick(5) is five separate passes and not
            // one jump, so retries and time-outs between them happen in their own second.
            now += 1000;
            proxy->processTimeouts();
            QCoreApplication::processEvents();
        }
    }
    // Hands the text to the proxy synchronously. A follow-up that the proxy posts to the event
    // loop needs processEvents() or a tick() before it shows in link.sent.
    void receive(const QByteArray& text) { proxy->onWebsocketGatewayDataReceived(text); }

    olvedotest::MemoryVault vault;
    ocpp::CChargePointConfiguration config{nullptr};
    RecordingLink link;
    // Milliseconds, read by the proxy through the lambda in make(). Only tick() moves it, so
    // deadlines do not depend on how fast the test runs.
    qint64 now = 1000000;
    // Declared last and so destroyed first, before the vault, configuration and link it was built
    // with.
    std::unique_ptr<CCentralSystemProxy> proxy;
};

// The keys stand in alphabetical order, the order in which QJsonObject writes them, so expected
// frames can be spelled out as text. The "&" in the idTag is deliberate: the stored queue uses the
// same character as its separator.
const QByteArray kStart = R"({"connectorId":1,"idTag":"TAG&1","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"})";

// Text that is not a JSON object gives an empty object and no failure here, so a typo in a payload
// shows up only in the frame that is sent.
QJsonObject object(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

TEST_F(OlvedoProxy, RequestsGetFreshIdsAndTheirAnswersAreMatched)
{
    // The arguments checked below are the id at 0, the action at 1 and, at 2, whether the answer
    // was a CALLERROR. Results and errors arrive through this one signal.
    QSignalSpy responses(proxy.get(), &CCentralSystemProxy::sigReceivedResponse);
    EXPECT_EQ(proxy->Heartbeat(30), 1u);
    EXPECT_EQ(proxy->SendRequest("Authorize", {{"idTag", "A"}}, 30), 2u);
    // An empty action yields 0 in place of an id and puts nothing on the wire, so 0 can serve
    // callers as "not sent".
    EXPECT_EQ(proxy->SendRequest("", {}, 30), 0u);
    // One CALL on the wire at a time: the second waits for the first one's answer.
    EXPECT_EQ(link.frames(), (QByteArrayList{R"([2,"1","Heartbeat",{}])"}));
    // A request counts as pending from the moment it is accepted, even while it still waits for
    // its turn.
    EXPECT_TRUE(proxy->IsRequestPending(2));

    stationtest::LogCapture log;
    receive(R"([3,"1",{"currentTime":"2024-05-01T10:00:00Z"}])");
    // No tick or event loop run lies between the answer and this check: the waiting CALL goes out
    // from within the handling of the answer.
    EXPECT_EQ(link.frames(), (QByteArrayList{R"([2,"1","Heartbeat",{}])", R"([2,"2","Authorize",{"idTag":"A"}])"}));
    receive(R"([4,"2","NotSupported","no",{}])");
    // Id 1 was answered above and is no longer tracked, so this second answer is logged and raises
    // no signal. The spy stays at two entries.
    receive(R"([3,"1",{}])");
    receive("not a frame");
    ASSERT_EQ(responses.size(), 2);
    EXPECT_EQ(responses.at(0).at(0).toULongLong(), 1u);
    EXPECT_FALSE(responses.at(0).at(2).toBool());
    EXPECT_EQ(responses.at(1).at(0).toULongLong(), 2u);
    EXPECT_EQ(responses.at(1).at(1).toString(), "Authorize");
    EXPECT_TRUE(responses.at(1).at(2).toBool());
    EXPECT_FALSE(proxy->IsRequestPending(2));
    EXPECT_TRUE(log.contains("[CentralSystemProxy] Received CSMS response for an untracked message id: \"1\""));
    EXPECT_TRUE(log.contains("[CentralSystemProxy] Received invalid ocpp datagram: 11 bytes"));
    EXPECT_EQ(link.sent.size(), 2) << "nothing answers a non-frame";
}

// The lines are written item by item, one space apart, and the actions and message ids that
// come from frames stand in double quotes.
TEST_F(OlvedoProxy, LogLinesQuoteTheActionsAndIdsOfFrames)
{
    stationtest::LogCapture log;
    // Outgoing ids count up in this test: Heartbeat is 1, DataTransfer 2 and Authorize 3. Each of
    // the first two is answered before the next is made, so none of them has to wait.
    proxy->Heartbeat(30);
    receive(R"([4,"1","NotSupported","no",{}])");
    proxy->SendRequest("DataTransfer", {{"vendorId", "v"}}, 5);
    receive(R"([3,"2",{}])");
    receive(R"([4,"9","GenericError","",{}])");
    receive(R"([2,"c1","Reset",{"type":"Soft"}])");
    proxy->Reset("c1", 0);
    // The first Reset() took the tracked "c1" away, so the same call now produces the warning
    // about a non-pending request.
    proxy->Reset("c1", 0);
    proxy->SendRequest("Authorize", {{"idTag", "A"}}, 5);
    receive(R"([2,"c2","ClearCache",{}])");
    // One run covers both directions: the Authorize is overdue after its 5 s, and "c2" is overdue
    // once its age passes the 30 s given to the charge point, at the 31st tick.
    tick(31);

    // The level is part of the expectation. A CALLERROR for a known id is a warning, while one for
    // an unknown id is information. Only the charge point's own failure to answer the CSMS is
    // critical.
    const struct
    {
        QtMsgType type;
        const char* text;
    } kLines[] = {
        {QtInfoMsg, R"([CentralSystemProxy] send "Heartbeat" request, id = 1)"},
        {QtWarningMsg, R"([CentralSystemProxy] Received CSMS Error response "Heartbeat" for id "1")"},
        {QtInfoMsg, R"([CentralSystemProxy] Received CSMS response to "DataTransfer" "2")"},
        {QtInfoMsg, R"([CentralSystemProxy] Received CSMS error-response for an untracked message id: "9")"},
        {QtInfoMsg, R"([CentralSystemProxy] Received request from CSMS "Reset"  id "c1")"},
        {QtInfoMsg, R"([CentralSystemProxy] Send "Reset" .Conf, id "c1")"},
        {QtWarningMsg, R"([CentralSystemProxy] Sending "Reset" response for a non-pending request with id= "c1")"},
        {QtWarningMsg, R"([CentralSystemProxy] Timed out outgoing request  "Authorize"  id= "3")"},
        {QtCriticalMsg,
         R"([CentralSystemProxy] ChargePoint didn' process incoming request  "ClearCache"  id= "c2" , Sending timeout error to CSMS.)"},
    };
    // Each line is looked up by itself among those of its level, so neither the order of the lines
    // nor additional ones make the test fail.
    for (const auto& line : kLines)
        EXPECT_TRUE(log.lines(line.type).contains(QString::fromUtf8(line.text))) << line.text << "\n"
                                                                                 << log.dump().toStdString();
}

TEST_F(OlvedoProxy, UnansweredRequestsTimeOutOnce)
{
    QSignalSpy timedOut(proxy.get(), &CCentralSystemProxy::sigRequestTimedOut);
    proxy->SendRequest("DataTransfer", {{"vendorId", "v"}}, 5);
    proxy->Heartbeat(30);
    // The age is now exactly 5000 ms, and the limit must be exceeded, not just reached. The sixth
    // tick makes it 6000 ms and ends the request.
    tick(5);
    EXPECT_TRUE(timedOut.isEmpty()) << "due only after the deadline";
    EXPECT_EQ(link.sent.size(), 1) << "the heartbeat waits for the unanswered call";
    tick(1);
    ASSERT_EQ(timedOut.size(), 1);
    EXPECT_EQ(timedOut.at(0).at(1).toString(), "DataTransfer");
    ASSERT_EQ(link.sent.size(), 2) << "its turn came with the time-out";
    EXPECT_EQ(link.sent.last().first, QByteArray(R"([2,"2","Heartbeat",{}])"));
    // The heartbeat went out in the sixth second. Thirty ticks later its age is exactly 30 s and
    // it is still alive, although it was created 36 s ago. The next tick ends it.
    tick(30);
    EXPECT_EQ(timedOut.size(), 1) << "the heartbeat's 30 s count from when it went out";
    tick(1);
    EXPECT_EQ(timedOut.size(), 2);
}

TEST_F(OlvedoProxy, CsmsCallsAreTrackedAndAnsweredForTheChargePointAfterThirtySeconds)
{
    QSignalSpy calls(proxy.get(), &CCentralSystemProxy::sigReceivedCSMSRequest);
    QSignalSpy responseTimeouts(proxy.get(), &CCentralSystemProxy::sigResponseTimedOut);
    QSignalSpy errors(proxy.get(), &CCentralSystemProxy::sigNewErrorOccured);
    receive(R"([2,"c1","Reset",{"type":"Soft"}])");
    // The same id again is tracked as an entry of its own, so "c1" now needs two answers.
    receive(R"([2,"c1","Reset",{"type":"Hard"}])");
    receive(R"([2,"x1","ExtendedTriggerMessage",{"requestedMessage":"Heartbeat"}])");
    ASSERT_EQ(calls.size(), 3);
    EXPECT_TRUE(calls.at(0).at(1).toBool());
    // The flag is false for the ExtendedTriggerMessage, and "x1" is not tracked either: no
    // time-out answers it below, and its own answer is logged as one for a non-pending request.
    EXPECT_FALSE(calls.at(2).at(1).toBool());

    // Removes one entry for "c1" and leaves the other to run into the time-out. That is why the
    // wire shows a result and later a CALLERROR under the same id.
    proxy->Reset("c1", 0); // the older of the two
    tick(30);
    EXPECT_TRUE(responseTimeouts.isEmpty());
    tick(1);
    ASSERT_EQ(responseTimeouts.size(), 1);
    EXPECT_EQ(responseTimeouts.at(0).at(0).toULongLong(), 0u);
    EXPECT_EQ(link.frames(),
              (QByteArrayList{R"([3,"c1",{"status":"Accepted"}])",
                              R"([4,"c1","InternalError","Timeout. The charge point didn't process the request within the time constraint",{}])"}));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors.at(0).at(0).value<ocpp16::ErrorId>(), ocpp16::UnreadableMessage);
    EXPECT_TRUE(errors.at(0).at(1).toBool());
    EXPECT_FALSE(errors.at(1).at(1).toBool());

    stationtest::LogCapture log;
    // Being overdue or untracked costs an answer only a warning. Both answers here are sent, which
    // takes the link from two frames to four.
    proxy->Reset("c1", 0); // late, still sent
    proxy->ExtendedTriggerMessage("x1", 0);
    EXPECT_EQ(log.count("response for a non-pending request with id="), 2);
    EXPECT_EQ(link.sent.size(), 4);

    receive(R"([2,"r1","RemoteStartTransaction",{"idTag":"A"}])");
    // Takes the request out of tracking without answering it, and returns false when there is
    // nothing left to take. The caller then owns the answer, because the time-out pass no longer
    // sends one.
    EXPECT_TRUE(proxy->RemoveIncomingRequest("r1"));
    EXPECT_FALSE(proxy->RemoveIncomingRequest("r1"));
    proxy->RemoteStartStopTransaction("r1", 0, true);
    // The pair also checks the flag: this answer is enqueued as transactional.
    EXPECT_EQ(link.sent.last(), qMakePair(QByteArray(R"([3,"r1",{"status":"Accepted"}])"), true));
    // Well past the 30 s limit, and the count stays at the one time-out of "c1", since "r1" was
    // removed by hand.
    tick(40);
    EXPECT_EQ(responseTimeouts.size(), 1);
}

// A CALLERROR answers its CALL: the time-out pass after it sends nothing for that id.
TEST_F(OlvedoProxy, ACallErrorIsTheOnlyAnswerToItsCall)
{
    receive(R"([2,"d1","DataTransfer",{"vendorId":"x"}])");
    proxy->CallError("d1", ocpp16::ErrorCode::FormationViolation, "unreadable", false);
    // Forty ticks are more than the 31 that an unanswered request needs to time out, so an entry
    // left behind by CallError() would show as a second frame.
    tick(40);
    EXPECT_EQ(link.frames(), (QByteArrayList{R"([4,"d1","FormationViolation","unreadable",{}])"}));
    // A CSMS that sends one id twice: the time-out answers the id once, and the pass walks on
    // past the entry the answer took away.
    link.sent.clear();
    receive(R"([2,"d2","Reset",{"type":"Soft"}])");
    receive(R"([2,"d2","Reset",{"type":"Hard"}])");
    receive(R"([2,"d3","Reset",{"type":"Hard"}])");
    tick(40);
    // Three requests and two CALLERRORs: the time-out answer for "d2" clears both of its entries,
    // unlike Reset() in the test above, which takes one at a time. "d3" must still be reached in
    // the same walk.
    EXPECT_EQ(link.frames().size(), 2);
    EXPECT_TRUE(link.frames().at(0).startsWith(R"([4,"d2","InternalError")")) << link.frames().at(0).constData();
    EXPECT_TRUE(link.frames().at(1).startsWith(R"([4,"d3","InternalError")")) << link.frames().at(1).constData();
}

TEST_F(OlvedoProxy, TransactionFramesAreRetriedThenDroppedAndPaused)
{
    // The attempts count the repeats after the first try, so 2 allows three transmissions. The
    // wait grows with the refusals: sent at second 1, again at 1 + 1*3 = 4, again at 4 + 2*3 = 10,
    // and the third refusal drops the frame.
    config.SetTransactionMessageAttempts(2);
    config.SetTransactionMessageRetryInterval(3);
    const quint64 id = proxy->SendRequest("StartTransaction", object(kStart), 30);
    EXPECT_EQ(id, 1u);
    EXPECT_TRUE(link.sent.isEmpty()) << "sent from the tick only";
    // Unlike a waiting Authorize or Heartbeat, a transaction frame that has not been sent does not
    // count as a pending request.
    EXPECT_FALSE(proxy->IsRequestPending(id));

    link.status = 0;
    tick(5);
    // While paused the queue reports itself empty although the frame is still kept, as the sends
    // below prove. Use pendingTransactionalTexts() to ask whether anything is stored.
    EXPECT_TRUE(proxy->isTransactionalQueueEmpty()) << "paused while the boot is not accepted";
    link.status = 1;
    QList<int> sentAt;
    // Twenty seconds are enough to expose a missing drop: a fourth transmission would be due at 10
    // + 3*3 = 19.
    for (int t = 1; t <= 20; ++t) {
        const int before = link.sent.size();
        tick();
        if (link.sent.size() > before) {
            sentAt << t;
            EXPECT_TRUE(link.sent.last().second);
            // The refusal names id 1 each time, because a repeat goes out under the id of the
            // first try.
            receive(R"([4,"1","InternalError","busy",{}])");
        }
    }
    // Sent as soon as the link is up, then again the interval times the refusals after each refusal.
    EXPECT_EQ(sentAt, (QList<int>{1, 4, 10}));
    EXPECT_TRUE(proxy->pendingTransactionalTexts().isEmpty()) << "dropped after the last attempt";
    EXPECT_TRUE(proxy->isTransactionalQueueEmpty());
}

// A transaction frame holds the turn until its answer, however late within the CALL time-out:
// no other CALL goes and it is not sent again meanwhile.
TEST_F(OlvedoProxy, ALateAnswerWithinTheCallTimeOutHoldsTheTurn)
{
    config.SetTransactionMessageAttempts(3);
    // Shorter than two of the delays tried below. At 25 and 30 s a retry timer that started with
    // the transmission would have fired already, so the test shows that the interval does not run
    // while an answer may still come.
    config.SetTransactionMessageRetryInterval(10);
    // 30 is the last delay that is still in time, since the CALL ends only when its age exceeds 30
    // s. Each round answers everything it sent, so the next one starts with a free turn and with
    // ids three higher.
    for (const int seconds : {5, 25, 30}) {
        link.sent.clear();
        const quint64 id = proxy->SendRequest("StartTransaction", object(kStart), 30);
        tick();
        ASSERT_EQ(link.sent.size(), 1);
        proxy->Heartbeat(30);
        proxy->SendRequest("StatusNotification", {{"connectorId", 1}}, 30);
        tick(seconds);
        EXPECT_EQ(link.frames(), QByteArrayList{link.sent.at(0).first}) << seconds << " s: nothing else on the wire";
        // The answer releases the Heartbeat, which has id + 1. The StatusNotification, id + 2, has
        // to wait for the Heartbeat's answer in turn.
        receive("[3,\"" + QByteArray::number(id) + R"(",{"idTagInfo":{"status":"Accepted"},"transactionId":7200}])");
        ASSERT_EQ(link.sent.size(), 2) << seconds;
        EXPECT_TRUE(link.sent.at(1).first.contains("Heartbeat"));
        receive("[3,\"" + QByteArray::number(id + 1) + R"(",{"currentTime":"2024-05-01T10:00:00Z"}])");
        receive("[3,\"" + QByteArray::number(id + 2) + R"(",{}])");
        // Longer than the time-out and the interval together, so a StartTransaction that was
        // wrongly kept would be sent again within these ticks.
        tick(60);
        EXPECT_EQ(link.sent.size(), 3) << seconds << " s: the StartTransaction went once";
        EXPECT_TRUE(proxy->isTransactionalQueueEmpty());
    }
}

// Never answered: the StartTransaction stays at the head of the queue and goes again under its
// id after the time-out and the interval; the StopTransaction behind it waits for its id.
TEST_F(OlvedoProxy, AnUnansweredStartKeepsItsTransactionUntilItIsAnswered)
{
    // With 0 attempts the first refusal would drop the frame. Time-outs are not refusals and do
    // not use attempts up, which is what the rounds below show.
    config.SetTransactionMessageAttempts(0);
    config.SetTransactionMessageRetryInterval(10);
    const QByteArray stop = R"({"meterStop":1,"timestamp":"2024-05-01T10:00:00Z"})";
    proxy->SendRequest("StartTransaction", object(kStart), 30);
    proxy->SendRequest("StopTransaction", object(stop), 30);
    tick();
    // Leaves 7200 as the known transaction id. The later StopTransaction must not pick it up while
    // its own StartTransaction is open.
    receive(R"([3,"1",{"idTagInfo":{"status":"Accepted"},"transactionId":7200}])");
    receive(R"([3,"2",{}])");
    QCoreApplication::processEvents();
    ASSERT_EQ(link.sent.size(), 2);

    // The next transaction's start is never answered.
    proxy->SendRequest("StartTransaction", object(kStart), 30);
    // The second transaction has ids 3 and 4, and the Heartbeat made further down gets 5. The
    // StopTransaction stays behind although the turn becomes free, because it has no transaction
    // id to carry yet.
    proxy->SendRequest("StopTransaction", object(stop), 30);
    tick();
    ASSERT_EQ(link.sent.size(), 3);
    EXPECT_TRUE(link.sent.at(2).first.startsWith(R"([2,"3","StartTransaction")"));
    proxy->Heartbeat(30);
    tick(30);
    EXPECT_EQ(link.sent.size(), 3) << "nothing else while it may still be answered";
    tick();
    ASSERT_EQ(link.sent.size(), 4) << "its time-out gives the turn to the heartbeat";
    EXPECT_TRUE(link.sent.at(3).first.startsWith(R"([2,"5","Heartbeat")"));
    receive(R"([3,"5",{"currentTime":"2024-05-01T10:00:00Z"}])");
    // The interval of 10 s runs from the time-out. Nine ticks are one short of it, and the first
    // tick of the loop completes it.
    tick(9);
    EXPECT_EQ(link.sent.size(), 4);
    for (int round = 0; round < 5; ++round) {
        tick();
        ASSERT_EQ(link.sent.size(), 5 + round) << "sent again after the interval, attempts or not";
        EXPECT_TRUE(link.sent.last().first.startsWith(R"([2,"3","StartTransaction")"));
        // A full cycle is 41 ticks: 31 until the try times out and 10 of interval. These 40 and
        // the one at the top of the loop make it up. The wait stays the same in every round,
        // whereas refusals lengthen it.
        tick(40);
    }
    EXPECT_EQ(proxy->pendingTransactionalTexts().size(), 2);
    // Answered at last, during a wait: its StopTransaction goes at once with its own id.
    receive(R"([3,"3",{"idTagInfo":{"status":"Accepted"},"transactionId":7201}])");
    QCoreApplication::processEvents();
    EXPECT_EQ(link.sent.last().first,
              R"([2,"4","StopTransaction",{"meterStop":1,"timestamp":"2024-05-01T10:00:00Z","transactionId":7201}])");
}

// Refused until its attempts are used up, the StartTransaction is dropped: the frames of its
// transaction go nowhere rather than under the previous transaction's id, across a restart too.
TEST_F(OlvedoProxy, TheFramesOfARefusedStartAreDroppedWithIt)
{
    // No repeats are allowed, so a single refusal finishes the StartTransaction.
    config.SetTransactionMessageAttempts(0);
    // The id of an earlier transaction, loaded by onPersistencyInitialized(). It is the value that
    // would wrongly be written into the MeterValues if the refusal did not mark the current id as
    // unknown.
    vault.numbers.insert("TransactionalIDKey", 7200);
    proxy->onPersistencyInitialized();
    proxy->SendRequest("StartTransaction", object(kStart), 30);
    proxy->SendRequest("MeterValues", object(R"({"connectorId":1,"meterValue":[],"transactionId":9})"), 30);
    tick();
    ASSERT_EQ(link.sent.size(), 1);
    receive(R"([4,"1","InternalError","no",{}])");
    QCoreApplication::processEvents();
    EXPECT_EQ(link.sent.size(), 1) << "its MeterValues is dropped, not sent for transaction 7200";
    EXPECT_TRUE(proxy->pendingTransactionalTexts().isEmpty());
    // The mark is stored, not just held in memory. Without it a restarted proxy would read 7200
    // and bill the leftover frames to that transaction.
    EXPECT_EQ(vault.numbers.value("TransactionalIDUnknownKey"), 1);

    proxy = make();
    proxy->onPersistencyInitialized();
    // The queue is empty after the drop, so ids begin at 1 again. This StopTransaction, 1, belongs
    // to the refused start and is discarded. The MeterValues, 2, names no transaction and goes.
    // The StartTransaction, 3, opens a new one, to which the last StopTransaction, 4, belongs.
    proxy->SendRequest("StopTransaction", object(R"({"meterStop":1,"timestamp":"2024-05-01T10:00:00Z"})"), 30);
    proxy->SendRequest("MeterValues", object(R"({"connectorId":1,"meterValue":[]})"), 30);
    proxy->SendRequest("StartTransaction", object(kStart), 30);
    proxy->SendRequest("StopTransaction", object(R"({"meterStop":2,"timestamp":"2024-05-01T10:00:00Z"})"), 30);
    tick();
    ASSERT_EQ(link.sent.size(), 2);
    EXPECT_EQ(link.sent.at(1).first, R"([2,"2","MeterValues",{"connectorId":1,"meterValue":[]}])")
        << "a frame of no transaction still goes";
    receive(R"([3,"2",{}])");
    QCoreApplication::processEvents();
    ASSERT_EQ(link.sent.size(), 3);
    // The accepted start supplies a valid id, which clears the stored mark and lets the
    // StopTransaction behind it go with 7300.
    receive(R"([3,"3",{"idTagInfo":{"status":"Accepted"},"transactionId":7300}])");
    QCoreApplication::processEvents();
    ASSERT_EQ(link.sent.size(), 4);
    EXPECT_EQ(link.sent.at(3).first,
              R"([2,"4","StopTransaction",{"meterStop":2,"timestamp":"2024-05-01T10:00:00Z","transactionId":7300}])");
    EXPECT_EQ(vault.numbers.value("TransactionalIDUnknownKey"), 0);
}

// A CSMS that answers twice: the second answer is no answer to the frame that followed.
TEST_F(OlvedoProxy, ASecondAnswerEndsNothing)
{
    config.SetTransactionMessageAttempts(1);
    proxy->SendRequest("StartTransaction", object(kStart), 30);
    proxy->SendRequest("MeterValues", object(R"({"connectorId":1,"meterValue":[]})"), 30);
    tick();
    // Only the first of the three ends the StartTransaction and sets the transaction id. The
    // second must not change it to 2, and the refusal must not be charged to the MeterValues that
    // is on the wire by then.
    for (const QByteArray& answer : {QByteArray(R"([3,"1",{"idTagInfo":{"status":"Accepted"},"transactionId":1}])"),
                                     QByteArray(R"([3,"1",{"idTagInfo":{"status":"Accepted"},"transactionId":2}])"),
                                     QByteArray(R"([4,"1","InternalError","again",{}])")}) {
        receive(answer);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(link.sent.size(), 2);
    EXPECT_EQ(proxy->transactionId(), 1);
    proxy->Heartbeat(30);
    // Again an answer for id 1 while id 2 is on the wire. If it freed the turn, the Heartbeat
    // would go out too early.
    receive(R"([4,"1","InternalError","again",{}])");
    tick(5);
    EXPECT_EQ(link.sent.size(), 2) << "the heartbeat waits for the MeterValues' answer";
    receive(R"([3,"2",{}])");
    ASSERT_EQ(link.sent.size(), 3);
    EXPECT_TRUE(link.sent.last().first.contains("Heartbeat"));
    // A refusal that comes after the try timed out is not counted as a second failure.
    proxy->SendRequest("MeterValues", object(R"({"connectorId":1,"meterValue":[]})"), 30);
    receive(R"([3,"3",{"currentTime":"2024-05-01T10:00:00Z"}])");
    tick();
    ASSERT_EQ(link.sent.size(), 4);
    // Lets the try of frame 4 time out, so that the refusal after it arrives during the wait for
    // the next try.
    tick(31);
    receive(R"([4,"4","InternalError","late",{}])");
    tick(10);
    ASSERT_EQ(link.sent.size(), 5) << "sent again after the time-out and the interval";
    // This is the first refusal that counts, and with one attempt configured the frame may go once
    // more. Had the late one been counted too, this would be the second and the frame would be
    // dropped at five transmissions.
    receive(R"([4,"4","InternalError","no",{}])");
    tick(20);
    ASSERT_EQ(link.sent.size(), 6) << "one refusal on the wire so far: one attempt left";
}

// The next transaction frame goes with the answer to the one before it, not at a later tick.
TEST_F(OlvedoProxy, AnOfflineQueueDrainsAtTheCsmsPace)
{
    link.status = 0;
    for (int i = 0; i < 200; ++i)
        proxy->SendRequest("MeterValues", object(R"({"connectorId":1,"meterValue":[]})"), 30);
    link.status = 1;
    // The only tick of the test: the clock stands still for all 200 frames, so any frame that
    // waited for a later tick would fail the size check.
    tick();
    for (int i = 0; i < 200; ++i) {
        // The follow-up to an answered transaction frame is posted to the event loop, so it has to
        // run before the next frame can be seen.
        QCoreApplication::processEvents();
        ASSERT_EQ(link.sent.size(), i + 1);
        receive("[3,\"" + QByteArray::number(i + 1) + "\",{}]");
    }
    EXPECT_TRUE(proxy->pendingTransactionalTexts().isEmpty());
}

// OCPP-J: no CALL while another is unanswered, whichever queue either comes from; a call
// that waited goes with the answer (or time-out) of the one before it, and a link that went
// down leaves nothing on the wire for the next one's BootNotification to wait for.
TEST_F(OlvedoProxy, OneCallAtATimeAcrossTheTransactionQueueAndTheOthers)
{
    // Gives an empty array before the first frame, so a comparison fails cleanly where last() on
    // an empty list would be undefined.
    const auto last = [&] { return link.sent.isEmpty() ? QByteArray() : link.sent.last().first; };
    proxy->SendRequest("StartTransaction", object(kStart), 30);
    tick(2);
    ASSERT_EQ(link.sent.size(), 1);
    proxy->Heartbeat(30);
    proxy->SendRequest("Authorize", {{"idTag", "B"}}, 30);
    EXPECT_EQ(link.sent.size(), 1) << "both wait for the StartTransaction's answer";
    receive(R"([3,"1",{"idTagInfo":{"status":"Accepted"},"transactionId":77}])");
    ASSERT_EQ(link.sent.size(), 2);
    EXPECT_EQ(last(), QByteArray(R"([2,"2","Heartbeat",{}])"));

    proxy->SendRequest("MeterValues", object(R"({"connectorId":1,"meterValue":[],"transactionId":0})"), 30);
    tick(4);
    EXPECT_EQ(link.sent.size(), 2) << "the transaction frame waits as well";
    // Authorize, id 3, and the MeterValues, id 4, are both waiting for the turn. The answer hands
    // it to the ordinary CALL at once, and the transaction queue gets it when no such CALL is
    // left.
    receive(R"([3,"2",{"currentTime":"2024-05-01T10:00:00Z"}])");
    ASSERT_EQ(link.sent.size(), 3);
    EXPECT_EQ(last(), QByteArray(R"([2,"3","Authorize",{"idTag":"B"}])"));
    receive(R"([3,"3",{"idTagInfo":{"status":"Accepted"}}])");
    tick(2);
    ASSERT_EQ(link.sent.size(), 4);
    // Element 2 of a CALL is its action, after the message type and the id.
    EXPECT_EQ(QJsonDocument::fromJson(last()).array().at(2).toString(), "MeterValues");

    // Unanswered when the link goes down: the next link's boot goes at once.
    proxy->Heartbeat(30);
    EXPECT_EQ(link.sent.size(), 4);
    // Gives up the turn held by the unanswered MeterValues. Without it the BootNotification would
    // have to wait for an answer that the lost link can no longer bring.
    proxy->OnLinkDown();
    proxy->SendRequest("BootNotification", {{"chargePointModel", "m"}, {"chargePointVendor", "v"}}, 30);
    // Exactly one more frame: the Heartbeat that was already waiting did not go ahead of the
    // BootNotification.
    ASSERT_EQ(link.sent.size(), 5);
    EXPECT_EQ(QJsonDocument::fromJson(last()).array().at(2).toString(), "BootNotification");
}

TEST_F(OlvedoProxy, TheCsmsTransactionIdIsWrittenIntoLaterFrames)
{
    QSignalSpy responses(proxy.get(), &CCentralSystemProxy::sigReceivedResponse);
    proxy->SendRequest("StartTransaction", object(kStart), 30);
    // The three MeterValues cover the cases of the rewrite once the CSMS has assigned 77. A
    // transactionId of 0 stays 0, a missing one stays missing, and another value, here 5, is
    // replaced. The StopTransaction gets the id added even though it was queued without one.
    proxy->SendRequest("MeterValues", object(R"({"connectorId":1,"meterValue":[],"transactionId":0})"), 30);
    proxy->SendRequest("MeterValues", object(R"({"connectorId":1,"meterValue":[]})"), 30);
    proxy->SendRequest("MeterValues", object(R"({"connectorId":1,"meterValue":[],"transactionId":5})"), 30);
    proxy->SendRequest("StopTransaction", object(R"({"meterStop":1,"timestamp":"2024-05-01T10:00:00Z"})"), 30);
    // The "&" of the idTag never meets the separator of the stored list.
    EXPECT_EQ(vault.values.value("TransactionalRequestsPendingKey").count('&'), 4);
    QByteArrayList delivered;
    for (int i = 0; i < 5; ++i) {
        tick(2);
        ASSERT_EQ(link.sent.size(), i + 1);
        delivered << link.sent.last().first;
        const QByteArray id = QByteArray::number(i + 1);
        receive(i == 0 ? R"([3,"1",{"idTagInfo":{"status":"Accepted"},"transactionId":77}])" : "[3,\"" + id + "\",{}]");
    }
    EXPECT_EQ(object(kStart).value("idTag").toString(), "TAG&1");
    // Sent as stored: the same idTag value, its "&" escaped.
    EXPECT_EQ(delivered.at(0), R"([2,"1","StartTransaction",{"connectorId":1,"idTag":"TAG\u00261","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"}])");
    EXPECT_EQ(QJsonDocument::fromJson(delivered.at(0)).array().at(3).toObject().value("idTag").toString(), "TAG&1");
    EXPECT_EQ(delivered.at(1), R"([2,"2","MeterValues",{"connectorId":1,"meterValue":[],"transactionId":0}])");
    EXPECT_EQ(delivered.at(2), R"([2,"3","MeterValues",{"connectorId":1,"meterValue":[]}])");
    EXPECT_EQ(delivered.at(3), R"([2,"4","MeterValues",{"connectorId":1,"meterValue":[],"transactionId":77}])");
    EXPECT_EQ(delivered.at(4), R"([2,"5","StopTransaction",{"meterStop":1,"timestamp":"2024-05-01T10:00:00Z","transactionId":77}])");
    EXPECT_EQ(vault.numbers.value("TransactionalIDKey"), 77);
    EXPECT_EQ(vault.values.value("TransactionalRequestsPendingKey"), "");
    // Answers to transaction frames are passed on through the same signal as those to ordinary
    // requests.
    EXPECT_EQ(responses.size(), 5);
}

// OCPP-J text is UTF-8: a letter beyond ASCII in a queued frame reaches the wire as UTF-8,
// whether the frame is sent as queued, rewritten with the transaction id or read back stored.
TEST_F(OlvedoProxy, TransactionFramesKeepLettersBeyondAscii)
{
    // The two letters take two and three bytes in UTF-8, and the second does not exist in Latin-1.
    // A conversion through Latin-1 or a doubled UTF-8 encoding would therefore change the bytes on
    // the wire.
    const QString tag = QString::fromUtf8("Zo\xc3\xab\xe2\x82\xac");
    // Built as if left by an earlier run. Its id 7 makes the next request number 8, and its
    // missing transactionId forces the rewriting path.
    const QString stored = QStringLiteral(R"([2,"7","StopTransaction",{"idTag":"%1","meterStop":1,"timestamp":"2024-05-01T10:00:00Z"}])").arg(tag);
    vault.values.insert("TransactionalRequestsPendingKey", stored);
    proxy = make();
    proxy->onPersistencyInitialized();
    proxy->SendRequest("StartTransaction",
                       {{"connectorId", 1}, {"idTag", tag}, {"meterStart", 0}, {"timestamp", "2024-05-01T10:00:00Z"}},
                       30);
    EXPECT_TRUE(vault.values.value("TransactionalRequestsPendingKey").contains(tag));
    tick(2);
    receive(R"([3,"7",{}])");
    tick(2);
    ASSERT_EQ(link.sent.size(), 2);
    const QByteArray utf8 = tag.toUtf8();
    // The StopTransaction goes out with transactionId 0, as no start has been answered here and
    // the vault holds no id.
    EXPECT_EQ(link.sent.at(0).first, R"([2,"7","StopTransaction",{"idTag":")" + utf8
                                          + R"(","meterStop":1,"timestamp":"2024-05-01T10:00:00Z","transactionId":0}])");
    EXPECT_EQ(link.sent.at(1).first, R"([2,"8","StartTransaction",{"connectorId":1,"idTag":")" + utf8
                                          + R"(","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"}])");
}

TEST_F(OlvedoProxy, ReloadedFramesKeepTheirIdsAndNewIdsStartAboveThem)
{
    proxy->SendRequest("StartTransaction", object(kStart), 30);
    proxy->SendRequest("StopTransaction", object(R"({"meterStop":1,"timestamp":"2024-05-01T10:00:00Z"})"), 30);
    tick(2);
    ASSERT_EQ(link.sent.size(), 1);
    // A reload (new credentials, a persistency reset) while StartTransaction is in flight.
    proxy->onPersistencyInitialized();
    EXPECT_EQ(proxy->pendingTransactionalTexts().size(), 2) << "the in-flight frame is not queued twice";

    // A restart: the stored list comes back; a Heartbeat then gets an id of its own.
    vault.numbers.insert("TransactionalIDKey", 9);
    proxy = make();
    QSignalSpy overflow(proxy.get(), &CCentralSystemProxy::sigPersistenceOverflow);
    proxy->onPersistencyInitialized();
    // Loading reports the overflow state once even when there is none, so a listener learns the
    // current state after a restart.
    ASSERT_EQ(overflow.size(), 1);
    EXPECT_FALSE(overflow.at(0).at(0).toBool());
    EXPECT_EQ(proxy->transactionId(), 9);
    // The stored frames hold ids 1 and 2. Reusing one of them would let the answer to the
    // Heartbeat end a transaction frame.
    EXPECT_EQ(proxy->Heartbeat(30), 3u);
    // Frees the turn, otherwise the reloaded frames would wait behind the Heartbeat.
    receive(R"([3,"3",{"currentTime":"2024-05-01T10:00:00Z"}])");
    link.sent.clear();
    tick(2);
    receive(R"([3,"1",{"idTagInfo":{"status":"Accepted"},"transactionId":10}])");
    tick(2);
    ASSERT_EQ(link.sent.size(), 2);
    // The earlier proxy had sent this frame but got no answer, so it goes again, under its old id.
    // The StopTransaction then carries the 10 from that answer and not the 9 loaded from the
    // vault.
    EXPECT_TRUE(link.sent.at(0).first.startsWith(R"([2,"1","StartTransaction")"));
    EXPECT_EQ(link.sent.at(1).first, R"([2,"2","StopTransaction",{"meterStop":1,"timestamp":"2024-05-01T10:00:00Z","transactionId":10}])");
}

TEST_F(OlvedoProxy, RequestBeforeTheQueueIsReadComesAfterTheStoredFrames)
{
    // A restored transaction is stopped before the persistency slot has run.
    const QString stored = QStringLiteral(
        R"([2,"7","StartTransaction",{"connectorId":1,"idTag":"TAG1","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"}])");
    vault.values.insert("TransactionalRequestsPendingKey", stored);
    auto restarted = make();
    // The id 8 shows that the stored 7 is taken into account although onPersistencyInitialized()
    // has not run yet.
    EXPECT_EQ(restarted->SendRequest("StopTransaction", {{"meterStop", 1}, {"timestamp", "2024-05-01T10:00:00Z"}}, 30),
              8u);
    restarted->onPersistencyInitialized();
    // Order and count both matter: with the StopTransaction in front it would go out before its
    // start, and a stored text read twice would make three entries.
    const QStringList queue = vault.values.value("TransactionalRequestsPendingKey").split('&');
    ASSERT_EQ(queue.size(), 2);
    EXPECT_EQ(queue.at(0), stored);
    EXPECT_TRUE(queue.at(1).startsWith(R"([2,"8","StopTransaction")")) << queue.at(1).toStdString();
}

TEST_F(OlvedoProxy, OverflowIsReportedAboveTwoThousandTexts)
{
    QSignalSpy overflow(proxy.get(), &CCentralSystemProxy::sigPersistenceOverflow);
    link.status = 0;
    for (int i = 0; i < 2000; ++i)
        proxy->SendRequest("MeterValues", {{"connectorId", 1}}, 30);
    EXPECT_TRUE(overflow.isEmpty());
    // The 2001st text crosses the limit and raises the signal. The 2002nd leaves the state as it
    // is, and no second signal follows.
    proxy->SendRequest("MeterValues", {{"connectorId", 1}}, 30);
    proxy->SendRequest("MeterValues", {{"connectorId", 1}}, 30);
    ASSERT_EQ(overflow.size(), 1);
    EXPECT_TRUE(overflow.at(0).at(0).toBool());

    // A restart with 21 stored texts is no overflow.
    QStringList texts = vault.values.value("TransactionalRequestsPendingKey").split('&').mid(0, 21);
    vault.values.insert("TransactionalRequestsPendingKey", texts.join('&'));
    auto restarted = make();
    QSignalSpy reloaded(restarted.get(), &CCentralSystemProxy::sigPersistenceOverflow);
    restarted->onPersistencyInitialized();
    ASSERT_EQ(reloaded.size(), 1);
    EXPECT_FALSE(reloaded.at(0).at(0).toBool());
}

TEST_F(OlvedoProxy, TrackedDataTransferKeepsTheLastIdAndTimesFromTheFirstSend)
{
    ocpp::TrackedDataTransfer tracked;
    tracked.req.vendorId = QStringLiteral("org.openchargealliance.iso15118pnc");
    tracked.req.messageId = QStringLiteral("Get15118EVCertificate");
    tracked.req.data = QStringLiteral("{}");
    // An invalid timer is the sign that nothing has been sent yet. Send() starts it once and
    // leaves it running on later calls.
    EXPECT_FALSE(tracked.elapsed.isValid());
    const QDateTime before = QDateTime::currentDateTimeUtc();
    tracked.Send(*proxy, 30);
    const quint64 first = tracked.reqId;
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(tracked.elapsed.isValid());
    // The start moment of the timer. Comparing it after the second Send() shows that the timer was
    // not restarted, without depending on elapsed real time.
    const qint64 started = tracked.elapsed.msecsSinceReference();
    // sendTime comes from the system clock and not from the test's now, so it is compared with a
    // time taken just before the call.
    EXPECT_GE(tracked.sendTime, before);
    EXPECT_EQ(tracked.sendTime.timeSpec(), Qt::UTC);

    // Sent again once the first timed out (while it is unanswered, no other CALL goes).
    tick(31);
    tracked.Send(*proxy, 30);
    EXPECT_NE(tracked.reqId, first);
    EXPECT_EQ(tracked.elapsed.msecsSinceReference(), started);
    ASSERT_EQ(link.sent.size(), 2);
    // The keys come out alphabetically as data, messageId, vendorId, whatever order the fields
    // were set in.
    EXPECT_EQ(link.sent.at(1).first, QByteArray(R"([2,"2","DataTransfer",{"data":"{}","messageId":"Get15118EVCertificate",)"
                                                R"("vendorId":"org.openchargealliance.iso15118pnc"}])"));

    // The answer is recognised by the id of the last transmission.
    QSignalSpy answers(proxy.get(), &CCentralSystemProxy::sigReceivedResponse);
    const QByteArray id = QByteArray::number(tracked.reqId);
    receive("[3,\"" + id + "\",{\"status\":\"Accepted\"}]");
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0).at(0).toULongLong(), tracked.reqId);
}

} // namespace
