// The history file: its line format, appending and reading the newest lines through the
// shell's text tools, clearing, and the conversion of the previous file, in a scratch root
// with the real sh, tail, head, wc, tac and awk; awk also judges every line's field count.

#include "statistics/CSVDataCollector.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/TimeoutScale.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Directory of the history files as the station names it; the fixture's helpers pass it through
// the scratch root, so the real path is not touched by them.
const QString kDir = QStringLiteral("/media/statistic/csv");
// Spelled out here instead of taken from headerLine(), so that a change of the collector's header
// fails a test. It has 12 names and ends with its line feed.
const QByteArray kHeader = "SessionID;StartDateTime;MeterStart(kWh);MeterEnd(kWh);EnergyConsumption(Wh);Duration(s);"
                           "AuthorizationCause;AuthorizationToken;VehicleBrand;VehicleModel;VehicleName;ChargingCost\n";

// n lines of 12 fields each.
QStringList twelves(int n)
{
    QStringList counts;
    for (int i = 0; i < n; ++i)
        counts << QStringLiteral("12");
    return counts;
}

// A session whose id also goes into the duration and the vehicle name, so lines of different ids
// differ in three fields. The registers rise by 112.25 - 100.5 = 11.75 kWh, which agrees with the
// energy of 11750 Wh: the collector's unit check must find kWh here and leave such lines alone at
// the next start.
ChargeSessionData session(int id)
{
    ChargeSessionData s;
    s.sessionId = id;
    s.startTime = QStringLiteral("2026-03-01T10:00:00+01:00");
    s.meterStart = 100.5;
    s.meterEnd = 112.25;
    s.energy = 11750;
    s.duration = 3600 + id;
    s.authCause = QStringLiteral("RFID");
    s.authToken = QStringLiteral("04A1");
    s.brand = QStringLiteral("Brand");
    s.model = QStringLiteral("Model");
    s.vehicleName = QStringLiteral("Car %1").arg(id);
    s.cost = 3.5;
    return s;
}

