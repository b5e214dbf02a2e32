/*
 * Pins the exact results of small helpers: big-endian writers, time and power conversions, the
 * texts of websocket enumerations and the usability check for D-Bus proxies. The arithmetic tests
 * call pure functions with values close to a rounding edge, so a change from truncating to
 * rounding shows at once. The D-Bus test needs a running bus and follows one proxy while its
 * service name comes and goes. It also compares log lines word for word, so changing a message
 * means changing the test.
 */
#include "stationtest/LogCapture.h"

#include "clients/frame/InterfaceCheck.h"
#include "sendal/TransportUtils.h"
#include "sendal/WebsocketFrame.h"

#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <cstring>

using utils::PowerHelper;
using utils::TimeHelper;

namespace {

TEST(SendalUtils, BigEndianWriters)
{
    // One guard byte and room for the widest write, 8 bytes. Writing from index 1 also puts the
    // value at an odd offset, as happens behind a frame's header bytes.
    unsigned char buffer[9];
    std::memset(buffer, 0xAA, sizeof(buffer));
    // The argument's type sets the width, hence the cast: 258 is 0x0102 and takes two bytes. Byte
    // 3 keeps its 0xAA, which shows that nothing was written past them.
    utils::writeBigEndian(buffer + 1, static_cast<unsigned short>(258));
    EXPECT_EQ(buffer[1], 0x01);
    EXPECT_EQ(buffer[2], 0x02);
    EXPECT_EQ(buffer[3], 0xAA);

    utils::writeBigEndian(buffer + 1, 1ULL);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(buffer[i], 0x00);
    // The lowest byte of the 64-bit value comes last, at index 8. Index 0 in front of the value
    // must still hold the fill pattern.
    EXPECT_EQ(buffer[8], 0x01);
    EXPECT_EQ(buffer[0], 0xAA);

    utils::writeBigEndian(buffer + 1, 0x01020304u);
    EXPECT_EQ(std::memcmp(buffer + 1, "\x01\x02\x03\x04", 4), 0);
}

TEST(SendalUtils, TimeHelper)
{
    const auto half = TimeHelper::ms_to_duration(1800000);
    EXPECT_EQ(half.days, 0);
    EXPECT_EQ(half.hours, 0);
    EXPECT_EQ(half.minutes, 30);
    EXPECT_EQ(half.seconds, 0);
    EXPECT_EQ(half.milliseconds, 0);

    // One of every unit, 90061001 ms in total, so a unit that is not taken off before the next
    // smaller one gives a number other than 1.
    const auto ones = TimeHelper::ms_to_duration(86400000 + 3600000 + 60000 + 1000 + 1);
    EXPECT_EQ(ones.days, 1);
    EXPECT_EQ(ones.hours, 1);
    EXPECT_EQ(ones.minutes, 1);
    EXPECT_EQ(ones.seconds, 1);
    EXPECT_EQ(ones.milliseconds, 1);

    // A negative time carries its sign in every part; it is not a negative day with positive
    // hours.
    const auto negative = TimeHelper::ms_to_duration(-90061001);
    EXPECT_EQ(negative.days, -1);
    EXPECT_EQ(negative.hours, -1);
    EXPECT_EQ(negative.minutes, -1);
    EXPECT_EQ(negative.seconds, -1);
    EXPECT_EQ(negative.milliseconds, -1);

    // The conversions cut towards zero: 1999 ms is 1 s and -119999 ms is -1 min, not -2. The
    // largest 32-bit int is about 24.86 days and gives 24.
    EXPECT_EQ(TimeHelper::ms_to_sec(1999), 1);
    EXPECT_EQ(TimeHelper::ms_to_min(-119999), -1);
    EXPECT_EQ(TimeHelper::ms_to_hour(7199999), 1);
    EXPECT_EQ(TimeHelper::ms_to_day(2147483647), 24);
}

TEST(SendalUtils, PowerHelper)
{
    // The expected values imply 230 V per phase: 11000 / (3 * 230) is 15.94 and is cut to 15, -700
    // / 230 is -3.04 and becomes -3. Zero phases give 0 in both directions, so there is no
    // division by zero.
    EXPECT_EQ(PowerHelper::ConvertPowerToCurrent(11000, 3), 15);
    EXPECT_EQ(PowerHelper::ConvertPowerToCurrent(3680, 1), 16);
    EXPECT_EQ(PowerHelper::ConvertPowerToCurrent(3680, 0), 0);
    EXPECT_EQ(PowerHelper::ConvertPowerToCurrent(-700, 1), -3);
    EXPECT_EQ(PowerHelper::ConvertCurrentToPower(16, 3), 11040);
    EXPECT_EQ(PowerHelper::ConvertCurrentToPower(16, 0), 0);
}

TEST(SendalUtils, WebsocketEnumerationTexts)
{
    EXPECT_STREQ(websocket::ToString(websocket::Role::Client), "Client");
    // Values outside the enumeration, as a cast from received data can produce, yield a fixed text
    // and not a null pointer. The same holds for the reserved opcode 3 and the reserved close code
    // 1004 below.
    EXPECT_STREQ(websocket::ToString(static_cast<websocket::Role>(7)), "<Unknown websocket::Role>");
    EXPECT_STREQ(websocket::ToString(websocket::OpCode::Pong), "Pong");
    EXPECT_STREQ(websocket::ToString(websocket::OpCode::Invalid), "<Unknown websocket::OpCode>");
    EXPECT_STREQ(websocket::ToString(static_cast<websocket::OpCode>(3)), "<Unknown websocket::OpCode>");
    EXPECT_STREQ(websocket::ToString(websocket::CloseStatusCode::MessageTooBig), "MessageTooBig");
    EXPECT_STREQ(websocket::ToString(websocket::CloseStatusCode::ExpectedExtentions), "ExpectedExtentions");
    EXPECT_STREQ(websocket::ToString(static_cast<websocket::CloseStatusCode>(1004)), "<Unknown websocket::CloseStatusCode>");
}

// QDBusAbstractInterface has a protected constructor, so a subclass is needed to create one. No
// object is exported at /Peer: for the check it is enough that the service name has an owner.
class Proxy : public QDBusAbstractInterface
{
public:
    Proxy(const QString& service, const QDBusConnection& connection)
        : QDBusAbstractInterface(service, QStringLiteral("/Peer"), "de.tolvik.SendalPeer", connection, nullptr)
    {
    }
};

class SendalDBusUtils : public ::testing::Test
{
protected:
    void SetUp() override { stationtest::station(); }
};

TEST_F(SendalDBusUtils, ProxyUsability)
{
    // The log line starts with the function's full signature, so renaming the function or changing
    // its parameter breaks the comparisons below.
    const QString signature = QStringLiteral("bool utils::isDBusInterfaceInitialized(QDBusAbstractInterface*)");
    {
        stationtest::LogCapture log;
        EXPECT_FALSE(utils::isDBusInterfaceInitialized(nullptr));
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_EQ(log.records()[0].text, signature + QStringLiteral(" Interface is a nullptr."));
        EXPECT_EQ(log.records()[0].type, QtCriticalMsg);
    }

    // The peer is a second connection of this process that owns the service name.
    QDBusConnection peer = QDBusConnection::connectToBus(qEnvironmentVariable("STATION_BUS_ADDRESS"), QStringLiteral("sendal-peer"));
    QDBusConnection client = QDBusConnection::connectToBus(qEnvironmentVariable("STATION_BUS_ADDRESS"), QStringLiteral("sendal-client"));
    ASSERT_TRUE(peer.isConnected());
    ASSERT_TRUE(client.isConnected());
    ASSERT_TRUE(peer.registerService(QStringLiteral("de.tolvik.SendalPeer")));

    Proxy proxy(QStringLiteral("de.tolvik.SendalPeer"), client);
    EXPECT_TRUE(utils::isDBusInterfaceInitialized(&proxy));

    {
        stationtest::LogCapture log;
        // The proxy was valid when it was made. Giving up the name must turn the same object
        // unusable, so the check cannot rest on the state at construction.
        ASSERT_TRUE(peer.unregisterService(QStringLiteral("de.tolvik.SendalPeer")));
        EXPECT_FALSE(utils::isDBusInterfaceInitialized(&proxy));
        ASSERT_EQ(log.records().size(), 1u) << log.dump().toStdString();
        EXPECT_EQ(log.records()[0].text,
                  signature
                      + QStringLiteral(" interface: \"de.tolvik.SendalPeer\" service: \"de.tolvik.SendalPeer\" path: "
                                       "\"/Peer\" Error: Service is not registered."));
    }
    {
        stationtest::LogCapture log;
        // An empty element between two dots is not allowed in a bus name, so this proxy is invalid
        // from the start and gets another message than one whose service is gone.
        Proxy invalid(QStringLiteral("bad..name"), client);
        EXPECT_FALSE(utils::isDBusInterfaceInitialized(&invalid));
        EXPECT_TRUE(log.contains(QStringLiteral("default"), QtCriticalMsg, QStringLiteral("Error: Interface is not valid.")))
            << log.dump().toStdString();
    }
    // Qt keeps named connections in a registry of the process. They stay open until disconnected
    // by name, even after the local objects are gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("sendal-peer"));
    QDBusConnection::disconnectFromBus(QStringLiteral("sendal-client"));
}

} // namespace
