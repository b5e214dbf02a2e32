// The smart log's decisions, seen through a message handler that records what Qt hands it.

#include "logwell/DLT_Logs.h"
#include "logwell/SmartLog.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct Written
{
    QtMsgType type;
    QString category;
    QString text;
};

std::vector<Written> g_written;

void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_written.push_back({type, QString::fromLatin1(context.category), message});
}

unsigned g_now = 1000;
unsigned testClock()
{
    return g_now;
}

// Keys first..last named "K<n>"; every test takes its own range, since the smart log's
// state lives as long as the process.
class RangeKeys : public ISmartLoggerKeyBase
{
public:
    explicit RangeKeys(int last)
        : m_last(last)
    {
    }
    int lastKey() const override { return m_last; }
    QString keyName(int key) const override { return QStringLiteral("K%1").arg(key); }

private:
    int m_last;
};

class SmartLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_written.clear();
        g_now = 1000;
        previous = qInstallMessageHandler(record);
        SmartLog_SetClock(testClock);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous);
        SmartLog_SetClock(nullptr);
        setServiceInfo(true);
    }
    static void setServiceInfo(bool enabled) { const_cast<QLoggingCategory&>(svc()).setEnabled(QtInfoMsg, enabled); }
    QStringList texts() const
    {
        QStringList out;
        for (const Written& w : g_written)
            out << w.text;
        return out;
    }
    QtMessageHandler previous = nullptr;
};

TEST_F(SmartLogTest, WritesOnlyWhenTheTextChanges)
{
    RangeKeys keys(199);
    for (const char* text : {"A", "A", "B", "A", "a"})
        SmartLog(QString::fromLatin1(text), 100, 1, keys);
    SmartLog(QStringLiteral("A"), 101, 1, keys);
    EXPECT_EQ(texts(), QStringList({"[K100]: A", "[K100]: B", "[K100]: A", "[K100]: a", "[K101]: A"}));
}

TEST_F(SmartLogTest, OutOfRangeKeysFallToTheLastKey)
{
    RangeKeys keys(299);
    SmartLog(QStringLiteral("x"), -1, 1, keys);
    SmartLog(QStringLiteral("x"), 299, 1, keys);
    SmartLog(QStringLiteral("x"), 300, 1, keys);
    SmartLog(QStringLiteral("y"), 5000, 1, keys);
    EXPECT_EQ(texts(), QStringList({"[K299]: x", "[K299]: y"}));
}

TEST_F(SmartLogTest, LevelsChooseTypeAndCategory)
{
    RangeKeys keys(399);
    struct Case
    {
        unsigned level;
        bool written;
        QtMsgType type;
        const char* category;
    };
    const Case cases[] = {
        {1, true, QtInfoMsg, "default"},   {2, true, QtWarningMsg, "default"}, {3, true, QtCriticalMsg, "default"},
        {4, true, QtInfoMsg, "svc"},       {0, false, QtInfoMsg, ""},          {5, false, QtInfoMsg, ""},
        {99, false, QtInfoMsg, ""},
    };
    int key = 300;
    for (const Case& c : cases) {
        g_written.clear();
        SmartLog(QStringLiteral("status"), key, c.level, keys);
        ASSERT_EQ(g_written.size(), c.written ? 1u : 0u) << "level " << c.level;
        if (c.written) {
            EXPECT_EQ(g_written[0].type, c.type) << "level " << c.level;
            EXPECT_EQ(g_written[0].category, QString::fromLatin1(c.category)) << "level " << c.level;
            EXPECT_EQ(g_written[0].text, QStringLiteral("[K%1]: status").arg(key));
        }
        // Stored even when silent: the same text again stays suppressed at a loud level.
        g_written.clear();
        SmartLog(QStringLiteral("status"), key, 1, keys);
        EXPECT_TRUE(g_written.empty()) << "level " << c.level;
        ++key;
    }
}

TEST_F(SmartLogTest, ServiceLevelNeedsInfoEnabled)
{
    RangeKeys keys(499);
    setServiceInfo(false);
    SmartLog(QStringLiteral("quiet"), 400, 4, keys);
    setServiceInfo(true);
    SmartLog(QStringLiteral("quiet"), 400, 4, keys);
    SmartLog(QStringLiteral("loud"), 400, 4, keys);
    EXPECT_EQ(texts(), QStringList({"[K400]: loud"}));
}

TEST_F(SmartLogTest, EmptyTextIsStoredButNotWritten)
{
    RangeKeys keys(599);
    SmartLog(QString(), 500, 1, keys);
    SmartLog(QStringLiteral("up"), 500, 1, keys);
    SmartLog(QString(), 500, 1, keys);
    SmartLog(QStringLiteral("up"), 500, 1, keys);
    EXPECT_EQ(texts(), QStringList({"[K500]: up", "[K500]: up"}));
}

TEST_F(SmartLogTest, RepeatsWithinTheWindowInKeyOrder)
{
    RangeKeys keys(699);
    SmartLog(QStringLiteral("later key"), 610, 2, keys);
    SmartLog(QStringLiteral("earlier key"), 605, 3, keys);
    SmartLog_SetRepeat(610, 10, keys);
    SmartLog_SetRepeat(605, 10, keys);
    SmartLog_SetRepeat(620, 10, keys); // no text yet: nothing to repeat
    g_written.clear();

    for (unsigned t : {1000u, 1005u, 1010u}) {
        g_now = t;
        SmartLog_ProcessRepeats();
    }
    ASSERT_EQ(g_written.size(), 6u);
    for (size_t i = 0; i < g_written.size(); i += 2) {
        EXPECT_EQ(g_written[i].text, QStringLiteral("Repeat: earlier key"));
        EXPECT_EQ(g_written[i].type, QtCriticalMsg);
        EXPECT_EQ(g_written[i + 1].text, QStringLiteral("Repeat: later key"));
        EXPECT_EQ(g_written[i + 1].type, QtWarningMsg);
    }

    g_written.clear();
    g_now = 1011;
    SmartLog_ProcessRepeats();
    EXPECT_TRUE(g_written.empty());

    // A new text opens a new window; a stopped key stays quiet.
    SmartLog(QStringLiteral("fresh"), 610, 1, keys);
    SmartLog_StopRepeat(605, keys);
    SmartLog(QStringLiteral("fresh too"), 605, 1, keys);
    g_written.clear();
    g_now = 1015;
    SmartLog_ProcessRepeats();
    EXPECT_EQ(texts(), QStringList({"Repeat: fresh"}));
    SmartLog_StopRepeat(610, keys);
}

TEST_F(SmartLogTest, RepeatOfAnOutOfRangeKeyUsesTheLastKey)
{
    RangeKeys keys(799);
    SmartLog(QStringLiteral("last"), 799, 1, keys);
    SmartLog_SetRepeat(-7, 5, keys);
    g_written.clear();
    SmartLog_ProcessRepeats();
    EXPECT_EQ(texts(), QStringList({"Repeat: last"}));
    SmartLog_StopRepeat(12345, keys);
    g_written.clear();
    SmartLog_ProcessRepeats();
    EXPECT_TRUE(g_written.empty());
}

} // namespace
