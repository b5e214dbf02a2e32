// The LED object's registration on the bus: the lines on success and failure, and a
// controller that goes on serving its callers either way.

#include "core/cM4LEDController.h"

#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

namespace {

// Both controllers share one connection, so the second asks for a path that the first already
// holds and its registration must fail. The failure is only logged, and the refused controller is
// then called directly to show that it still sends.
TEST(LedRegistration, SecondRegistrationFailsAndTheControllerRunsOn)
{
    stationtest::station();
    stationtest::LogCapture log;
    QDBusConnection bus = QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("led-register"));
    ASSERT_TRUE(bus.isConnected());
    cM4LEDController first(bus);
    cM4LEDController second(bus);
    QList<CTTYMessage> sent;
    // No receiver object is given, so the lambda runs inside the emitting call and sent can be
    // checked right afterwards without an event loop.
    QObject::connect(&second, &cM4LEDController::sendM4Message, [&](const CTTYMessage& m) { sent << m; });

    first.onRegisterDBusObject();
    EXPECT_TRUE(log.contains(QStringLiteral("void cM4LEDController::onRegisterDBusObject() LEDController interface is registered on DBus")));
    EXPECT_TRUE(bus.objectRegisteredAt(QStringLiteral("/LEDController")));

    second.onRegisterDBusObject();
    // A size of exactly 1 also shows that the first registration logged no failure.
    EXPECT_EQ(log.lines(QtCriticalMsg)
                  .filter(QStringLiteral("void cM4LEDController::onRegisterDBusObject() Could not register LEDController interface on DBus"))
                  .size(),
              1)
        << log.dump().toStdString();

    EXPECT_TRUE(second.methM4LEDturnOnOff(7, true));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).msgType, 33);
    EXPECT_EQ(sent.at(0).destination, 4);
    EXPECT_EQ(sent.at(0).source, 1);
    EXPECT_EQ(sent.at(0).retSeqNr, 0);
    // Index 7 gives the mask 1 << 7 = 0x80, and 02 switches on.
    EXPECT_EQ(sent.at(0).payload, QByteArray::fromHex("8002000000"));
    bus.unregisterObject(QStringLiteral("/LEDController"));
    QDBusConnection::disconnectFromBus(QStringLiteral("led-register"));
}

} // namespace
