// Variable monitors: ids, the checks and their texts, replace and clear, monitoring bases
// with the predefined file, reports, the periodic step and a restart over the stored table.
// Times are fixed UTC values passed in.

#include "MonitorTable.h"
#include "SqliteMonitorTable.h"

#include <stationtest/LogCapture.h>

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <climits>

using namespace dmtest;

namespace monitoring_test {

using Mon = ocpp2_enum_decl::MonitorEnum;

// The texts end in Z, so they are read as UTC and the clock-aligned slots do not depend on the
// time zone of the machine.
ocpp::type::DateTime At(const char* text)
{
    return ocpp::type::DateTime(QDateTime::fromString(QLatin1String(text), Qt::ISODate));
}

// Without an id the request asks for a new monitor, with one it asks to replace that monitor.
// Variable, type and severity together decide what counts as a duplicate, so two requests that
// both rely on the default severity of 5 collide when the first two agree.
type::SetMonitoringData Monitor(const type::Component& component, const type::Variable& variable, Mon type,
                                double value, int severity = 5, std::optional<int> id = std::nullopt)
{
    type::SetMonitoringData data;
    data.component = component;
    data.variable = variable;
    data.type = type;
    data.value = value;
    data.severity = severity;
    data.id = id;
    return data;
}

const auto kCustom = type::EventNotificationEnum(ocpp2_enum_decl::EventNotificationEnum::CustomMonitor);
const auto kAll = type::MonitoringBaseEnum(ocpp2_enum_decl::MonitoringBaseEnum::All);
const auto kFactory = type::MonitoringBaseEnum(ocpp2_enum_decl::MonitoringBaseEnum::FactoryDefault);
const auto kHardWired = type::MonitoringBaseEnum(ocpp2_enum_decl::MonitoringBaseEnum::HardWiredOnly);

// A station model on a monitor table, with a predefined file when one is named.
class Monitoring : public ::testing::Test
{
protected:
    // Leaves the model built but its monitors not yet installed: predefined ones come in through
    // SetMonitoringBase or the table's StartUp.
    void Build(const char* predefinedFile = nullptr)
    {
        if (predefinedFile) {
            // Inside this block source is the file; the model below gets the member of the same
            // name. The file is copied into the scratch root before the model is made so that the
            // model can find it.
            QFile source(QStringLiteral(DEVICEMODEL_TEST_DATA "/monitors/") + QLatin1String(predefinedFile));
            EXPECT_TRUE(source.open(QIODevice::ReadOnly));
            EXPECT_TRUE(root.makeDir(QStringLiteral("/media/persistence/config/branding")));
            EXPECT_TRUE(root.writeFile(kPredefinedPath, source.readAll()));
        }
        model = std::make_unique<devicemodel::DeviceModel>(&source, &observer, &table);
    }
    // Plays a restart of the program: the table survives as the stored state, while the model and
    // what the observer recorded are new. The old model goes first, since it points to both.
    // Installing the stored monitors again is a separate call to the table's StartUp.
    void Restart()
    {
        model.reset();
        observer = RecordingObserver();
        model = std::make_unique<devicemodel::DeviceModel>(&source, &observer, &table);
    }
    // Passes true for persist, so an accepted monitor is also written to the table.
    bool Set(const type::SetMonitoringData& data, type::SetMonitoringResult& result,
             const char* when = "2026-03-01T12:00:00Z")
    {
        return model->SetVariableMonitoring(data, result, At(when), kCustom, true);
    }
    // The components are visited in the model's order, which is not the order of ids, so the list
    // is sorted to be comparable with a fixed one.
    QList<int> InstalledIds() const
    {
        QList<int> ids;
        for (IComponent* c : model->GetComponents()) {
            for (const auto& r : c->GetMonitors())
                ids.append(r.monitor.id);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    const QString kPredefinedPath = QStringLiteral("/media/persistence/config/branding/predefined_monitors.json");
    stationtest::ScratchRoot root;
    TestDataSource source;
    RecordingObserver observer;
    MonitorTable table;
    // Declared last and so destroyed first, while the source, the observer and the table it points
    // to still exist.
    std::unique_ptr<devicemodel::DeviceModel> model;
};

} // namespace monitoring_test

using namespace monitoring_test;

TEST(MonitoringRecordState, EmptyRecordHasNoSlotNoVariableAndUnsetTypes)
{
    const MonitoringRecord record;
    EXPECT_FALSE(record.lastTrigger.has_value());
    // A day has 86400 seconds and 86400 is the largest aligned interval accepted below, so 86401
    // cannot be mistaken for a real slot.
    EXPECT_EQ(record.clockAlignedSlot, 86401);
    EXPECT_EQ(record.variable, nullptr);
    EXPECT_EQ(record.monitor.type.number(), -1);
    EXPECT_EQ(record.eventNotificationType.number(), -1);
    EXPECT_EQ(record.monitor.id, 0);
    EXPECT_EQ(record.monitor.severity, 0);
    EXPECT_FALSE(record.monitor.transaction);
    EXPECT_EQ(record.monitor.value, 0.0);
    EXPECT_FALSE(record.alerting);
    // Without a variable both getters answer with an empty record instead of following the null
    // pointer.
    EXPECT_EQ(record.GetComponentType(), type::Component());
    EXPECT_EQ(record.GetVariableType(), type::Variable());
}

// The rows run in order against one model and build on each other: the duplicate is only one
// because the first row was accepted, and the expected ids depend on how many rows came before.
TEST_F(Monitoring, SetVariableMonitoringAnswersEachItem)
{
    Build();
    struct Case
    {
        const char* what;
        type::SetMonitoringData data;
        const char* status;
        // Null for the rows that are accepted; reason and info are then both expected to be
        // absent.
        const char* reason;
        const char* info;
    };
    const auto evse = ComponentRecord("EVSE");
    // Limits are inclusive: 3000 passes and 3001 does not; 31536000 s, which is 365 days, passes
    // and one second more does not. An interval of 0 is refused for Periodic but accepted for
    // PeriodicClockAligned. The duplicate differs from the first row in value and in the case of
    // the name, and neither helps; another severity does. A delta has no upper limit, only a lower
    // one, so 1e308 is accepted.
    const Case cases[] = {
        {"threshold on a decimal", Monitor(evse, VariableRecord("Power"), Mon::UpperThreshold, 100), "Accepted", nullptr,
         nullptr},
        {"duplicate", Monitor(evse, VariableRecord("power"), Mon::UpperThreshold, 200), "Duplicate", "InvalidValue",
         "Duplicate"},
        {"other severity", Monitor(evse, VariableRecord("Power"), Mon::UpperThreshold, 200, 6), "Accepted", nullptr,
         nullptr},
        {"threshold on a boolean", Monitor(ComponentRecord("ChargingStation"), VariableRecord("GroundMonitoring"),
                                           Mon::UpperThreshold, 1),
         "UnsupportedMonitorType", "InvalidValue", "Unsupported Monitor Type"},
        {"above maxLimit", Monitor(ComponentRecord("LocalAuthListCtrlr"), VariableRecord("Entries"),
                                   Mon::UpperThreshold, 3001),
         "Rejected", "ValueOutOfRange", "Value out of range"},
        {"at maxLimit", Monitor(ComponentRecord("LocalAuthListCtrlr"), VariableRecord("Entries"), Mon::UpperThreshold,
                                3000),
         "Accepted", nullptr, nullptr},
        {"below minLimit", Monitor(ComponentRecord("ChargingStation"), VariableRecord("ConfiguredCustomerLimit"),
                                   Mon::LowerThreshold, -1),
         "Rejected", "ValueOutOfRange", "Value out of range"},
        {"negative delta", Monitor(evse, VariableRecord("SupplyPhases"), Mon::Delta, -1), "Rejected",
         "ValueOutOfRange", "Invalid Delta Value"},
        {"huge delta", Monitor(evse, VariableRecord("SupplyPhases"), Mon::Delta, 1e308), "Accepted", nullptr, nullptr},
        {"periodic 0", Monitor(evse, VariableRecord("ACPower", "L1"), Mon::Periodic, 0), "Rejected", "ValueOutOfRange",
         "interval negative, zero or exceeds 1 year"},
        {"periodic above a year", Monitor(evse, VariableRecord("ACPower", "L1"), Mon::Periodic, 31536001), "Rejected",
         "ValueOutOfRange", "interval negative, zero or exceeds 1 year"},
        {"periodic a year", Monitor(evse, VariableRecord("ACPower", "L1"), Mon::Periodic, 31536000), "Accepted",
         nullptr, nullptr},
        {"aligned 0", Monitor(evse, VariableRecord("ACPower", "L2"), Mon::PeriodicClockAligned, 0, 1), "Accepted",
         nullptr, nullptr},
        {"aligned a day", Monitor(evse, VariableRecord("ACPower", "L2"), Mon::PeriodicClockAligned, 86400, 2),
         "Accepted", nullptr, nullptr},
        {"aligned above a day", Monitor(evse, VariableRecord("ACPower", "L2"), Mon::PeriodicClockAligned, 86401, 3),
         "Rejected", "ValueOutOfRange", "interval negative or exceeds 24 hours"},
        {"aligned negative", Monitor(evse, VariableRecord("ACPower", "L2"), Mon::PeriodicClockAligned, -1, 3),
         "Rejected", "ValueOutOfRange", "interval negative or exceeds 24 hours"},
        {"negative severity", Monitor(evse, VariableRecord("ACPower", "L3"), Mon::Delta, 1, -4), "Accepted", nullptr,
         nullptr},
        {"unknown component", Monitor(ComponentRecord("Toaster"), VariableRecord("Power"), Mon::Delta, 1),
         "UnknownComponent", "UnsupportedParam", "Unknown component"},
        {"EVSE of another id", Monitor(ComponentRecord("EVSE", QString(), 2), VariableRecord("Power"), Mon::Delta, 1),
         "UnknownComponent", "UnsupportedParam", "Unknown component"},
        {"unknown variable", Monitor(evse, VariableRecord("Toast"), Mon::Delta, 1), "UnknownVariable",
         "UnsupportedParam", "Unknown Variable"},
        {"hidden variable", Monitor(ComponentRecord("SampledDataCtrlr"), VariableRecord("SignReadings"), Mon::Delta, 1),
         "UnknownVariable", "UnsupportedParam", "Unknown Variable"},
        {"not monitorable", Monitor(ComponentRecord("OCPPCommCtrlr"), VariableRecord("HeartbeatInterval"), Mon::Delta,
                                    1),
         "Rejected", "InvalidValue", "Does not support monitoring or is write only"},
        {"write-only", Monitor(ComponentRecord("DataLink", "LTE"), VariableRecord("simPin"), Mon::Delta, 1), "Rejected",
         "InvalidValue", "Does not support monitoring or is write only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        type::SetMonitoringResult result;
        // The return value has to agree with the status: true for Accepted and for nothing else.
        EXPECT_EQ(Set(c.data, result), QLatin1String(c.status) == QLatin1String("Accepted"));
        EXPECT_EQ(result.status.toString(), QLatin1String(c.status));
        // The answer repeats the request unchanged, even where the model spells a name
        // differently, so "power" stays "power".
        EXPECT_EQ(result.component, c.data.component);
        EXPECT_EQ(result.variable, c.data.variable);
        EXPECT_EQ(result.type, c.data.type);
        EXPECT_EQ(result.severity, c.data.severity);
        if (c.reason) {
            ASSERT_TRUE(result.statusInfo.has_value());
            EXPECT_EQ(result.statusInfo->reasonCode, QLatin1String(c.reason));
            EXPECT_EQ(result.statusInfo->additionalInfo, QLatin1String(c.info));
        } else {
            EXPECT_FALSE(result.statusInfo.has_value());
            // An accepted monitor always reports its id, and since Set persists, the table has to
            // hold a row under it.
            ASSERT_TRUE(result.id.has_value());
            EXPECT_TRUE(table.rows.contains(*result.id));
        }
    }
    // Ids count from 1001; refused new monitors used theirs up.
    EXPECT_EQ(InstalledIds(), (QList<int>{1001, 1003, 1006, 1009, 1012, 1013, 1014, 1017}));
    // One row for each installed monitor. The duplicate used up 1002, the boolean and the value
    // above maxLimit 1004 and 1005, the next two refusals 1007 and 1008, the two bad periodic
    // intervals 1010 and 1011, and the two bad aligned ones 1015 and 1016.
    EXPECT_EQ(table.rows.size(), 8);
}

TEST_F(Monitoring, MonitorOfAnotherComponentsVariableIsRefused)
{
    Build();
    type::VariableMonitoring data;
    data.type = Mon::Delta;
    type::SetMonitoringResult result;
    // Calls the component directly and so passes by the lookup in SetVariableMonitoring. The
    // component has to notice by itself that the variable belongs to another one.
    EXPECT_FALSE(model->ChargingStation.AddMonitor(model->EVSE.Power, data, kCustom, At("2026-03-01T12:00:00Z"),
                                                   result));
    EXPECT_EQ(result.status.toString(), QStringLiteral("UnknownVariable"));
    EXPECT_EQ(result.statusInfo->additionalInfo, QStringLiteral("Variable does not belong to component"));
    EXPECT_FALSE(model->OCPPCommCtrlr.AddMonitor(model->OCPPCommCtrlr.HeartbeatInterval, data, kCustom,
                                                 At("2026-03-01T12:00:00Z"), result));
    // The same variable gives Rejected when it is asked for through SetVariableMonitoring. That
    // check comes before this one, which is reached only by a direct call.
    EXPECT_EQ(result.status.toString(), QStringLiteral("UnsupportedMonitorType"));
    EXPECT_EQ(result.statusInfo->additionalInfo, QStringLiteral("Variable does not support monitor"));
}

TEST_F(Monitoring, IdsSkipThoseInUseAndWrapAfterTheLast)
{
    Build();
    type::SetMonitoringResult result;
    ASSERT_TRUE(Set(Monitor(ComponentRecord("EVSE"), VariableRecord("Power"), Mon::Delta, 1), result));
    EXPECT_EQ(*result.id, 1001);
    ASSERT_TRUE(Set(Monitor(ComponentRecord("EVSE"), VariableRecord("SupplyPhases"), Mon::Delta, 1), result));
    Restart();
    table.StartUp(*model, kFactory, At("2026-03-01T12:00:00Z"));
    EXPECT_EQ(InstalledIds(), (QList<int>{1001, 1002}));
    // The new model has counted no ids of its own, so it has to step over those that came from the
    // table.
    EXPECT_EQ(model->NextMonitorId(), 1003);

    // last is the id taken as handed out most recently, next the one that has to follow. After
    // 1000 come 1001 and 1002, both in use, so the answer is 1003. 2147483640 is the highest id:
    // it is still given out after 2147483639, and anything from there on starts again at 1001.
    // Values below the range, such as -5, start there too.
    struct Case
    {
        int last;
        int next;
    };
    // 1001 and 1002 are in use.
    const Case cases[] = {{0, 1003}, {999, 1003}, {1000, 1003}, {1003, 1004}, {2147483639, 2147483640},
                          {2147483640, 1003}, {INT_MAX, 1003}, {-5, 1003}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        // Sets the counter anew for each row, so no row depends on the one before it.
        model->SetLastMonitorId(c.last);
        EXPECT_EQ(model->NextMonitorId(), c.next);
    }
}

TEST_F(Monitoring, ReplaceByIdIsCheckedAndRestartsTheMonitor)
{
    Build("valid.json");
    auto& m = *model;
    ASSERT_EQ(m.SetMonitoringBase(kAll, false, At("2026-03-01T11:00:00Z")).toString(), QStringLiteral("Accepted"));
    type::SetMonitoringResult result;
    const auto evse = ComponentRecord("EVSE");
    ASSERT_TRUE(Set(Monitor(evse, VariableRecord("SupplyPhases"), Mon::Delta, 1), result));
    const int id = *result.id;
    // Set by hand so that the end of the test can tell whether replacing the monitor clears the
    // alert.
    m.FindMonitor(id)->alerting = true;

    struct Case
    {
        const char* what;
        type::SetMonitoringData data;
        const char* status;
        const char* info;
    };
    // The id has to exist and has to belong to the variable named in the request. The new values
    // then pass the same checks as those of a new monitor. Type, severity and value may all
    // change, and the names may be written in another case, as the last row does.
    const Case cases[] = {
        {"unknown id", Monitor(evse, VariableRecord("SupplyPhases"), Mon::Delta, 2, 5, 4711), "Rejected",
         "Given ID not found"},
        {"id of another variable", Monitor(evse, VariableRecord("Power"), Mon::Delta, 2, 5, id), "Rejected",
         "No Matching Component or variable found"},
        {"negative delta", Monitor(evse, VariableRecord("SupplyPhases"), Mon::Delta, -2, 5, id), "Rejected",
         "Invalid Delta Value"},
        {"periodic 0 s", Monitor(evse, VariableRecord("SupplyPhases"), Mon::Periodic, 0, 5, id), "Rejected",
         "interval negative, zero or exceeds 1 year"},
        {"replaced", Monitor(ComponentRecord("evse", QString(), 1), VariableRecord("supplyphases"), Mon::Periodic, 30, 7,
                             id),
         "Accepted", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Set(c.data, result, "2026-03-01T12:00:00Z"), c.info == nullptr);
        EXPECT_EQ(result.status.toString(), QLatin1String(c.status));
        // The id of the request comes back in each case, even 4711, which does not exist.
        EXPECT_EQ(result.id, c.data.id);
        if (c.info) {
            EXPECT_EQ(result.statusInfo->additionalInfo, QLatin1String(c.info));
        }
    }
    const MonitoringRecord* replaced = m.FindMonitor(id);
    ASSERT_NE(replaced, nullptr);
    EXPECT_FALSE(replaced->alerting);
    EXPECT_EQ(replaced->monitor.severity, 7);
    // The interval starts at the replacement and not at the first installation, so this 30 s
    // monitor is next due at 12:00:30.
    EXPECT_EQ(replaced->lastTrigger, At("2026-03-01T12:00:00Z"));
    // The stored row has to change along with the installed record, otherwise a restart would
    // bring back the delta monitor.
    EXPECT_EQ(table.rows[id].monitor.type.number(), int(Mon::Periodic));

    // A predefined monitor replaced through the CSMS becomes a custom one and is stored.
    ASSERT_TRUE(Set(Monitor(evse, VariableRecord("Power"), Mon::UpperThreshold, 50, 4, 1), result));
    // The file's monitors keep their low ids, so 1 is still the id after the replacement although
    // new custom monitors count from 1001.
    EXPECT_EQ(m.FindMonitor(1)->eventNotificationType, kCustom);
    EXPECT_TRUE(table.rows.contains(1));
}

// The two kinds differ in what the table must remember. A custom monitor is gone once its row is
// deleted, but a predefined one would return from the file at the next start, so its removal has
// to be stored as a mark.
TEST_F(Monitoring, ClearMarksPredefinedAndDeletesCustom)
{
    Build("valid.json");
    auto& m = *model;
    m.SetMonitoringBase(kAll, false, At("2026-03-01T11:00:00Z"));
    type::SetMonitoringResult result;
    ASSERT_TRUE(Set(Monitor(ComponentRecord("EVSE"), VariableRecord("SupplyPhases"), Mon::Delta, 1), result));
    EXPECT_EQ(m.ClearMonitor(1, true).toString(), QStringLiteral("Accepted"));
    EXPECT_EQ(m.ClearMonitor(1001, true).toString(), QStringLiteral("Accepted"));
    // Clearing a second time is answered like an id that never existed.
    EXPECT_EQ(m.ClearMonitor(1001, true).toString(), QStringLiteral("NotFound"));
    EXPECT_EQ(m.ClearMonitor(77, true).toString(), QStringLiteral("NotFound"));
    // Only the predefined monitor leaves a mark.
    EXPECT_EQ(table.Marks(), QList<int>{1});
    EXPECT_FALSE(table.rows.contains(1001));
    EXPECT_EQ(InstalledIds(), QList<int>{2});
}

TEST_F(Monitoring, PredefinedFilesAreReadUpToTheFirstBadElement)
{
    struct Case
    {
        // Null means that no file is written for this row.
        const char* file;
        int all;
        int factory;
        const char* log;
    };
    // The numbers are the monitors read for each base before the reader stopped. The third broken
    // element leaves the two before it in place, and an unknown enum still leaves one. An unknown
    // component is no reading error: both entries are kept without a log line, and the name is
    // only looked up when the base is installed.
    const Case cases[] = {
        {nullptr, 0, 0, "[PreDefinedMonitorParser] Predefined Monitors file does not exist"},
        {"valid.json", 2, 2, nullptr},
        {"broken_third.json", 2, 0, "JSON exception: "},
        {"unknown_enum.json", 0, 1, "Invalid enum value of MonitorEnum: Sideways"},
        {"unknown_component.json", 0, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // Build writes a file only when one is named, so what the previous row left has to be
        // removed first.
        QFile::remove(root.file(kPredefinedPath));
        // A new capture for each row, so the lines of one file cannot satisfy the check of
        // another.
        stationtest::LogCapture log;
        Build(c.file);
        EXPECT_EQ(int(model->GetPredefinedMonitors(kAll).size()), c.all);
        EXPECT_EQ(int(model->GetPredefinedMonitors(kFactory).size()), c.factory);
        EXPECT_TRUE(model->GetPredefinedMonitors(kHardWired).empty());
        if (c.log)
            EXPECT_TRUE(log.contains(QLatin1String(c.log))) << qPrintable(log.dump());
        else
            EXPECT_EQ(log.size(), 0) << qPrintable(log.dump());
    }
    // Still the model of the last row, so the name of the unknown component can be seen to have
    // been kept as read.
    const auto& factory = model->GetPredefinedMonitors(kFactory);
    EXPECT_EQ(factory[0].component, QStringLiteral("Toaster"));

    // An empty file is no error.
    ASSERT_TRUE(root.writeFile(kPredefinedPath, QByteArray()));
    stationtest::LogCapture log;
    // Builds a new model over the empty file that was just written.
    Restart();
    EXPECT_EQ(log.size(), 0);
    EXPECT_TRUE(model->GetPredefinedMonitors(kFactory).empty());
}

TEST_F(Monitoring, BasesInstallThePredefinedMonitors)
{
    Build("valid.json");
    auto& m = *model;
    const auto at = At("2026-03-01T12:00:00Z");
    type::SetMonitoringResult result;
    // This custom monitor gets id 1001 and shows how each base treats monitors that did not come
    // from the file.
    ASSERT_TRUE(Set(Monitor(ComponentRecord("EVSE"), VariableRecord("SupplyPhases"), Mon::Delta, 1), result));

    // "All" keeps the custom monitor installed and stored.
    EXPECT_EQ(m.SetMonitoringBase(kAll, true, at).toString(), QStringLiteral("Accepted"));
    EXPECT_EQ(InstalledIds(), (QList<int>{1, 2, 1001}));
    // Persisting a base has the table cleared once, and the custom row is still there afterwards.
    EXPECT_EQ(table.clears, 1);
    EXPECT_TRUE(table.rows.contains(1001));
    EXPECT_EQ(m.FindMonitor(1)->monitor.value, 20.0);

    // A factory default removes everything else; the file's value is read as an integer.
    EXPECT_EQ(m.SetMonitoringBase(kFactory, true, at).toString(), QStringLiteral("Accepted"));
    EXPECT_EQ(InstalledIds(), (QList<int>{10, 11}));
    EXPECT_EQ(m.FindMonitor(10)->monitor.value, 2.0);
    EXPECT_TRUE(m.FindMonitor(11)->monitor.transaction);
    // The custom monitor has lost its row as well, and the two factory monitors were not stored:
    // they come from the file at each start.
    EXPECT_TRUE(table.rows.isEmpty());

    // Applying again keeps the alert and the id of a record of the same notification type.
    m.FindMonitor(10)->alerting = true;
    m.SetMonitoringBase(kAll, false, at);
    m.SetMonitoringBase(kFactory, false, at);
    EXPECT_EQ(InstalledIds(), (QList<int>{10, 11}));

    EXPECT_EQ(m.SetMonitoringBase(kHardWired, true, at).toString(), QStringLiteral("Accepted"));
    // The file has no hard-wired monitors, so this base leaves nothing installed. It is accepted
    // all the same.
    EXPECT_TRUE(InstalledIds().isEmpty());

    // With monitoring switched off a base is refused as a whole, before anything is installed.
    m.MonitoringCtrlr.Enabled.SetValue(false, false);
    EXPECT_EQ(m.SetMonitoringBase(kFactory, true, at).toString(), QStringLiteral("Rejected"));
    EXPECT_TRUE(InstalledIds().isEmpty());
}

TEST_F(Monitoring, PredefinedMonitorOfAnotherNotificationTypeGetsANewId)
{
    Build("valid.json");
    auto& m = *model;
    const auto at = At("2026-03-01T12:00:00Z");
    m.SetMonitoringBase(kAll, false, at);
    m.FindMonitor(1)->alerting = true;
    // The call names 5, but it meets the installed monitor 1 on the same variable. As the
    // notification type differs, the record moves to the next free id, 1001, and neither 1 nor 5
    // is used. It keeps its alert and takes the new value of 30.
    EXPECT_TRUE(m.ApplyPredefinedMonitor(5, m.EVSE.Power, 4, 30, false, Mon::UpperThreshold, at,
                                         type::EventNotificationEnum(ocpp2_enum_decl::EventNotificationEnum::HardWiredMonitor)));
    EXPECT_EQ(m.FindMonitor(1), nullptr);
    const MonitoringRecord* renewed = m.FindMonitor(1001);
    ASSERT_NE(renewed, nullptr);
    EXPECT_TRUE(renewed->alerting);
    EXPECT_EQ(renewed->monitor.value, 30.0);

    stationtest::LogCapture log;
    // The return value only says that nothing was installed; the reason goes to the log. There is
    // no CSMS request to answer at this point.
    EXPECT_FALSE(m.ApplyPredefinedMonitor(6, m.DataLinkLte.simPin, 1, 1, false, Mon::Delta, at, kCustom));
    EXPECT_FALSE(m.ApplyPredefinedMonitor(7, m.ChargingStation.GroundMonitoring, 1, 1, false, Mon::UpperThreshold, at,
                                          kCustom));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[DeviceModel] Reject predefined monitoring on variable simPin (no support or write-only)")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[DeviceModel] Reject predefined monitoring on variable GroundMonitoring: UnsupportedMonitorType")));
    // Re-applying with a value beyond the variable's limit leaves the installed record alone.
    EXPECT_FALSE(m.ApplyPredefinedMonitor(9, m.EVSE.Power, 4, 20000, false, Mon::UpperThreshold, at,
                                          type::EventNotificationEnum(ocpp2_enum_decl::EventNotificationEnum::HardWiredMonitor)));
    EXPECT_TRUE(log.contains(QStringLiteral("[DeviceModel] Reject replacing predefined monitoring on variable Power: Rejected")));
    // The refused value of 20000 must not leave a half-changed record, so the 30 from the first
    // call still stands.
    EXPECT_EQ(m.FindMonitor(1001)->monitor.value, 30.0);
}

// A target that cannot be monitored costs only its own entry. The remaining monitor, 12, is
// installed nevertheless.
TEST_F(Monitoring, WriteOnlyAndUnknownTargetsOfTheFileAreSkipped)
{
    stationtest::LogCapture log;
    Build("write_only.json");
    model->SetMonitoringBase(kFactory, false, At("2026-03-01T12:00:00Z"));
    EXPECT_EQ(InstalledIds(), QList<int>{12});
    EXPECT_TRUE(log.contains(QStringLiteral("(no support or write-only)")));
}

// The three phases get one kind of interval each, so the instance of an event tells which monitor
// fired. L3 has an aligned interval of 0, which is accepted but never fires in these steps.
TEST_F(Monitoring, PeriodicMonitorsFireOnTheirIntervalAndSlots)
{
    Build();
    auto& m = *model;
    type::SetMonitoringResult result;
    const auto evse = ComponentRecord("EVSE");
    ASSERT_TRUE(Set(Monitor(evse, VariableRecord("ACPower", "L1"), Mon::Periodic, 10, 3), result,
                    "2026-03-01T12:00:00Z"));
    ASSERT_TRUE(Set(Monitor(evse, VariableRecord("ACPower", "L2"), Mon::PeriodicClockAligned, 900, 3), result,
                    "2026-03-01T12:05:00Z"));
    ASSERT_TRUE(Set(Monitor(evse, VariableRecord("ACPower", "L3"), Mon::PeriodicClockAligned, 0, 3), result,
                    "2026-03-01T12:05:00Z"));
    struct Step
    {
        const char* at;
        QStringList fired;
    };
    // L1 counts from its last trigger. After the gap up to 12:14:59 it fires once and does not
    // catch up, and 12:15:09 is exactly 10 s later. L2 fires once per quarter of an hour: at
    // 12:15:00, but not again at 12:15:01. At 23:59:59 it fires although that is no boundary,
    // because the slot from 23:45 was not yet served. Midnight opens a new slot, while L1 has
    // waited only one second.
    const Step steps[] = {
        {"2026-03-01T12:00:09Z", {}},
        {"2026-03-01T12:00:10Z", {"L1"}},
        {"2026-03-01T12:00:15Z", {}},
        {"2026-03-01T12:00:20Z", {"L1"}},
        {"2026-03-01T12:14:59Z", {"L1"}},
        {"2026-03-01T12:15:00Z", {"L2"}},
        {"2026-03-01T12:15:01Z", {}},
        {"2026-03-01T12:15:09Z", {"L1"}},
        {"2026-03-01T12:30:00Z", {"L1", "L2"}},
        {"2026-03-01T23:59:59Z", {"L1", "L2"}},
        {"2026-03-02T00:00:00Z", {"L2"}},
    };
    int counter = 0;
    QStringList all;
    // The records carry their last trigger from one step to the next, so the steps have to stay in
    // order of time.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        std::vector<type::EventData> first, second;
        m.ProcessPeriodicMonitors(At(step.at), false, 9, counter, first, second);
        QStringList fired;
        for (const auto& e : first)
            fired << e.variable.instance;
        // Events of severity 3 all go to the first list here. The next test sets
        // OfflineQueuingSeverity and gets both lists filled.
        EXPECT_TRUE(second.empty());
        EXPECT_EQ(fired, step.fired);
    }
}

