// The logger by mode, the UDP traces on 127.0.0.1:65432, the TCP trace server with real
// clients (one that reads, one that stops reading) and its sockets. Own network namespace:
// the ports are fixed.
#include "logging/CEasierLogger.h"
#include "logging/GcfSocket.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTime>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using zez_logging::Level;
// Base port for the tests below, which add offsets of up to 6 to it so that servers rarely share a
// port. Two tests also spell out the resulting number in expected log texts, 7001 and 7003 (7001 +
// 2), so changing the base means changing those strings as well.
constexpr unsigned short kTracePort = 7001;

// A socket of the test, closed at the end of its scope.
struct Fd
{
    // A negative value means there is nothing to close. A test that closes the descriptor early
    // sets this to -1, because otherwise the destructor would close the number again, and by then
    // it could belong to another socket.
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Port and address must be in network byte order, hence htons and htonl; the braces zero the
// remaining bytes of the structure.
sockaddr_in loopback(unsigned short port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Call this before the trace is written: a datagram sent to a port without a bound socket is lost.
// A failed bind marks the test as failed but still returns the descriptor, which the caller has to
// close.
int udpReceiver()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = loopback(CEasierLogger::kUdpPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        ADD_FAILURE() << "UDP bind: " << errno;
    return fd;
}

// The next datagram, empty after the time-out.
QByteArray receiveDatagram(int fd, int timeoutMs = 2000)
{
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0)
        return {};
    // 65536 bytes exceed the largest UDP payload over IPv4, so a datagram is not cut here and the
    // size checks of the tests see the length that was sent.
    QByteArray buffer(65536, '\0');
    const ssize_t size = ::recv(fd, buffer.data(), buffer.size(), 0);
    // An error from recv is -1; it is raised to 0 so that it gives an empty array like the
    // time-out does.
    return buffer.left(int(std::max<ssize_t>(size, 0)));
}

// The server opens its port on its own thread, so a refused connection is retried with a new
// socket until 5 seconds are up. Returns -1 if no attempt succeeded; otherwise the caller owns the
// descriptor.
int connectTo(unsigned short port, int receiveBuffer = 0)
{
    int fd = -1;
    stationtest::waitFor(
        [&] {
            fd = ::socket(AF_INET, SOCK_STREAM, 0);
            // Set before connect, because the TCP window scaling is agreed during the handshake. A
            // small buffer makes a client that does not read block the server's writes after
            // little data; 0 keeps the system's default.
            if (receiveBuffer)
                ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            const sockaddr_in address = loopback(port);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                return true;
            ::close(fd);
            // Without this, a run out of time would return the number of a descriptor that is
            // already closed.
            fd = -1;
            return false;
        },
        5000);
    return fd;
}

// Reads until `size` bytes came or the time is up.
QByteArray readStream(int fd, int size, int timeoutMs = 5000)
{
    // The result can be longer than `size`, since a recv takes whatever is waiting, and shorter
    // after a time-out, an error or the peer's close. With a huge size such as 1 << 20 and 100 ms
    // it serves as "take what comes in about that time".
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (out.size() < size && timer.elapsed() < timeoutMs) {
        pollfd entry{fd, POLLIN, 0};
        // Polling in steps of 100 ms lets the loop look at its timer while the stream is silent,
        // so the time limit is overrun by about one step at most.
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        char buffer[65536];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        out.append(buffer, int(got));
    }
    return out;
}

// One trace record taken apart. On the wire it is a 4-byte marker, a 4-byte number with the high
// byte first, '[', 12 characters of time, the direction with its leading ']', the peer, " MSG: ",
// the message and a closing zero byte.
struct Record
{
    quint32 number;
    QByteArray time;
    QByteArray direction;
    QByteArray rest; // peer " MSG: " message
};

// The records of a stream; fails the test on a framing fault.
std::vector<Record> parseRecords(const QByteArray& stream)
{
    std::vector<Record> records;
    int at = 0;
    while (at < stream.size()) {
        // The length 4 has to be given: the marker begins with a zero byte, so a QByteArray built
        // from the bare literal would be empty.
        if (stream.mid(at, 4) != QByteArray("\x00\xFF\xDD\xAA", 4)) {
            ADD_FAILURE() << "no marker at " << at;
            break;
        }
        // Read as unsigned bytes, because a plain char may be signed and a byte above 127 would
        // then spoil the higher bits. The bytes 00 00 01 02 give 1 * 256 + 2 = 258.
        const auto* n = reinterpret_cast<const unsigned char*>(stream.constData() + at + 4);
        Record r;
        r.number = quint32(n[0]) << 24 | quint32(n[1]) << 16 | quint32(n[2]) << 8 | n[3];
        EXPECT_EQ(stream.at(at + 8), '[');
        r.time = stream.mid(at + 9, 12);
        // The search for the closing zero starts behind the time, at offset 4 + 4 + 1 + 12 = 21.
        // The marker and small record numbers contain zero bytes themselves, so an earlier start
        // would end the record too soon.
        const int end = stream.indexOf('\0', at + 21);
        if (end < 0) {
            ADD_FAILURE() << "record cut at " << at;
            break;
        }
        const QByteArray body = stream.mid(at + 21, end - at - 21);
        r.direction = body.startsWith("] SEND to ") ? QByteArray("] SEND to ") : QByteArray("] RECV from ");
        r.rest = body.mid(r.direction.size());
        records.push_back(r);
        // The next record must begin right behind the zero byte; a stray byte in between shows up
        // as a missing marker in the next round.
        at = end + 1;
    }
    return records;
}

const QRegularExpression kTime(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));

