// The logferry program against a real dlt-daemon, read back with dlt-receive. The test binary
// has a network namespace of its own, so port 10000 is ours.

#include "LogEnv.h"

#include "stationtest/DaemonRunner.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>

#include <gtest/gtest.h>

namespace {

using logwelltest::DltEnv;
using logwelltest::DltReader;

// Drives the relay with UDP datagrams on loopback and waits for the matching lines in what
// DltReader collects. env() builds the DLT environment on its first call, and the fixture tests
// then share it. For each of those tests SetUp takes a reader and starts a relay of its own, so
// searches begin at a line count noted before sending, or name the relay's PID. The last test
// leaves env() out and watches the kernel's receive queue instead.
DltEnv& env()
{
    // Verbose by default, so every level word can be seen.
    static DltEnv e(QStringLiteral("ContextLogLevel = 6"));
    return e;
}

class Sender
{
public:
    Sender() : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(10000);
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~Sender() { close(m_fd); }
    bool send(const QByteArray& datagram) const
    {
        // True means that the kernel took the whole datagram, not that a relay received it. An
        // empty datagram gives 0 == 0 and counts as sent.
        return sendto(m_fd, datagram.constData(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&m_to),
                      sizeof(m_to))
               == datagram.size();
    }

private:
    int m_fd;
    sockaddr_in m_to{};
};

class LogferryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env().ok);
        reader = env().reader();
        ferry = std::make_unique<stationtest::DaemonRunner>(stationtest::builtProgram(QStringLiteral("tools/logferry/logferry")));
        ASSERT_TRUE(ferry->start());
        // Bound once a datagram comes through.
        ASSERT_TRUE(sendUntilSeen("WARM;UP;WARN;ready", "WARM UP-- log warn V 1 [ready]"));
    }
    void TearDown() override
    {
        // gtest calls TearDown even after a failed assertion in SetUp, when ferry may still be
        // null.
        if (ferry)
            ferry->terminate();
    }

    // A new context starts at libdlt's initial level until the daemon's level arrives, and
    // the socket may not be bound yet: send again until the line shows.
    bool sendUntilSeen(const QByteArray& datagram, const QString& line)
    {
        // Taken once before the loop: an equal line from earlier does not count, but a late answer
        // to a previous try does. The datagram may therefore be logged more than once.
        const int from = reader->lineCount();
        for (int i = 0; i < 50; ++i) {
            sender.send(datagram);
            if (reader->waitForLine(line, 200, from))
                return true;
        }
        return false;
    }

    Sender sender;
    std::unique_ptr<DltReader> reader;
    std::unique_ptr<stationtest::DaemonRunner> ferry;
};

