// The simulator through its ttys and its control interface, with plain file descriptors.

#include "M4Frames.h"
#include "m4sim/M4SimClient.h"

#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

class Tty
{
public:
    explicit Tty(const QString& path)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Tty()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void write(const QByteArray& bytes) { ASSERT_EQ(::write(m_fd, bytes.constData(), bytes.size()), bytes.size()); }
    // Waits for n complete lines.
    QList<QByteArray> lines(int n, int timeoutMs = 3000)
    {
        stationtest::waitFor(
            [&] {
                char buf[512];
                ssize_t r;
                while ((r = ::read(m_fd, buf, sizeof buf)) > 0)
                    m_pending.append(buf, int(r));
                return m_pending.count('\n') >= n;
            },
            timeoutMs);
        QList<QByteArray> out;
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            out.append(m_pending.left(end + 1));
            m_pending.remove(0, end + 1);
        }
        return out;
    }

private:
    int m_fd = -1;
    QByteArray m_pending;
};

QByteArray requestLine(int type, int seq, int dst, const QByteArray& payload)
{
    m4sim::Frame f;
    f.type = type;
    f.seq = seq;
    f.src = 1;
    f.dst = dst;
    f.payload = payload;
    return ":" + m4sim::frameBytes(f).toHex().toUpper() + QByteArray(1, '\0');
}

m4sim::Frame parse(const QByteArray& line)
{
    m4sim::Frame f;
    QString why;
    EXPECT_TRUE(m4sim::parseChunk(line.trimmed(), f, &why)) << line.constData() << " " << qPrintable(why);
    return f;
}

class M4SimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& st = stationtest::station();
        eeprom = st.root.file(QStringLiteral("/tmp/eeprom.json"));
        QFile f(eeprom);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"8": "0102", "23": "05"})");
        f.close();
        ASSERT_TRUE(sim.start(eeprom));
        data = std::make_unique<Tty>(st.root.file(QStringLiteral("/dev/ttyRPMSG0")));
        log = std::make_unique<Tty>(st.root.file(QStringLiteral("/dev/ttyRPMSG1")));
        ASSERT_TRUE(data->isOpen());
        ASSERT_TRUE(log->isOpen());
    }

    QString eeprom;
    m4sim::M4SimClient sim;
    std::unique_ptr<Tty> data;
    std::unique_ptr<Tty> log;
};

TEST_F(M4SimTest, ConfirmsWithTheRequestsSequenceNumber)
{
    // "Init" before the first frame, as the daemon writes it.
    data->write("Init" + requestLine(37, 7, 2, QByteArray::fromHex("2A00")));
    const auto lines = data->lines(1);
    ASSERT_EQ(lines.size(), 1);
    const m4sim::Frame answer = parse(lines.at(0));
    EXPECT_EQ(answer.type, 38);
    EXPECT_EQ(answer.retSeq, 7);
    EXPECT_EQ(answer.src, 2);
    EXPECT_EQ(answer.dst, 1);
    EXPECT_EQ(answer.payload, QByteArray::fromHex("2A0000"));

    const QJsonArray recorded = sim.requests();
    ASSERT_EQ(recorded.size(), 1);
    const QJsonObject r = recorded.at(0).toObject();
    EXPECT_EQ(r.value("type").toInt(), 37);
    EXPECT_EQ(r.value("seq").toInt(), 7);
    EXPECT_EQ(r.value("dst").toInt(), 2);
    EXPECT_EQ(r.value("payload").toString(), "2A00");
}

TEST_F(M4SimTest, EepromItemsAnsweredOnlyWhenInTheImage)
{
    data->write(requestLine(19, 1, 5, QByteArray::fromHex("1700")));
    data->write(requestLine(19, 2, 5, QByteArray::fromHex("2B00")));
    data->write(requestLine(21, 3, 5, QByteArray::fromHex("2B00313233")));
    const auto lines = data->lines(2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(parse(lines.at(0)).payload, QByteArray::fromHex("17000005"));
    EXPECT_EQ(parse(lines.at(1)).type, 22);
    EXPECT_EQ(sim.eepromItem(43), "313233");
    EXPECT_EQ(sim.requests().size(), 3);
}

// Like the co-processor, the simulator sends no frame above 128 bytes: an item whose read
// answer would be longer is answered with status 1 and no data.
TEST_F(M4SimTest, ReadAnswersKeepToOneFrame)
{
    data->write(requestLine(21, 1, 5, QByteArray::fromHex("2B00") + QByteArray(117, 'a')));
    data->write(requestLine(19, 2, 5, QByteArray::fromHex("2B00")));
    data->write(requestLine(21, 3, 5, QByteArray::fromHex("2B00") + QByteArray(118, 'b')));
    data->write(requestLine(19, 4, 5, QByteArray::fromHex("2B00")));
    const auto lines = data->lines(4);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(parse(lines.at(1)).payload, QByteArray::fromHex("2B0000") + QByteArray(117, 'a'));
    EXPECT_EQ(parse(lines.at(3)).payload, QByteArray::fromHex("2B0001"));
    EXPECT_EQ(sim.eepromItem(43), QString::fromLatin1(QByteArray(118, 'b').toHex().toUpper()));
}

TEST_F(M4SimTest, SilencedTypesAndTicks)
{
    sim.setSilent(46, true);
    data->write(requestLine(46, 1, 2, "00000"));
    data->write(requestLine(5, 2, 2, {}));
    data->write(requestLine(5, 3, 2, {}));
    auto lines = data->lines(2);
    sim.setFault("stuckTicks", true);
    data->write(requestLine(5, 4, 2, {}));
    data->write(requestLine(5, 5, 2, {}));
    lines += data->lines(2);
    ASSERT_EQ(lines.size(), 4);
    for (const auto& l : lines)
        EXPECT_EQ(parse(l).type, 6);
    EXPECT_NE(parse(lines.at(0)).payload, parse(lines.at(1)).payload);
    // Stuck: the last counter again and again.
    EXPECT_EQ(parse(lines.at(1)).payload, parse(lines.at(2)).payload);
    EXPECT_EQ(parse(lines.at(2)).payload, parse(lines.at(3)).payload);
    EXPECT_EQ(sim.requests(46).size(), 1);
}

TEST_F(M4SimTest, SoftwareVersionAnswersFollowTheScript)
{
    sim.scriptSwVersionStatus(QStringLiteral("E201"));
    for (int seq = 1; seq <= 3; ++seq)
        data->write(requestLine(46, seq, 2, "K0415"));
    const auto lines = data->lines(3);
    ASSERT_EQ(lines.size(), 3);
    const QByteArray statuses[] = {"e2", "01", "00"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parse(lines.at(i)).type, 47);
        EXPECT_EQ(parse(lines.at(i)).payload.mid(6).toHex(), statuses[i]) << i;
    }
}