TEST_F(Monitoring, PeriodicEventsAreFilteredNumberedAndSplit)
{
    Build();
    auto& m = *model;
    // Divides the events: severities up to 4 go to queued, larger numbers, which are less severe,
    // to lessSevere.
    m.MonitoringCtrlr.OfflineQueuingSeverity.SetValue(4, false);
    type::SetMonitoringResult result;
    const auto evse = ComponentRecord("EVSE");
    // The monitors are installed in the order of the calls below, so L1, L2 and L3 get the ids
    // 1001, 1002 and 1003.
    auto periodic = [&](const char* instance, int severity, bool transaction) {
        auto data = Monitor(evse, VariableRecord("ACVoltage", QLatin1String(instance)), Mon::Periodic, 5, severity);
        data.transaction = transaction;
        EXPECT_TRUE(Set(data, result, "2026-03-01T12:00:00Z"));
    };
    periodic("L1", 2, false);
    periodic("L2", 7, false);
    periodic("L3", 3, true);
    ASSERT_TRUE(Set(Monitor(ComponentRecord("ChargingStation"), VariableRecord("SupplyPhases"), Mon::Periodic, 5, 9),
                    result, "2026-03-01T12:00:00Z"));
    m.EVSE.ACVoltageL1.SetValue(230.5, false);

    // Leaves room for exactly two more event ids before the counter has to wrap.
    int counter = INT_MAX - 2;
    std::vector<type::EventData> lessSevere, queued;
    // Four monitors are due but only two events result. The limit of 8 keeps out the station's
    // monitor of severity 9, and L3 is left out because no transaction is running. L1 with
    // severity 2 is queued and L2 with 7 is not.
    m.ProcessPeriodicMonitors(At("2026-03-01T12:00:05Z"), false, 8, counter, lessSevere, queued);
    ASSERT_EQ(queued.size(), 1u);
    ASSERT_EQ(lessSevere.size(), 1u);
    // The counter holds the last id given out: L1 took INT_MAX - 1 and L2 took INT_MAX.
    EXPECT_EQ(counter, INT_MAX);
    const auto& e = queued[0];
    EXPECT_EQ(e.eventId, INT_MAX - 1);
    EXPECT_EQ(e.timestamp, At("2026-03-01T12:00:05Z"));
    EXPECT_EQ(e.trigger.toString(), QStringLiteral("Periodic"));
    EXPECT_EQ(e.actualValue, QStringLiteral("230.500000"));
    EXPECT_EQ(e.component, m.EVSE.ToComponentType());
    EXPECT_EQ(e.variable, VariableRecord("ACVoltage", "L1"));
    EXPECT_EQ(e.variableMonitoringId, std::optional<int>(1001));
    EXPECT_EQ(e.eventNotificationType, kCustom);
    EXPECT_FALSE(e.cause.has_value());
    EXPECT_FALSE(e.cleared.has_value());
    EXPECT_TRUE(e.techCode.isEmpty());
    EXPECT_TRUE(e.transactionId.isEmpty());
    EXPECT_EQ(lessSevere[0].variable, VariableRecord("ACVoltage", "L2"));

    // The transaction monitor joins during a transaction; the counter wraps to 1.
    lessSevere.clear();
    queued.clear();
    // The limit of 9 now admits the station's monitor and the running transaction admits L3, so
    // all four fire. The ids follow the order of the components and not the two lists: station 1,
    // L1 2, L2 3, L3 4.
    m.ProcessPeriodicMonitors(At("2026-03-01T12:00:10Z"), true, 9, counter, lessSevere, queued);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[1].variable, VariableRecord("ACVoltage", "L3"));
    ASSERT_EQ(lessSevere.size(), 2u);
    EXPECT_EQ(lessSevere[0].component.name, QStringLiteral("ChargingStation"));
    EXPECT_EQ(lessSevere[0].eventId, 1);
    EXPECT_EQ(queued[1].eventId, 4);
}

