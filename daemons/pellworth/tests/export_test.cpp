// The charging-history export over curl and raw sockets, on the fixed port 5003.

#include "core/ChargingHistoryExporter.h"
#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"

#include <stationtest/LogCapture.h>
#include <stationtest/ScratchRoot.h>
#include <stationtest/Wait.h>

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One answer as curl printed it, cut after the first blank line. The head keeps its closing CRLF
// pair, so even the last header can be matched together with its line end. Output without a blank
// line goes entirely into the head and leaves the body empty.
struct Reply
{
    QByteArray head;
    QByteArray body;
};

class Export : public ::testing::Test
{
protected:
    void SetUp() override
    {
        handler = QSharedPointer<cOpenAPIHandler>::create(store);
        // The second limit, 65536 bytes, is the bound on unsent output that the large-file test
        // measures against.
        handler->setStreamLimits(30000, 64 * 1024);
        server = std::make_unique<cRestServerHandler>(store, handler, QHostAddress::LocalHost, 5003);
        server->run();
        ASSERT_TRUE(server->isListening());
    }
    void useFile(const QByteArray& content)
    {
        ASSERT_TRUE(root.writeFile(QStringLiteral("/data/history.csv"), content));
        store.SetChargingHistoryFilePath(root.file(QStringLiteral("/data/history.csv")));
    }
    // curl runs while this thread's event loop serves it. The export sends one line per turn of
    // that loop, so the loop runs without pauses, and a loaded machine gets two minutes.
    Reply fetch(const QStringList& extra = {})
    {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   QStringList{QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"),
                               QStringLiteral("120")}
                       + extra + QStringList{QStringLiteral("http://127.0.0.1:5003/api/v2/charging/statistic/export")});
        QByteArray out;
        EXPECT_TRUE(stationtest::waitForEvents(
            [&] {
                // Read on every poll, then once more after the wait, because curl's last output
                // can arrive together with its exit.
                out += curl.readAllStandardOutput();
                return curl.state() == QProcess::NotRunning;
            },
            120000));
        out += curl.readAllStandardOutput();
        const int end = out.indexOf("\r\n\r\n");
        if (end < 0)
            return {out, {}};
        return {out.left(end + 4), out.mid(end + 4)};
    }
    // An export can still hold the slot for a moment after its client is done, and a new request
    // in that time would be refused. Tests therefore wait here before they fetch again.
    bool slotFree()
    {
        return stationtest::waitFor([] { return ChargingHistoryExporter::running() == nullptr; }, 5000);
    }

    // Destruction runs from the last member up: the server goes first, and the store that it and
    // the handler were given outlives it.
    stationtest::LogCapture log;
    stationtest::ScratchRoot root;
    cDatabase store{3600000};
    QSharedPointer<cOpenAPIHandler> handler;
    std::unique_ptr<cRestServerHandler> server;
};

