// Frames, lines and the message-type rules of the co-processor link.

#include "frames/CTTYMessage.h"
#include "frames/LineCodec.h"
#include "frames/MessageTypes.h"

#include "stationtest/LogCapture.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

namespace {

TEST(Frame, SerializesTheExampleFrameAndLine)
{
    const CTTYMessage m(37, 1, 2, 5, hex("0100"));
    EXPECT_EQ(m.serialize(), hex("7E0900250501 02B50100"));
    const QByteArray line = encodeLine(m);
    EXPECT_EQ(line, QByteArray(":7E090025050102B50100") + QByteArray(1, '\0'));
    EXPECT_EQ(line.size(), 22);
}

TEST(Frame, EmptyPayloadAndWrappingLength)
{
    const CTTYMessage empty(39, 1, 2, 1);
    EXPECT_EQ(empty.serialize().size(), 8);
    EXPECT_EQ(quint8(empty.serialize().at(1)), 7);
    EXPECT_EQ(encodeLine(empty).size(), 18);

    const CTTYMessage big(21, 1, 5, 1, QByteArray(249, 'x'));
    const QByteArray frame = big.serialize();
    EXPECT_EQ(frame.size(), 257);
    EXPECT_EQ(quint8(frame.at(1)), 0);
    EXPECT_EQ(frame.at(7), char(CTTYMessage::checksum(frame, 7)));
}

TEST(Frame, DeserializeResults)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int result;
    };
    const Case cases[] = {
        {"seven bytes", hex("7E070006090201"), -1},
        {"empty", {}, -1},
        {"checksum off by one", hex("7E07000609020198"), -2},
        {"good", hex("7E07000609020197"), 0},
        // Start and length bytes are not examined.
        {"other start and length", hex("0000000609020112"), 0},
    };
    for (const Case& c : cases) {
        CTTYMessage m;
        EXPECT_EQ(m.deserialize(c.bytes), c.result) << c.name;
    }
    CTTYMessage m;
    ASSERT_EQ(m.deserialize(hex("7E0900250501 02B50100")), 0);
    EXPECT_EQ(m.msgType, 37);
    EXPECT_EQ(m.seqNr, 5);
    EXPECT_EQ(m.source, 1);
    EXPECT_EQ(m.destination, 2);
    EXPECT_EQ(m.retSeqNr, 0);
    EXPECT_EQ(m.payload, hex("0100"));
}

TEST(Frame, ChecksumSkipsOneIndex)
{
    EXPECT_EQ(CTTYMessage::checksum({}, 7), 0);
    EXPECT_EQ(CTTYMessage::checksum(hex("FF02"), 5), 1);
    EXPECT_EQ(CTTYMessage::checksum(hex("FF02"), 0), 2);
}

TEST(Line, DecodesReceivedLines)
{
    struct Case
    {
        const char* name;
        QByteArray line;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"upper case", ":7E07000609020197\n", hex("7E07000609020197")},
        {"lower case and CR", ":7e07000609020197\r\n", hex("7E07000609020197")},
        {"other characters skipped", QByteArray(":7E 07-00") + '\0' + "06090201x97\n", hex("7E07000609020197")},
        {"odd count pairs from the end", ":ABC\n", hex("0ABC")},
        {"no digits", ":\r\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeHexLine(c.line), c.bytes) << c.name;
}

TEST(Line, FrameLineResults)
{
    CTTYMessage m;
    LineResult r = decodeFrameLine(":7E07000609020197\n", m);
    EXPECT_EQ(r.kind, LineResult::Delivered);
    EXPECT_EQ(m.msgType, 6);
    EXPECT_EQ(m.seqNr, 9);
    EXPECT_EQ(m.source, 2);
    EXPECT_EQ(m.destination, 1);
    EXPECT_TRUE(m.payload.isEmpty());

    r = decodeFrameLine(":7E07000609020198\n", m);
    EXPECT_EQ(r.kind, LineResult::Undecodable);
    EXPECT_EQ(r.error, -2);

    r = decodeFrameLine(":7E07000609\n", m);
    EXPECT_EQ(r.kind, LineResult::TooShort);
    EXPECT_EQ(r.size, 5);

    const CTTYMessage big(20, 2, 1, 1, QByteArray(121, 'a'));
    r = decodeFrameLine(":" + big.serialize().toHex() + "\n", m);
    EXPECT_EQ(r.kind, LineResult::Overflow);
    EXPECT_EQ(r.size, 129);

    const CTTYMessage largest(20, 2, 1, 1, QByteArray(120, 'a'));
    EXPECT_EQ(decodeFrameLine(":" + largest.serialize().toHex() + "\n", m).kind, LineResult::Delivered);
}

TEST(Line, SplitterDropsOverLongLinesWhole)
{
    cLineSplitter splitter(20);
    auto lines = splitter.feed(":7E07");
    EXPECT_TRUE(lines.isEmpty());
    lines = splitter.feed("000609020197\n:AB");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.at(0), ":7E07000609020197\n");
    EXPECT_EQ(splitter.takeDropped(), 0);

    // 23 characters without a newline, then its end and a good line.
    lines = splitter.feed("CDEF0123456789ABCDEF");
    EXPECT_TRUE(lines.isEmpty());
    lines = splitter.feed("0123\n:7E07000609020197\n");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.at(0), ":7E07000609020197\n");
    EXPECT_EQ(splitter.takeDropped(), 1);

    // Over-long with its newline in the same chunk.
    lines = splitter.feed("0123456789ABCDEF0123\nok\n");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.at(0), "ok\n");
    EXPECT_EQ(splitter.takeDropped(), 1);
}

