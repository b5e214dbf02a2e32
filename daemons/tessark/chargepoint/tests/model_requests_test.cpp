// The device-model, monitoring and network-profile requests against a strict OCPP 2.0.1 CSMS
// (npm ocpp-rpc) that the test drives: every frame either side sends passes its schema checks.

#include "DrivenCsmsTest.h"

using namespace cptest;
using S = CChargePointImpl::RegistrationState;

namespace {

using CsmsDeviceModel = DrivenCsmsTest;

TEST_F(CsmsDeviceModel, SetAndGetVariablesAnswerEveryEntryInRequestOrder)
{
    start();
    const struct
    {
        json request;
        const char* status;
    } cases[] = {
        {entry("TxCtrlr", "EVConnectionTimeOut", "120"), "Accepted"},
        {entry("TxCtrlr", "EVConnectionTimeOut", "90", "Target"), "NotSupportedAttributeType"},
        {entry("TxCtrlr", "EVConnectionTimeOut", "soon"), "Rejected"},
        {entry("Toaster", "EVConnectionTimeOut", "1"), "UnknownComponent"},
        {entry("TxCtrlr", "Toast", "1"), "UnknownVariable"},
        {entry("authctrlr", "enabled", "false"), "Accepted"},
    };
    json data = json::array();
    for (const auto& c : cases)
        data.push_back(c.request);
    const json answer = call("SetVariables", {{"setVariableData", data}});
    ASSERT_EQ(answer["setVariableResult"].size(), std::size(cases)) << answer.dump();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answer["setVariableResult"][i]["attributeStatus"], cases[i].status) << i;
        EXPECT_EQ(answer["setVariableResult"][i]["component"], cases[i].request["component"]) << i;
    }
    // The accepted value took effect in the hub, and the switch is in the file that outlives the others.
    EXPECT_EQ(hub->GetVehicleConnectionTimeout(), 120);
    EXPECT_EQ(sqlite(ocpp2::DatabaseFile::PersistentVariables, "SELECT key, varvalue FROM tbl_modelvar;"),
              QStringLiteral("AuthCtrlr-Enabled|false\n"));

    const json got = call("GetVariables", {{"getVariableData",
                                            {entry("TxCtrlr", "EVConnectionTimeOut"), entry("Toaster", "Power"),
                                             entry("AuthCtrlr", "Enabled")}}});
    ASSERT_EQ(got["getVariableResult"].size(), 3u) << got.dump();
    EXPECT_EQ(got["getVariableResult"][0]["attributeValue"], "120");
    EXPECT_EQ(got["getVariableResult"][1]["attributeStatus"], "UnknownComponent");
    EXPECT_EQ(got["getVariableResult"][2]["attributeValue"], "false");
}

// The message time-out the device model reports is the one the CSMS link waits (the profile's
// 5 s here), and it is read-only.
TEST_F(CsmsDeviceModel, MessageTimeoutIsTheLinksAndReadOnly)
{
    start();
    ASSERT_EQ(cp->Proxy().defaultTimeout, 5u);
    json timeout = entry("OCPPCommCtrlr", "MessageTimeout");
    timeout["variable"]["instance"] = "Default";
    const json got = call("GetVariables", {{"getVariableData", {timeout}}});
    EXPECT_EQ(got["getVariableResult"][0]["attributeStatus"], "Accepted") << got.dump();
    EXPECT_EQ(got["getVariableResult"][0]["attributeValue"], "5") << got.dump();
    timeout["attributeValue"] = "60";
    const json set = call("SetVariables", {{"setVariableData", {timeout}}});
    EXPECT_EQ(set["setVariableResult"][0]["attributeStatus"], "Rejected") << set.dump();
    EXPECT_EQ(cp->Proxy().defaultTimeout, 5u);
    EXPECT_EQ(cp->Model().OCPPCommCtrlr.MessageTimeoutDefault.Value(), 5);
}

