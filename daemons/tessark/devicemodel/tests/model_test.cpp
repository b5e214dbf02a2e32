// The device model's per-item work and reports: GetVariable and SetVariable as tables of
// requests, component lookup, report selections and report entries, the reported cut of
// an over-long valuesList.

#include "StationModel.h"

#include "messages/JsonText.h"

#include <stationtest/LogCapture.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace dmtest;

namespace model_test {

// The default attribute of -1 leaves attributeType unset, which is a different request from one
// that names Actual explicitly. Both forms appear in the table below and both are answered with
// the actual value.
type::GetVariableData GetRequest(const type::Component& component, const QString& variable,
                                 const QString& instance = QString(), int attribute = -1)
{
    type::GetVariableData data;
    data.component = component;
    data.variable = VariableRecord(variable, instance);
    // Actual is number 0, so the test is for 0 and above. A plain truth test would drop an
    // explicitly given Actual.
    if (attribute >= 0)
        data.attributeType = type::AttributeEnum::fromNumber(attribute);
    return data;
}

// These go through AttributeEnum::fromNumber, so each constant has to keep the number that the
// enum gives to that attribute.
constexpr int kActual = 0, kTarget = 1, kMinSet = 2, kMaxSet = 3;

// GoogleTest builds a new fixture for each TEST_F, so a test may change values, flags and monitors
// of its station without affecting the next one.
class DeviceModelItems : public ::testing::Test
{
protected:
    // OfflineThreshold gets a MaxSet so that the table has one variable that answers the MaxSet
    // attribute. HeartbeatInterval keeps none and stands for the NotSupportedAttributeType answer.
    void SetUp() override { station.model->OCPPCommCtrlr.OfflineThreshold.MaxSet = 1000; }
    StationModel station;
};

} // namespace model_test

using namespace model_test;

