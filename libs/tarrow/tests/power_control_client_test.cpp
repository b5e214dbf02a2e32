// The sleep handshake against the stand-in's power controller in its own process.

#include "tarrow/PowerControlClient.h"

#include "stationtest/LogCapture.h"
#include "standin/StandinClient.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <thread>

namespace {

const QString kPower = QStringLiteral("de.Velmora.sysCtrl.PowerController");

class PowerControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        QCoreApplication::setApplicationName(QStringLiteral("tarrowtest"));
    }

    // The client's subscription reaches the bus asynchronously: announce until it is seen.
    bool announceSleepUntilSeen(standin::StandinClient& sim, const int& seen)
    {
        return stationtest::waitFor([&] {
            sim.emitSignal(kPower, QStringLiteral("indSleep"));
            return seen > 0;
        }, 5000);
    }
};

TEST_F(PowerControl, RegistersWhenThePowerControllerComesAndAgainAfterItsRestart)
{
    stationtest::LogCapture log;
    PowerControlClient client;
    EXPECT_TRUE(log.lines(QtWarningMsg).contains(QStringLiteral("Wait service to come up")));

    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.waitForCalls(kPower, QStringLiteral("registerTarrowClient"), 1, 5000));
    // Let the bus settle: exactly one registration for one start.
    stationtest::waitFor([] { return false; }, 300);
    QJsonArray calls = sim.calls(kPower, QStringLiteral("registerTarrowClient"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.at(0).toObject().value("args").toArray(), (QJsonArray{"tarrowtest"}));
    EXPECT_EQ(calls.at(0).toObject().value("path").toString(), "/");

    ASSERT_EQ(sim.stop(), 0);
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.waitForCalls(kPower, QStringLiteral("registerTarrowClient"), 1, 5000));
    stationtest::waitFor([] { return false; }, 300);
    EXPECT_EQ(sim.callCount(kPower, QStringLiteral("registerTarrowClient")), 1); // a fresh process: one more
}

TEST_F(PowerControl, RegistersAtOnceWhenThePowerControllerIsThere)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    stationtest::LogCapture log;
    PowerControlClient client;
    ASSERT_TRUE(sim.waitForCalls(kPower, QStringLiteral("registerTarrowClient"), 1, 5000));
    EXPECT_FALSE(log.contains(QStringLiteral("Wait service to come up")));
    // Registered once at construction, not again by the watch.
    stationtest::waitFor([] { return false; }, 300);
    EXPECT_EQ(sim.callCount(kPower, QStringLiteral("registerTarrowClient")), 1);

    // The power controller leaves the bus and comes back: one more registration.
    ASSERT_TRUE(sim.setServiceRegistered(kPower, false));
    ASSERT_TRUE(sim.setServiceRegistered(kPower, true));
    EXPECT_TRUE(sim.waitForCalls(kPower, QStringLiteral("registerTarrowClient"), 2, 5000));
    stationtest::waitFor([] { return false; }, 300);
    EXPECT_EQ(sim.callCount(kPower, QStringLiteral("registerTarrowClient")), 2);
}

TEST_F(PowerControl, SleepAnnouncementAndAcknowledgement)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    stationtest::LogCapture log;
    PowerControlClient client;
    int announced = 0;
    QObject::connect(&client, &PowerControlClient::indicateSleep, [&] { ++announced; });
    ASSERT_TRUE(announceSleepUntilSeen(sim, announced));

    client.ackknowledgeSleep();
    ASSERT_TRUE(sim.waitForCalls(kPower, QStringLiteral("ackSleep"), 1, 5000));
    const QJsonObject ack = sim.calls(kPower, QStringLiteral("ackSleep")).at(0).toObject();
    EXPECT_EQ(ack.value("signature").toString(), "sb");
    EXPECT_EQ(ack.value("args").toArray(), (QJsonArray{"tarrowtest", true}));
    EXPECT_TRUE(log.lines(QtInfoMsg).contains(QStringLiteral("Sleep ack from tarrowtest")));
    // The same name as the registration.
    EXPECT_EQ(sim.calls(kPower, QStringLiteral("registerTarrowClient")).at(0).toObject().value("args").toArray().at(0),
              ack.value("args").toArray().at(0));
}

TEST_F(PowerControl, AcknowledgesFromAnotherThread)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    PowerControlClient client;
    std::thread worker([&] { client.ackknowledgeSleep(); });
    worker.join();
    ASSERT_TRUE(sim.waitForCalls(kPower, QStringLiteral("ackSleep"), 1, 5000));
    EXPECT_EQ(sim.calls(kPower, QStringLiteral("ackSleep")).at(0).toObject().value("args").toArray(),
              (QJsonArray{"tarrowtest", true}));
}

TEST_F(PowerControl, TwoClientsShareTheConnectionAndEachRegisters)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    PowerControlClient first;
    PowerControlClient second;
    ASSERT_TRUE(sim.waitForCalls(kPower, QStringLiteral("registerTarrowClient"), 2, 5000));
    const QJsonArray calls = sim.calls(kPower, QStringLiteral("registerTarrowClient"));
    EXPECT_EQ(calls.at(0).toObject().value("sender"), calls.at(1).toObject().value("sender"));
    EXPECT_EQ(calls.at(0).toObject().value("args"), calls.at(1).toObject().value("args"));
}

TEST_F(PowerControl, NoAnswerOfThePowerControllerHoldsNothingUp)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.replyNever(kPower, QStringLiteral("registerTarrowClient")));
    ASSERT_TRUE(sim.replyWithError(kPower, QStringLiteral("ackSleep"), QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                   QStringLiteral("no")));
    PowerControlClient client;
    client.ackknowledgeSleep();
    client.ackknowledgeSleep();
    EXPECT_TRUE(sim.waitForCalls(kPower, QStringLiteral("ackSleep"), 2, 5000));
}

} // namespace