TEST_F(M4SimTest, FaultsShapeTheAnswers)
{
    sim.setFault("lowercase", true);
    sim.setFault("duplicate", true);
    data->write(requestLine(39, 9, 2, {}));
    auto lines = data->lines(2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).endsWith("\r\n"));
    EXPECT_EQ(lines.at(0), lines.at(0).toLower());
    EXPECT_EQ(lines.at(0), lines.at(1));

    sim.setFault("lowercase", false);
    sim.setFault("duplicate", false);
    sim.setFault("badChecksum", true);
    data->write(requestLine(39, 10, 2, {}));
    lines = data->lines(1);
    ASSERT_EQ(lines.size(), 1);
    m4sim::Frame f;
    QString why;
    EXPECT_FALSE(m4sim::parseChunk(lines.at(0).trimmed(), f, &why));
    EXPECT_EQ(why, "checksum");
}

TEST_F(M4SimTest, MissingDeviceTakesTheLinksAway)
{
    const QString link = stationtest::station().root.file(QStringLiteral("/dev/ttyRPMSG0"));
    sim.setFault("missingDevice", true);
    EXPECT_FALSE(QFileInfo::exists(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    sim.setFault("missingDevice", false);
    Tty again(link);
    ASSERT_TRUE(again.isOpen());
    again.write(requestLine(39, 1, 2, {}));
    EXPECT_EQ(again.lines(1).size(), 1);
}

// A daemon that held its tty exclusively and died: the tty at the link is a free one again (a
// pty would keep the exclusive flag while its master stays open), and it answers.
TEST_F(M4SimTest, ATtyClosedByItsLastHolderIsFreedForTheNext)
{
    const QString link = stationtest::station().root.file(QStringLiteral("/dev/ttyRPMSG0"));
    const QString before = QFileInfo(link).symLinkTarget();
    ASSERT_EQ(::ioctl(data->fd(), TIOCEXCL), 0);
    data->write("Init" + requestLine(39, 1, 2, {}));
    ASSERT_EQ(data->lines(1).size(), 1);
    data.reset();
    ASSERT_TRUE(stationtest::waitFor([&] { return QFileInfo(link).symLinkTarget() != before; }, 3000));
    Tty again(link);
    ASSERT_TRUE(again.isOpen());
    int exclusive = -1;
    ASSERT_EQ(::ioctl(again.fd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    again.write(requestLine(39, 2, 2, {}));
    const auto lines = again.lines(1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(parse(lines.at(0)).retSeq, 2);
    // The log tty, still held, stays as it was.
    sim.logLine("still here");
    EXPECT_EQ(log->lines(1).size(), 1);
}

TEST_F(M4SimTest, InjectsMessagesLinesAndLogLines)
{
    sim.injectMessage(64, "010203040305000000");
    sim.injectLine(":7E07\n");
    sim.logLine("M4 boot done");
    const auto lines = data->lines(2);
    ASSERT_EQ(lines.size(), 2);
    const m4sim::Frame dtc = parse(lines.at(0));
    EXPECT_EQ(dtc.type, 64);
    EXPECT_EQ(dtc.payload, QByteArray::fromHex("010203040305000000"));
    EXPECT_EQ(lines.at(1), ":7E07\n");
    const auto logLines = log->lines(1);
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_EQ(logLines.at(0), "M4 boot done\n");
}

TEST_F(M4SimTest, RecordsBadFramesWithoutAnswering)
{
    QByteArray bad = requestLine(37, 1, 2, QByteArray::fromHex("0100"));
    bad[bad.size() - 2] = bad.at(bad.size() - 2) == '0' ? '1' : '0';
    data->write(bad);
    data->write(requestLine(39, 2, 2, {}));
    const auto lines = data->lines(1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(parse(lines.at(0)).type, 40);
    EXPECT_EQ(sim.badFrames(), 1);
    EXPECT_EQ(sim.requests().size(), 1);
}

} // namespace