// Each row is one request item handed to GetVariable on the same station. The rows only read, so
// their order does not matter and a new row can go anywhere.
TEST_F(DeviceModelItems, GetVariableAnswersEachRequestItem)
{
    struct Case
    {
        const char* what;
        type::GetVariableData request;
        // Number of results the single request item produces. It is above 1 when an empty variable
        // name or an empty instance selects several variables; only the first result is then
        // compared in detail.
        int count;
        const char* status;
        const char* value;
        // A null name skips the comparison of both names, so componentName and variableName are
        // set or left null together.
        const char* componentName;
        const char* variableName;
        // Whether the result carries an attributeType. It is expected for Target, MinSet and
        // MaxSet, but not for Actual, even where the request gave Actual explicitly.
        bool withType;
    };
    const QString kEmpty;
    // Accepted answers carry the model's own spelling: "evse" comes back as "EVSE". The rejected
    // password row gets its component back as asked, "securityctrlr", while the variable that was
    // found is spelled "BasicAuthPassword". An evse id of 0 or below counts as no evse. A wrong
    // evse id is refused for EVSE and Connector but ignored for OCPPCommCtrlr. The limits come as
    // decimals with six places, "60.000000", while the actual value of the same variable reads
    // "300".
    const Case cases[] = {
        {"names in any case", GetRequest(ComponentRecord("evse"), "power"), 1, "Accepted", "0.000000", "EVSE", "Power",
         false},
        {"actual given", GetRequest(ComponentRecord("OCPPCommCtrlr"), "HeartbeatInterval", kEmpty, kActual), 1,
         "Accepted", "300", "OCPPCommCtrlr", "HeartbeatInterval", false},
        {"empty name selects all", GetRequest(ComponentRecord("OCPPCommCtrlr"), kEmpty), 17, "Accepted", "1",
         "OCPPCommCtrlr", "ActiveNetworkProfile", false},
        {"write-only", GetRequest(ComponentRecord("securityctrlr"), "basicauthpassword"), 1, "Rejected", "",
         "securityctrlr", "BasicAuthPassword", false},
        {"write-only target", GetRequest(ComponentRecord("SecurityCtrlr"), "BasicAuthPassword", kEmpty, kTarget), 1,
         "NotSupportedAttributeType", "", "SecurityCtrlr", "BasicAuthPassword", true},
        {"pin write-only", GetRequest(ComponentRecord("DataLink", "LTE"), "simPin"), 1, "Rejected", "", "DataLink",
         "simPin", false},
        {"MinSet", GetRequest(ComponentRecord("OCPPCommCtrlr"), "HeartbeatInterval", kEmpty, kMinSet), 1, "Accepted",
         "60.000000", "OCPPCommCtrlr", "HeartbeatInterval", true},
        {"no MaxSet", GetRequest(ComponentRecord("OCPPCommCtrlr"), "HeartbeatInterval", kEmpty, kMaxSet), 1,
         "NotSupportedAttributeType", "", "OCPPCommCtrlr", "HeartbeatInterval", true},
        {"MaxSet", GetRequest(ComponentRecord("OCPPCommCtrlr"), "OfflineThreshold", kEmpty, kMaxSet), 1, "Accepted",
         "1000.000000", "OCPPCommCtrlr", "OfflineThreshold", true},
        {"EVSE of another id", GetRequest(ComponentRecord("EVSE", kEmpty, 2), "Power"), 1, "UnknownComponent", "",
         "EVSE", "Power", false},
        {"evse ignored by a controller", GetRequest(ComponentRecord("OCPPCommCtrlr", kEmpty, 2), "HeartbeatInterval"),
         1, "Accepted", "300", "OCPPCommCtrlr", "HeartbeatInterval", false},
        {"evse id 0", GetRequest(ComponentRecord("Connector", kEmpty, 0, 0), "ConnectorType"), 1, "Accepted",
         "sType3", "Connector", "ConnectorType", false},
        {"evse id below 0", GetRequest(ComponentRecord("EVSE", kEmpty, -3), "AllowReset"), 1, "Accepted", "false",
         "EVSE", "AllowReset", false},
        {"connector of another id", GetRequest(ComponentRecord("Connector", kEmpty, 1, 2), "ConnectorType"), 1,
         "UnknownComponent", "", "Connector", "ConnectorType", false},
        {"unknown component", GetRequest(ComponentRecord("Nope"), "Enabled"), 1, "UnknownComponent", "", "Nope",
         "Enabled", false},
        {"unknown variable", GetRequest(ComponentRecord("OCPPCommCtrlr"), "Nope"), 1, "UnknownVariable", "",
         "OCPPCommCtrlr", "Nope", false},
        {"empty value", GetRequest(ComponentRecord("ClockCtrlr"), "TimeZone"), 1, "Rejected", "", "ClockCtrlr",
         "TimeZone", false},
        {"empty instance selects every instance", GetRequest(ComponentRecord("DataLink"), "Enabled"), 2, "Accepted",
         "true", "DataLink", "Enabled", false},
        {"point without instance", GetRequest(ComponentRecord("TemperatureSensor"), "Temperature"), 1,
         "UnknownVariable", "", "TemperatureSensor", "Temperature", false},
        {"point with instance", GetRequest(ComponentRecord("TemperatureSensor"), "eMMC", "temperature"), 1, "Accepted",
         "0", "TemperatureSensor", "eMMC", false},
        {"hidden variable", GetRequest(ComponentRecord("SampledDataCtrlr"), "SignReadings"), 1, "UnknownVariable", "",
         "SampledDataCtrlr", "SignReadings", false},
        {"long value text", GetRequest(ComponentRecord(QString(1000, QLatin1Char('x'))), QString(1000, QLatin1Char('y'))),
         1, "UnknownComponent", "", nullptr, nullptr, false},
    };
    // The capture spans the whole loop, so the check after it covers each row: neither an accepted
    // nor a refused request may write a log line, not even the one with names of 1000 characters.
    stationtest::LogCapture log;
    for (const Case& c : cases) {
        // The rows share the same assertions, so a failure can only be tied to its row through
        // this trace text.
        SCOPED_TRACE(c.what);
        std::vector<type::GetVariableResult> results;
        station.model->GetVariable(c.request, results);
        // An assertion that ends the test is needed here because front() on an empty vector is
        // undefined. The rows after a failing count are therefore not run.
        ASSERT_EQ(int(results.size()), c.count);
        const auto& first = results.front();
        EXPECT_EQ(first.attributeStatus.toString(), QLatin1String(c.status));
        EXPECT_EQ(first.attributeValue, QLatin1String(c.value));
        if (c.componentName) {
            EXPECT_EQ(first.component.name, QLatin1String(c.componentName));
            EXPECT_EQ(first.variable.name, QLatin1String(c.variableName));
        }
        EXPECT_EQ(first.attributeType.has_value(), c.withType);
        EXPECT_FALSE(first.attributeStatusInfo.has_value());
    }
    EXPECT_EQ(log.size(), 0) << qPrintable(log.dump());
}

