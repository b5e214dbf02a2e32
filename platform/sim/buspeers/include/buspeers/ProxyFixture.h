#pragma once
// Fixture for proxy tests: a recording peer on the private bus, a client connection, and a
// wait for pending replies that keeps Qt events running.

#include "buspeers/ScriptedPeer.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

namespace buspeers {

class ProxyFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        ASSERT_TRUE(peer.start());
        bus = station::connectPrivateBus(QStringLiteral("proxytests"));
        ASSERT_TRUE(bus.isConnected());
    }
    void TearDown() override { peer.stop(); }

    template <typename Reply>
    static bool await(Reply& reply)
    {
        return stationtest::waitFor([&] { return reply.isFinished(); }, 5000);
    }

    // Emits the signal until a receiver saw one: the subscription reaches the bus asynchronously.
    bool emitUntil(const QString& path, const QString& interface, const QString& name, const QVariantList& args,
                   const std::function<bool()>& seen)
    {
        return stationtest::waitFor([&] {
            peer.emitSignal(path, interface, name, args);
            return seen();
        }, 5000);
    }

    ScriptedPeer peer{QStringLiteral("de.test.Recorder")};
    QDBusConnection bus{QString()}; // connected in SetUp, once the private bus runs
};

} // namespace buspeers
