// Device-model values and custom monitors in the SQLite files: round trips across restarts,
// the file that outlives the removal of the others, refused values and unusable monitor rows.

#include "PersistencyFixture.h"

#include "ModelFixture.h"

#include "devicemodel/VariableTypes.h"

using ocpp2::DatabaseFile;
using namespace dmtest;
using Mon = ocpp2_enum_decl::MonitorEnum;
using Kind = ocpp2_enum_decl::EventNotificationEnum;

namespace {

using persistencytest::at;

// One component "Meter" with a bounded integer "Power" (0..100) and a text "Label".
struct Meter
{
    // The unique_ptr members own the variables and the component is handed raw pointers. The
    // starting values 7 and "none" matter to the tests: a fresh Meter that shows anything else
    // must have read it from a file.
    Meter()
    {
        auto chars = Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::integer));
        chars.minLimit = 0;
        chars.maxLimit = 100;
        power = std::make_unique<TVariable<int, false, true>>(&component, 7, QStringLiteral("Power"), chars);
        label = std::make_unique<TVariable<QString, false, true>>(
            &component, QStringLiteral("none"), QStringLiteral("Label"),
            Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::string), false));
        component.Add(power.get());
        component.Add(label.get());
    }
    // The component without variables comes first, so a loader that attached monitors to the first
    // entry instead of looking up the name would be noticed.
    std::vector<IComponent*> list() { return {&other, &component}; }
    QList<int> monitorIds() const
    {
        QList<int> ids;
        for (const MonitoringRecord& r : component.GetMonitors())
            ids.append(r.monitor.id);
        return ids;
    }

    // The observer is declared before the components because they take its address while being
    // constructed. The variables come last and are therefore destroyed before the component that
    // was given pointers to them.
    RecordingObserver observer;
    TestComponent other{QStringLiteral("Other"), QString(), &observer, nullptr};
    TestComponent component{QStringLiteral("Meter"), QString(), &observer, nullptr};
    std::unique_ptr<TVariable<int, false, true>> power;
    std::unique_ptr<TVariable<QString, false, true>> label;
};

// The record only points to the variable, which has to outlive it. Fields not set here keep their
// defaults, which is why the stored JSON shows "transaction" as false.
MonitoringRecord customMonitor(IVariable& variable, int id, Mon type, double value, Kind kind = Kind::CustomMonitor)
{
    MonitoringRecord record;
    record.variable = &variable;
    record.monitor.id = id;
    record.monitor.severity = 3;
    record.monitor.type = type;
    record.monitor.value = value;
    record.eventNotificationType = kind;
    return record;
}

class ModelStoreTest : public persistencytest::StoreTest
{
protected:
    // quote() prints NULL as a bare word and text inside single quotes, so an absent column cannot
    // be confused with an empty one. The sort by id keeps the text comparable whatever the order
    // of the writes.
    QString monitorRows()
    {
        return query(DatabaseFile::Settings,
                     QStringLiteral("SELECT id, quote(component), quote(variable), quote(eventorigin), quote(vmrecord), "
                                    "removed FROM tbl_monitor ORDER BY id;"));
    }
    // Writes a row by plain SQL, past StoreCustomMonitor, to plant contents that are unusable. A
    // null pointer becomes SQL NULL, and removed is left to its column default of 0, so the row
    // counts as a custom monitor and not as a marker.
    void plant(int id, const char* component, const char* variable, const char* json, const char* type)
    {
        auto quoted = [](const char* t) {
            return t ? QStringLiteral("'%1'").arg(QString::fromUtf8(t).replace(QLatin1Char('\''), QLatin1String("''")))
                     : QStringLiteral("NULL");
        };
        // The four texts go into one arg call, which replaces their markers in a single pass. With
        // chained calls a percent sign followed by a digit inside an earlier text would be taken
        // for a marker.
        query(DatabaseFile::Settings,
              QStringLiteral("INSERT INTO tbl_monitor (id, component, variable, eventorigin, vmrecord) "
                             "VALUES (%1, %2, %3, %4, %5);")
                  .arg(id)
                  .arg(quoted(component), quoted(variable), quoted(json), quoted(type)));
    }
    const ocpp::type::DateTime now = at("2026-03-01T12:00:00Z");
};

TEST_F(ModelStoreTest, ValuesSurviveARestartAndTheLastStoreWins)
{
    Meter meter;
    meter.power->SetValueFromString(QStringLiteral("20"), true);
    ASSERT_TRUE(store->StoreModelVariable(*meter.power));
    meter.power->SetValueFromString(QStringLiteral("42"), true);
    ASSERT_TRUE(store->StoreModelVariable(*meter.power));
    // The second store replaced the row of the first: one row is left, with 42 and not 20, under a
    // key made of the component and variable names.
    EXPECT_EQ(query(DatabaseFile::Settings, QStringLiteral("SELECT key, varvalue, quote(meta) FROM tbl_modelvar;")),
              QStringLiteral("Meter-Power|42|NULL\n"));

    ASSERT_TRUE(reopen());
    Meter fresh;
    // Cleared after the reopening, so that the check at the end covers the two reads alone.
    log.clear();
    EXPECT_TRUE(store->ReadModelVariable(*fresh.power));
    EXPECT_EQ(fresh.power->Value(), 42);
    // No row: false, value kept, nothing logged.
    EXPECT_FALSE(store->ReadModelVariable(*fresh.label));
    EXPECT_EQ(fresh.label->Value(), QStringLiteral("none"));
    EXPECT_TRUE(log.lines().isEmpty()) << qPrintable(log.dump());
}

