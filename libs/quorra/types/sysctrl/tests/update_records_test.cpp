/*
 * Checks the four update records: the files ready to install, a history entry, the progress and
 * the error. Each part compares a read or written record with known JSON, then damages one key at
 * a time and looks at the return value, the fields and, for the history entry, the log. Most tests
 * read into a record with old values, since the point is often which fields a failed read leaves
 * alone. The records treat a state or source out of range differently, so the rule of one cannot
 * be carried over to another.
 */
#include "types/sysctrl/UpdateRecords.h"

#include "TestSupport.h"
#include "stationtest/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using stationtest::LogCapture;
using namespace sysCtrl::update::data;

namespace {

// The same moment as the DownloadTime text in the JSON below.
const QDateTime kUtcTime(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC);

QJsonObject filesInfoJson()
{
    return QJsonObject{{"DownloadTime", "2026-02-03T04:05:06Z"}, {"DownloadSource", 1}, {"PathToFiles", "/media/update"},
                       {"Version", "3.0"}, {"BuildTag", "b7"}, {"ReleaseNotes", "notes"}, {"backwardsCompatible", 1}};
}

// These values differ from those in filesInfoJson, so a field that was kept can be told from one
// that was read.
CUpdateFilesInfo oldFilesInfo()
{
    CUpdateFilesInfo info;
    info.DownloadSource = 3;
    info.PathToFiles = QStringLiteral("old");
    info.backwardsCompatible = 5;
    return info;
}

TEST(QuorraSysCtrlUpdateFilesInfo, WrittenAndReadBackToTheSecond)
{
    CUpdateFilesInfo info;
    // The half second is there to be lost: 09:10:11.500 at an offset of 7200 seconds is written as
    // 09:10:11+02:00. The record read back is therefore 500 ms earlier.
    info.DownloadTime = QDateTime(QDate(2026, 7, 8), QTime(9, 10, 11, 500), Qt::OffsetFromUTC, 7200);
    info.DownloadSource = static_cast<int>(DownloadSource::OTAServer);
    info.PathToFiles = QStringLiteral("/media/update/files");
    info.Version = QStringLiteral("4.2.0");
    info.BuildTag = QStringLiteral("tag");
    info.ReleaseNotes = QString();
    info.backwardsCompatible = 0;

    const QJsonObject json = info;
    EXPECT_EQ(json.value("DownloadTime").toString(), QStringLiteral("2026-07-08T09:10:11+02:00"));
    EXPECT_EQ(json.keys().size(), 7);
    // A null QString must still be written as a text, because the reader refuses the whole record
    // when the key has another type.
    EXPECT_TRUE(json.value("ReleaseNotes").isString());

    CUpdateFilesInfo back;
    ASSERT_TRUE(back.Deserialize(json));
    EXPECT_EQ(back.DownloadTime, info.DownloadTime.addMSecs(-500));
    EXPECT_EQ(back.DownloadSource, 3);
    EXPECT_EQ(back.PathToFiles, info.PathToFiles);
    EXPECT_EQ(back.Version, info.Version);
    EXPECT_EQ(back.BuildTag, info.BuildTag);
    EXPECT_EQ(back.backwardsCompatible, 0);
    EXPECT_EQ(QJsonObject(CUpdateFilesInfo()).value("DownloadTime").toString(), QString());
}

TEST(QuorraSysCtrlUpdateFilesInfo, SourceOutOfRangeKeepsTheOldSourceButTakesTheRest)
{
    // 4 is the first number above the range, 1.5 is not whole and 4e9 does not fit into an int.
    // None of them is cut or rounded to a valid source.
    for (const QJsonValue& source : {QJsonValue(4), QJsonValue(-1), QJsonValue(1.5), QJsonValue(4e9)}) {
        QJsonObject json = filesInfoJson();
        json.insert("DownloadSource", source);
        CUpdateFilesInfo info = oldFilesInfo();
        EXPECT_FALSE(info.Deserialize(json)) << source.toDouble();
        EXPECT_EQ(info.DownloadSource, 3);
        EXPECT_EQ(info.DownloadTime, kUtcTime);
        EXPECT_EQ(info.PathToFiles, QStringLiteral("/media/update"));
        EXPECT_EQ(info.Version, QStringLiteral("3.0"));
        EXPECT_EQ(info.BuildTag, QStringLiteral("b7"));
        EXPECT_EQ(info.ReleaseNotes, QStringLiteral("notes"));
        EXPECT_EQ(info.backwardsCompatible, 1);
    }
}

TEST(QuorraSysCtrlUpdateFilesInfo, AMissingOrMistypedKeyChangesNothing)
{
    // The keys come from the sample itself, so a key added there is tested too. Each is removed,
    // then replaced by a boolean and by an object, which fit neither the numbers nor the texts.
    const QStringList keys = filesInfoJson().keys();
    for (const QString& key : keys) {
        for (const QJsonValue& replacement : {QJsonValue(QJsonValue::Undefined), QJsonValue(true), QJsonValue(QJsonObject())}) {
            CUpdateFilesInfo info = oldFilesInfo();
            EXPECT_FALSE(info.Deserialize(quorratest::withKey(filesInfoJson(), key, replacement))) << key.toStdString();
            EXPECT_EQ(QJsonObject(info), QJsonObject(oldFilesInfo())) << key.toStdString();
        }
    }
}

TEST(QuorraSysCtrlUpdateFilesInfo, AnUnparsableTimeIsNullButNoFailure)
{
    QJsonObject json = filesInfoJson();
    json.insert("DownloadTime", "soon");
    CUpdateFilesInfo info = oldFilesInfo();
    // Without a valid time beforehand, the null at the end could also mean that the time was never
    // touched.
    info.DownloadTime = kUtcTime;
    EXPECT_TRUE(info.Deserialize(json));
    EXPECT_TRUE(info.DownloadTime.isNull());
}

// SYSCTRL_TEST_DATA has to be a string literal, as it is joined with the file name at compile
// time. If the file cannot be read, the object is empty and reading an entry from it fails too.
QJsonObject historyJson()
{
    return QJsonDocument::fromJson(quorratest::readTestFile(QStringLiteral(SYSCTRL_TEST_DATA "/last-update.json"))).object();
}

// An entry whose values differ from those in the test data file, so the tests can tell which
// fields a read replaced. The last error has its own old values because it follows a rule of its
// own.
CUpdateHistoryEntry oldEntry()
{
    CUpdateHistoryEntry entry;
    entry.UpdateSource = 1;
    entry.Version = QStringLiteral("old");
    entry.ID = 3;
    entry.State = 5;
    entry.OnGoing = true;
    entry.LastError = {12, QStringLiteral("old error")};
    return entry;
}

TEST(QuorraSysCtrlUpdateHistoryEntry, ReadsTheSystemControllerText)
{
    CUpdateHistoryEntry entry = oldEntry();
    LogCapture log;
    ASSERT_TRUE(entry.Deserialize(historyJson()));
    EXPECT_TRUE(log.lines().isEmpty());
    // The text in the file names no time zone and is taken as local time, so the expected value is
    // built the same way and the test holds in whatever zone it runs.
    EXPECT_EQ(entry.Time, QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::LocalTime));
    EXPECT_EQ(entry.UpdateSource, 2);
    EXPECT_EQ(entry.Version, QStringLiteral("3.4.1"));
    EXPECT_EQ(entry.BuildTag, QStringLiteral("b1024"));
    EXPECT_EQ(entry.ReleaseNotes, QStringLiteral("Fixes"));
    EXPECT_EQ(entry.ID, 17);
    EXPECT_EQ(entry.State, 13);
    EXPECT_FALSE(entry.OnGoing);
    EXPECT_TRUE(entry.IsPWRFlashingRetry);
    EXPECT_FALSE(entry.IsRollBack);
    EXPECT_EQ(entry.LastError.dtc, 4711);
    EXPECT_EQ(entry.LastError.ErrorMsg, QStringLiteral("power board flashing retried"));
}

