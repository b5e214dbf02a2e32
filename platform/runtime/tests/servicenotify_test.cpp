/*
 * Compares the station's watchdog and notify functions with libsystemd's by giving both the same
 * environment and checking that results and side effects agree. The expected values mostly come
 * from libsystemd at run time instead of being written down here. Both protocols are steered by
 * process-wide variables, so each test sets them before the calls and unsets them at its end. Sent
 * states are read back from two sockets, one bound to a path and one to an abstract name.
 */
#include "station/ServiceNotify.h"

#include "stationtest/NotifyReader.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void setOrUnset(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

struct WatchdogCase
{
    std::optional<std::string> period;
    std::optional<std::string> pid; // "self" is this process
};

// Turns "self" into this process's id, known only at run time; other values, including an absent
// one, pass through.
std::optional<std::string> resolved(const std::optional<std::string>& pid)
{
    return pid && *pid == "self" ? std::optional<std::string>(std::to_string(::getpid())) : pid;
}

// Each environment read by both, with and without clearing it: the same result, period and
// environment afterwards.
TEST(ServiceNotify, WatchdogReadsTheEnvironmentAsLibsystemd)
{
    // The long numbers probe the integer limits: 18446744073709551615 is the largest 64-bit
    // unsigned value, 9999999999999999999 fits unsigned but not signed, and 99999999999999999999
    // fits neither. The rest vary the sign, leading blank, number base and process id.
    const WatchdogCase cases[] = {
        {std::nullopt, std::nullopt}, {std::string("100000"), std::nullopt},
        {std::string("100000"), std::string("self")}, {std::string("100000"), std::string("1")},
        {std::string("0"), std::nullopt}, {std::string(""), std::nullopt},
        {std::string("abc"), std::nullopt}, {std::string(" 5000"), std::nullopt},
        {std::string("0x10"), std::nullopt}, {std::string("010"), std::nullopt},
        {std::string("-1"), std::nullopt}, {std::string("18446744073709551615"), std::nullopt},
        {std::string("9999999999999999999"), std::nullopt}, {std::string("99999999999999999999"), std::nullopt},
        {std::string("30000000"), std::string("0")}, {std::string("30000000"), std::string("x")},
        {std::string("30000000"), std::string("")}, {std::nullopt, std::string("self")},
    };
    for (const WatchdogCase& c : cases) {
        for (const bool unset : {false, true}) {
            SCOPED_TRACE(c.period.value_or("(unset)") + " / " + c.pid.value_or("(unset)") + (unset ? " unset" : ""));
            setOrUnset("WATCHDOG_USEC", c.period);
            setOrUnset("WATCHDOG_PID", resolved(c.pid));
            // A starting value other than 0 shows whether a call wrote the period at all: if only
            // one of the two leaves it alone, the comparison of ours with theirs fails.
            std::uint64_t theirs = 7;
            const int expected = sd_watchdog_enabled(unset ? 1 : 0, &theirs);
            const bool periodLeft = std::getenv("WATCHDOG_USEC");
            const bool pidLeft = std::getenv("WATCHDOG_PID");
            // libsystemd's call may have removed the variables, so they are set again to give ours
            // the same start.
            setOrUnset("WATCHDOG_USEC", c.period);
            setOrUnset("WATCHDOG_PID", resolved(c.pid));
            std::uint64_t ours = 7;
            EXPECT_EQ(station::watchdogEnabled(unset, &ours), expected);
            EXPECT_EQ(ours, theirs);
            EXPECT_EQ(bool(std::getenv("WATCHDOG_USEC")), periodLeft);
            EXPECT_EQ(bool(std::getenv("WATCHDOG_PID")), pidLeft);
            // Checks that the period may be omitted, on whatever environment the calls above left;
            // both functions see the same one.
            EXPECT_EQ(station::watchdogEnabled(false, nullptr), sd_watchdog_enabled(0, nullptr));
        }
    }
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
}