// The request names neither evse nor connector and uses lower case. What comes back has to be the
// identity held by the model, so that the receiver can address the same variable exactly.
TEST_F(DeviceModelItems, GetVariableResultsCarryTheComponentsOwnRecord)
{
    std::vector<type::GetVariableResult> results;
    station.model->GetVariable(GetRequest(ComponentRecord("connector"), "supplyphases"), results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].component.name, QStringLiteral("Connector"));
    ASSERT_TRUE(results[0].component.evse.has_value());
    EXPECT_EQ(results[0].component.evse->id, 1);
    EXPECT_EQ(results[0].component.evse->connectorId, std::optional<int>(1));
    EXPECT_EQ(results[0].variable.name, QStringLiteral("SupplyPhases"));

    // Every other variable of the component comes back; the write-only one is left out.
    results.clear();
    station.model->GetVariable(GetRequest(ComponentRecord("SecurityCtrlr"), QString()), results);
    // Asked for by name, the password is answered with Rejected, as the table above shows.
    // Selected through an empty name it produces no result at all, so it does not count among
    // these six.
    ASSERT_EQ(results.size(), 6u);
    for (const auto& r : results)
        EXPECT_NE(r.variable.name, QStringLiteral("BasicAuthPassword"));
}

// SetVariable decides the status and hands back the variable to write, or null when the request is
// refused. Writing the value is left to the caller, which is why the request carries no value
// here.
TEST_F(DeviceModelItems, SetVariableFindsTheVariableAndWritesNothing)
{
    auto& m = *station.model;
    struct Case
    {
        const char* what;
        type::Component component;
        const char* variable;
        const char* instance;
        const char* status;
        // Compared by address, so an Accepted row has to lead to this very member of the station's
        // model. Refused rows expect null.
        IVariable* expected;
    };
    // An empty instance has to match exactly here, unlike in GetVariable: DataLink without an
    // instance reads Enabled of both links but is UnknownComponent for a write, since a write
    // needs one single target. The same goes for MessageAttempts, which is only found with its
    // instance "transactionevent", in any case.
    const Case cases[] = {
        {"writable", ComponentRecord("ChargingStation"), "ConfiguredCustomerLimit", "", "Accepted",
         &m.ChargingStation.ConfiguredCustomerLimit},
        {"any case", ComponentRecord("ocppcommctrlr"), "HEARTBEATINTERVAL", "", "Accepted",
         &m.OCPPCommCtrlr.HeartbeatInterval},
        {"read-only", ComponentRecord("OCPPCommCtrlr"), "ActiveNetworkProfile", "", "Rejected", nullptr},
        {"empty instance matches only empty", ComponentRecord("DataLink"), "Enabled", "", "UnknownComponent", nullptr},
        {"instance", ComponentRecord("datalink", "lte"), "APN", "", "Accepted", &m.DataLinkLte.APN},
        {"write-only", ComponentRecord("SecurityCtrlr"), "BasicAuthPassword", "", "Accepted",
         &m.SecurityCtrlr.BasicAuthPassword},
        {"unknown variable", ComponentRecord("OCPPCommCtrlr"), "Nope", "", "UnknownVariable", nullptr},
        {"unknown component", ComponentRecord("Nope"), "Enabled", "", "UnknownComponent", nullptr},
        {"EVSE of another id", ComponentRecord("EVSE", QString(), 2), "Power", "", "UnknownComponent", nullptr},
        {"connector of another id", ComponentRecord("Connector", QString(), 1, 2), "Enabled", "", "UnknownComponent",
         nullptr},
        {"connector", ComponentRecord("Connector", QString(), 1, 1), "Enabled", "", "Accepted", &m.Connector.Enabled},
        {"variable instance", ComponentRecord("OCPPCommCtrlr"), "MessageAttempts", "transactionevent", "Accepted",
         &m.OCPPCommCtrlr.MessageAttemptsTransactionEvent},
        {"variable instance missing", ComponentRecord("OCPPCommCtrlr"), "MessageAttempts", "", "UnknownVariable",
         nullptr},
    };
    stationtest::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        type::SetVariableResult result;
        IVariable* found = m.SetVariable(c.component, VariableRecord(QLatin1String(c.variable), QLatin1String(c.instance)),
                                         result);
        EXPECT_EQ(found, c.expected);
        EXPECT_EQ(result.attributeStatus.toString(), QLatin1String(c.status));
        // The answer repeats the component and the variable name as they were asked for. A request
        // for "ocppcommctrlr" is answered with that spelling, where an accepted GetVariable would
        // give the model's.
        EXPECT_EQ(result.component, c.component);
        EXPECT_EQ(result.variable.name, QLatin1String(c.variable));
        // The only row of the table with this status is the read-only variable. UnknownComponent
        // and UnknownVariable have to come without status info, just like Accepted.
        if (QLatin1String(c.status) == QLatin1String("Rejected")) {
            ASSERT_TRUE(result.attributeStatusInfo.has_value());
            EXPECT_EQ(result.attributeStatusInfo->reasonCode, QStringLiteral("Rejected"));
            EXPECT_EQ(result.attributeStatusInfo->additionalInfo, QStringLiteral("Read only variable"));
        } else {
            EXPECT_FALSE(result.attributeStatusInfo.has_value());
        }
    }
    // Accepted rows must not have touched the model either: nothing reached the provider and the
    // observer saw no change.
    EXPECT_TRUE(station.provider.stored.isEmpty());
    EXPECT_TRUE(station.observer.changes.isEmpty());
    EXPECT_EQ(log.size(), 0) << qPrintable(log.dump());

    // Under the calibration law the listed Enabled of AuthCtrlr is the read-only one.
    station.source.eichrecht = true;
    type::SetVariableResult result;
    // The flag was set on the source after the model had been built, so the model has to follow it
    // without being made anew.
    EXPECT_EQ(m.SetVariable(ComponentRecord("AuthCtrlr"), VariableRecord("Enabled"), result), nullptr);
    EXPECT_EQ(result.attributeStatus.toString(), QStringLiteral("Rejected"));
}