TEST(QuorraSysCtrlUpdateHistoryEntry, WritesTextDateFlagsAsNumbersAndTheNestedLastError)
{
    CUpdateHistoryEntry entry;
    ASSERT_TRUE(entry.Deserialize(historyJson()));
    const QJsonObject json = entry;
    // Holds only because the file has exactly the keys the writer produces, with flags of 0 or 1;
    // another number in a flag would come back as 1.
    EXPECT_EQ(json, historyJson());
    EXPECT_TRUE(json.value("IsPWRFlashingRetry").isDouble());
    // Keys are sorted by character code, so the capital E comes before the small d.
    EXPECT_EQ(json.value("LastError").toObject().keys(), (QStringList{"ErrorMsg", "dtc"}));

    // A UTC time has to carry its zone in the text. If that were lost, the reader would take it as
    // local time and end up at another moment on a machine outside UTC.
    CUpdateHistoryEntry utc = entry;
    utc.Time = kUtcTime;
    CUpdateHistoryEntry back;
    ASSERT_TRUE(back.Deserialize(utc));
    EXPECT_EQ(back.Time, kUtcTime);
}

TEST(QuorraSysCtrlUpdateHistoryEntry, IncompleteOrMistypedEntriesAreRejectedWhole)
{
    // The cases mix missing keys with wrong types. OnGoing fails with a real boolean, because the
    // flags are expected as numbers.
    const struct
    {
        const char* key;
        QJsonValue value; // Undefined removes the key
    } cases[] = {
        {"IsRollBack", QJsonValue::Undefined},
        {"IsPWRFlashingRetry", QJsonValue::Undefined},
        {"OnGoing", true},
        {"Time", 1772704800},
        {"ID", "17"},
        {"UpdateSource", QJsonValue::Null},
        {"Version", 3.4},
        {"State", QJsonValue::Undefined},
    };
    for (const auto& c : cases) {
        CUpdateHistoryEntry entry = oldEntry();
        LogCapture log;
        EXPECT_FALSE(entry.Deserialize(quorratest::withKey(historyJson(), QLatin1String(c.key), c.value))) << c.key;
        EXPECT_EQ(log.lines(QtWarningMsg, QStringLiteral("default")), QStringList{"[CUpdateHistoryEntry] Not all params in UpdateHistoryEntry"}) << c.key;
        // The old entry is compared in its written form, which covers the last error as well: it
        // is not taken from a refused entry either.
        EXPECT_EQ(QJsonObject(entry), QJsonObject(oldEntry())) << c.key;
    }
}