// A datagram socket on an abstract name, the other kind of address the service manager gives.
class AbstractReader
{
public:
    explicit AbstractReader(const std::string& name)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The first byte of sun_path stays 0, which marks an abstract name; the text follows it
        // without a terminator.
        name.copy(address.sun_path + 1, name.size());
        // The length must end with the name, as every byte counted belongs to an abstract address.
        // With a 19-character name that is the offset of sun_path plus 20; passing the full
        // structure size would bind a different name, padded with zeros.
        const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~AbstractReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    // Takes one datagram, waiting up to ten seconds. Timeouts and errors come back as marker
    // texts, so they show up in the failed comparison instead of blocking the test.
    std::string next()
    {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0)
            return "(nothing)";
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        // Zero bytes is a valid result, an empty datagram, and gives an empty string; only a
        // negative count is a failure.
        return n < 0 ? "(failed)" : std::string(buffer, size_t(n));
    }

private:
    int m_fd = -1;
};

// The same states reach a socket by path and by abstract name, and without a socket, with a
// socket that is gone or without a state both give the same answer.
TEST(ServiceNotify, NotifySendsWhatLibsystemdSends)
{
    // The process id in the path and in the abstract name keeps parallel runs from colliding.
    const QString path = QDir::tempPath() + QStringLiteral("/servicenotify-%1.sock").arg(::getpid());
    stationtest::NotifyReader byPath(path);
    ASSERT_TRUE(byPath.isOpen());
    const std::string name = "servicenotify-" + std::to_string(::getpid());
    AbstractReader byName(name);
    ASSERT_TRUE(byName.isOpen());

    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_EQ(station::notifyServiceManager("READY=1"), sd_notify(0, "READY=1"));
    EXPECT_EQ(station::notifyServiceManager(nullptr), sd_notify(0, nullptr));

    const char* states[] = {"READY=1", "WATCHDOG=1", "READY=0\nSTATUS=loading", ""};
    ::setenv("NOTIFY_SOCKET", path.toLocal8Bit().constData(), 1);
    for (const char* state : states) {
        SCOPED_TRACE(state);
        EXPECT_EQ(station::notifyServiceManager(state), sd_notify(0, state));
        EXPECT_EQ(station::notifyServiceManager(nullptr), sd_notify(0, nullptr));
    }
    ::setenv("NOTIFY_SOCKET", ("@" + name).c_str(), 1);
    for (const char* state : states) {
        SCOPED_TRACE(state);
        // Our datagram is sent and read before libsystemd sends its own, so each received text can
        // be matched to its sender.
        const int ours = station::notifyServiceManager(state);
        const std::string oursReceived = byName.next();
        EXPECT_EQ(ours, sd_notify(0, state));
        EXPECT_EQ(oursReceived, byName.next());
        // Checked against the state as well, since two equal marker texts from next() would pass
        // the comparison above.
        EXPECT_EQ(oursReceived, std::string(state));
    }
    EXPECT_TRUE(byPath.waitForMessage(QStringLiteral("READY=0\nSTATUS=loading"), 10000));
    // Each state twice, ours first, in order (an empty state is an empty datagram).
    const QStringList expected = {QStringLiteral("READY=1"), QStringLiteral("READY=1"),
                                  QStringLiteral("WATCHDOG=1"), QStringLiteral("WATCHDOG=1"),
                                  QStringLiteral("READY=0\nSTATUS=loading"), QStringLiteral("READY=0\nSTATUS=loading")};
    // Only the first six entries are compared; what the reader keeps for the empty states sent
    // after them does not matter.
    EXPECT_EQ(byPath.messages().mid(0, expected.size()), expected);

    // Addresses nobody listens on: a missing path, an unbound abstract name, a relative path, a
    // directory and a bare "@". Both functions must return the same value for each, so the kind of
    // error has to agree and not just the failure.
    for (const std::string& gone : {path.toStdString() + ".gone", std::string("@") + name + "-gone",
                                   std::string("relative.sock"), std::string("/"), std::string("@")}) {
        SCOPED_TRACE(gone);
        ::setenv("NOTIFY_SOCKET", gone.c_str(), 1);
        errno = 0;
        EXPECT_EQ(station::notifyServiceManager("READY=1"), sd_notify(0, "READY=1"));
    }
    ::unsetenv("NOTIFY_SOCKET");
}

} // namespace