TEST(EasierLogger, StackMessagesByModeAndLevel)
{
    stationtest::ScratchRoot root;
    // QtFatalMsg stands for "nothing is logged" and is not an expected type. DEBUG is silent in
    // both modes although VERBOSE is not, and Level(7) checks a value for which no line is
    // expected in either mode.
    const struct
    {
        Level level;
        QtMsgType defaultMode; // QtFatalMsg: no line
        QtMsgType otherModes;
    } cases[] = {{Level::FATAL, QtCriticalMsg, QtCriticalMsg}, {Level::ERROR, QtCriticalMsg, QtCriticalMsg},
                 {Level::WARN, QtWarningMsg, QtWarningMsg},    {Level::INFO, QtFatalMsg, QtInfoMsg},
                 {Level::TRACE, QtFatalMsg, QtInfoMsg},        {Level::DEBUG, QtFatalMsg, QtFatalMsg},
                 {Level::VERBOSE, QtFatalMsg, QtInfoMsg},      {Level(7), QtFatalMsg, QtFatalMsg}};
    CEasierLogger defaultLogger;
    CEasierLogger dltLogger;
    dltLogger.SetLoggingModeToDLT();
    ASSERT_EQ(dltLogger.mode(), CEasierLogger::Dlt);
    for (const auto& c : cases) {
        for (auto* logger : {&defaultLogger, &dltLogger}) {
            // A new capture for each call, so that the count of one record covers this call alone.
            stationtest::LogCapture log;
            logger->onLog(c.level, 0, "SHIP", "a text");
            const QtMsgType expected = logger == &defaultLogger ? c.defaultMode : c.otherModes;
            const auto records = log.records();
            if (expected == QtFatalMsg) {
                EXPECT_TRUE(records.empty()) << int(c.level) << log.dump().toStdString();
            } else {
                ASSERT_EQ(records.size(), 1u) << int(c.level);
                EXPECT_EQ(records[0].type, expected) << int(c.level);
                EXPECT_EQ(records[0].text, QStringLiteral("[SHIP] a text"));
            }
        }
    }
}