class HistoryFile : public ::testing::Test
{
protected:
    QString path(const QString& name = QStringLiteral("history_v2.csv")) const { return root.file(kDir + QLatin1Char('/') + name); }
    QByteArray content(const QString& name = QStringLiteral("history_v2.csv")) const
    {
        return root.readFile(kDir + QLatin1Char('/') + name);
    }
    // Tests call this before they construct a collector, because the constructor is what repairs
    // and converts the files it finds.
    bool write(const QString& name, const QByteArray& bytes) const { return root.writeFile(kDir + QLatin1Char('/') + name, bytes); }
    // awk's count of fields per line, as an independent reader splits them.
    QStringList fieldCounts() const
    {
        QProcess awk;
        awk.start(QStringLiteral("awk"), {QStringLiteral("-F;"), QStringLiteral("{print NF}"), path()});
        awk.waitForFinished(stationtest::scaled(5000));
        // The split leaves an empty part after awk's last line feed, which is skipped. An empty
        // line in the history would still show, since awk prints 0 for it.
        return QString::fromUtf8(awk.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A new root for each test, as the framework builds the fixture anew; the collectors are
    // locals of the test bodies and are gone before it.
    stationtest::ScratchRoot root;
};

TEST(SessionLine, FieldsNumbersAndTexts)
{
    ChargeSessionData s = session(7);
    // More digits than the format keeps: numbers are written with six significant digits, so this
    // one becomes 1.23457e+06 in the file.
    s.energy = 1234567.8;
    s.meterStart = 12.345678;
    s.meterEnd = 2;
    s.cost = -1;
    // A semicolon turns into a comma, while quotes, carriage returns and line feeds are dropped,
    // which gives a,bcd. Otherwise the text could add a field, end its quotes early or break the
    // line in two.
    s.vehicleName = QStringLiteral("a;b\"c\r\nd");
    EXPECT_EQ(CSVDataCollector::sessionLine(s),
              QStringLiteral(R"(7;"2026-03-01T10:00:00+01:00";12.3457;2;1.23457e+06;3607;"RFID";"04A1";"Brand";"Model";"a,bcd";-1)"
                             "\n"));
    EXPECT_EQ(CSVDataCollector::headerLine().toUtf8(), kHeader);

    // The edges of the number format: six significant digits, no trailing zeros, and an exponent
    // once the value is below 0.0001 or needs more than six digits before the point.
    const std::pair<double, const char*> numbers[] = {{12.345678, "12.3457"}, {1234567.8, "1.23457e+06"}, {2, "2"},
                                                      {-1, "-1"}, {0.0001, "0.0001"}, {0.00001234, "1.234e-05"}};
    for (const auto& [value, text] : numbers)
        EXPECT_EQ(CSVDataCollector::number(value), QLatin1String(text)) << value;
}

TEST(SessionLine, ParsingTakesTwelveFieldsAndNeverFewer)
{
    stationtest::LogCapture log;
    ChargeSessionData s;
    // The line feed stays on the line as it does when read from the file; the last field must
    // still read as -1 with it attached.
    CSVDataCollector::parseSessionLine(s, QStringLiteral(R"(12;"2026-03-01T10:00:00+01:00";1.5;2.5;3000;61;"RFID";"tok";"B";"M";"N";-1)"
                                                         "\n"));
    EXPECT_EQ(s.sessionId, 12);
    EXPECT_EQ(s.startTime, QLatin1String("2026-03-01T10:00:00+01:00"));
    EXPECT_EQ(s.meterStart, 1.5);
    EXPECT_EQ(s.meterEnd, 2.5);
    EXPECT_EQ(s.energy, 3000);
    EXPECT_EQ(s.duration, 61);
    EXPECT_EQ(s.authCause, QLatin1String("RFID"));
    EXPECT_EQ(s.authToken, QLatin1String("tok"));
    EXPECT_EQ(s.brand, QLatin1String("B"));
    EXPECT_EQ(s.model, QLatin1String("M"));
    EXPECT_EQ(s.vehicleName, QLatin1String("N"));
    EXPECT_EQ(s.cost, -1);

    // Numbers that are none read as 0; a short line changes nothing.
    CSVDataCollector::parseSessionLine(s, QStringLiteral("x;\"t\";a;b;c;d;e;f;g;h;i;j"));
    // The value 12 of the line before is overwritten, so a field that is no number sets 0 and does
    // not keep what was there.
    EXPECT_EQ(s.sessionId, 0);
    EXPECT_EQ(s.energy, 0);
    EXPECT_EQ(s.cost, 0);
    CSVDataCollector::parseSessionLine(s, QStringLiteral("5;a;b"));
    // Still 0 and not 5: a line with too few fields is turned down before its first field is
    // stored.
    EXPECT_EQ(s.sessionId, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("only 3 items in csv line")));
}

TEST_F(HistoryFile, AFirstSessionWritesTheHeaderAndTheNewestThreeAreReadNewestFirst)
{
    // The constructor creates the file without a header. The header is written together with the
    // first session, which is why the size is 0 here.
    CSVDataCollector csv;
    ASSERT_TRUE(QFile::exists(path()));
    EXPECT_EQ(QFileInfo(path()).size(), 0);
    EXPECT_EQ(csv.readLastSessions(), QString()) << "an empty file";
    ASSERT_TRUE(csv.writeSession(session(1)));
    EXPECT_EQ(content(), kHeader + CSVDataCollector::sessionLine(session(1)).toUtf8());
    // With one session stored the file has two lines, fewer than the three that are read at most,
    // and the header must not come back as a session.
    EXPECT_EQ(csv.readLastSessions(), CSVDataCollector::sessionLine(session(1)));
    ASSERT_TRUE(csv.writeSession(session(2)));
    EXPECT_EQ(csv.readLastSessions(), CSVDataCollector::sessionLine(session(2)) + CSVDataCollector::sessionLine(session(1)));
    for (int id = 3; id <= 5; ++id)
        ASSERT_TRUE(csv.writeSession(session(id)));
    // Five sessions are in the file; the newest three come back in the order 5, 4, 3, the reverse
    // of the file's.
    EXPECT_EQ(csv.readLastSessions(), CSVDataCollector::sessionLine(session(5)) + CSVDataCollector::sessionLine(session(4)) +
                                          CSVDataCollector::sessionLine(session(3)));
    // The header and five sessions make six lines.
    EXPECT_EQ(fieldCounts(), twelves(6));
    EXPECT_FALSE(content().contains('\r'));
}

TEST_F(HistoryFile, UserTextsKeepTheirLineWhole)
{
    CSVDataCollector csv;
    ChargeSessionData s = session(1);
    s.vehicleName = QStringLiteral("a;b\"c\nd");
    s.brand = QStringLiteral("x;;y");
    s.authToken = QStringLiteral("t\r\"");
    ASSERT_TRUE(csv.writeSession(s));
    // The header and one session. A semicolon let through would raise the second count above 12,
    // and a line feed let through would add a third entry.
    EXPECT_EQ(fieldCounts(), (QStringList{QStringLiteral("12"), QStringLiteral("12")}));
    ChargeSessionData back;
    // One session is stored, so the text read back is a single line and can go straight to the
    // parser. The replaced characters do not come back: x;;y is read as x,,y.
    CSVDataCollector::parseSessionLine(back, csv.readLastSessions());
    EXPECT_EQ(back.vehicleName, QLatin1String("a,bcd"));
    EXPECT_EQ(back.brand, QLatin1String("x,,y"));
    EXPECT_EQ(back.authToken, QLatin1String("t"));
}

TEST_F(HistoryFile, AFileGoneOrUnwritableIsReportedAndTheHeaderComesBack)
{
    stationtest::LogCapture log;
    CSVDataCollector csv;
    ASSERT_TRUE(csv.writeSession(session(1)));
    // Removed behind the collector's back, between two writes of the same object. Whether a header
    // is due must therefore follow from the file at the time of writing, not from the header
    // written earlier.
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(csv.writeSession(session(2)));
    EXPECT_EQ(content(), kHeader + CSVDataCollector::sessionLine(session(2)).toUtf8()) << "a new file gets its header";

    // Without its directory the file cannot be created by the append, so writing has to fail and
    // say so; reading then gives an empty text and logs the failed line count.
    ASSERT_TRUE(QDir(root.file(kDir)).removeRecursively());
    EXPECT_FALSE(csv.writeSession(session(3)));
    EXPECT_TRUE(log.contains(QStringLiteral("failed to open the sink file")));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to add line of session 3")));
    EXPECT_EQ(csv.readLastSessions(), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("process to get the line count of charging sessions file failed")));
}

