#include "station/runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets or clears the two variables for one test and restores them afterwards.
class EnvGuard
{
public:
    EnvGuard(const char* root, const char* bus)
    {
        save("STATION_ROOT", m_root, m_hadRoot);
        save("STATION_BUS_ADDRESS", m_bus, m_hadBus);
        apply("STATION_ROOT", root);
        apply("STATION_BUS_ADDRESS", bus);
    }
    ~EnvGuard()
    {
        apply("STATION_ROOT", m_hadRoot ? m_root.c_str() : nullptr);
        apply("STATION_BUS_ADDRESS", m_hadBus ? m_bus.c_str() : nullptr);
    }

private:
    static void save(const char* name, std::string& value, bool& had)
    {
        const char* v = std::getenv(name);
        had = v != nullptr;
        value = v ? v : "";
    }
    static void apply(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    std::string m_root, m_bus;
    bool m_hadRoot = false, m_hadBus = false;
};

struct PathCase
{
    const char* root;
    const char* fixed;
    const char* expected;
};

class PathTable : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(PathTable, ResolvesUnderRoot)
{
    const PathCase& c = GetParam();
    EnvGuard env(c.root, nullptr);
    EXPECT_EQ(station::path(c.fixed), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathTable,
    ::testing::Values(PathCase{nullptr, "/media/persistence/", "/media/persistence/"},
                      PathCase{nullptr, "/dev/ttyRPMSG0", "/dev/ttyRPMSG0"},
                      PathCase{"", "/etc/config/branding/brands.json", "/etc/config/branding/brands.json"},
                      PathCase{"/tmp/st-a", "/media/persistence/", "/tmp/st-a/media/persistence/"},
                      PathCase{"/tmp/st-a/", "/run/OCPP.status", "/tmp/st-a/run/OCPP.status"},
                      PathCase{"/tmp/st-a//", "/sys/class/net", "/tmp/st-a/sys/class/net"},
                      PathCase{"/", "/proc/meminfo", "/proc/meminfo"},
                      PathCase{"/tmp/st-a", "relative/file", "relative/file"},
                      PathCase{"/tmp/st-a", "", ""}));

TEST(BusAddress, DefaultWithoutEnvironment)
{
    EnvGuard env(nullptr, nullptr);
    EXPECT_EQ(station::busAddress(), "unix:path=/tmp/system_bus_socket2");
}

TEST(BusAddress, FollowsRoot)
{
    EnvGuard env("/tmp/st-b", nullptr);
    EXPECT_EQ(station::busAddress(), "unix:path=/tmp/st-b/tmp/system_bus_socket2");
}

TEST(BusAddress, OverrideWinsOverRoot)
{
    EnvGuard env("/tmp/st-b", "unix:path=/tmp/other_socket");
    EXPECT_EQ(station::busAddress(), "unix:path=/tmp/other_socket");
}

TEST(BusAddress, EmptyOverrideIsIgnored)
{
    EnvGuard env(nullptr, "");
    EXPECT_EQ(station::busAddress(), station::kDefaultBusAddress);
}

TEST(BusAddress, SocketPathLimit)
{
    std::string reason;
    const std::string fits = "unix:path=/" + std::string(106, 'a');
    const std::string tooLong = "unix:path=/" + std::string(107, 'a');
    EXPECT_TRUE(station::busAddressUsable(fits, &reason));
    EXPECT_FALSE(station::busAddressUsable(tooLong, &reason));
    EXPECT_NE(reason.find("exceeds the limit of 107"), std::string::npos) << reason;
    EXPECT_TRUE(station::busAddressUsable("tcp:host=127.0.0.1,port=1", &reason));
    EXPECT_FALSE(station::busAddressUsable("unix:path=/" + std::string(200, 'b') + ",guid=1", &reason));
}

TEST(BusAddress, TooLongRootGivesDisconnectedBus)
{
    const std::string root = "/tmp/" + std::string(120, 'r');
    EnvGuard env(root.c_str(), nullptr);
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("runtime-test"));
    EXPECT_FALSE(bus.isConnected());
}

} // namespace