TEST(EasierLogger, FileModeWritesEveryLevelAndTheFullTrace)
{
    stationtest::ScratchRoot root;
    root.makeDir(QStringLiteral("/var/log"));
    const QString path = root.file(QStringLiteral("/var/log/hems.log"));
    // Bound before the trace is written, as file mode sends the UDP datagram too. The datagram
    // waits in this socket's buffer until the end of the test, when the logger is already gone.
    Fd udp{udpReceiver()};
    {
        CEasierLogger logger;
        // The three calls build on each other: a null path leaves the default mode in place, a
        // path that cannot be opened switches to Dlt, and a usable path then still switches from
        // Dlt to File.
        logger.SetLoggingModeToFile(nullptr);
        EXPECT_EQ(logger.mode(), CEasierLogger::Default);
        logger.SetLoggingModeToFile(root.file(QStringLiteral("/no/such/dir/x.log")).toLocal8Bit().constData());
        EXPECT_EQ(logger.mode(), CEasierLogger::Dlt);
        logger.SetLoggingModeToFile(path.toLocal8Bit().constData());
        ASSERT_EQ(logger.mode(), CEasierLogger::File);
        stationtest::LogCapture log;
        logger.onLog(Level::DEBUG, 0, "SPINE", "debug text");
        // The line feed at the end of the text must not produce an empty line, and the empty text
        // after it must not produce any line.
        logger.onLog(Level::INFO, 0, "SPINE", "ends in a line feed\n");
        logger.onLog(Level::INFO, 0, "SPINE", "");
        logger.TraceRecvMsg("ship_1", "{\"data\":1}");
        EXPECT_EQ(log.lines(QtDebugMsg).size(), 0);
        // The file is flushed line by line: readable while the logger lives.
        const QList<QByteArray> lines = root.readFile(QStringLiteral("/var/log/hems.log")).split('\n');
        // Four log calls give three lines, as the empty text is left out. Splitting at the line
        // feeds adds a fourth, empty piece behind the last one.
        ASSERT_EQ(lines.size(), 4) << root.readFile(QStringLiteral("/var/log/hems.log")).toStdString();
        const QRegularExpression line(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] (.*)$"));
        const QStringList bodies = [&] {
            QStringList out;
            for (int i = 0; i < 3; ++i) {
                const auto match = line.match(QString::fromUtf8(lines[i]));
                // A line without a proper time stamp is kept with a "<bad>" prefix, so the
                // comparison fails and shows the offending line.
                out << (match.hasMatch() ? match.captured(1) : QStringLiteral("<bad> ") + QString::fromUtf8(lines[i]));
            }
            return out;
        }();
        EXPECT_EQ(bodies, (QStringList{QStringLiteral("SPINE: debug text"), QStringLiteral("SPINE: ends in a line feed"),
                                       QStringLiteral("RECV from ship_1 MSG: {\"data\":1}")}));
        EXPECT_TRUE(lines[3].isEmpty());
    }
    EXPECT_TRUE(receiveDatagram(udp.fd).endsWith("] RECV from ship_1 MSG: {\"data\":1}\r\n"));
}