namespace monitoring_test {

// Notes the type of each monitor it is told about, in the order of the calls, so a test can check
// both the choice and the sequence.
struct ThresholdObserver : RecordingObserver
{
    void OnMonitorEvent(IComponent&, IVariable&, MonitoringRecord& record, type::EventNotificationEnum) override
    {
        types << record.monitor.type.toString();
    }
    QStringList types;
};

} // namespace monitoring_test

TEST_F(Monitoring, EveryThresholdAndDeltaMonitorOfAChangedVariableIsChecked)
{
    ThresholdObserver thresholds;
    // A model of its own, because the observer is handed over when a model is made and Build
    // always takes the recording one.
    devicemodel::DeviceModel m(&source, &thresholds, &table);
    type::SetMonitoringResult result;
    const auto at = At("2026-03-01T12:00:00Z");
    const auto evse = ComponentRecord("EVSE");
    // The periodic monitor is installed first on purpose. A change of value does not concern it,
    // and passing over it must not end the search before the two behind it.
    ASSERT_TRUE(m.SetVariableMonitoring(Monitor(evse, VariableRecord("Power"), Mon::Periodic, 60), result, at, kCustom,
                                        false));
    ASSERT_TRUE(m.SetVariableMonitoring(Monitor(evse, VariableRecord("Power"), Mon::UpperThreshold, 10), result, at,
                                        kCustom, false));
    ASSERT_TRUE(m.SetVariableMonitoring(Monitor(evse, VariableRecord("Power"), Mon::Delta, 1), result, at, kCustom,
                                        false));
    // Going to 50 crosses the threshold of 10 and is a larger step than the delta of 1, so both
    // monitors have to report from this single change.
    m.EVSE.Power.SetValue(50, true);
    EXPECT_EQ(thresholds.types, (QStringList{"UpperThreshold", "Delta"}));
}