TEST_F(Export, HeaderThenSessionsNewestFirst)
{
    const struct
    {
        const char* name;
        QByteArray file;
        QByteArray sent;
        // The number of LFs in the file, plus one if the header ends in CR. "H\nA\nB" has two LFs
        // and counts 2 although three lines are sent; the CRLF case has four LFs plus the header's
        // CR, so 5, while its blank lines are not sent.
        int lines;
    } cases[] = {
        {"three lines", "H\nA\nB\n", "H\nB\nA\n", 3},
        {"header only", "H\n", "H\n", 1},
        {"header without LF", "H", "H\n", 0},
        {"no final LF", "H\nA\nB", "H\nB\nA\n", 2},
        // The header's CR is scanned as one more blank line and counted.
        {"CRLF and spaces", "Id;Car\r\n  1;x \r\n\r\n2;y\t\r\n", "Id;Car\n2;y\n1;x\n", 5},
        {"CRLF header only", "H\r\n", "H\n", 2},
        {"non-ASCII", "H\n1;K\xc3\xa4" "fer\n2;\xe2\x82\xac\n", "H\n2;\xe2\x82\xac\n1;K\xc3\xa4" "fer\n", 3},
        {"empty file", "", "\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useFile(c.file);
        // Without this, messages from an earlier case would satisfy the log checks below.
        log.clear();
        const Reply reply = fetch();
        EXPECT_TRUE(reply.head.startsWith("HTTP/1.0 200 OK\r\n")) << reply.head.constData();
        EXPECT_EQ(reply.body, c.sent);
        EXPECT_TRUE(log.contains(QStringLiteral("------ start of file ------")));
        EXPECT_TRUE(log.contains(QStringLiteral("------ end of file ------")));
        EXPECT_TRUE(log.contains(QStringLiteral("exported file with %1 number of lines").arg(c.lines)))
            << log.dump().toStdString();
        EXPECT_TRUE(slotFree());
    }
}

TEST_F(Export, RequestHeadersComeBackWithoutFraming)
{
    useFile("H\nA\n");
    const Reply reply = fetch({QStringLiteral("-H"), QStringLiteral("X-Real-IP: 10.0.0.9"), QStringLiteral("-H"),
                               QStringLiteral("Connection: keep-alive")});
    EXPECT_TRUE(reply.head.contains("X-Real-IP: 10.0.0.9\r\n")) << reply.head.constData();
    EXPECT_FALSE(reply.head.contains("keep-alive"));
    EXPECT_EQ(reply.body, QByteArray("H\nA\n"));
}

TEST_F(Export, MissingFileAnswersNotFound)
{
    for (const QString& path : {QString(), root.file(QStringLiteral("/data/none.csv"))}) {
        store.SetChargingHistoryFilePath(path);
        const Reply reply = fetch();
        EXPECT_TRUE(reply.head.startsWith("HTTP/1.0 404 Not Found")) << reply.head.constData();
        EXPECT_EQ(reply.body, QByteArray("Content not found"));
        EXPECT_TRUE(slotFree());
    }
    // The log is not cleared between the two paths. The replies are identical, so only these
    // messages tell an empty name from a missing file.
    EXPECT_TRUE(log.contains(QStringLiteral("empty input file name")));
    EXPECT_TRUE(log.contains(QStringLiteral("file does not exist")));
}

// 5 MB of sessions: the same bytes in reverse line order, the unsent output bounded while a
// slow client reads, a second export refused meanwhile, and a client that leaves mid-export
// frees the slot.
TEST_F(Export, LargeFileSlowReaderSecondRequestAndEarlyLeave)
{
    QByteArray file = "Id;Start;Vehicle\n";
    QList<QByteArray> lines;
    for (int i = 0; file.size() < 5 * 1024 * 1024; ++i) {
        // The running number makes each line unique, so a lost, repeated or misplaced line changes
        // the result.
        lines.append(QByteArray::number(i) + ";2026-12-18T10:00:00Z;Wagen \xc3\xbc" + QByteArray::number(i % 97));
        file += lines.last() + '\n';
    }
    useFile(file);
    QByteArray expected = "Id;Start;Vehicle\n";
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        expected += *it + '\n';

    QTcpSocket slow;
    // With a bounded buffer Qt stops taking data from the system once 4096 bytes wait unread,
    // which lets the output back up to the server.
    slow.setReadBufferSize(4096);
    slow.connectToHost(QHostAddress::LocalHost, 5003);
    slow.write("GET /api/v2/charging/statistic/export HTTP/1.1\r\nHost: x\r\n\r\n");
    // Must hold before the next wait, which dereferences the running export.
    ASSERT_TRUE(stationtest::waitFor([] { return ChargingHistoryExporter::running() != nullptr; }, 5000));
    ASSERT_TRUE(stationtest::waitFor([] { return ChargingHistoryExporter::running()->lineCount() > 0; }, 5000));

    // The slow client reads a little per turn; the server never holds more than the bound.
    QByteArray received;
    qint64 mostUnsent = 0;
    // 256 KiB is a twentieth of the file, so the export has to be still running at each turn; the
    // assertion inside also guards the dereference after it.
    while (received.size() < 256 * 1024) {
        stationtest::waitFor([&] { return slow.bytesAvailable() > 0; }, 1000);
        received += slow.read(1024);
        ASSERT_NE(ChargingHistoryExporter::running(), nullptr);
        mostUnsent = qMax(mostUnsent, ChargingHistoryExporter::running()->unsentBytes());
    }
    // Shows that output really did pile up; otherwise the upper bound would hold trivially.
    EXPECT_GT(mostUnsent, 0);
    // The extra 1024 bytes leave room for output queued just past the limit; a line here has at
    // most 39 bytes.
    EXPECT_LE(mostUnsent, 64 * 1024 + 1024);

    // Sent while the slow client is still connected and holds the slot, so the refusal shows as an
    // empty body and a log message.
    const Reply refused = fetch();
    EXPECT_EQ(refused.body, QByteArray());
    EXPECT_TRUE(log.contains(QStringLiteral("current export running")));

    slow.abort();
    EXPECT_TRUE(slotFree());

    const Reply whole = fetch();
    EXPECT_EQ(whole.body.size(), expected.size());
    // Compared as a plain condition, so that a mismatch does not print both 5 MB bodies; the size
    // check above gives the readable hint.
    EXPECT_TRUE(whole.body == expected);
}

} // namespace