TEST(EasierLogger, EveryTraceIsOneDatagramAndDltModeLeavesTheMessageOut)
{
    Fd udp{udpReceiver()};
    CEasierLogger logger;
    {
        stationtest::LogCapture log;
        logger.TraceSendMsg("ship_7", "{\"secret\":\"bill\"}");
        EXPECT_TRUE(log.records().empty()) << log.dump().toStdString();
    }
    const QByteArray first = receiveDatagram(udp.fd);
    // In order: '[', the time, "] ", "SEND to ", the peer "ship_7", " MSG: ", the 17 characters of
    // the message and the closing CR LF, together 54 bytes.
    ASSERT_EQ(first.size(), 1 + 12 + 2 + 8 + 6 + 6 + 17 + 2) << first.toStdString();
    EXPECT_TRUE(kTime.match(QString::fromLatin1(first.mid(1, 12))).hasMatch()) << first.toStdString();
    // The time changes from run to run, so its 12 characters are cut out and the rest is compared
    // exactly.
    EXPECT_EQ(first.left(1) + first.mid(13), QByteArray("[] SEND to ship_7 MSG: {\"secret\":\"bill\"}\r\n"));

    logger.SetLoggingModeToDLT();
    stationtest::LogCapture log;
    logger.TraceRecvMsg("ship_7", "{\"secret\":\"bill\"}");
    // In this mode the log line names only the direction and the peer, while the datagram checked
    // below still carries the full message.
    EXPECT_EQ(log.lines(QtInfoMsg), QStringList{QStringLiteral("RECV from ship_7 {message omitted}")});
    EXPECT_FALSE(log.dump().contains(QLatin1String("secret")));
    EXPECT_TRUE(receiveDatagram(udp.fd).endsWith("] RECV from ship_7 MSG: {\"secret\":\"bill\"}\r\n"));

    // A message longer than the buffer is cut to 59999 bytes.
    logger.TraceSendMsg("ship_7", std::string(70000, 'x'));
    EXPECT_EQ(receiveDatagram(udp.fd).size(), CEasierLogger::kUdpBufferSize - 1);
    // The short wait shows that the cut part of the message does not follow in a second datagram.
    EXPECT_TRUE(receiveDatagram(udp.fd, 200).isEmpty());
}

TEST(EasierLogger, StackConsumerReachesTheProcessLogger)
{
    zez_logging::Logger::registerConsumer(std::make_unique<CKEOLogConsumer>("Logger1"));
    stationtest::LogCapture log;
    // The new consumer ends in the process-wide logger, which is in its default mode here: a
    // warning passes, the info line after it does not.
    zez_logging::Logger::log(Level::WARN, "Link", "peer gone");
    zez_logging::Logger::log(Level::INFO, "Link", "dropped in the default mode");
    // Consumers are registered for the whole process, so this one has to go or it would also print
    // the messages of later tests.
    zez_logging::Logger::unregisterConsumer("Logger1");
    EXPECT_EQ(log.lines(QtWarningMsg).filter(QStringLiteral("[Link]")), QStringList{QStringLiteral("[Link] peer gone")});
    EXPECT_FALSE(log.contains(QStringLiteral("dropped in the default mode")));
}

TEST(EasierLogger, StackLevelsFromTheFileUnlessNoModeWasChosen)
{
    stationtest::ScratchRoot root;
    root.makeDir(QStringLiteral("/etc"));
    ASSERT_TRUE(root.writeFile(QStringLiteral("/etc/logging_server.conf"), "default = DEBUG\noutput = none\n"));
    configureStackLogging(CEasierLogger::Dlt);
    EXPECT_EQ(zez_logging::Logger::getDefaultLevel(), Level::DEBUG);
    // The file still says DEBUG; with the default mode it is not followed and the level becomes
    // WARN. Running this after the Dlt call shows that the earlier level does not linger.
    configureStackLogging(CEasierLogger::Default);
    EXPECT_EQ(zez_logging::Logger::getDefaultLevel(), Level::WARN);

    stationtest::LogCapture log;
    zez_logging::Logger::log(Level::ERROR, "Ship", "handshake failed");
    zez_logging::Logger::unregisterConsumer("Logger1");
    // Exactly one line is expected although logging was configured twice, so the second call must
    // not add a second output.
    EXPECT_EQ(log.lines(QtCriticalMsg), QStringList{QStringLiteral("[Ship] handshake failed")});
    // The level belongs to the whole process; it is set to INFO so that tests run afterwards do
    // not inherit WARN.
    zez_logging::Logger::setDefaultLevel(Level::INFO);
}