TEST_F(Monitoring, ReportNamesEveryMonitoredVariableOfTheComponent)
{
    Build();
    auto& m = *model;
    type::SetMonitoringResult result;
    const auto evse = ComponentRecord("EVSE");
    ASSERT_TRUE(Set(Monitor(evse, VariableRecord("Power"), Mon::UpperThreshold, 10), result));
    ASSERT_TRUE(Set(Monitor(evse, VariableRecord("ACVoltage", "L1"), Mon::Periodic, 10), result));
    ASSERT_TRUE(Set(Monitor(evse, VariableRecord("Power"), Mon::Delta, 1), result));
    ASSERT_TRUE(Set(Monitor(ComponentRecord("DTCCtrlr"), VariableRecord("Fatal"), Mon::Delta, 0), result));

    message::GetMonitoringReportRequest request;
    type::ComponentVariable entry;
    entry.component = evse;
    // AllowReset has no monitor. The report still lists the monitored variables of the EVSE, so an
    // entry selects by its component and its variable does not narrow the result.
    entry.variable = VariableRecord("AllowReset");
    request.componentVariable.push_back(entry);
    std::vector<type::MonitoringData> data;
    m.CollectMonitoringReport(request, data);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].variable, VariableRecord("Power"));
    // Both monitors on Power are gathered in one entry, although the one on ACVoltage was
    // installed between them.
    EXPECT_EQ(data[0].variableMonitoring.size(), 2u);
    EXPECT_EQ(data[1].variable, VariableRecord("ACVoltage", "L1"));

    data.clear();
    request.componentVariable.clear();
    // Without entries the whole model is searched, and the criterion then works on single
    // monitors: Power is listed with its delta monitor only, and ACVoltage with its periodic one
    // drops out.
    request.monitoringCriteria.push_back(
        type::MonitoringCriterionEnum(ocpp2_enum_decl::MonitoringCriterionEnum::DeltaMonitoring));
    m.CollectMonitoringReport(request, data);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].variableMonitoring.size(), 1u);
    EXPECT_EQ(data[1].component.name, QStringLiteral("DTCCtrlr"));
}

