/*
 * Drives path resolution, the bus address and the private-file helpers against real environment
 * variables, a bus and files in a scratch directory. The environment and the umask belong to the
 * whole process, so EnvGuard and the PrivateFile fixture change them for one test and put them
 * back, or later tests would depend on the order of running. The path and file tests are
 * parameterised: each body runs once for every row or umask listed at its INSTANTIATE line.
 */
#include "station/runtime.h"

#include "stationtest/Station.h"

#include <QDBusConnection>
#include <QDBusError>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sets or clears the two variables for one test and restores them afterwards.
class EnvGuard
{
public:
    // A null argument unsets the variable and "" sets it to empty, two cases the tests tell apart.
    // Both old values are saved before either variable changes.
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
    // Copies the text, because the pointer from getenv() may not outlive a later setenv(). The
    // flag keeps an unset variable distinct from an empty one, so that the destructor can restore
    // either state.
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

// The rows cover no root, an empty root, a plain one, one or two trailing slashes, and "/" alone,
// which counts as no prefix. Relative and empty paths stay as they are even with a root set.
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
    // The slash and 106 letters make 107 bytes, exactly the limit; one letter more makes 108 and
    // is refused.
    const std::string fits = "unix:path=/" + std::string(106, 'a');
    const std::string tooLong = "unix:path=/" + std::string(107, 'a');
    EXPECT_TRUE(station::busAddressUsable(fits, &reason));
    EXPECT_FALSE(station::busAddressUsable(tooLong, &reason));
    EXPECT_NE(reason.find("exceeds the limit of 107"), std::string::npos) << reason;
    // Only "unix:path=" addresses are measured, so another transport passes whatever its length.
    EXPECT_TRUE(station::busAddressUsable("tcp:host=127.0.0.1,port=1", &reason));
    // The path ends at the comma: 201 bytes are counted here, without ",guid=1".
    EXPECT_FALSE(station::busAddressUsable("unix:path=/" + std::string(200, 'b') + ",guid=1", &reason));
}

TEST(BusAddress, TooLongRootGivesDisconnectedBus)
{
    // The root has 125 bytes and "/tmp/system_bus_socket2" adds 23, so the socket path of 148
    // bytes is refused before any connection is tried.
    const std::string root = "/tmp/" + std::string(120, 'r');
    EnvGuard env(root.c_str(), nullptr);
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("runtime-test"));
    EXPECT_FALSE(bus.isConnected());
}

// A connection asked for before the bus was up does not stay dead under its name.
TEST(BusAddress, NameThatFailedBeforeTheBusWasUpConnectsLater)
{
    stationtest::station();
    // Read before a guard replaces the variables, since the address may come from either of them.
    const std::string live = station::busAddress();
    {
        // The inner scope restores the environment before the next guard saves it. The failed
        // attempt leaves a dead connection registered under "runtime-late", which is the state the
        // later call has to recover from.
        EnvGuard env(nullptr, "unix:path=/tmp/runtime-test-no-bus-here");
        EXPECT_FALSE(station::connectPrivateBus(QStringLiteral("runtime-late")).isConnected());
    }
    // This guard also clears STATION_ROOT, so the live address is handed over as an override,
    // which needs no root.
    EnvGuard env(nullptr, live.c_str());
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("runtime-late"));
    EXPECT_TRUE(bus.isConnected()) << qPrintable(bus.lastError().message());
    // Once connected, the name gives the same connection back.
    EXPECT_EQ(station::connectPrivateBus(QStringLiteral("runtime-late")).baseService(), bus.baseService());
}

// Private files: owner read and write only, for a new file under any umask and for a file an
// earlier run left readable by others.
class PrivateFile : public ::testing::TestWithParam<mode_t>
{
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/runtime-private-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
        // Set after mkdtemp(), whose directory mode is subject to the umask too: with 0277 the
        // directory would get 0500, and an ordinary user could create no files in it.
        m_umask = ::umask(GetParam());
    }
    void TearDown() override
    {
        ::umask(m_umask);
        for (const char* name : {"/new", "/old", "/made", "/kept"})
            ::unlink((m_dir + name).c_str());
        ::rmdir(m_dir.c_str());
    }
    // Keeps the set-id and sticky bits along with the permissions, so an unexpected one fails the
    // comparison. A file that cannot be read by stat() gives a value no masked mode can equal.
    static mode_t modeOf(const std::string& file)
    {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    }
    static void writeShared(const std::string& file, const char* text)
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(fd, 0);
        // The umask trims the mode given to open(), so 0664 is set explicitly and each run starts
        // from the same shared file.
        ASSERT_EQ(::fchmod(fd, 0664), 0);
        ASSERT_EQ(::write(fd, text, std::strlen(text)), ssize_t(std::strlen(text)));
        ::close(fd);
    }
    std::string m_dir;
    mode_t m_umask = 0;
};

TEST_P(PrivateFile, NewFilesAreCreatedPrivate)
{
    // No O_CREAT is passed here; the helper adds it.
    const int fd = station::openPrivateFile(m_dir + "/new", O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "secret", 6), 6);
    ::close(fd);
    EXPECT_EQ(modeOf(m_dir + "/new"), mode_t(0600));
    ASSERT_TRUE(station::makePrivateFile(m_dir + "/made"));
    EXPECT_EQ(modeOf(m_dir + "/made"), mode_t(0600));
}

TEST_P(PrivateFile, ExistingFilesAreNarrowedAndKeepTheirContent)
{
    writeShared(m_dir + "/old", "queued");
    writeShared(m_dir + "/kept", "token");
    const int fd = station::openPrivateFile(m_dir + "/old", O_RDWR);
    ASSERT_GE(fd, 0);
    // Zero-filled and larger than the six bytes read, so the text is NUL-terminated for the string
    // comparison below.
    char buffer[16] = {};
    EXPECT_EQ(::read(fd, buffer, sizeof buffer), 6);
    ::close(fd);
    EXPECT_STREQ(buffer, "queued");
    EXPECT_EQ(modeOf(m_dir + "/old"), mode_t(0600));
    ASSERT_TRUE(station::makePrivateFile(m_dir + "/kept"));
    EXPECT_EQ(modeOf(m_dir + "/kept"), mode_t(0600));
    // The missing file counts as success, as there is nothing to narrow.
    EXPECT_TRUE(station::narrowToPrivate(m_dir + "/missing"));
}

TEST_P(PrivateFile, FailuresAreReported)
{
    // Cleared so that a value left by an earlier call cannot satisfy the ENOENT check.
    errno = 0;
    EXPECT_EQ(station::openPrivateFile(m_dir + "/no/such/folder", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(station::makePrivateFile(m_dir + "/no/such/folder"));
}

// 0277 is the telling case: it cuts a requested 0600 down to 0400, and only the fchmod() in
// openPrivateFile() brings the owner's write bit back. With 0 and 022 the requested mode passes
// through unchanged.
INSTANTIATE_TEST_SUITE_P(Umasks, PrivateFile, ::testing::Values(mode_t(0), mode_t(022), mode_t(0277)));

} // namespace