// What a kill or a power loss can leave at the file's end: the part of a line is dropped at
// start, so the next session is a line of its own and no reader sees a broken one.
TEST_F(HistoryFile, ALineCutOffAtTheEndIsDroppedAtStart)
{
    const QByteArray first = kHeader + CSVDataCollector::sessionLine(session(1)).toUtf8();
    // The file before the start and what must be left of it. A session that lacks just its line
    // feed is dropped too, since its last field may be cut: a cost of 3.5 could be the beginning
    // of 3.52. A partial header leaves an empty file. The last case checks that whole lines are
    // not touched.
    const struct
    {
        const char* name;
        QByteArray before;
        QByteArray kept;
    } cases[] = {
        {"part of a session", first + "2;\"2026-03-01T1", first},
        {"a session without its line feed", first + CSVDataCollector::sessionLine(session(2)).toUtf8().chopped(1), first},
        {"part of the header", kHeader.left(20), {}},
        {"whole lines", first, first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write(QStringLiteral("history_v2.csv"), c.before));
        // Set up inside the loop and before the collector, because the message comes from the
        // constructor and must belong to this case.
        stationtest::LogCapture log;
        CSVDataCollector csv;
        EXPECT_EQ(content(), c.kept);
        // The message is expected exactly when something was cut off, so a file of whole lines
        // must not cause it.
        EXPECT_EQ(log.contains(QStringLiteral("[DataCollector] dropped an incomplete last line of")), c.kept != c.before);
        ASSERT_TRUE(csv.writeSession(session(3)));
        // Where nothing was kept, the next session brings a complete header with it; otherwise the
        // session follows the kept lines directly.
        EXPECT_EQ(content(), (c.kept.isEmpty() ? kHeader : c.kept) + CSVDataCollector::sessionLine(session(3)).toUtf8());
        EXPECT_EQ(csv.readLastSessions().left(2), QStringLiteral("3;"));
    }
}

