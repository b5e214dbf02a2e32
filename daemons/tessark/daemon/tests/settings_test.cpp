// The numbered settings: names, replacement, the NULL rules of the reads and JSON values.

#include "PersistencyFixture.h"

#include <QThread>

#include <atomic>
#include <map>
#include <vector>

using ocpp2::DatabaseFile;

namespace {

// The tests write numbered settings through the store and compare both the raw rows and the values
// read back. A row holds a name, a text and a number, and either value can be NULL; the reads
// differ in how they report that. The JSON operations keep their value as text in the same row, so
// they share the rules for replacement and for missing rows. The last test mixes setting and
// message operations from several threads on one store.
class SettingsTest : public persistencytest::StoreTest
{
protected:
    QString row(int key)
    {
        // quote() makes NULL visible and puts text in quotes, as in "seq|NULL|2". Without a row
        // for the key the result is an empty string.
        return query(DatabaseFile::Settings,
                     QStringLiteral("SELECT name, quote(svalue), quote(nvalue) FROM tbl_setting WHERE key=%1;").arg(key));
    }
};

TEST_F(SettingsTest, EveryKeyIsStoredUnderItsName)
{
    // Keys 1, 92 and -5 have no name of their own. They are stored under a placeholder rather than
    // refused.
    const struct
    {
        int key;
        const char* name;
    } names[] = {
        {2, "seq"},
        {3, "BootReason"},
        {11, "SecurityProfile"},
        {12, "EnableConnectionProfileSwitching"},
        {13, "RunningTransaction"},
        {15, "MonitoringSeverity"},
        {22, "AlternativeConnectionProfile_A"},
        {23, "AlternativeConnectionProfile_B"},
        {31, "Connector1Reservation"},
        {40, "FirmwareStatusNotificationRequest"},
        {41, "ChargingProfilesStack"},
        {50, "MonitoringBase"},
        {91, "LocalAuthList"},
        {1, "<unknown key>"},
        {92, "<unknown key>"},
        {-5, "<unknown key>"},
    };
    // The map sorts by number as the query does, so -5 comes first, with the line "-5|<unknown
    // key>|NULL|-50".
    std::map<int, QString> expected;
    for (const auto& n : names) {
        // Each key gets a different number, so values swapped between rows would show.
        store->StoreSettingNumber(n.key, n.key * 10);
        expected[n.key] = QStringLiteral("%1|%2|NULL|%3\n").arg(n.key).arg(QLatin1String(n.name)).arg(n.key * 10);
    }
    QString rows;
    for (const auto& row : expected)
        rows += row.second;
    EXPECT_EQ(query(DatabaseFile::Settings,
                    QStringLiteral("SELECT key, name, quote(svalue), quote(nvalue) FROM tbl_setting ORDER BY key;")),
              rows);
}

TEST_F(SettingsTest, WritesReplaceTheRowOfTheirKey)
{
    store->StoreSettingNumber(2, 1);
    store->StoreSettingNumber(2, 2);
    EXPECT_EQ(row(2), QStringLiteral("seq|NULL|2\n"));
    // A write replaces the whole row, not just its column: storing text sets the number 2 back to
    // NULL.
    store->StoreSettingString(2, QStringLiteral("text \u00fc"));
    EXPECT_EQ(row(2), QStringLiteral("seq|'text \u00fc'|NULL\n"));
    store->StoreSetting(91, QByteArray("list"), 5);
    EXPECT_EQ(row(91), QStringLiteral("LocalAuthList|'list'|5\n"));
    EXPECT_TRUE(log.contains(QStringLiteral("Prepared statement is stepped to execute")));
    store->RemoveSetting(91);
    EXPECT_EQ(row(91), QString());
    EXPECT_EQ(query(DatabaseFile::Settings, QStringLiteral("SELECT count(*) FROM tbl_setting;")), QStringLiteral("1\n"));
}

TEST_F(SettingsTest, ReadsFollowTheNullRules)
{
    store->StoreSettingString(13, QStringLiteral("only text"));
    store->StoreSettingNumber(15, 4);
    // A null QByteArray is stored as empty text, not as NULL. The reads below therefore find a
    // string for key 91.
    store->StoreSetting(91, QByteArray(), 5);

    struct Read
    {
        int key;
        // What each read should return: setting is true when the row exists, string when its text
        // is not NULL, number when its number is not NULL.
        bool setting, string, number;
        QByteArray bytes;
        std::int64_t value;
    };
    const Read reads[] = {
        {13, true, true, false, "only text", 0},
        {15, true, false, true, "", 4},
        {91, true, true, true, "", 5},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.key);
        QByteArray bytes("old");
        std::int64_t number = 99;
        // The combined read succeeds for any existing row and turns NULL into an empty text or 0.
        // For key 15 it replaces "old" with nothing and gives 4.
        EXPECT_EQ(store->ReadSetting(r.key, bytes, number), r.setting);
        EXPECT_EQ(bytes, r.bytes);
        EXPECT_EQ(number, r.value);
        QString text = QStringLiteral("old");
        EXPECT_EQ(store->ReadSettingString(r.key, text), r.string);
        // A null string marks NULL, so key 91 gives a text that is empty but not null.
        EXPECT_EQ(text.isNull(), !r.string);
        number = 99;
        EXPECT_EQ(store->ReadSettingNumber(r.key, number), r.number);
        // For key 13 the number is NULL: the read returns false and still resets 99 to 0, unlike a
        // read without a row.
        EXPECT_EQ(number, r.number ? r.value : 0);
    }

