// The daemon's command line: what it chooses for the message trace and what it logs.

#include "process/CommandLine.h"

#include "sendal/OcppTraceLogger.h"
#include "stationtest/LogCapture.h"
#include "station/runtime.h"
#include "stationtest/Station.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using tessark::ParseCommandLine;
using tessark::TraceChoice;

namespace {

const char* const kNetlogRefused = "-netlog option not supported";
const char* const kNetlogInvalid = "Invalid parameter -netlog. Expected -netlog <portNr>";
const char* const kLogInvalid = "Invalid parameter -log. Expected -log path_to_file";

struct Case
{
    const char* name;
    QStringList arguments;
    TraceChoice::Target target;
    QString file;
    QStringList warnings;
    QStringList criticals;
};

class CommandLine : public ::testing::TestWithParam<Case>
{
};

TEST_P(CommandLine, ChoosesTheTraceAndLogsMistakes)
{
    const Case& c = GetParam();
    stationtest::LogCapture log;
    const TraceChoice choice = ParseCommandLine(c.arguments);
    EXPECT_EQ(choice.target, c.target);
    EXPECT_EQ(choice.file, c.file);
    EXPECT_EQ(log.lines(QtWarningMsg), c.warnings) << qPrintable(log.dump());
    EXPECT_EQ(log.lines(QtCriticalMsg), c.criticals) << qPrintable(log.dump());
}

const Case kCases[] = {
    {"NetlogPortStopsBeforeLog", {"-netlog", "8080", "-log", "/tmp/trace"}, TraceChoice::Unchanged, {},
     {kNetlogRefused}, {}},
    {"NetlogOutOfRangeIsExaminedAgain", {"-netlog", "65535"}, TraceChoice::Unchanged, {}, {}, {kNetlogInvalid}},
    // The refused value is a token of its own: "-log" right after it still counts.
    {"NetlogWithoutNumberThenLog", {"-netlog", "-log", "dlt"}, TraceChoice::Dlt, {}, {}, {kNetlogInvalid}},
    {"NetlogDigitsPrefixIsTheNumber", {"-netlog", "12abc", "-log", "dlt"}, TraceChoice::Unchanged, {},
     {kNetlogRefused}, {}},
    {"NetlogZeroAndNegative", {"-netlog", "0", "-netlog", "-5"}, TraceChoice::Unchanged, {}, {},
     {kNetlogInvalid, kNetlogInvalid}},
    {"NetlogLast", {"-netlog"}, TraceChoice::Unchanged, {}, {}, {kNetlogInvalid}},
    {"LogDltStopsBeforeNetlog", {"-log", "dlt", "-netlog", "1"}, TraceChoice::Dlt, {}, {}, {}},
    {"LogFile", {"other", "-log", "/var/trace.txt"}, TraceChoice::File, "/var/trace.txt", {}, {}},
    {"LogAlone", {"-log"}, TraceChoice::Unchanged, {}, {}, {kLogInvalid}},
    {"TokensAreComparedExactly", {"-LOG", "dlt", "--netlog", "80"}, TraceChoice::Unchanged, {}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Options, CommandLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CommandLineTrace, TheChosenFileReceivesTheTrace)
{
    stationtest::station();
    const QString dir = station::qpath(QStringLiteral("/run/trace"));
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("/trace.txt");
    tessark::ApplyTraceChoice(ParseCommandLine({QStringLiteral("-log"), file}));
    EXPECT_EQ(ocpp2::Logger::Instance().mode(), ocpp2::Logger::File);
    ocpp2::Logger::Instance().TraceSendMsg("CP-1", R"([2,"1","Heartbeat",{}])");
    tessark::ApplyTraceChoice(ParseCommandLine({QStringLiteral("-log"), QStringLiteral("dlt")}));
    EXPECT_EQ(ocpp2::Logger::Instance().mode(), ocpp2::Logger::DLT);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("Heartbeat"));
    QDir(dir).removeRecursively();
}

} // namespace