TEST_F(HistoryFile, ClearingLeavesAnEmptyFile)
{
    stationtest::LogCapture log;
    CSVDataCollector csv;
    ASSERT_TRUE(csv.writeSession(session(1)));
    // Clearing removes the header as well, so the file is in the same state as a newly created
    // one.
    EXPECT_TRUE(csv.clear());
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_EQ(QFileInfo(path()).size(), 0);
    ASSERT_TRUE(QFile::remove(path()));
    // Clearing a file that is missing counts as success and creates it empty again.
    EXPECT_TRUE(csv.clear());
    EXPECT_TRUE(log.contains(QStringLiteral("file already deleted")));
    EXPECT_TRUE(QFile::exists(path()));
}

TEST_F(HistoryFile, TheOldFileIsRepairedConvertedAndFollowedByTheSessionsAlreadyThere)
{
    const QByteArray oldHeader = "SessionID;StartDateTime;EnergyConsumption(Wh);Duration(s);AuthorizationCause;"
                                 "VehicleBrand;VehicleModel;VehicleName;ChargingCost\n";
    // Lines of the older format have nine fields. The last one, with the id -1, is the invalid
    // session that the repair must take out before the conversion.
    ASSERT_TRUE(write(QStringLiteral("history.csv"), oldHeader + "1;s1;10;60;c1;b1;m1;n1;1\n" + "a;b;c;d;e;f;g;h;i\n" +
                                                         "-1;broken;0;0;x;x;x;x;0\n"));
    const QByteArray kept = CSVDataCollector::sessionLine(session(8)).toUtf8() + CSVDataCollector::sessionLine(session(9)).toUtf8();
    ASSERT_TRUE(write(QStringLiteral("history_v2.csv"), kHeader + kept));
    stationtest::LogCapture log;
    CSVDataCollector csv;
    // The conversion puts two zeros for the unknown registers after the second field and a blank
    // token after the fifth: a;b;c;d;e;f;g;h;i becomes a;b;0;0;c;d;e; ;f;g;h;i. The two old lines
    // come out in reverse order, behind one header and ahead of the sessions that were already in
    // the newer file.
    EXPECT_EQ(content(), kHeader + "a;b;0;0;c;d;e; ;f;g;h;i\n" + "1;s1;0;0;10;60;c1; ;b1;m1;n1;1\n" + kept);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("history.csv"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("history.csv.temp"))));
    EXPECT_TRUE(log.contains(QStringLiteral("[DataCollector] charge sessions history log file is updated with new parameters")));
    EXPECT_TRUE(log.contains(QStringLiteral("process to remove invalid charging session from log file succeed")));
    // The header, two converted lines and two kept ones.
    EXPECT_EQ(fieldCounts(), twelves(5));
}