TEST_F(CsmsDeviceModel, ReportsAnswerFirstThenSendExactlyOneNotifyReport)
{
    start();
    int all = 0;
    for (auto* component : cp->Model().GetComponents())
        all += component->GetVariables().size();

    EXPECT_EQ(call("GetBaseReport", {{"requestId", 4}, {"reportBase", "FullInventory"}})["status"], "Accepted");
    const json full = sent("NotifyReport");
    ASSERT_FALSE(full.is_null());
    EXPECT_EQ(full["requestId"], 4);
    EXPECT_EQ(full["seqNo"], 0);
    EXPECT_FALSE(full.contains("tbc"));
    EXPECT_EQ(full["reportData"].size(), size_t(all));

    // Nothing alerts: the summary holds the two availability states only.
    EXPECT_EQ(call("GetBaseReport", {{"requestId", 5}, {"reportBase", "SummaryInventory"}})["status"], "Accepted");
    const json summary = sent("NotifyReport");
    ASSERT_EQ(summary["reportData"].size(), 2u) << summary.dump();
    EXPECT_EQ(summary["reportData"][0]["component"]["name"], "ChargingStation");
    EXPECT_EQ(summary["reportData"][1]["component"]["name"], "EVSE");

    const json picked = call("GetReport", {{"requestId", 6},
                                           {"componentVariable", {entry("TxCtrlr", "EVConnectionTimeOut")}}});
    EXPECT_EQ(picked["status"], "Accepted");
    const json one = sent("NotifyReport");
    ASSERT_EQ(one["reportData"].size(), 1u) << one.dump();
    EXPECT_EQ(one["requestId"], 6);
    EXPECT_EQ(one["reportData"][0]["variable"]["name"], "EVConnectionTimeOut");

    EXPECT_EQ(call("GetReport", {{"requestId", 7}, {"componentVariable", {entry("Toaster", "Power")}}})["status"],
              "EmptyResultSet");
    // One report per request, none for the empty one.
    EXPECT_TRUE(sent("NotifyReport", 1500).is_null());
}

TEST_F(CsmsDeviceModel, AThresholdMonitorFiresOncePerExcursionAndSurvivesARestart)
{
    start();
    auto monitor = [](int severity) {
        return json{{"component", {{"name", "OCPPCommCtrlr"}}},
                    {"variable", {{"name", "RetryBackOffRandomRange"}}},
                    {"type", "UpperThreshold"},
                    {"value", 100},
                    {"severity", severity}};
    };
    const json set = call("SetVariableMonitoring", {{"setMonitoringData", {monitor(2), monitor(7)}}});
    ASSERT_EQ(set["setMonitoringResult"].size(), 2u) << set.dump();
    ASSERT_EQ(set["setMonitoringResult"][0]["status"], "Accepted") << set.dump();
    const int id = set["setMonitoringResult"][0]["id"];
    const int quiet = set["setMonitoringResult"][1]["id"];

    auto excursion = [&](const char* value) { EXPECT_EQ(setVariable("OCPPCommCtrlr", "RetryBackOffRandomRange", value)
                                                            ["setVariableResult"][0]["attributeStatus"], "Accepted"); };
    excursion("150");
    json event = sent("NotifyEvent");
    ASSERT_EQ(event["eventData"].size(), 1u) << event.dump();
    EXPECT_EQ(event["eventData"][0]["variableMonitoringId"], id); // severity 7 is above level 5
    EXPECT_EQ(event["eventData"][0]["trigger"], "Alerting");
    EXPECT_EQ(event["eventData"][0]["actualValue"], "150");
    EXPECT_EQ(event["eventData"][0]["eventNotificationType"], "CustomMonitor");
    const int firstEventId = event["eventData"][0]["eventId"];
    excursion("160"); // still above: no second event
    excursion("50");  // back inside
    excursion("170");
    event = sent("NotifyEvent");
    EXPECT_EQ(event["eventData"][0]["actualValue"], "170") << event.dump();
    EXPECT_EQ(event["eventData"][0]["eventId"], firstEventId + 1);
    EXPECT_TRUE(sent("NotifyEvent", 1000).is_null());

    // While it alerts, the summary carries the variable after the two availability states.
    EXPECT_EQ(call("GetBaseReport", {{"requestId", 8}, {"reportBase", "SummaryInventory"}})["status"], "Accepted");
    const json summary = sent("NotifyReport");
    ASSERT_EQ(summary["reportData"].size(), 3u) << summary.dump();
    EXPECT_EQ(summary["reportData"][2]["variable"]["name"], "RetryBackOffRandomRange");

    const json report = call("GetMonitoringReport", {{"requestId", 9}, {"monitoringCriteria", {"ThresholdMonitoring"}}});
    EXPECT_EQ(report["status"], "Accepted");
    EXPECT_FALSE(sent("NotifyMonitoringReport").is_null());
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[ChargePointImpl] GetMonitoringReportRequest criteria [ThresholdMonitoring], variables [-], id=9")));

    // A restart applies the stored custom monitors again; the cleared one stays away.
    EXPECT_EQ(call("ClearVariableMonitoring", {{"id", {quiet, 424242}}})["clearMonitoringResult"],
              json::parse(QStringLiteral("[{\"id\":%1,\"status\":\"Accepted\"},{\"id\":424242,\"status\":\"NotFound\"}]")
                              .arg(quiet).toStdString()));
    // The restarted station stays offline: what counts is what it put back on its components.
    cp.reset();
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    const ocpp2::cmodel::MonitoringRecord* restored = cp->Model().FindMonitor(id);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->variable, &cp->Model().OCPPCommCtrlr.RetryBackOffRandomRange);
    EXPECT_EQ(restored->monitor.value, 100.0);
    EXPECT_EQ(restored->monitor.severity, 2);
    EXPECT_EQ(cp->Model().FindMonitor(quiet), nullptr);
    EXPECT_EQ(cp->Model().OCPPCommCtrlr.RetryBackOffRandomRange.Value(), 170);
}