    // Without a row the outputs stay as they were.
    QByteArray bytes("old");
    std::int64_t number = 99;
    QString text = QStringLiteral("old");
    EXPECT_FALSE(store->ReadSetting(40, bytes, number));
    EXPECT_FALSE(store->ReadSettingString(40, text));
    EXPECT_FALSE(store->ReadSettingNumber(40, number));
    EXPECT_EQ(bytes, QByteArray("old"));
    EXPECT_EQ(number, 99);
    EXPECT_EQ(text, QStringLiteral("old"));
    // A missing setting is an ordinary result and must not be logged as critical.
    EXPECT_EQ(log.lines(QtCriticalMsg).size(), 0) << qPrintable(log.dump());
}

TEST_F(SettingsTest, JsonValuesRoundTripCompactly)
{
    const nlohmann::json reservation = {{"id", 7}, {"idToken", {{"idToken", "\u00e4bc"}, {"type", "ISO14443"}}}};
    store->StoreSettingJson(31, reservation);
    // A JSON write stores 0 as the number, not NULL, and the text has no added spaces.
    EXPECT_EQ(row(31), QStringLiteral("Connector1Reservation|'{\"id\":7,\"idToken\":{\"idToken\":\"\u00e4bc\",\"type\":"
                                      "\"ISO14443\"}}'|0\n"));
    nlohmann::json read;
    ASSERT_TRUE(store->ReadSettingJson(31, read));
    EXPECT_EQ(read, reservation);

    // A bare string is a complete JSON value too, so the result need not be an object.
    store->StoreSettingJson(3, "PowerUp");
    ASSERT_TRUE(store->ReadSettingJson(3, read));
    EXPECT_EQ(read, nlohmann::json("PowerUp"));
}

TEST_F(SettingsTest, JsonFailuresLeaveTheValueAndStoreNothing)
{
    const nlohmann::json keep = {{"keep", true}};
    struct Bad
    {
        const char* stored; // svalue as planted
        bool logged;
    };
    // Cut-off text and text with a comment are parse errors and are logged. Empty text counts as
    // no value: the read fails without a message.
    const Bad bad[] = {{"{\"a\":", true}, {"{\"a\": 1 /* no comments */}", true}, {"", false}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.stored);
        // The text is planted with SQL because the JSON write would not produce it.
        query(DatabaseFile::Settings,
              QStringLiteral("REPLACE INTO tbl_setting VALUES (40, 'FirmwareStatusNotificationRequest', '%1', 0);")
                  .arg(QLatin1String(b.stored)));
        log.clear();
        nlohmann::json value = keep;
        EXPECT_FALSE(store->ReadSettingJson(40, value));
        EXPECT_EQ(value, keep);
        EXPECT_EQ(log.contains(QStringLiteral("[Ocpp2Persistency] Failed to deserialize FirmwareStatusNotificationRequest: ")),
                  b.logged);
    }
    nlohmann::json value = keep;
    EXPECT_FALSE(store->ReadSettingJson(50, value));
    EXPECT_EQ(value, keep);

    // Text that is no UTF-8 cannot be written as JSON.
    store->StoreSettingJson(50, nlohmann::json(std::string("\xff\xfe")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Ocpp2Persistency] Failed to serialize MonitoringBase: ")));
    // The failed serialization must not leave even an empty row behind.
    EXPECT_EQ(row(50), QString());
}

// The JSON operations call the plain ones outside the lock: threads mixing them neither
// block each other for good nor lose a write.
TEST_F(SettingsTest, ThreadsMixingOperationsFinishWithEveryWrite)
{
    std::vector<QThread*> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. The other
        // captures are references to locals that outlive the threads' work, which the waits below
        // ensure.
        threads.push_back(QThread::create([&, t] {
            for (int i = 0; i < 10; ++i) {
                // Each thread has a key of its own, so a read must return exactly what the same
                // thread wrote just before.
                const int key = 100 + t;
                store->StoreSettingJson(key, nlohmann::json{{"i", i}});
                nlohmann::json value;
                // The value is looked at only after a successful read. Mismatches go into an
                // atomic counter that the main thread checks at the end.
                if (!store->ReadSettingJson(key, value) || value["i"] != i)
                    ++failures;
                store->StoreMessage(QStringLiteral("t%1-%2").arg(t).arg(i), 0, "TransactionEvent", true, "[2]", 0, 1);
            }
        }));
        threads.back()->start();
    }
    for (QThread* thread : threads) {
        // Threads that block each other show up here as a failed wait after 60 seconds, not as a
        // test that never ends.
        EXPECT_TRUE(thread->wait(60000));
        delete thread;
    }
    EXPECT_EQ(failures.load(), 0);
    QStringList ids;
    ASSERT_TRUE(store->LoadMessageIds(ids));
    // Four threads with ten messages each, all under different ids, make 40.
    EXPECT_EQ(ids.size(), 40);
}

} // namespace