TEST(QuorraSysCtrlUpdateHistoryEntry, OutOfRangeSourceAndStateKeepTheirValuesAndWarnBoth)
{
    QJsonObject json = historyJson();
    // 16 is one above the highest state and 7 is above the highest source. Two errors in one entry
    // show that the reader goes on after the first: it warns about the source, then about the
    // state.
    json.insert("State", 16);
    json.insert("UpdateSource", 7);
    CUpdateHistoryEntry entry = oldEntry();
    LogCapture log;
    EXPECT_FALSE(entry.Deserialize(json));
    EXPECT_EQ(log.lines(QtWarningMsg, QStringLiteral("default")), (QStringList{"[CUpdateHistoryEntry] Could not convert UpdateSource in UpdateHistoryEntry",
                                                    "[CUpdateHistoryEntry] Could not convert UpdateState in UpdateHistoryEntry"}));
    EXPECT_EQ(entry.UpdateSource, 1);
    EXPECT_EQ(entry.State, 5);
    EXPECT_EQ(entry.Version, QStringLiteral("3.4.1"));
    EXPECT_EQ(entry.BuildTag, QStringLiteral("b1024"));
    EXPECT_EQ(entry.ID, 17);
    EXPECT_TRUE(entry.IsPWRFlashingRetry);
    EXPECT_EQ(entry.LastError.dtc, 4711);

    // With one bad value there must be one warning, and it must name the right field. 2.5 is
    // treated like a number out of range, not like a wrong type, so the message about missing
    // parameters does not appear.
    const struct
    {
        const char* key;
        QJsonValue value;
        const char* warning;
    } single[] = {
        {"State", -1, "[CUpdateHistoryEntry] Could not convert UpdateState in UpdateHistoryEntry"},
        {"State", 2.5, "[CUpdateHistoryEntry] Could not convert UpdateState in UpdateHistoryEntry"},
        {"UpdateSource", 4, "[CUpdateHistoryEntry] Could not convert UpdateSource in UpdateHistoryEntry"},
    };
    for (const auto& c : single) {
        QJsonObject one = historyJson();
        one.insert(QLatin1String(c.key), c.value);
        CUpdateHistoryEntry e = oldEntry();
        LogCapture oneLog;
        EXPECT_FALSE(e.Deserialize(one)) << c.key;
        EXPECT_EQ(oneLog.lines(QtWarningMsg, QStringLiteral("default")), QStringList{QString::fromLatin1(c.warning)}) << c.key;
    }
}