TEST_F(DeviceModelItems, FindComponentAppliesTheEvseToEveryComponent)
{
    auto& m = *station.model;
    // GetVariable answers for OCPPCommCtrlr whatever evse is given, but this lookup does not: an
    // evse id above 0 on a component that has none finds nothing. Code that moves from one lookup
    // to the other changes its answers.
    EXPECT_EQ(m.FindComponent(ComponentRecord("OCPPCommCtrlr", QString(), 1)), nullptr);
    // Id 0 is treated as if no evse had been given.
    EXPECT_EQ(m.FindComponent(ComponentRecord("OCPPCommCtrlr", QString(), 0)), &m.OCPPCommCtrlr);
    // Both links have an instance, so a DataLink with an empty one matches neither.
    EXPECT_EQ(m.FindComponent(ComponentRecord("DataLink")), nullptr);
    EXPECT_EQ(m.FindComponent(ComponentRecord("datalink", "wlan")), &m.DataLinkWlan);
    // Connector id 0 is open in the same way as evse id 0, so this finds the connector whose own
    // ids are 1 and 1.
    EXPECT_EQ(m.FindComponent(ComponentRecord("Connector", QString(), 1, 0)), &m.Connector);
    EXPECT_EQ(m.FindComponent(ComponentRecord("EVSE", QString(), 2)), nullptr);

    EXPECT_EQ(m.FindComponentVariable("DataLink", "lte", VariableRecord("enabled")), &m.DataLinkLte.Enabled);
    EXPECT_EQ(m.FindComponentVariable("DataLink", QString(), VariableRecord("Enabled")), nullptr);
    // A temperature point is addressed by the variable name MCU, and its instance picks the
    // member, here Active.
    EXPECT_EQ(m.FindComponentVariable("TemperatureSensor", QString(), VariableRecord("MCU", "Active")),
              &m.TemperatureSensor.MCU.Active);
}