TEST_F(ModelStoreTest, ARefusedStoredValueIsReportedAndTheVariableKeepsItsOwn)
{
    Meter meter;
    // Neither text is a whole number: one has no digits, the other ends in a stray letter. REPLACE
    // puts both under the same key in turn, so the count at the end of each round stays at 1 and
    // also shows that the refused row is not deleted.
    for (const char* stored : {"many", "1e999x"}) {
        SCOPED_TRACE(stored);
        query(DatabaseFile::Settings,
              QStringLiteral("REPLACE INTO tbl_modelvar (key, varvalue) VALUES ('Meter-Power', '%1');").arg(stored));
        log.clear();
        EXPECT_FALSE(store->ReadModelVariable(*meter.power));
        EXPECT_EQ(meter.power->Value(), 7);
        EXPECT_EQ(log.lines(QtWarningMsg),
                  QStringList{QStringLiteral("[Ocpp2Persistency] Variable Meter-Power is malformed in persistency")})
            << qPrintable(log.dump());
        EXPECT_EQ(query(DatabaseFile::Settings, QStringLiteral("SELECT count(*) FROM tbl_modelvar;")),
                  QStringLiteral("1\n"));
    }
}

TEST_F(ModelStoreTest, ThePersistentFileOutlivesTheRemovalOfTheOthers)
{
    Meter meter;
    meter.power->SetValueFromString(QStringLiteral("55"), true);
    // The two variables go to different files: power to the one that RemoveDatabaseFiles keeps,
    // label to the settings file that it deletes.
    ASSERT_TRUE(store->StorePersistentVariable(*meter.power));
    ASSERT_TRUE(store->StoreModelVariable(*meter.label));
    store->RemoveDatabaseFiles();
    ASSERT_TRUE(reopen());

    Meter fresh;
    EXPECT_TRUE(store->ReadPersistentVariable(*fresh.power));
    EXPECT_EQ(fresh.power->Value(), 55);
    EXPECT_FALSE(store->ReadModelVariable(*fresh.power)); // the settings file is new

    // Each clear empties its own table only.
    ASSERT_TRUE(store->StoreModelVariable(*fresh.power));
    store->ClearModelVariables();
    EXPECT_FALSE(store->ReadModelVariable(*fresh.power));
    // The same variable is now stored in both files under the same key, so this read shows that
    // clearing the settings table did not reach the persistent one.
    EXPECT_TRUE(store->ReadPersistentVariable(*fresh.power));
    store->ClearPersistentVariables();
    EXPECT_FALSE(store->ReadPersistentVariable(*fresh.power));
}

TEST_F(ModelStoreTest, CustomMonitorsAndClearedPredefinedMarkersSurviveARestart)
{
    Meter meter;
    store->StoreCustomMonitor(customMonitor(*meter.power, 1001, Mon::UpperThreshold, 50));
    store->StoreCustomMonitor(customMonitor(*meter.power, 1002, Mon::Delta, 5));
    // With false the row is deleted, and 1002 is absent from the listing below. With true a row
    // stays behind or is created, with removed set to 1 and the other columns NULL.
    store->RemoveMonitor(1002, false);
    store->RemoveMonitor(11, true); // never stored: a marker all the same
    store->RemoveMonitor(3, true);
    EXPECT_EQ(monitorRows(), QStringLiteral("3|NULL|NULL|NULL|NULL|1\n"
                                            "11|NULL|NULL|NULL|NULL|1\n"
                                            "1001|'Meter_'|'Meter_-Power'|'{\"id\":1001,\"severity\":3,\"transaction\""
                                            ":false,\"type\":\"UpperThreshold\",\"value\":50.0}'|'CustomMonitor'|0\n"));

    ASSERT_TRUE(reopen());
    // The 99 must disappear, as the list is replaced and not extended. The ids come back as 3, 11
    // although 11 was removed first.
    QList<int> cleared{99};
    store->LoadClearedPredefinedMonitors(cleared);
    EXPECT_EQ(cleared, (QList<int>{3, 11}));
    Meter fresh;
    store->LoadCustomMonitors(now, fresh.list());
    ASSERT_EQ(fresh.monitorIds(), QList<int>{1001});
    const MonitoringRecord& applied = fresh.component.GetMonitors().front();
    // The file holds names only. The loader has to find the variable among the components it is
    // given, so the pointer belongs to the fresh Meter and not to the one that stored the monitor.
    EXPECT_EQ(applied.variable, fresh.power.get());
    EXPECT_EQ(applied.monitor.value, 50.0);
    EXPECT_EQ(applied.eventNotificationType, Kind::CustomMonitor);

    // A custom monitor stored under a marker's id takes the row back.
    store->StoreCustomMonitor(customMonitor(*fresh.power, 11, Mon::LowerThreshold, 2, Kind::PreconfiguredMonitor));
    // The list still holds 3 and 11 from the first load. Only 3 may remain, because storing a
    // monitor under id 11 set its removed flag back to 0.
    store->LoadClearedPredefinedMonitors(cleared);
    EXPECT_EQ(cleared, QList<int>{3});
    EXPECT_EQ(query(DatabaseFile::Settings, QStringLiteral("SELECT vmrecord, removed FROM tbl_monitor WHERE id=11;")),
              QStringLiteral("PreconfiguredMonitor|0\n"));

    store->ClearMonitors();
    EXPECT_EQ(monitorRows(), QString());
}