// LastError is optional and does not affect the result. If the key is missing or holds no object,
// the old error stays. An object replaces it completely: a member that is missing, of the wrong
// type or fractional becomes 0 or an empty text, so {} wipes the old 12 and "old error".
TEST(QuorraSysCtrlUpdateHistoryEntry, LastErrorIsTakenOnlyFromAnObject)
{
    const struct
    {
        const char* name;
        QJsonValue lastError; // Undefined removes the key
        int dtc;
        const char* message;
    } cases[] = {
        {"missing", QJsonValue::Undefined, 12, "old error"},
        {"not an object", QJsonValue("E1"), 12, "old error"},
        {"empty object", QJsonObject(), 0, ""},
        {"mistyped members", QJsonObject{{"dtc", "5"}, {"ErrorMsg", 5}}, 0, ""},
        {"fractional code", QJsonObject{{"dtc", 1.5}, {"ErrorMsg", "m"}}, 0, "m"},
    };
    for (const auto& c : cases) {
        CUpdateHistoryEntry entry = oldEntry();
        EXPECT_TRUE(entry.Deserialize(quorratest::withKey(historyJson(), QStringLiteral("LastError"), c.lastError))) << c.name;
        EXPECT_EQ(entry.LastError.dtc, c.dtc) << c.name;
        EXPECT_EQ(entry.LastError.ErrorMsg, QString::fromLatin1(c.message)) << c.name;
    }
}

TEST(QuorraSysCtrlUpdateHistoryEntry, FlagsAreTrueForAnyWholeNumberButZero)
{
    // The number is read as an int first, and 0.5 is not whole, so it falls back to 0 and gives
    // false. It is still a number, which is why the read itself succeeds.
    const struct
    {
        QJsonValue value;
        bool flag;
    } cases[] = {{1, true}, {0, false}, {2, true}, {-1, true}, {0.5, false}};
    for (const auto& c : cases) {
        QJsonObject json = historyJson();
        json.insert("OnGoing", c.value);
        json.insert("IsRollBack", c.value);
        CUpdateHistoryEntry entry;
        ASSERT_TRUE(entry.Deserialize(json));
        EXPECT_EQ(entry.OnGoing, c.flag) << c.value.toDouble();
        EXPECT_EQ(entry.IsRollBack, c.flag) << c.value.toDouble();
    }
}

