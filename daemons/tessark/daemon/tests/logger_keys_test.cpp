// The daemon's SmartLog keys and the scoped log line.

#include "setup/LoggerKeys.h"
#include "setup/SmartLogLine.h"

#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

// Checks how log keys map to names and when a scoped log line reaches the log. A SmartLogLine
// gathers text through << and hands it over when its scope ends; LogCapture then shows what was
// printed and at which Qt level. The last text is remembered from line to line, so an equal one
// right after it stays silent.
TEST(LoggerKeys, NamesComeFromTheEnumeration)
{
    LoggerKeys& keys = LoggerKeys::instance();
    EXPECT_EQ(&keys, &LoggerKeys::instance());
    EXPECT_EQ(keys.GetKeyCount(), 9);
    EXPECT_EQ(keys.GetKeyName(5), QStringLiteral("CERTIFICATE_MANAGER"));
    EXPECT_EQ(keys.GetKeyName(0), QStringLiteral("LOG_KEY_BASE"));
    EXPECT_EQ(keys.GetKeyName(8), QStringLiteral("EEBUS_SERVICE_DETAILS_TYPE"));
    // Nine keys take the indexes 0 to 8; the end marker at 9 has a name but is not counted. Past
    // it, or below 0, the name is empty.
    EXPECT_EQ(keys.GetKeyName(9), QStringLiteral("ALWAYS_LAST_KEY"));
    EXPECT_EQ(keys.GetKeyName(10), QString());
    EXPECT_EQ(keys.GetKeyName(-1), QString());
}

TEST(SmartLogLine, HandsItsTextOverAtScopeExitOnceAndAlsoDuringAnException)
{
    stationtest::LogCapture log;
    for (int i = 0; i < 2; ++i) {
        SmartLogLine line(LoggerKeys::GET_PROFILES_HANDLER, 2);
        line << "profiles: " << 3;
    }
    EXPECT_EQ(log.lines(QtWarningMsg), QStringList{QStringLiteral("[GET_PROFILES_HANDLER]: profiles: 3")});

    try {
        SmartLogLine line(LoggerKeys::BRAND_SPECIFIC_MONITOR_PARSER, 3);
        line << "monitor file broken";
        // Unwinding destroys the line before the handler is entered, and that hands the text over.
        throw std::runtime_error("parse");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(log.lines(QtCriticalMsg).contains(QStringLiteral("[BRAND_SPECIFIC_MONITOR_PARSER]: monitor file broken")));
}

TEST(SmartLogLine, LevelZeroPrintsNothingButBecomesTheLastText)
{
    stationtest::LogCapture log;
    {
        SmartLogLine line(LoggerKeys::CERTIFICATE_MANAGER, 0);
        line << "certificate ok";
    }
    EXPECT_EQ(log.size(), 0);
    {
        // Level 2 would print a warning, but the silent level 0 line already left this text as the
        // last one, so it is dropped as a repeat.
        SmartLogLine line(LoggerKeys::CERTIFICATE_MANAGER, 2);
        line << "certificate ok";
    }
    EXPECT_EQ(log.size(), 0) << qPrintable(log.dump());
    {
        SmartLogLine line(LoggerKeys::CERTIFICATE_MANAGER, 2);
        line << "certificate expires";
    }
    EXPECT_EQ(log.lines(QtWarningMsg), QStringList{QStringLiteral("[CERTIFICATE_MANAGER]: certificate expires")});
}

TEST(SmartLogLine, KeysOutOfRangeAreLoggedUnderTheEndMarker)
{
    stationtest::LogCapture log;
    SmartLog(QStringLiteral("odd key"), 42, 1, LoggerKeys::instance());
    EXPECT_TRUE(log.contains(QStringLiteral("[ALWAYS_LAST_KEY]: odd key"))) << qPrintable(log.dump());
}