TEST(NetLogServer, RecordsReachTheClientOnePassLaterWithoutGaps)
{
    CEasierLogger logger;
    stationtest::LogCapture log;
    logger.SetLoggingModeToNet(kTracePort);
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("listening on port 7001")); }, 5000));
    // Written before any client: kept for the first one.
    logger.TraceRecvMsg("ship_1", "early");
    Fd client{connectTo(kTracePort)};
    ASSERT_GE(client.fd, 0);
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("[NetLogServer] Begin sending traces")); }, 5000));
    logger.TraceSendMsg("ship_1", "second");
    logger.TraceSendMsg("ship_1", "third");
    const QByteArray stream = readStream(client.fd, 3 * 40 + 6 * 2 + 5 + 6 + 5);
    const auto records = parseRecords(stream);
    ASSERT_EQ(records.size(), 3u) << stream.toHex().toStdString();
    const char* texts[] = {"ship_1 MSG: early", "ship_1 MSG: second", "ship_1 MSG: third"};
    for (quint32 i = 0; i < 3; ++i) {
        // Numbers start at 0 for a new logger and rise by one per record, including the record
        // written before a client was there.
        EXPECT_EQ(records[i].number, i);
        EXPECT_TRUE(kTime.match(QString::fromLatin1(records[i].time)).hasMatch());
        EXPECT_EQ(records[i].rest, QByteArray(texts[i]));
    }
    EXPECT_EQ(records[0].direction, QByteArray("] RECV from "));
    EXPECT_EQ(records[1].direction, QByteArray("] SEND to "));

    // The client leaves; the next one gets what came meanwhile.
    ::close(client.fd);
    // The client is closed by hand in the middle of the test, so the descriptor is marked as gone
    // for the destructor.
    client.fd = -1;
    // The sender sees the client gone on a failed write.
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            // One write is not enough: TCP may accept data for a peer that has just closed and
            // report the failure only on a later write. The probes therefore go on until the log
            // shows the disconnect.
            logger.TraceSendMsg("ship_2", "probe");
            return log.contains(QStringLiteral("[NetLogServer] Trace client disconnected"));
        },
        5000));
    EXPECT_TRUE(log.contains(QStringLiteral("[NetLogServer] Connection to netlog client closed")));
    logger.TraceSendMsg("ship_2", "while alone");
    Fd next{connectTo(kTracePort)};
    // The probes not yet sent come first, then the record written while alone.
    logger.TraceSendMsg("ship_2", "wake");
    // Each further record is one more pass of the sender.
    QByteArray afterReturn;
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            // Reading for 100 ms and writing another record take turns, because a record can stay
            // in the buffer until a later one wakes the sender.
            afterReturn += readStream(next.fd, 1 << 20, 100);
            if (afterReturn.contains("MSG: wake"))
                return true;
            logger.TraceSendMsg("ship_2", "push");
            return false;
        },
        5000));
    const auto later = parseRecords(afterReturn + readStream(next.fd, 1 << 20, 100));
    ASSERT_GE(later.size(), 1u);
    // Only a rising order is asked for. How many probes went to the client that left is not known,
    // so neither the first number nor the count can be fixed.
    for (std::size_t i = 1; i < later.size(); ++i)
        EXPECT_GT(later[i].number, later[i - 1].number);
    const auto alone = std::find_if(later.begin(), later.end(), [](const Record& r) { return r.rest == "ship_2 MSG: while alone"; });
    ASSERT_NE(alone, later.end());
    // The record written while alone must be followed directly by "wake". The comparison with
    // end() comes first so that a missing successor gives an empty text instead of a read past the
    // vector.
    EXPECT_EQ(alone + 1 != later.end() ? (alone + 1)->rest : QByteArray(), QByteArray("ship_2 MSG: wake"));
}