TEST(QuorraSysCtrlUpdateHistoryEntry, ClearKeepsTheLastError)
{
    CUpdateHistoryEntry entry;
    ASSERT_TRUE(entry.Deserialize(historyJson()));
    // The file already sets IsPWRFlashingRetry, so now the three flags are true and clear() has
    // something to reset in each.
    entry.OnGoing = entry.IsRollBack = true;
    entry.clear();
    const QJsonObject json = entry;
    // An empty entry has the ID -1, not 0.
    EXPECT_EQ(json.value("ID").toInt(), -1);
    EXPECT_EQ(json.value("Time").toString(), QString());
    EXPECT_EQ(json.value("UpdateSource").toInt(), 0);
    EXPECT_EQ(json.value("State").toInt(), 0);
    EXPECT_EQ(json.value("Version").toString(), QString());
    for (const char* flag : {"OnGoing", "IsPWRFlashingRetry", "IsRollBack"})
        EXPECT_EQ(json.value(QLatin1String(flag)), QJsonValue(0)) << flag;
    EXPECT_EQ(json.value("LastError").toObject(), (QJsonObject{{"dtc", 4711}, {"ErrorMsg", "power board flashing retried"}}));
}

TEST(QuorraSysCtrlUpdateProgress, StateRangeEndsAtFourteen)
{
    // 14 is the highest state accepted here, one less than in the history entry and the update
    // error.
    const QJsonObject base{{"State", 14}, {"Progress", 50}, {"SubProgress", 7}, {"StateString", "Flashing"}};
    CUpdateProgress progress;
    progress.State = 3;
    ASSERT_TRUE(progress.Deserialize(base));
    EXPECT_EQ(QJsonObject(progress), base);

    for (const QJsonValue& state : {QJsonValue(15), QJsonValue(-1), QJsonValue(1.5)}) {
        QJsonObject json = base;
        json.insert("State", state);
        json.insert("Progress", 60);
        // Each round starts from a fresh copy with state 14 and progress 50. The 60 afterwards
        // shows that the progress was taken although the read returned false.
        CUpdateProgress p = progress;
        EXPECT_FALSE(p.Deserialize(json)) << state.toDouble();
        EXPECT_EQ(p.State, 14);
        EXPECT_EQ(p.Progress, 60);
    }
    for (const char* key : {"State", "Progress", "SubProgress", "StateString"}) {
        QJsonObject json = base;
        // Null stands for a wrong type. The other three keys are valid, yet the record must still
        // equal a new one.
        json.insert(QLatin1String(key), QJsonValue::Null);
        CUpdateProgress p;
        EXPECT_FALSE(p.Deserialize(json)) << key;
        EXPECT_EQ(QJsonObject(p), QJsonObject(CUpdateProgress())) << key;
    }
}

// Here a state out of range is not a failure: the read returns true and the old state stays, so a
// caller cannot tell from the result that the state was ignored. The other three records return
// false in that case.
TEST(QuorraSysCtrlUpdateError, OutOfRangeStateIsKeptWithoutFailing)
{
    CUpdateError error;
    error.ErrorState = 4;
    ASSERT_TRUE(error.Deserialize(QJsonObject{{"ErrorState", 16}, {"Error", 3}, {"SubError", 2}, {"ErrorString", "x"}}));
    EXPECT_EQ(error.ErrorState, 4);
    EXPECT_EQ(error.Error, 3);
    EXPECT_EQ(error.SubError, 2);
    EXPECT_EQ(error.ErrorString, QStringLiteral("x"));

    // Both numbers get 2.5, which is not whole, but their fallbacks differ: Error becomes -1 and
    // SubError becomes 0.
    ASSERT_TRUE(error.Deserialize(QJsonObject{{"ErrorState", 15}, {"Error", 2.5}, {"SubError", 2.5}, {"ErrorString", ""}}));
    EXPECT_EQ(error.ErrorState, 15);
    EXPECT_EQ(error.Error, -1);
    EXPECT_EQ(error.SubError, 0);
    EXPECT_EQ(QJsonObject(error), (QJsonObject{{"ErrorState", 15}, {"Error", -1}, {"SubError", 0}, {"ErrorString", ""}}));

    // ErrorString is missing, so the valid ErrorState of 1 is not taken and the 15 from the read
    // before stays.
    EXPECT_FALSE(error.Deserialize(QJsonObject{{"ErrorState", 1}, {"Error", 1}, {"SubError", 1}}));
    EXPECT_EQ(error.ErrorState, 15);
}

} // namespace