TEST_F(HistoryFile, AFailedConversionKeepsBothFilesAsTheyWere)
{
    // An awk that fails: the pipeline's status is its last command's.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    QFile awk(bin.filePath(QStringLiteral("awk")));
    ASSERT_TRUE(awk.open(QIODevice::WriteOnly));
    awk.write("#!/bin/sh\nexit 3\n");
    // Closed before it is run, as the text must be on disk and Linux does not execute a file that
    // is still open for writing.
    awk.close();
    awk.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // This local hides the fixture's path() for the rest of the test. It holds the old value,
    // which is put back below.
    const QByteArray path = qgetenv("PATH");
    // The directory goes in front, so the shell finds the failing awk first and still finds the
    // other tools in the directories after it.
    qputenv("PATH", bin.path().toUtf8() + ':' + path);

    const QByteArray old = "h\na;b;c;d;e;f;g;h;i\n";
    const QByteArray current = kHeader + CSVDataCollector::sessionLine(session(4)).toUtf8();
    ASSERT_TRUE(write(QStringLiteral("history.csv"), old));
    ASSERT_TRUE(write(QStringLiteral("history_v2.csv"), current));
    stationtest::LogCapture log;
    {
        // Construction alone runs the conversion; it has to happen while the changed PATH is in
        // force.
        CSVDataCollector csv;
    }
    // The environment belongs to the whole process, so it is restored before the checks; later
    // tests need the real awk.
    qputenv("PATH", path);
    EXPECT_TRUE(log.contains(QStringLiteral("process to read charging sessions from log file failed 3"))) << log.dump().toStdString();
    // Both files must be equal byte for byte: the old one is not removed until its lines have
    // arrived, and no half-converted line may reach the newer one.
    EXPECT_EQ(content(QStringLiteral("history.csv")), old);
    EXPECT_EQ(content(), current);
}

TEST(SessionLine, TheRegistersUnitIsToldByTheSessionsEnergy)
{
    using Unit = CSVDataCollector::RegisterUnit;
    struct Case
    {
        const char* name;
        double start, end, energy;
        Unit unit;
    };
    // The difference of the registers is compared with the energy in Wh. From 1.1005 to 1.201 is
    // 0.1005, which gives 100.5 Wh if read as kWh. Large registers lose digits: a difference of 20
    // with steps of 10 still fits 21 Wh, and one of 10 against 12 Wh fits either unit. For 10 to
    // 11 the energy would be near 1 or 1000 Wh, so 400 tells nothing.
    const Case cases[] = {
        {"kWh", 1.1005, 1.201, 100.5, Unit::KiloWattHours},
        {"Wh", 1000, 1100.5, 100.5, Unit::WattHours},
        {"kWh of a large register written to 1 kWh", 123456, 123457, 5, Unit::KiloWattHours},
        {"Wh of a large register written to 10 Wh", 1.23457e+06, 1.23459e+06, 21, Unit::WattHours},
        {"a step of a large register that fits both", 1.23457e+06, 1.23458e+06, 12, Unit::Unknown},
        {"kWh counted apart from the meter", 20.5, 31.7, 11150, Unit::KiloWattHours},
        {"no energy", 1100.5, 1100.5, 0, Unit::Unknown},
        {"no meter", 0, 0, 300, Unit::Unknown},
        {"energy that fits neither", 10, 11, 400, Unit::Unknown},
    };
    for (const Case& c : cases) {
        ChargeSessionData s;
        s.meterStart = c.start;
        s.meterEnd = c.end;
        s.energy = c.energy;
        EXPECT_EQ(CSVDataCollector::registerUnitOf(s), c.unit) << c.name;
    }
}

