// Parsing of relay datagrams: the field table, the strtok-like splitting and the limits.

#include "Datagram.h"

#include <dlt.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// The record as std::string values, so that EXPECT_EQ compares contents and not the addresses of
// char arrays.
struct Parsed
{
    std::string app;
    std::string context;
    int level;
    std::string text;
};

Parsed parse(const std::string& datagram)
{
    logferry::Datagram d;
    // -1 matches no level expected in the table, so a parser that left the level unset would fail
    // the test.
    d.level = -1;
    // The length comes from the string and not from a NUL, so a test can pass bytes that lie
    // beyond an embedded one.
    logferry::readDatagram(datagram.data(), datagram.size(), d);
    return {d.appId, d.contextId, d.level, d.text};
}

struct Case
{
    const char* datagram;
    Parsed expected;
};

// Each row goes through the whole path from bytes to record. In ";;INFO;text" the three semicolons
// satisfy the count, but only two fields remain: "INFO" becomes the application, "text" the
// context, and level and message fall back.
TEST(LogferryDatagram, FieldsLimitsAndFallbacks)
{
    const Case cases[] = {
        {"OCPP;MAIN;WARN;link down", {"OCPP", "MAIN", DLT_LOG_WARN, "link down"}},
        {"ABCDE;CTX;INFO;hello", {"UDPA", "CTX", DLT_LOG_INFO, "hello"}},
        {"APP;CTXID;INFO;hello", {"APP", "UDPC", DLT_LOG_INFO, "hello"}},
        {"one;two;DEBUG;", {"one", "two", DLT_LOG_DEBUG, "UDP Adaptor empty message"}},
        {"one;two;three;four;five", {"UDPA", "UDPC", DLT_LOG_ERROR, "please use four semicolon separators"}},
        {"no separators", {"UDPA", "UDPC", DLT_LOG_ERROR, "please use four semicolon separators"}},
        {"a;b;c", {"UDPA", "UDPC", DLT_LOG_ERROR, "please use four semicolon separators"}},
        {"", {"UDPA", "UDPC", DLT_LOG_ERROR, "please use four semicolon separators"}},
        // Empty fields are skipped and the next ones move forward.
        {";;INFO;text", {"INFO", "text", DLT_LOG_INFO, "UDP Adaptor empty message"}},
        {"a;;b;c", {"a", "b", DLT_LOG_INFO, "UDP Adaptor empty message"}},
        {";;;", {"UDPA", "UDPC", DLT_LOG_INFO, "UDP Adaptor empty message"}},
        {"MODB;REG;VERBOSE;x", {"MODB", "REG", DLT_LOG_VERBOSE, "x"}},
        {"MODB;REG;VERBOSEX;x", {"MODB", "REG", DLT_LOG_INFO, "x"}},
        {"MODB;REG;FATAL;x", {"MODB", "REG", DLT_LOG_FATAL, "x"}},
        {"MODB;REG;ERROR;x", {"MODB", "REG", DLT_LOG_ERROR, "x"}},
        {"MODB;REG;warn;x", {"MODB", "REG", DLT_LOG_INFO, "x"}},
        {"MODB;REG;Debug;x", {"MODB", "REG", DLT_LOG_INFO, "x"}},
        {"A;C;WARN; spaces stay ", {"A", "C", DLT_LOG_WARN, " spaces stay "}},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.datagram);
        // The datagram is printed on failure, since the loop alone would not tell which row was
        // wrong.
        EXPECT_EQ(p.app, c.expected.app) << c.datagram;
        EXPECT_EQ(p.context, c.expected.context) << c.datagram;
        EXPECT_EQ(p.level, c.expected.level) << c.datagram;
        EXPECT_EQ(p.text, c.expected.text) << c.datagram;
    }
}

TEST(LogferryDatagram, EmbeddedNulEndsTheDatagram)
{
    // Semicolons after the NUL do not count.
    const Parsed p = parse(std::string("OCPP;MAIN;WARN;li\0nk;;;", 24));
    EXPECT_EQ(p.app, "OCPP");
    EXPECT_EQ(p.text, "li");
    // Only one semicolon stands before the NUL, so this counts as malformed although the full 17
    // bytes hold three.
    const Parsed cut = parse(std::string("OCPP;MA\0IN;WARN;x", 17));
    EXPECT_EQ(cut.text, "please use four semicolon separators");
}

TEST(LogferryDatagram, BytesBeyondTheLimitAreDropped)
{
    const std::string head = "APP;CTX;INFO;";
    const std::string text(logferry::kMaxDatagram - head.size(), 'x');
    // The head takes 13 bytes and the text 1011, together 1024. The trailing semicolon would be a
    // fourth separator and make the datagram malformed if it were still counted.
    EXPECT_EQ(parse(head + text + "yyy;").text, text);
}

TEST(LogferryDatagram, FullBufferTextIsKept)
{
    const std::string head = "APP;CTX;INFO;";
    const std::string text(logferry::kMaxDatagram - head.size(), 'x');
    // Exactly 1024 bytes, the largest datagram kept whole: the last x must survive beside the
    // terminating NUL.
    const Parsed p = parse(head + text);
    EXPECT_EQ(p.text, text);
}

} // namespace