namespace model_test {

message::GetReportRequest Report(std::vector<int> criteria, std::vector<type::ComponentVariable> entries)
{
    message::GetReportRequest request;
    request.requestId = 7;
    for (int c : criteria)
        request.componentCriteria.push_back(type::ComponentCriterionEnum::fromNumber(c));
    request.componentVariable = std::move(entries);
    return request;
}

// Without a variable the entry stands for the whole component. With a variable but no instance it
// stands for all instances of that name.
type::ComponentVariable Entry(const type::Component& component, std::optional<type::Variable> variable = std::nullopt)
{
    type::ComponentVariable entry;
    entry.component = component;
    entry.variable = std::move(variable);
    return entry;
}

// Numbers for ComponentCriterionEnum::fromNumber; they have to agree with the enum.
constexpr int kActive = 0, kAvailable = 1, kEnabled = 2, kProblem = 3;

// Gives the expected size of a report from the model itself, so the test need not change when a
// component gains a variable. pick is a plain function pointer and therefore takes only lambdas
// without captures.
int VariablesOf(const devicemodel::DeviceModel& m, bool (*pick)(const IComponent&))
{
    int count = 0;
    for (IComponent* c : m.GetComponents()) {
        if (pick(*c))
            count += c->GetVariables().size();
    }
    return count;
}

} // namespace model_test

TEST_F(DeviceModelItems, CollectReportSelectsByEntriesAndCriteria)
{
    auto& m = *station.model;
    QVector<IVariable*> selected;
    // With neither criteria nor entries the report is empty; it does not fall back to the full
    // inventory.
    m.CollectReport(Report({}, {}), selected);
    EXPECT_TRUE(selected.isEmpty());

    m.Connector.Enabled.SetValue(false, false);
    m.CollectReport(Report({kEnabled}, {}), selected);
    // A criterion is judged per component and brings in all of its variables. Disabling the
    // connector therefore removes its Available and its ConnectorType as well, not just Enabled.
    EXPECT_EQ(selected.size(), VariablesOf(m, [](const IComponent& c) { return c.IsEnabled(); }));
    EXPECT_FALSE(selected.contains(&m.Connector.Available));
    EXPECT_FALSE(selected.contains(&m.GridConnectionPoint.Enabled));
    EXPECT_TRUE(selected.contains(&m.DataLinkLte.Enabled));
    EXPECT_EQ(selected.first(), &m.OCPPCommCtrlr.ActiveNetworkProfile);

    // Available keeps the disabled connector and drops the fiscal meter without identification.
    selected.clear();
    m.CollectReport(Report({kAvailable}, {}), selected);
    EXPECT_TRUE(selected.contains(&m.Connector.Enabled));
    EXPECT_FALSE(selected.contains(&m.FiscalMetering.Available));
    EXPECT_TRUE(selected.contains(&m.DataLinkWlan.Enabled));

    // Criteria are alternatives.
    selected.clear();
    m.CollectReport(Report({kProblem, kAvailable}, {Entry(ComponentRecord("TxCtrlr"))}), selected);
    // One matching criterion is enough, so the five variables of TxCtrlr are selected even though
    // kProblem is listed first.
    EXPECT_EQ(selected.size(), 5);

    // Request order, duplicates kept, unknown entries skipped, criteria applied to entries.
    selected.clear();
    m.CollectReport(Report({}, {Entry(ComponentRecord("Connector")), Entry(ComponentRecord("Nope")),
                               Entry(ComponentRecord("evse"), VariableRecord("ACPower")),
                               Entry(ComponentRecord("Connector"), VariableRecord("enabled"))}),
                    selected);
    // The first entry gives the connector's four variables, "Nope" gives none, ACPower without an
    // instance gives its three phases, and the last entry gives Enabled a second time: 4 + 0 + 3 +
    // 1 = 8. The connector is still disabled from above, which does not matter without criteria.
    const QVector<IVariable*> expected{&m.Connector.Available, &m.Connector.Enabled,  &m.Connector.ConnectorType,
                                       &m.Connector.SupplyPhases, &m.EVSE.ACPowerL1, &m.EVSE.ACPowerL2,
                                       &m.EVSE.ACPowerL3,          &m.Connector.Enabled};
    EXPECT_EQ(selected, expected);

    selected.clear();
    m.CollectReport(Report({kEnabled, kActive}, {Entry(ComponentRecord("FiscalMetering"))}), selected);
    EXPECT_EQ(selected.size(), 8);
    selected.clear();
    // Naming a component does not exempt it from the criteria. The fiscal meter passed with
    // kEnabled and kActive but is not available, so nothing is left.
    m.CollectReport(Report({kAvailable}, {Entry(ComponentRecord("FiscalMetering"))}), selected);
    EXPECT_TRUE(selected.isEmpty());
}