TEST_F(HistoryFile, LinesAnOlderWriterLeftInWattHoursAreConvertedOnceAndTheFileBeforeIsKept)
{
    // Builds a history line; the id is also the day of the start time, so it must stay a single
    // digit.
    const auto line = [](int id, const char* start, const char* end, const char* energy) {
        return QByteArray::number(id) + ";\"2026-01-0" + QByteArray::number(id) + "T10:00:00+01:00\";" + start + ";" + end +
               ";" + energy + ";60;\"RFID\";\"04A1\";\"B\";\"M\";\"N\";-1\n";
    };
    // Oldest first: Wh lines of the older writer (one of no energy amid them), then kWh.
    const QByteArray before = kHeader + line(1, "1000", "1100.5", "100.5") + line(2, "1100.5", "1100.5", "0") +
                              line(3, "1100.5", "1300", "199.5") + line(4, "0", "0", "10") + line(5, "1.3", "1.3", "0") +
                              line(6, "1.3", "1.4255", "125.5") + "a;b;0;0;c;d;e; ;f;g;h;i\n";
    const QByteArray after = kHeader + line(1, "1", "1.1005", "100.5") + line(2, "1.1005", "1.1005", "0") +
                             line(3, "1.1005", "1.3", "199.5") + line(4, "0", "0", "10") + line(5, "1.3", "1.3", "0") +
                             line(6, "1.3", "1.4255", "125.5") + "a;b;0;0;c;d;e; ;f;g;h;i\n";
    ASSERT_TRUE(write(QStringLiteral("history_v2.csv"), before));
    {
        stationtest::LogCapture log;
        CSVDataCollector csv;
        EXPECT_TRUE(log.contains(QStringLiteral("Converted the meter registers of 3 history lines from Wh to kWh"))) << log.dump().toStdString();
        EXPECT_EQ(content(), after);
        EXPECT_EQ(content(QStringLiteral("history_v2.csv.bak")), before);
        EXPECT_EQ(fieldCounts(), twelves(8));

        ChargeSessionData newest;
        // The newest line comes first, so index 2 is the third newest: the line without numbers,
        // then session 6, then session 5.
        CSVDataCollector::parseSessionLine(newest, csv.readLastSessions().section(QLatin1Char('\n'), 2, 2));
        EXPECT_EQ(newest.sessionId, 5);
        ASSERT_TRUE(csv.writeSession(session(9)));
    }
    // Once converted, nothing more changes, and a line the station writes stays as written.
    const QByteArray written = content();
    stationtest::LogCapture log;
    // A second start on the converted file, which now also holds session 9. It must neither divide
    // the registers again nor replace the backup with the converted content.
    CSVDataCollector again;
    EXPECT_FALSE(log.contains(QStringLiteral("Converted the meter registers")));
    EXPECT_EQ(content(), written);
    EXPECT_EQ(content(QStringLiteral("history_v2.csv.bak")), before);
}

TEST(ShellWord, PlainPathsStayAndOthersAreQuoted)
{
    // A word of harmless characters is returned unchanged. Others go into single quotes, where the
    // shell expands nothing, so $(x) stays text. A single quote inside closes the quoted part,
    // adds an escaped quote and opens a new part, hence '\''.
    const std::pair<const char*, const char*> cases[] = {
        {"/media/statistic/csv/history_v2.csv", "/media/statistic/csv/history_v2.csv"},
        {"/tmp/a b/x.csv", "'/tmp/a b/x.csv'"},
        {"/tmp/it's;rm", "'/tmp/it'\\''s;rm'"},
        {"/tmp/$(x)", "'/tmp/$(x)'"},
    };
    for (const auto& [path, word] : cases)
        EXPECT_EQ(DataCollector::shellWord(QString::fromLatin1(path)), QLatin1String(word)) << path;
}

TEST_F(HistoryFile, APathWithBlanksAndQuotesIsReadThroughTheShell)
{
    // The test does not create this directory, so addLine can succeed only if the collector has
    // made it.
    const QString dir = root.path() + QStringLiteral("/odd dir's");
    DataCollector collector(dir, QStringLiteral("history_v2.csv"));
    ASSERT_TRUE(collector.addLine(CSVDataCollector::headerLine(), CSVDataCollector::sessionLine(session(3))));
    EXPECT_EQ(collector.readLastLines(), CSVDataCollector::sessionLine(session(3)));
}

} // namespace
