// The security log: names and critical flags, windows of time, the JSON export and the
// trimming of a full settings file.

#include "PersistencyFixture.h"

using ocpp2::DatabaseFile;
using ocpp2::type::SecurityEvent;
using Event = ocpp2_enum_decl::SecurityEvent;

namespace {

using persistencytest::at;

// These tests write events through the store and check them in two ways, as raw rows read by SQL
// from the settings file and as the JSON array that LoadSecurityLog exports. An invalid DateTime
// stands for a bound that is left open, so passing kOpen twice asks for the log without a time
// limit. The fixture's load parses an export and times reduces it to its timestamps, in the order
// exported. The trimming test goes further and fills a settings file of limited size until old
// events have to give way.
const ocpp::type::DateTime kOpen = ocpp::type::DateTime::Invalid();

class SecurityLogTest : public persistencytest::StoreTest
{
protected:
    nlohmann::json load(const ocpp::type::DateTime& from, const ocpp::type::DateTime& to)
    {
        // If the read fails, out stays empty and the parse throws, so a failed export can't pass
        // for an empty log.
        QByteArray out;
        store->LoadSecurityLog(out, from, to);
        return nlohmann::json::parse(out.constData());
    }
    std::vector<std::string> times(const nlohmann::json& events)
    {
        std::vector<std::string> list;
        // The order of the export is kept, which lets callers check the sorting and the selection
        // in one comparison.
        for (const nlohmann::json& event : events)
            list.push_back(event.at("timestamp").get<std::string>());
        return list;
    }
};

TEST_F(SecurityLogTest, EveryTypeIsStoredWithItsNameAndCriticalFlag)
{
    // Values 0 to 20 have names. 21 and 1000 lie outside that range and are still stored, with an
    // empty name and the flag 0, rather than dropped.
    const struct
    {
        int value;
        const char* name;
        int critical;
    } types[] = {
        {0, "FirmwareUpdated", 1},
        {1, "FailedToAuthenticateAtCsms", 0},
        {2, "CsmsFailedToAuthenticate", 0},
        {3, "SettingSystemTime", 1},
        {4, "StartupOfTheDevice", 1},
        {5, "ResetOrReboot", 1},
        {6, "SecurityLogWasCleared", 1},
        {7, "ReconfigurationOfSecurityParameters", 0},
        {8, "MemoryExhaustion", 1},
        {9, "InvalidMessages", 0},
        {10, "AttemptedReplayAttacks", 0},
        {11, "TamperDetectionActivated", 1},
        {12, "InvalidFirmwareSignature", 0},
        {13, "InvalidFirmwareSigningCertificate", 0},
        {14, "InvalidCsmsCertificate", 0},
        {15, "InvalidChargingStationCertificate", 0},
        {16, "InvalidTLSVersion", 0},
        {17, "InvalidTLSCipherSuite", 0},
        {18, "InstallerFactoryReset", 0},
        {19, "UserFactoryReset", 0},
        {20, "FailedToGenerateCSR", 1},
        {21, "", 0},
        {1000, "", 0},
    };
    QString expected;
    for (const auto& t : types) {
        // Boot id and time are the same for each event, so the rows differ only in what the store
        // derives from the type.
        store->StoreSecurityEvent(SecurityEvent::fromNumber(t.value), QStringLiteral("boot-1"),
                                  at("2026-02-01T00:00:00Z"), QString());
        // Value 0 gives the line "FirmwareUpdated|1" and value 21 gives "|0". Sorting the query by
        // key restores the order of insertion.
        expected += QStringLiteral("%1|%2\n").arg(QLatin1String(t.name)).arg(t.critical);
    }
    EXPECT_EQ(query(DatabaseFile::Settings, QStringLiteral("SELECT evtype, critical FROM tbl_securityevent ORDER BY key;")),
              expected);
}

TEST_F(SecurityLogTest, ExportIsCompactSortedAndNewestFirst)
{
    // The old content shows that the export replaces the buffer instead of appending to it. An
    // empty log still gives a valid JSON array.
    QByteArray out("untouched");
    store->LoadSecurityLog(out, kOpen, kOpen);
    EXPECT_EQ(out, QByteArray("[]"));

    store->StoreSecurityEvent(Event::StartupOfTheDevice, QStringLiteral("b1"), at("2026-02-01T00:00:00Z"), QString());
    // 03:00 at +02:00 is 01:00 UTC, an hour after the first event. The row must hold the UTC form,
    // since that is what the export returns.
    store->StoreSecurityEvent(Event::InvalidMessages, QStringLiteral("b2"), at("2026-02-01T03:00:00+02:00"),
                              QStringLiteral("bad frame \u00e9"));
    // quote() tells NULL from empty text: a null QString as techinfo ends up as NULL in the row.
    EXPECT_EQ(query(DatabaseFile::Settings, QStringLiteral("SELECT tstamp, quote(techinfo) FROM tbl_securityevent;")),
              QStringLiteral("2026-02-01T00:00:00Z|NULL\n2026-02-01T01:00:00Z|'bad frame \u00e9'\n"));
    // The NULL techinfo comes out as an empty string and the stored 0 or 1 as a JSON boolean. The
    // keys of each object are in alphabetical order.
    store->LoadSecurityLog(out, kOpen, kOpen);
    EXPECT_EQ(QString::fromUtf8(out),
              QStringLiteral("[{\"bootid\":\"b2\",\"critical\":false,\"event\":\"InvalidMessages\",\"techinfo\":\"bad "
                             "frame \u00e9\",\"timestamp\":\"2026-02-01T01:00:00Z\"},{\"bootid\":\"b1\",\"critical\":true,"
                             "\"event\":\"StartupOfTheDevice\",\"techinfo\":\"\",\"timestamp\":\"2026-02-01T00:00:00Z\"}]"));
}

TEST_F(SecurityLogTest, WindowsIncludeTheirBounds)
{
    // The events lie exactly on the bounds used below, so an exclusive comparison on either side
    // would lose one of them.
    const char* stamps[] = {"2026-02-01T00:00:00Z", "2026-02-02T00:00:00Z", "2026-02-03T00:00:00Z"};
    for (const char* stamp : stamps)
        store->StoreSecurityEvent(Event::SettingSystemTime, QStringLiteral("b"), at(stamp), QString());
    // The expected lists are newest first, like the export. The window from 1 to 2 February
    // returns both of those days, and a window whose two bounds are the same instant still returns
    // the event at that instant.
    const struct
    {
        ocpp::type::DateTime from, to;
        std::vector<std::string> expected;
    } cases[] = {
        {at("2026-02-01T00:00:00Z"), at("2026-02-02T00:00:00Z"), {"2026-02-02T00:00:00Z", "2026-02-01T00:00:00Z"}},
        {at("2026-02-02T00:00:00Z"), kOpen, {"2026-02-03T00:00:00Z", "2026-02-02T00:00:00Z"}},
        {kOpen, at("2026-02-01T00:00:00Z"), {"2026-02-01T00:00:00Z"}},
        {kOpen, kOpen, {"2026-02-03T00:00:00Z", "2026-02-02T00:00:00Z", "2026-02-01T00:00:00Z"}},
        // Bounds in another zone select by the same instants.
        {at("2026-02-02T01:00:00+01:00"), at("2026-02-02T01:00:00+01:00"), {"2026-02-02T00:00:00Z"}},
        {at("2026-02-04T00:00:00Z"), kOpen, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(times(load(c.from, c.to)), c.expected) << c.from.toString().toStdString() << " "
                                                         << c.to.toString().toStdString();
}

TEST_F(SecurityLogTest, AtMostTenThousandOfTheNewestEvents)
{
    // The recursion counts i from 0 to 10000, which makes 10001 events one second apart, one more
    // than an export returns.
    query(DatabaseFile::Settings,
          QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                         "INSERT INTO tbl_securityevent (evtype, tstamp, bootid, critical) SELECT 'InvalidMessages', "
                         "strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01 00:00:00', '+' || i || ' seconds'), 'b', 0 FROM n;"));
    const QDateTime time = QDateTime::fromString(QStringLiteral("2026-01-01T00:00:00Z"), Qt::ISODate);
    const std::vector<std::string> all = times(load(kOpen, kOpen));
    ASSERT_EQ(all.size(), 10000u);
    // The newest event has i = 10000, which is 02:46:40 on the same day.
    EXPECT_EQ(all.front(), time.addSecs(10000).toString(Qt::ISODate).toStdString());
    // The event with i = 0 is the one left out, so the list ends one second after midnight.
    EXPECT_EQ(all.back(), time.addSecs(1).toString(Qt::ISODate).toStdString());
}

// The log shares the settings file: once full, the oldest tenth of the events gives way so
// that the event and later settings still fit.
TEST_F(SecurityLogTest, FullSettingsFileDropsTheOldestTenthOnce)
{
    const QString tech(2000, QLatin1Char('t'));
    // 40 pages of 4096 bytes are 163840 bytes. With 2000 characters of techinfo in each event,
    // fewer than 82 can fit, so the limit of 200 rounds below is ample.
    ASSERT_TRUE(store->SetFileMaxSize(DatabaseFile::Settings, 40 * 4096));
    int stored = 0;
    // The increment also runs after the round that caused the trimming, so stored includes the
    // event that first found the file full.
    for (; stored < 200 && !log.contains(QStringLiteral("removed the")); ++stored)
        store->StoreSecurityEvent(Event::InvalidMessages, QStringLiteral("b"),
                                  ocpp::type::DateTime(QDateTime::currentDateTimeUtc().addSecs(stored)), tech);
    ASSERT_TRUE(log.contains(QStringLiteral("Error 13 database or disk is full"))) << qPrintable(log.dump());
    const int remaining =
        query(DatabaseFile::Settings, QStringLiteral("SELECT count(*) FROM tbl_securityevent;")).trimmed().toInt();
    // These events were in the file when the last one failed to fit.
    const int before = stored - 1;
    // The tenth is rounded up. With 75 events before, (75 + 9) / 10 = 8 are removed and 75 - 8 + 1
    // = 68 remain, with keys 9 to 76.
    EXPECT_EQ(remaining, before - (before + 9) / 10 + 1);
    EXPECT_TRUE(log.contains(
        QStringLiteral("[Ocpp2Persistency] Settings database is full: removed the %1 oldest security events")
            .arg((before + 9) / 10)));
    // The newest event made it, the oldest ones are gone.
    EXPECT_EQ(query(DatabaseFile::Settings, QStringLiteral("SELECT min(key), max(key) FROM tbl_securityevent;")),
              QStringLiteral("%1|%2\n").arg((before + 9) / 10 + 1).arg(stored));
    // A setting goes into the same file, so reading it back shows that the trimming left room for
    // more than the event.
    store->StoreSettingNumber(2, 5);
    std::int64_t seq = 0;
    EXPECT_TRUE(store->ReadSettingNumber(2, seq));
}

TEST_F(SecurityLogTest, FailedReadLeavesTheOutputAlone)
{
    store->StoreSecurityEvent(Event::InvalidMessages, QStringLiteral("b"), at("2026-02-01T00:00:00Z"), QString());
    // Without its table the next read fails inside SQLite, although the file itself is still open.
    query(DatabaseFile::Settings, QStringLiteral("DROP TABLE tbl_securityevent;"));
    QByteArray out("as before");
    store->LoadSecurityLog(out, kOpen, kOpen);
    EXPECT_EQ(out, QByteArray("as before"));
    EXPECT_TRUE(log.contains(QStringLiteral("no such table: tbl_securityevent")));
}

} // namespace