TEST_F(CsmsDeviceModel, MonitoringLevelAndBaseAreCheckedAndStored)
{
    start();
    EXPECT_EQ(call("SetMonitoringLevel", {{"severity", 10}})["status"], "Rejected");
    EXPECT_EQ(cp->MonitoringLevel(), 5);
    EXPECT_EQ(call("SetMonitoringLevel", {{"severity", 9}})["status"], "Accepted");
    EXPECT_EQ(cp->MonitoringLevel(), 9);
    std::int64_t stored = -1;
    EXPECT_TRUE(store->ReadSettingNumber(key(ocpp2::SettingKey::MonitoringSeverity), stored));
    EXPECT_EQ(stored, 9);

    EXPECT_EQ(call("SetMonitoringBase", {{"monitoringBase", "HardWiredOnly"}})["status"], "Accepted");
    nlohmann::json base;
    EXPECT_TRUE(store->ReadSettingJson(key(ocpp2::SettingKey::MonitoringBase), base));
    EXPECT_EQ(base, 2);
}

TEST_F(CsmsDeviceModel, NetworkProfilesAreAcceptedOnlyByTheirRules)
{
    start();
    const struct
    {
        int slot;
        int securityProfile;
        const char* url;
        const char* status;
    } cases[] = {
        {1, 0, "ws://csms.example:80/ocpp", "Rejected"},
        {2, 0, "ws://csms.example:80/ocpp", "Accepted"},
        {2, 0, "wss://csms.example/ocpp", "Rejected"},
        {2, 1, "ws://csms.example/ocpp", "Rejected"},
        {3, 1, "ws://user:secret1@csms.example/ocpp", "Accepted"},
        {2, 1, "wss://user:secret1@csms.example/ocpp", "Rejected"},
        {2, 2, "https://station:secret2@csms.example/ocpp", "Accepted"},
        {2, 3, "wss://csms.example/ocpp", "Rejected"},
        {2, 2, "ftp://station@csms.example/ocpp", "Rejected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const json profile = {{"ocppVersion", "OCPP20"}, {"ocppTransport", "JSON"}, {"ocppCsmsUrl", c.url},
                              {"messageTimeout", 30},    {"securityProfile", c.securityProfile},
                              {"ocppInterface", "Wired0"}};
        EXPECT_EQ(call("SetNetworkProfile", {{"configurationSlot", c.slot}, {"connectionData", profile}})["status"],
                  c.status);
        if (QLatin1String(c.status) == QLatin1String("Accepted")) {
            const RequestedNetworkProfile requested = hub->GetRequestedNetworkProfile();
            EXPECT_EQ(requested.configurationSlot, c.slot);
            EXPECT_EQ(requested.connectionData.ocppCsmsUrl, QLatin1String(c.url));
        }
    }
    for (const char* secret : {"secret1", "secret2"})
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;
}

} // namespace

