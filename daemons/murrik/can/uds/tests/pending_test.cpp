// The pending read-by-identifier answer: idle by default, one pending answer per timed-out wait.

#include "uds/cicanDiagPendingRequest.h"

#include "frames/MessageTypes.h"
#include "frames/TpPayloads.h"

#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using stationtest::waitFor;

TEST(CanDiagPendingTest, TimedOutWaitSendsOnePendingAnswerForTheStoredIdentifier)
{
    cicanDiagPendingRequest pending;
    EXPECT_EQ(cicanDiagPendingRequest::instance(), cicanDiagPendingRequest::instance());
    EXPECT_EQ(pending.state(), cicanDiagPendingRequest::Idle);
    cIcanTpReadIdInd indication;
    indication.init(0xF190, 2);
    pending.storeRequest(CTTYMessage(ICAN_TP_READ_ID_IND, 2, 1, 7, indication.toByteArray()));
    std::vector<CTTYMessage> sent;
    QObject::connect(&pending, &cicanDiagPendingRequest::sendPendingM4Message, [&](CTTYMessage m) { sent.push_back(m); });
    pending.onwaitForResponse(10);
    pending.onwaitForResponse(10);  // already waiting: no second timer
    EXPECT_EQ(pending.state(), cicanDiagPendingRequest::Waiting);
    ASSERT_TRUE(waitFor([&] { return !sent.empty(); }, 2000));
    waitFor([&] { return sent.size() > 1; }, 100);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].msgType, int(ICAN_TP_READ_ID_RESP));
    EXPECT_EQ(sent[0].destination, 2);
    cIcanTpReadIdResp answer;
    ASSERT_TRUE(answer.fromByteArray(sent[0].payload));
    EXPECT_EQ(answer.dataId, 0xF190);
    EXPECT_EQ(answer.status, cicanDiagPendingRequest::kPendingStatus);
    EXPECT_EQ(pending.state(), cicanDiagPendingRequest::Idle);
}

TEST(CanDiagPendingTest, StoppedWaitIsClearedByTheNextWaitWithoutATimer)
{
    cicanDiagPendingRequest pending;
    QSignalSpy starts(&pending, &cicanDiagPendingRequest::sigTimerStart);
    pending.onStopPending();
    EXPECT_EQ(pending.state(), cicanDiagPendingRequest::Stopped);
    pending.onwaitForResponse(10);
    EXPECT_EQ(pending.state(), cicanDiagPendingRequest::Idle);
    EXPECT_EQ(starts.count(), 0);
}