TEST_F(DeviceModelItems, BaseReportsSelectTheirVariables)
{
    auto& m = *station.model;
    QVector<IVariable*> configuration, full, summary;
    EXPECT_TRUE(m.CollectBaseReport(type::ReportBaseEnum::fromNumber(0), configuration));
    EXPECT_TRUE(m.CollectBaseReport(type::ReportBaseEnum::fromNumber(1), full));
    // Number 3 is no report base the model knows; it is refused through the return value.
    EXPECT_FALSE(m.CollectBaseReport(type::ReportBaseEnum::fromNumber(3), summary));
    // The size of the whole inventory for this station. It has to be adapted when a variable is
    // added, removed or hidden.
    EXPECT_EQ(full.size(), 215);
    for (IVariable* v : configuration)
        EXPECT_FALSE(v->IsReadOnly()) << qPrintable(v->GetKey());
    // Write-only is not read-only: the password can be configured and so belongs to this report,
    // although its value is never shown.
    EXPECT_TRUE(configuration.contains(&m.SecurityCtrlr.BasicAuthPassword));
    EXPECT_EQ(configuration.first(), &m.OCPPCommCtrlr.HeartbeatInterval);

    // Alerted variables in their component's order, each once however many of its monitors alert.
    auto alert = [](IComponent& component, IVariable* variable, bool alerting) {
        // Appends the record directly and bypasses AddMonitor, so there is no id, no check for
        // duplicates and no check that the variable supports monitoring.
        MonitoringRecord record;
        record.variable = variable;
        record.alerting = alerting;
        component.GetMonitors().append(record);
    };
    alert(m.EVSE, &m.EVSE.ACVoltageL2, true);
    alert(m.EVSE, &m.EVSE.Power, true);
    alert(m.EVSE, &m.EVSE.ACVoltageL2, false);
    alert(m.EVSE, &m.EVSE.ACVoltageL2, true);
    alert(m.OCPPCommCtrlr, &m.OCPPCommCtrlr.WebSocketPingInterval, true);
    EXPECT_TRUE(m.CollectBaseReport(type::ReportBaseEnum::fromNumber(2), summary));
    // The two availability states come first without any monitor. Power precedes ACVoltageL2
    // although its monitor was added later, and the alert of OCPPCommCtrlr, added last of all,
    // precedes those of the EVSE. ACVoltageL2 appears once for its two alerting monitors, and the
    // silent one between them does not suppress it.
    const QVector<IVariable*> expected{&m.ChargingStation.AvailabilityState, &m.EVSE.AvailabilityState,
                                       &m.OCPPCommCtrlr.WebSocketPingInterval, &m.EVSE.Power, &m.EVSE.ACVoltageL2};
    EXPECT_EQ(summary, expected);
}