TEST_F(Monitoring, MonitorsAndRemovalsSurviveARestart)
{
    Build("valid.json");
    const auto at = At("2026-03-01T12:00:00Z");
    // The table is still empty here, so this first start installs just the file's monitors 1 and
    // 2.
    table.StartUp(*model, kAll, at);
    type::SetMonitoringResult result;
    ASSERT_TRUE(Set(Monitor(ComponentRecord("EVSE"), VariableRecord("SupplyPhases"), Mon::Delta, 1), result));
    ASSERT_TRUE(Set(Monitor(ComponentRecord("DataLink", "WLAN"), VariableRecord("ipV4"), Mon::Delta, 0), result));
    EXPECT_EQ(model->ClearMonitor(2, true).toString(), QStringLiteral("Accepted"));
    const QList<int> before = InstalledIds();
    EXPECT_EQ(before, (QList<int>{1, 1001, 1002}));

    // Stored rows naming a variable hidden at start, or what does not exist, are skipped.
    table.rows[1500] = MonitorTable::Row{QStringLiteral("SampledDataCtrlr_"),
                                         QStringLiteral("SampledDataCtrlr_-SignReadings"), kCustom,
                                         type::VariableMonitoring{1500, 1, false, Mon::Delta, 0}, false};
    // The keys are made of name, underscore and instance, followed by a dash and the variable. An
    // empty instance leaves the underscore at the end, as in "Toaster_".
    table.rows[1501] = MonitorTable::Row{QStringLiteral("Toaster_"), QStringLiteral("Toaster_-Power"), kCustom,
                                         type::VariableMonitoring{1501, 1, false, Mon::Delta, 0}, false};

    Restart();
    table.StartUp(*model, kAll, at);
    // The ids agree only if the custom rows were loaded again, monitor 2 stayed removed in spite
    // of being in the file, and neither of the added rows was installed.
    EXPECT_EQ(InstalledIds(), before);

    // Applying a base with persist drops the stored removals, so after the next start monitor 2 is
    // back. The custom monitors stay, as "All" does not remove them.
    EXPECT_EQ(model->SetMonitoringBase(kAll, true, at).toString(), QStringLiteral("Accepted"));
    Restart();
    table.StartUp(*model, kAll, at);
    EXPECT_EQ(InstalledIds(), (QList<int>{1, 2, 1001, 1002}));
}