TEST_F(ModelStoreTest, UnusableMonitorRowsAreSkippedAndTheOthersApplied)
{
    // Severities differ, so that no two usable rows are duplicates of each other.
    const char* upper = "{\"id\":%1,\"severity\":%3,\"transaction\":false,\"type\":\"UpperThreshold\",\"value\":%2}";
    // The severity is the last digit of the id: json(2, 11) has severity 2 and json(77, 18) has 7.
    // The rows that get applied, 1, 2 and 10, thus carry severities 1, 2 and 7.
    auto json = [&](int id, int value) { return QString::fromLatin1(upper).arg(id).arg(value).arg(id % 10).toUtf8(); };
    const struct
    {
        int id;
        const char* component;
        const char* variable;
        QByteArray json;
        const char* type;
        const char* logged; // the log line it gives, null for none
    } rows[] = {
        {1, "Meter_", "Meter_-Power", json(1, 10), "CustomMonitor", nullptr},
        {2, "Meter_", "Meter_-Power", json(2, 11), "custommonitor", nullptr},         // case ignored
        {3, "Toaster_", "Toaster_-Power", json(3, 12), "CustomMonitor", nullptr},     // unknown component
        {4, "Meter_", "Meter_-Heat", json(4, 13), "CustomMonitor", nullptr},          // unknown variable
        {5, "Meter_", "Meter_-Power", json(5, 14), "SomeMonitor", nullptr},           // unknown type name
        {6, "Meter_", "Meter_-Power", QByteArray("{\"id\":6,"), "CustomMonitor", "deserialize descriptor of monitor with id 6"},
        {7, "Meter_", "Meter_-Power", QByteArray(), "CustomMonitor", nullptr},        // empty JSON
        {8, nullptr, "Meter_-Power", json(8, 16), "CustomMonitor", nullptr},          // no component
        {9, "Meter_", "Meter_-Power", json(9, 17), nullptr, nullptr},                 // no type
        {10, "Meter_", "Meter_-Power", json(77, 18), "HardWiredMonitor",
         "A custom monitor with id 77 on variable Meter_-Power was stored in the persistency under the id 10"},
        {12, "Meter_", "Meter_-Power", json(12, 500), "CustomMonitor",                // above the variable's limit
         "Failed to apply persistently stored custom monitor with id 12 on variable Meter_-Power, status Rejected"},
    };
    // A default-constructed QByteArray is null and is planted as empty text, not as SQL NULL, so
    // row 7 tests an empty descriptor.
    for (const auto& r : rows)
        plant(r.id, r.component, r.variable, r.json.isNull() ? "" : r.json.constData(), r.type);
    // A marker is not a custom monitor and must not be applied. It is also the twelfth row of the
    // final count, after the eleven planted ones.
    store->RemoveMonitor(13, true);

    Meter meter;
    log.clear();
    store->LoadCustomMonitors(now, meter.list());
    // Row 10 holds JSON with the id 77, yet the monitor is applied as 10: the id of the row wins
    // over the one in the descriptor, and the difference is logged.
    EXPECT_EQ(meter.monitorIds(), (QList<int>{1, 2, 10}));
    EXPECT_TRUE(meter.other.GetMonitors().isEmpty());
    int expectedLines = 0;
    for (const auto& r : rows) {
        if (!r.logged)
            continue;
        ++expectedLines;
        EXPECT_TRUE(log.contains(QString::fromLatin1(r.logged))) << r.id << qPrintable(log.dump());
    }
    // Only rows 6, 10 and 12 name a log line, so the total must be 3. The exact size also proves
    // that the other unusable rows are skipped in silence.
    EXPECT_EQ(log.size(), expectedLines) << qPrintable(log.dump());
    // Nothing is deleted or repaired.
    EXPECT_EQ(query(DatabaseFile::Settings, QStringLiteral("SELECT count(*) FROM tbl_monitor;")),
              QStringLiteral("12\n"));
}

} // namespace