TEST_F(LogferryTest, ForwardsUnderTheDatagramIds)
{
    struct Case
    {
        QByteArray datagram;
        QString line;
    };
    // The rows run in order against one relay, so MAIN is used under OCPP, then MODB, then OCPP
    // again. Short ids are padded with '-' to four characters; the five-character ABCDE is
    // replaced by UDPA while its context CTX is kept. The last row passes its length, 23, because
    // QByteArray would otherwise stop at the NUL; the relay's text ends there, at "cut".
    const Case cases[] = {
        {"OCPP;MAIN;WARN;link down", "OCPP MAIN log warn V 1 [link down]"},
        {"one;two;three;four;five", "UDPA UDPC log error V 1 [please use four semicolon separators]"},
        {"ABCDE;CTX;INFO;hello", "UDPA CTX- log info V 1 [hello]"},
        {"one;two;DEBUG;", "one- two- log debug V 1 [UDP Adaptor empty message]"},
        {"MODB;REG;VERBOSE;registers", "MODB REG- log verbose V 1 [registers]"},
        {"MODB;MAIN;FATAL;same context, other app", "MODB MAIN log fatal V 1 [same context, other app]"},
        {"OCPP;MAIN;ERROR;back again", "OCPP MAIN log error V 1 [back again]"},
        {QByteArray("OCPP;MAIN;WARN;cut\0here", 23), "OCPP MAIN log warn V 1 [cut]"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sendUntilSeen(c.datagram, c.line)) << c.datagram.constData();
    // The PID ties the registration to this test's relay, as other tests also register OCPP-like
    // ids with the shared daemon.
    EXPECT_GE(reader->indexOf(QStringLiteral("ApplicationID 'OCPP' registered for PID %1, Description=PU_DLT_APP_DESC]")
                                  .arg(ferry->pid())),
              0);
}

TEST_F(LogferryTest, LongDatagramsAreCutAt1024Bytes)
{
    const QByteArray head("LONG;TEXT;INFO;");
    // The head is 15 bytes, so 1009 letters make a datagram of exactly 1024, which must arrive
    // whole.
    const QByteArray whole(1024 - head.size(), 'w');
    EXPECT_TRUE(sendUntilSeen(head + whole, QStringLiteral("LONG TEXT log info V 1 [%1]").arg(QString::fromLatin1(whole))));
    const QByteArray longer(2000, 'l');
    // Of the 2015 bytes sent, the head and the first 1009 letters remain; the last 991 are
    // dropped.
    const QByteArray kept = longer.left(1024 - head.size());
    EXPECT_TRUE(sendUntilSeen(head + longer, QStringLiteral("LONG TEXT log info V 1 [%1]").arg(QString::fromLatin1(kept))));
}

TEST_F(LogferryTest, EmptyDatagramWritesNothing)
{
    const int from = reader->lineCount();
    ASSERT_TRUE(sender.send(QByteArray()));
    // The marker follows on the same socket, so once its line shows, the relay is done with the
    // empty datagram. One send is enough because SetUp has already seen this relay receive.
    ASSERT_TRUE(sender.send("MARK;MARK;WARN;after empty"));
    ASSERT_TRUE(reader->waitForLine(QStringLiteral("MARK MARK log warn V 1 [after empty]"), 5000, from));
    // The empty datagram still registered its ids.
    EXPECT_GE(reader->indexOf(QStringLiteral("ApplicationID 'UDPA' registered for PID %1, Description=PU_DLT_APP_DESC]")
                                  .arg(ferry->pid()),
                              from),
              0);
    // The spaces and "log" in the pattern match a log message under these ids but not the
    // registration line expected above.
    for (int i = from; i < reader->lineCount(); ++i)
        EXPECT_FALSE(reader->lines().at(i).contains(QStringLiteral(" UDPA UDPC log "))) << reader->lines().at(i).toStdString();
}

TEST_F(LogferryTest, ContextIdsBeyondTheLimitGoToUdpc)
{
    // WARM's UP is the first context; 63 more fill the table.
    for (int i = 0; i < 63; ++i)
        ASSERT_TRUE(sendUntilSeen(QStringLiteral("MANY;C%1;WARN;fill").arg(i).toLatin1(),
                                  QStringLiteral("MANY %1 log warn V 1 [fill]")
                                      .arg(QStringLiteral("C%1").arg(i).leftJustified(4, QLatin1Char('-')))))
            << i;
    // The 65th context id finds no room: the message goes out under UDPC, but keeps its
    // application id MANY.
    EXPECT_TRUE(sendUntilSeen("MANY;LAST;WARN;overflow", "MANY UDPC log warn V 1 [overflow]"));
    // A full table must still find the ids it already holds.
    EXPECT_TRUE(sendUntilSeen("MANY;C7;WARN;known id", "MANY C7-- log warn V 1 [known id]"));
}

TEST_F(LogferryTest, SecondInstanceCannotBind)
{
    stationtest::DaemonRunner second(stationtest::builtProgram(QStringLiteral("tools/logferry/logferry")));
    ASSERT_TRUE(second.start());
    // The fixture's relay holds the port since its warm-up. An exit status keeps 8 bits, so -1
    // would also read as 255.
    EXPECT_EQ(second.waitForExit(5000), 255);
    EXPECT_EQ(second.output(), QStringLiteral("Bind: Address already in use\n"));
}

// Without a dlt-daemon the relay keeps reading: its socket never backs up.
TEST(LogferryWithoutDaemon, KeepsReceiving)
{
    stationtest::ScratchRoot root(false);
    ASSERT_TRUE(root.makeDir(QStringLiteral("/tmp/nodlt")));
    stationtest::DaemonRunner ferry(stationtest::builtProgram(QStringLiteral("tools/logferry/logferry")));
    // Points libdlt at the newly made directory, where no daemon has created its pipe.
    ferry.addEnvironment(QStringLiteral("DLT_PIPE_DIR=") + root.file(QStringLiteral("/tmp/nodlt")));
    ASSERT_TRUE(ferry.start());
    Sender sender;
    const QString queue = QStringLiteral("0100007F:2710");
    const auto queued = [&]() -> long {
        QFile udp(QStringLiteral("/proc/net/udp"));
        if (!udp.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : udp.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Field 1 is the local address and field 4 is tx_queue:rx_queue in hex. From
            // "00000000:00000300" the part after the colon gives 768 bytes waiting to be read.
            if (fields.size() > 4 && fields.at(1) == queue.toLatin1())
                return fields.at(4).mid(fields.at(4).indexOf(':') + 1).toLong(nullptr, 16);
        }
        return -1; // not bound (yet)
    };
    // Zero means bound and drained; -1 keeps the wait going until the relay has its socket.
    ASSERT_TRUE(stationtest::waitFor([&] { return queued() == 0; }, 5000));
    for (int burst = 0; burst < 50; ++burst) {
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(sender.send(QStringLiteral("NODA;MAIN;WARN;line %1").arg(burst * 100 + i).toLatin1()));
        // Draining after each 100 datagrams shows that reading goes on, and keeps the queue short
        // of the point where UDP drops silently.
        ASSERT_TRUE(stationtest::waitFor([&] { return queued() == 0; }, 5000)) << "burst " << burst;
    }
    EXPECT_TRUE(ferry.isRunning());
}

} // namespace