TEST(NetLogServer, FullBufferDropsARecordAndItsNumberIsSkipped)
{
    // The server is not started yet, so nothing empties the buffer and its fill level can be
    // worked out exactly.
    CNetLogServer server;
    // Fill the buffer without a client: records of 1000-byte messages, then one that no
    // longer fits by the rule (fill + peer + message + 39 must stay below the size less one).
    const std::string big(1000, 'm');
    const std::string peer(20, 'p');
    const std::string small(20, 's');
    // Marker, number, '[', time, "] SEND to ", peer, " MSG: ", message and zero byte: 1058 bytes.
    // A record with the small message is 1058 - 1000 + 20 = 78 bytes.
    const int recordSize = 4 + 4 + 1 + 12 + 10 + 20 + 6 + 1000 + 1;
    int fill = 0;
    quint32 written = 0;
    // This repeats the server's own rule for what fits. If the rule changes there, it has to
    // change here too, or `fill` and `written` no longer match the buffer.
    while (fill + 20 + 1000 + 39 < CNetLogServer::kBufferSize - 1) {
        server.writeTraceMsg(QTime(1, 2, 3, 4), true, peer, big);
        fill += recordSize;
        ++written;
    }
    // Top up with small records until a 20/20 record no longer fits.
    while (fill + 20 + 20 + 39 < CNetLogServer::kBufferSize - 1) {
        server.writeTraceMsg(QTime(1, 2, 3, 4), true, peer, small);
        fill += recordSize - 1000 + 20;
        ++written;
    }
    server.writeTraceMsg(QTime(1, 2, 3, 4), true, peer, small); // dropped: number `written`
    server.startServer(kTracePort + 1);
    Fd client{connectTo(kTracePort + 1)};
    // Written before the sender's first swap they would meet the full buffer and be dropped.
    ASSERT_TRUE(stationtest::waitFor([&] { return server.fillSize() == 0; }, 5000));
    server.writeTraceMsg(QTime(1, 2, 3, 4), false, peer, small); // number written + 1
    server.writeTraceMsg(QTime(1, 2, 3, 4), false, peer, small); // wakes the sender once more
    // The two records written last are RECV records, whose direction text is 2 bytes longer than
    // that of SEND: 78 + 2 = 80 bytes each.
    const QByteArray stream = readStream(client.fd, fill + 2 * 80, 10000);
    const auto records = parseRecords(stream);
    ASSERT_GE(records.size(), std::size_t(written) + 1);
    EXPECT_EQ(records[written - 1].number, written - 1);
    // The dropped record used up a number. If 100 records had been stored, they would be 0 to 99,
    // the dropped one 100, and the next in the stream 101.
    EXPECT_EQ(records[written].number, written + 1);
    EXPECT_EQ(records[written].direction, QByteArray("] RECV from "));
    // The search begins 1058 bytes before the end of the stored records and expects its first
    // marker 78 bytes before that end. That holds only if exactly one small record was topped up,
    // which depends on kBufferSize: with two, the search would stop at fill - 156.
    EXPECT_EQ(int(stream.indexOf(QByteArray("\x00\xFF\xDD\xAA", 4), fill - recordSize)), fill - (recordSize - 1000 + 20));
}

// A record larger than the buffer is dropped even into an empty buffer, which keeps its size;
// its number is skipped.
TEST(NetLogServer, RecordLargerThanTheBufferIsDroppedIntoAnEmptyOne)
{
    CNetLogServer server;
    server.writeTraceMsg(QTime(1, 2, 3, 4), true, "ship_1", std::string(CNetLogServer::kBufferSize, 'm'));
    EXPECT_EQ(server.fillSize(), 0);
    server.writeTraceMsg(QTime(1, 2, 3, 4), true, "ship_1", "after");
    const int recordSize = 4 + 4 + 1 + 12 + 10 + 6 + 6 + 5 + 1;
    // 49 bytes, the size of this one record: nothing of the oversized one was left behind, and the
    // buffer still accepts records.
    ASSERT_EQ(server.fillSize(), recordSize);
    server.startServer(kTracePort + 6);
    Fd client{connectTo(kTracePort + 6)};
    server.writeTraceMsg(QTime(1, 2, 3, 4), true, "ship_1", "wake"); // wakes the sender
    const auto records = parseRecords(readStream(client.fd, recordSize, 10000));
    ASSERT_GE(records.size(), 1u);
    EXPECT_EQ(records[0].number, 1u);
    EXPECT_EQ(records[0].rest, QByteArray("ship_1 MSG: after"));
}

