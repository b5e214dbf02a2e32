// The LED event queues on the real event loop, with a receiver standing for the charge point:
// order, the hold of an event's duration, the next loop turn for events without one, and
// events raised from another thread.

#include "ocpp/LedInterfaces.h"

#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QPair>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <gtest/gtest.h>

using namespace leds;

namespace {

class LedQueues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        queue = &CRFIDLedInterface::instance();
        timer = queue->findChild<QTimer*>();
        ASSERT_NE(timer, nullptr);
        connection = QObject::connect(queue, &CAbstractLedInterface::sigSendLedEvent, queue,
                                      [this](int id, const QString& name) {
                                          sent.append({id, name});
                                          sentInThread = QThread::currentThread();
                                      },
                                      Qt::DirectConnection);
    }
    void TearDown() override
    {
        // Leave the shared queue empty and idle for the next test.
        for (int i = 0; i < 5; ++i)
            expireHold();
        QObject::disconnect(connection);
    }

    // Runs the event loop for a few turns.
    static void turns(int count = 5)
    {
        for (int i = 0; i < count; ++i)
            QCoreApplication::processEvents();
    }
    // What the timer's expiry would do, without waiting out the hold.
    void expireHold()
    {
        timer->stop();
        QMetaObject::invokeMethod(queue, "onTimeout", Qt::DirectConnection);
        turns();
    }
    QVector<int> sentIds() const
    {
        QVector<int> ids;
        for (const auto& event : sent)
            ids.append(event.first);
        return ids;
    }

    CAbstractLedInterface* queue = nullptr;
    QTimer* timer = nullptr;
    QMetaObject::Connection connection;
    QVector<QPair<int, QString>> sent;
    QThread* sentInThread = nullptr;
    stationtest::LogCapture log;
};

TEST_F(LedQueues, EventsWithoutDurationFollowEachOtherThenTheCheckHolds)
{
    CRFIDLedInterface::sendLedEvent(RFIDChecking);
    CRFIDLedInterface::sendLedEvent(RFIDCheckOk);
    EXPECT_TRUE(sent.isEmpty()) << "sent before the loop turned";
    ASSERT_TRUE(stationtest::waitFor([&] { return sent.size() == 2; }, 2000));
    EXPECT_EQ(sent[0], qMakePair(8, QStringLiteral("RFIDChecking")));
    EXPECT_EQ(sent[1], qMakePair(9, QStringLiteral("RFIDCheckOk")));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2500);
    EXPECT_TRUE(log.contains("[CAbstractLedInterface] RFIDLed Waiting To Send LedEvent : RFIDChecking"))
        << log.dump().toStdString();
}

TEST_F(LedQueues, EventFindingTheQueueEmptyGoesOutDuringAHold)
{
    CRFIDLedInterface::sendLedEvent(RFIDCheckOk);
    ASSERT_TRUE(stationtest::waitFor([&] { return sent.size() == 1; }, 2000));
    ASSERT_TRUE(timer->isActive());
    CRFIDLedInterface::sendLedEvent(RFIDNotNeeded);
    ASSERT_TRUE(stationtest::waitFor([&] { return sent.size() == 2; }, 2000));
    EXPECT_EQ(sentIds(), (QVector<int>{9, 26}));
    // The hold was restarted with the new event's duration.
    EXPECT_EQ(timer->interval(), 0);
}

TEST_F(LedQueues, EventsBehindAHoldWaitForItsEndThenFollowAtTheNextTurn)
{
    CRFIDLedInterface::sendLedEvent(RFIDCheckNok);
    CRFIDLedInterface::sendLedEvent(RFIDNeeded);
    CRFIDLedInterface::sendLedEvent(RFIDNotNeeded);
    ASSERT_TRUE(stationtest::waitFor([&] { return sent.size() == 1; }, 2000));
    turns(20);
    EXPECT_EQ(sentIds(), QVector<int>{10}) << "sent before the 2500 ms hold ran out";
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2500);

    timer->stop();
    QMetaObject::invokeMethod(queue, "onTimeout", Qt::DirectConnection);
    EXPECT_EQ(sentIds(), QVector<int>{10}) << "the expiry sends at the next turn, not at once";
    QCoreApplication::processEvents();
    EXPECT_EQ(sentIds(), (QVector<int>{10, 7}));
    ASSERT_TRUE(stationtest::waitFor([&] { return sent.size() == 3; }, 2000));
    EXPECT_EQ(sentIds(), (QVector<int>{10, 7, 26}));
}

TEST_F(LedQueues, EventsFromAnotherThreadAreSentInTheQueuesThread)
{
    QThread* raiser = QThread::create([] {
        CRFIDLedInterface::sendLedEvent(RFIDNeeded);
        CRFIDLedInterface::sendLedEvent(RFIDChecking);
    });
    raiser->start();
    ASSERT_TRUE(raiser->wait(2000));
    delete raiser;
    ASSERT_TRUE(stationtest::waitFor([&] { return sent.size() == 2; }, 2000));
    EXPECT_EQ(sentIds(), (QVector<int>{7, 8}));
    EXPECT_EQ(sentInThread, queue->thread());
}

TEST_F(LedQueues, EachQueueIsOneNamedObject)
{
    COCPPLedInterface& ocpp = COCPPLedInterface::instance();
    EXPECT_EQ(ocpp.objectName(), QStringLiteral("OCPPLed"));
    EXPECT_EQ(queue->objectName(), QStringLiteral("RFIDLed"));
    ocpp.setObjectName(QStringLiteral("renamed"));
    EXPECT_EQ(&COCPPLedInterface::instance(), &ocpp);
    EXPECT_EQ(COCPPLedInterface::instance().objectName(), QStringLiteral("renamed"));
    ocpp.setObjectName(QStringLiteral("OCPPLed"));
    EXPECT_NE(static_cast<CAbstractLedInterface*>(&ocpp), queue);

    // The OCPP queue sends its own events, not through the RFID one.
    int ocppSent = 0;
    const auto c = QObject::connect(&ocpp, &CAbstractLedInterface::sigSendLedEvent, &ocpp,
                                    [&](int id, const QString&) { ocppSent = id; }, Qt::DirectConnection);
    COCPPLedInterface::sendLedEvent(CloudConnected);
    ASSERT_TRUE(stationtest::waitFor([&] { return ocppSent == 14; }, 2000));
    QObject::disconnect(c);
    EXPECT_TRUE(sent.isEmpty());
}

} // namespace