TEST(Secrets, PukAndWpaKeyItemsAreRecognised)
{
    EXPECT_TRUE(isSecretMemoryMessage(CTTYMessage(MEM_WRITE_REQ, 1, 5, 1, hex("2B00313233"))));
    EXPECT_TRUE(isSecretMemoryMessage(CTTYMessage(MEM_READ_CONF, 2, 1, 1, hex("2E0000414243"))));
    EXPECT_FALSE(isSecretMemoryMessage(CTTYMessage(MEM_WRITE_REQ, 1, 5, 1, hex("2C00313233"))));
    EXPECT_FALSE(isSecretMemoryMessage(CTTYMessage(MEM_READ_REQ, 1, 5, 1, hex("2B00"))));
    EXPECT_TRUE(isSecretFrame(CTTYMessage(MEM_READ_CONF, 2, 1, 1, hex("2B0000414243")).serialize()));
}

// Type rules: the request set includes 50 and 52; answers go untracked; the rest is refused,
// with warnings only for the listed types.
TEST(MessageTypes, RequestAndResponseSets)
{
    const QList<int> requests = {1, 3, 5, 8, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31,
                                 33, 35, 37, 39, 41, 44, 46, 50, 52, 54, 56, 68, 71, 73, 75};
    const QList<int> responses = {59, 61, 63, 65, 67};
    for (int type = 0; type <= 80; ++type) {
        stationtest::LogCapture log;
        EXPECT_EQ(isValidRequest(type), requests.contains(type)) << type;
        EXPECT_EQ(isValidResponse(type), responses.contains(type)) << type;
        const bool requestWarns = QList<int>{48, 49, 51, 66, 70, 72, 74}.contains(type) || type > 77;
        const bool responseWarns = (type >= 48 && type <= 52) || type == 66 || (type >= 70 && type <= 74) || type > 77;
        EXPECT_EQ(log.count("isValidRequest unknown type " + QString::number(type)), requestWarns ? 1 : 0) << type;
        EXPECT_EQ(log.count("isValidResponse unknown type " + QString::number(type)), responseWarns ? 1 : 0) << type;
    }
}

TEST(MessageTypes, CheckResponse)
{
    struct Case
    {
        int request;
        int received;
        bool result;
        const char* log; // nullptr: no line
    };
    const Case cases[] = {
        {19, 20, true, nullptr},       {19, 22, false, nullptr},
        {50, 51, true, nullptr},       {52, 53, true, nullptr},
        {75, 76, true, nullptr},       {59, 60, false, "checkResponse ICAN_TP_xxx_ID_RESP received 59"},
        {65, 66, false, "checkResponse DTC_RESP received"}, {67, 68, false, "checkResponse ICAN_ISOTP_ID_RESP received 67"},
        {58, 59, false, nullptr},      {7, 8, false, nullptr},
        {70, 71, false, "checkResponse unknown type 70"},
    };
    for (const Case& c : cases) {
        stationtest::LogCapture log;
        EXPECT_EQ(checkResponse(c.request, c.received), c.result) << c.request;
        if (c.log)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.log))) << log.dump().toStdString();
        else
            EXPECT_EQ(log.size(), 0) << c.request << log.dump().toStdString();
    }
}

} // namespace