TEST(NetLogServer, RecordsWrittenWhileTheServerStartsStayWhole)
{
    stationtest::LogCapture log;
    CNetLogServer server;
    // The writes below run while the server's thread is still starting, so they meet its set-up of
    // the buffers and the socket at varying points.
    server.startServer(kTracePort + 5);
    for (int i = 0; i < 3000; ++i)
        server.writeTraceMsg(QTime(1, 2, 3, 4), true, "ship_5", "during the start");
    Fd client{connectTo(kTracePort + 5)};
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("[NetLogServer] Begin sending traces")); }, 5000));
    server.writeTraceMsg(QTime(1, 2, 3, 4), true, "ship_5", "during the start");
    // 60 bytes per record, so the read below waits for 3001 * 60 = 180060 bytes.
    const int recordSize = 4 + 4 + 1 + 12 + 10 + 6 + 6 + 16 + 1;
    // The record written after the start wakes the sender: all 3001 arrive, in order.
    const auto records = parseRecords(readStream(client.fd, 3001 * recordSize));
    ASSERT_EQ(records.size(), 3001u);
    for (quint32 i = 0; i < 3001; ++i)
        ASSERT_EQ(records[i].number, i);
    EXPECT_EQ(records.back().rest, QByteArray("ship_5 MSG: during the start"));
}

TEST(NetLogServer, PortInUseIsAFailedBind)
{
    gcf::CServerSocket first(false);
    // This socket keeps the port for the rest of the test, so the second socket and then the trace
    // server both meet a port in use.
    ASSERT_TRUE(first.Bind(kTracePort + 2, true));
    ASSERT_TRUE(first.Listen(1));
    gcf::CServerSocket second(false);
    EXPECT_FALSE(second.Bind(kTracePort + 2, true));
    EXPECT_EQ(second.lastError(), EADDRINUSE);

    stationtest::LogCapture log;
    CNetLogServer server;
    server.startServer(kTracePort + 2);
    // The thread has to end by itself after the failed bind; no stopServer is called here.
    ASSERT_TRUE(server.wait(5000));
    EXPECT_TRUE(log.contains(QStringLiteral("[NetLogServer] Failed to bind server to port 7003")));
    EXPECT_FALSE(log.contains(QStringLiteral("listening")));
}

TEST(NetLogServer, StopReturnsWithAClientThatStoppedReading)
{
    stationtest::LogCapture log;
    auto server = std::make_unique<CNetLogServer>();
    server->startServer(kTracePort + 3);
    Fd client{connectTo(kTracePort + 3, 4096)};
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("[NetLogServer] Begin sending traces")); }, 5000));
    const std::string message(60000, 'x');
    // More than the socket buffers take: the sender blocks in a write.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 17; ++i)
            server->writeTraceMsg(QTime::currentTime(), true, "ship_9", message);
        // The pause gives the sender time to take over the filled buffer, so that the next round
        // finds room and adds to the data the client leaves unread.
        QThread::msleep(300);
    }
    QElapsedTimer timer;
    timer.start();
    server->stopServer();
    // The client is still connected and not reading at this point, so the stop has to get the
    // sender out of its blocked write within the limit.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(server->isFinished());
    EXPECT_TRUE(log.contains(QStringLiteral("[NetLogServer] TcpConnection thread finished. Server stopped.")));
    // Destroyed here on purpose of order: at the end of the scope the client would be closed
    // first, and the destructor would no longer run with a client still connected.
    server.reset();
}