namespace monitoring_test {

// The sqlite3 tool's view of the monitor table.
QString TableRows(const QString& file)
{
    // Reading through a separate process shows what has really reached the file and not what the
    // store still holds in memory. The tool separates columns with a bar. If it cannot run, the
    // text is empty, the same as for a table without rows, so the test compares a filled table
    // first.
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"),
               {file, QStringLiteral("select id, component, variable, vmrecord, removed from tbl_monitor order by id")});
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

} // namespace monitoring_test

TEST(MonitoringRestart, SettingsFileKeepsMonitorsAndRemovals)
{
    stationtest::ScratchRoot root;
    ASSERT_TRUE(root.makeDir(QStringLiteral("/media/persistence/config/branding")));
    QFile predefined(QStringLiteral(DEVICEMODEL_TEST_DATA "/monitors/valid.json"));
    ASSERT_TRUE(predefined.open(QIODevice::ReadOnly));
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence/config/branding/predefined_monitors.json"),
                               predefined.readAll()));
    ASSERT_TRUE(root.makeDir(QStringLiteral("/media/persistence/ocpp")));
    const QString directory = root.file(QStringLiteral("/media/persistence/ocpp"));
    const auto at = At("2026-03-01T12:00:00Z");
    TestDataSource source;
    RecordingObserver observer;
    QList<int> before;
    {
        // Store and model live in this block only. At its end the model goes first and then the
        // store, before the file is read and opened a second time.
        SqliteMonitorTable store;
        ASSERT_TRUE(store.Open(directory));
        devicemodel::DeviceModel model(&source, &observer, &store);
        store.StartUp(model, kFactory, at);
        type::SetMonitoringResult result;
        ASSERT_TRUE(model.SetVariableMonitoring(
            Monitor(ComponentRecord("DataLink", "WLAN"), VariableRecord("ipV4"), Mon::Delta, 0), result, at, kCustom,
            true));
        ASSERT_TRUE(model.SetVariableMonitoring(
            Monitor(ComponentRecord("EVSE"), VariableRecord("Power"), Mon::LowerThreshold, 10, 2), result, at, kCustom,
            true));
        // Monitor 11 comes from the predefined file, so its removal is what gets stored.
        EXPECT_EQ(model.ClearMonitor(11, true).toString(), QStringLiteral("Accepted"));
        for (IComponent* c : model.GetComponents()) {
            for (const auto& r : c->GetMonitors())
                before.append(r.monitor.id);
        }
    }
    const QString settings = directory + QStringLiteral("/settings_v1.db");
    // The removal is a row with an id, empty columns and removed set to 1. The custom monitors are
    // stored with their keys, "EVSE_" having an empty instance. The factory monitor 10 has no row,
    // because the file supplies it again.
    EXPECT_EQ(TableRows(settings), QStringLiteral("11||||1\n"
                                                  "1001|DataLink_WLAN|DataLink_WLAN-ipV4|CustomMonitor|0\n"
                                                  "1002|EVSE_|EVSE_-Power|CustomMonitor|0"));

    // The ids are not sorted here, so the comparison below also demands the same order within the
    // model as before the restart.
    auto installed = [](const devicemodel::DeviceModel& model) {
        QList<int> ids;
        for (IComponent* c : model.GetComponents()) {
            for (const auto& r : c->GetMonitors())
                ids.append(r.monitor.id);
        }
        return ids;
    };
    // A second store over the same directory; what it knows can only come from the settings file.
    SqliteMonitorTable store;
    ASSERT_TRUE(store.Open(directory));
    devicemodel::DeviceModel model(&source, &observer, &store);
    store.StartUp(model, kFactory, at);
    EXPECT_EQ(installed(model), before);
    EXPECT_EQ(model.FindMonitor(11), nullptr);

    // A new base with persist brings the cleared predefined monitor back.
    EXPECT_EQ(model.SetMonitoringBase(kFactory, true, at).toString(), QStringLiteral("Accepted"));
    EXPECT_NE(model.FindMonitor(11), nullptr);
    // The factory default removes custom monitors too, so along with the removal mark both of
    // their rows are gone and the table is empty.
    EXPECT_EQ(TableRows(settings), QString());
}