namespace {

TEST_F(CsmsDeviceModel, ChangedVariablesReachTheHubAndTheGateway)
{
    start();
    const struct
    {
        const char* component;
        const char* instance;
        const char* variable;
        const char* value;
        std::function<bool()> arrived;
    } cases[] = {
        {"TxCtrlr", nullptr, "EVConnectionTimeOut", "75", [&] { return hub->GetVehicleConnectionTimeout() == 75; }},
        {"ISO15118Ctrlr", nullptr, "PrivateEnvEnabled", "true", [&] { return hub->IsPrivateEnvEnabled(); }},
        {"SmartChargingCtrlr", nullptr, "PVExcessMode", "SolarOnly", [&] { return hub->GetPvExcessMode() == 1; }},
        {"DataLink", "LTE", "Enabled", "false", [&] { return !hub->IsLteEnabled(); }},
        {"DataLink", "LTE", "APN", "internet.example", [&] { return hub->GetLteApnName() == "internet.example"; }},
        {"ChargingStation", nullptr, "ConfiguredCustomerLimit", "16",
         [&] { return hub->GetHmiPowerLimit() == 16 && hub->TakeHmiPowerLimitRequest() == std::optional<int>(16); }},
        {"OCPPCommCtrlr", nullptr, "NetworkConfigurationPriority", "1",
         [&] { return hub->GetNetworkProfilePriorityList() == QVector<int>{1}; }},
        {"OCPPCommCtrlr", nullptr, "WebSocketPingInterval", "0", [&] { return cp->GatewayParameters().pingInterval == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        json e = entry(c.component, c.variable, c.value);
        if (c.instance)
            e["component"]["instance"] = c.instance;
        const json answer = call("SetVariables", {{"setVariableData", {e}}});
        EXPECT_EQ(answer["setVariableResult"][0]["attributeStatus"], "Accepted") << answer.dump();
        EXPECT_TRUE(stationtest::waitFor(c.arrived, 2000));
    }
    // A security variable changed by the CSMS is a security event.
    EXPECT_EQ(setVariable("SecurityCtrlr", "Identity", "station-7")["setVariableResult"][0]["attributeStatus"],
              "Accepted");
    QStringList types;
    for (json event = sent("SecurityEventNotification"); !event.is_null(); event = sent("SecurityEventNotification", 1000))
        types << QString::fromStdString(event["type"].get<std::string>());
    EXPECT_EQ(types, (QStringList{QStringLiteral("StartupOfTheDevice"),
                                  QStringLiteral("ReconfigurationOfSecurityParameters")}));
}

TEST_F(CsmsDeviceModel, TheModemsAccessPointReachesMonitorsAndIsNotWrittenBack)
{
    start();
    hub->SetLteApnInformation(QStringLiteral(R"({"apnName":"old.example","apnUsername":"olduser"})"), false);
    ASSERT_TRUE(stationtest::waitFor([&] { return cp->Model().DataLinkLte.APN.Value() == "old.example"; }, 2000));
    const json monitor = {{"component", {{"name", "DataLink"}, {"instance", "LTE"}}},
                          {"variable", {{"name", "APN"}}},
                          {"type", "Delta"},
                          {"value", 0},
                          {"severity", 2}};
    const json set = call("SetVariableMonitoring", {{"setMonitoringData", {monitor}}});
    ASSERT_EQ(set["setMonitoringResult"][0]["status"], "Accepted") << set.dump();

    QVector<DatabaseId> notices;
    QObject::connect(hub.get(), &CDatabase::sigUpdate, cp.get(), [&](DatabaseId id) { notices << id; });
    hub->SetLteApnInformation(QStringLiteral(R"({"apnName":"new.example","apnUsername":"newuser"})"), false);
    const json event = sent("NotifyEvent");
    ASSERT_FALSE(event.is_null());
    EXPECT_EQ(event["eventData"][0]["actualValue"], "new.example") << event.dump();
    EXPECT_EQ(cp->Model().DataLinkLte.APNUserName.Value(), QStringLiteral("newuser"));
    // The modem's own record is no CSMS write: nothing goes back, least of all a mixed one.
    EXPECT_FALSE(notices.contains(IdLteApnInformationFromCsms)) << notices.size();
    EXPECT_EQ(hub->GetLteApnName(), QStringLiteral("new.example"));
    EXPECT_EQ(hub->GetLteApnUsername(), QStringLiteral("newuser"));
}

TEST_F(CsmsDeviceModel, DeltaAndPeriodicMonitorsSendTheirEvents)
{
    start();
    const json set = call("SetVariableMonitoring",
                          {{"setMonitoringData",
                            {{{"component", {{"name", "OCPPCommCtrlr"}}},
                              {"variable", {{"name", "RetryBackOffRandomRange"}}},
                              {"type", "Delta"},
                              {"value", 5},
                              {"severity", 1}},
                             {{"component", {{"name", "OCPPCommCtrlr"}}},
                              {"variable", {{"name", "WebSocketPingInterval"}}},
                              {"type", "Periodic"},
                              {"value", 1},
                              {"severity", 1}}}}});
    ASSERT_EQ(set["setMonitoringResult"][0]["status"], "Accepted") << set.dump();
    ASSERT_EQ(set["setMonitoringResult"][1]["status"], "Accepted") << set.dump();
    const json periodic = sent("NotifyEvent", 4000);
    ASSERT_FALSE(periodic.is_null());
    EXPECT_EQ(periodic["eventData"][0]["trigger"], "Periodic") << periodic.dump();
    EXPECT_EQ(periodic["eventData"][0]["variable"]["name"], "WebSocketPingInterval");

    // The periodic events go on; the delta event is the one with its trigger.
    setVariable("OCPPCommCtrlr", "RetryBackOffRandomRange", "44");
    json delta;
    for (int i = 0; i < 5 && delta.is_null(); ++i) {
        const json event = sent("NotifyEvent", 3000);
        if (!event.is_null() && event["eventData"][0]["trigger"] == "Delta")
            delta = event;
    }
    ASSERT_FALSE(delta.is_null());
    EXPECT_EQ(delta["eventData"][0]["actualValue"], "44");
    EXPECT_EQ(delta["eventData"][0]["variable"]["name"], "RetryBackOffRandomRange");
}

TEST_F(CsmsDeviceModel, TheAuthorizationSwitchComesBackFromItsOwnFile)
{
    profiles({{1, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/offline"), 3, 5)}});
    make();
    // The settings file says off, the file that outlives it says on: the latter wins.
    auto& enabled = cp->Model().AuthCtrlr.Enabled;
    ASSERT_TRUE(store->StoreModelVariable(enabled));
    enabled.SetValue(true, false);
    ASSERT_TRUE(store->StorePersistentVariable(enabled));
    cp.reset();
    make();
    ASSERT_FALSE(cp->Model().AuthCtrlr.Enabled.Value());
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    EXPECT_TRUE(cp->Model().AuthCtrlr.Enabled.Value());
}

} // namespace

namespace {

// Offline, a guaranteed NotifyEvent waits in the message store; one that is not is dropped.
TEST_F(CsmsDeviceModel, AnEventIsKeptOfflineByItsSeverityElseByQueueAllMessages)
{
    profiles({{1, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/offline"), 3, 5)}});
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    auto& model = cp->Model();
    model.MonitoringCtrlr.OfflineQueuingSeverity.SetValue(2, false);
    const struct
    {
        int severity;
        bool queueAll;
        bool kept;
    } cases[] = {{2, false, true}, {3, false, false}, {3, true, true}, {0, false, true}};
    int value = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.severity);
        model.OCPPCommCtrlr.QueueAllMessages.SetValue(c.queueAll, false);
        for (auto* component : model.GetComponents())
            component->GetMonitors().clear();
        ocpp2::type::SetMonitoringData data;
        data.component.name = QStringLiteral("OCPPCommCtrlr");
        data.variable.name = QStringLiteral("RetryBackOffRandomRange");
        data.type = ocpp2_enum_decl::MonitorEnum::Delta;
        data.value = 1;
        data.severity = c.severity;
        ocpp2::type::SetMonitoringResult result;
        ASSERT_TRUE(model.SetVariableMonitoring(data, result, ocpp::type::DateTime(QDateTime::currentDateTimeUtc()),
                                                ocpp2_enum_decl::EventNotificationEnum::CustomMonitor, false));
        QStringList before;
        store->LoadMessageIds(before);
        const int previous = cp->EventIdCounter();
        ASSERT_TRUE(model.OCPPCommCtrlr.RetryBackOffRandomRange.SetValueFromString(QString::number(value += 10), false));
        EXPECT_EQ(cp->EventIdCounter(), previous + 1);
        QStringList after;
        store->LoadMessageIds(after);
        EXPECT_EQ(after.size() - before.size(), c.kept ? 1 : 0);
    }
    // The id wraps from the largest value to 1.
    cp->SetEventIdCounter(std::numeric_limits<std::int32_t>::max());
    model.OCPPCommCtrlr.RetryBackOffRandomRange.SetValueFromString(QString::number(value + 10), false);
    EXPECT_EQ(cp->EventIdCounter(), 1);
}

} // namespace