// The one place for a trace client is not held by a client that is gone or takes nothing: one
// that left while no trace came is seen gone on a quiet pass, one that stopped reading while
// traces flow is dropped after its stall time, and the next client is served each time.
TEST(NetLogServer, AGoneOrStalledClientGivesThePlaceToTheNext)
{
    stationtest::LogCapture log;
    CNetLogServer server;
    server.startServer(kTracePort + 4);
    {
        Fd gone{connectTo(kTracePort + 4)};
        ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("[NetLogServer] Begin sending traces")); }, 5000));
    }
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("[NetLogServer] Trace client disconnected")); }, 5000))
        << "a quiet pass sees the client gone";
    Fd stalled{connectTo(kTracePort + 4, 4096)};
    // The first client already left one such line in the log, so the test counts to two; a plain
    // search would succeed at once.
    ASSERT_TRUE(stationtest::waitFor([&] { return log.count(QStringLiteral("[NetLogServer] Begin sending traces")) == 2; }, 5000));
    const std::string message(60000, 'x');
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            // Traces have to keep coming, as the stall is noticed while the sender tries to write.
            // The limit adds 10 seconds to the stall time for filling the socket buffers first.
            server.writeTraceMsg(QTime::currentTime(), true, "ship_9", message);
            return log.contains(QStringLiteral("[NetLogServer] Trace client took nothing for 5000 ms, closing"));
        },
        CNetLogServer::kStalledClientMs + 10000));
    Fd next{connectTo(kTracePort + 4)};
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            server.writeTraceMsg(QTime::currentTime(), true, "ship_9", "after");
            // Each round looks only at its own bytes. A text split between two reads is missed,
            // but the record is written again each round, so a later one is found.
            return readStream(next.fd, 1 << 20, 100).contains("MSG: after");
        },
        10000));
    server.stopServer();
}

TEST(GcfSocket, ResultsOfClosedAndLiveSockets)
{
    gcf::CClientSocket closed(true);
    // A socket that was never opened reports EBADF through lastError, and its calls return -1 or
    // false.
    EXPECT_EQ(closed.Write("x", 1), -1);
    EXPECT_EQ(closed.lastError(), EBADF);
    EXPECT_EQ(closed.PollRead(0), -1);
    EXPECT_EQ(closed.lastError(), EBADF);
    EXPECT_FALSE(closed.CheckConnection());
    EXPECT_LT(closed.Close(), 0);

    gcf::CServerSocket server(false);
    // The same port as in the stalled-client test above, so in a shared process the bind relies on
    // that server having released it.
    ASSERT_TRUE(server.Bind(kTracePort + 4, true));
    ASSERT_TRUE(server.Listen(1));
    gcf::CClientSocket accepted(true);
    EXPECT_FALSE(accepted.Write(nullptr, 3) >= 0);
    Fd peer{connectTo(kTracePort + 4)};
    ASSERT_GT(server.PollRead(2000), 0);
    ASSERT_TRUE(server.Accept(accepted));
    // The socket is open now, so the error differs from the closed case: a write of zero bytes
    // counts as a bad argument and does not return 0.
    EXPECT_EQ(accepted.Write("x", 0), -1);
    EXPECT_EQ(accepted.lastError(), EFAULT);
    EXPECT_EQ(accepted.Write("abc", 3), 3);
    EXPECT_TRUE(accepted.CheckConnection());
    // 0 means that nothing is waiting, a positive result that the socket is readable and -1 an
    // error.
    EXPECT_EQ(accepted.PollRead(0), 0);
    ::close(peer.fd);
    peer.fd = -1;
    // The peer's close makes the socket readable. Waiting for that first keeps the check below
    // from running before the close has arrived.
    ASSERT_GT(accepted.PollRead(2000), 0);
    EXPECT_FALSE(accepted.CheckConnection());
    // Once the check has found the peer gone, the socket object counts as closed, without a call
    // to Close.
    EXPECT_FALSE(accepted.isOpen());
}

} // namespace