TEST_F(DeviceModelItems, ReportEntriesShowMutabilityPersistenceAndCharacteristics)
{
    auto& m = *station.model;
    struct Case
    {
        IVariable* variable;
        // Null means that the entry has no mutability at all. QLatin1String turns it into an empty
        // string, which equals the empty QString used below for an absent field.
        const char* mutability;
        bool persistent;
        const char* value;
    };
    const Case cases[] = {
        {&m.SecurityCtrlr.BasicAuthPassword, "WriteOnly", true, ""},
        {&m.DataLinkLte.simPin, "WriteOnly", false, ""},
        {&m.OCPPCommCtrlr.ActiveNetworkProfile, "ReadOnly", false, "1"},
        {&m.ChargingStation.AvailabilityState, "ReadOnly", true, "Unavailable"},
        {&m.ISO15118Ctrlr.Enabled, nullptr, false, "true"},
        {&m.OCPPCommCtrlr.HeartbeatInterval, nullptr, true, "300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable->GetKey().toStdString());
        type::ReportData data;
        m.MakeReportData(*c.variable, data, true);
        EXPECT_EQ(data.component, c.variable->GetComponent()->ToComponentType());
        EXPECT_EQ(data.variable, c.variable->ToVariableType());
        ASSERT_EQ(data.variableAttribute.size(), 1u);
        const auto& a = data.variableAttribute[0];
        EXPECT_FALSE(a.type.has_value());
        EXPECT_FALSE(a.constant.has_value());
        EXPECT_EQ(a.mutability ? a.mutability->toString() : QString(), QLatin1String(c.mutability));
        // The field is either true or absent. An explicit false is not accepted here.
        EXPECT_EQ(a.persistent, c.persistent ? std::optional<bool>(true) : std::nullopt);
        EXPECT_EQ(a.value, QLatin1String(c.value));
        ASSERT_TRUE(data.variableCharacteristics.has_value());
        EXPECT_EQ(*data.variableCharacteristics, c.variable->GetCharacteristics());
    }
}

TEST_F(DeviceModelItems, FullInventoryWrittenEntryByEntryIsTheCodecsReport)
{
    auto& m = *station.model;
    QVector<IVariable*> full;
    ASSERT_TRUE(m.CollectBaseReport(type::ReportBaseEnum::fromNumber(1), full));
    message::NotifyReportRequest report;
    report.generatedAt = ocpp::type::DateTime(QDateTime(QDate(2026, 12, 18), QTime(0, 30), Qt::UTC));
    report.requestId = 7;
    // Sized beforehand, so each variable is written into an entry of its own that nothing else has
    // filled. This is the reference for the reused entry below.
    report.reportData.resize(size_t(full.size()));
    for (int i = 0; i < full.size(); ++i)
        m.MakeReportData(*full[i], report.reportData[size_t(i)], true);

    // One entry reused for all: nothing of one variable may stay on the next.
    QByteArray text;
    ocpp2::text::CJsonWriter out(text);
    int next = 0;
    // The writer asks for one entry after another until the callback returns false, so the full
    // report never has to exist in memory as a list of entries.
    ocpp2::text::writeNotifyReport(out, report.generatedAt, 7, 0, std::nullopt, [&](type::ReportData& entry) {
        if (next == full.size())
            return false;
        m.MakeReportData(*full[next++], entry, true);
        return true;
    });
    ASSERT_TRUE(out.ok());
    // The texts are compared byte for byte. nlohmann::json keeps object keys sorted, so the writer
    // has to emit its keys in alphabetical order too.
    EXPECT_EQ(text.toStdString(), nlohmann::json(report).dump());
}

TEST_F(DeviceModelItems, OverLongValuesListIsCutForReportsOnly)
{
    auto& zone = station.model->ClockCtrlr.TimeZone;
    QStringList zones;
    // Each name has 15 characters, and 16 with its comma, so n names take 16n - 1. The loop ends
    // with 94 names, Region/City_000 to Region/City_093, and 1503 characters.
    for (int i = 0; zones.join(QLatin1Char(',')).size() <= 1500; ++i)
        zones << QStringLiteral("Region/City_%1").arg(i, 3, 10, QLatin1Char('0'));
    zone.Characteristics().valuesList = zones.join(QLatin1Char(','));

    stationtest::LogCapture log;
    type::ReportData data;
    station.model->MakeReportData(zone, data, true);
    // The second call checks that the cut is logged only once for the variable and not with each
    // report.
    station.model->MakeReportData(zone, data, true);
    const QString reported = data.variableCharacteristics->valuesList;
    EXPECT_LE(reported.size(), 1000);
    // Cutting may cost no more than the one name that does not fit: 62 names take 991 characters,
    // 63 would take 1007.
    EXPECT_GT(reported.size(), 1000 - 16);
    // The comma after the reported text shows that the cut lies between two names and not inside
    // one. It also shows that the variable itself still holds the longer list.
    EXPECT_TRUE(zone.GetCharacteristics().valuesList.startsWith(reported + QLatin1Char(',')));
    EXPECT_EQ(log.count(QStringLiteral("[DeviceModel] valuesList of ClockCtrlr-TimeZone cut")), 1);
    // Writes are checked against the whole list.
    EXPECT_TRUE(zone.SetValueFromString(zones.last(), false));
    // Shows that the list is still enforced, so the name accepted just above, which lies beyond
    // the cut, was really found in the full list.
    EXPECT_FALSE(zone.SetValueFromString(QStringLiteral("Region/Nowhere"), false));
}
