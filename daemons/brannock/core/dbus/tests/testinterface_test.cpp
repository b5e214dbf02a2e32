// The laboratory's test interface at "/TestInterface" as a test tool sees it: busctl calls
// that stand in for the energy manager, backend and OCPP daemon, checked in the real store
// and, where the daemon publishes the result, on the served SECC interface.

#include "SccAppFixture.h"
#include "core/dbus/cSCCTest.h"
#include "limits/core/WebTariffTable.h"
#include "limits/core/tests/ProfileFixture.h"

#include <QDBusAbstractAdaptor>
#include <QJsonDocument>

namespace {

const QString kTestPath = QStringLiteral("/TestInterface");
const QString kTestInterface = QStringLiteral("de.tolvik.SCC.TestInterface");

QString compact(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// A tariff entry of the energy manager with one tier holding the given prices.
QJsonObject tariffEntry(const QJsonArray& values)
{
    return QJsonObject{{"slotId", 0},
                       {"startTime", 0},
                       {"tiers", QJsonArray{QJsonObject{{"boundary", 11000}, {"values", values}}}}};
}

QJsonObject price(const QJsonValue& type, double value, const QJsonValue& scale = QJsonValue::Undefined)
{
    QJsonObject o{{"type", type}, {"value", value}};
    if (!scale.isUndefined())
        o.insert("scale", scale);
    return o;
}

QJsonArray pricesOf(const QJsonArray& table)
{
    return table.at(0).toObject().value("tiers").toArray().at(0).toObject().value("values").toArray();
}

} // namespace

class FakePeers : public SccApp
{
protected:
    void SetUp() override
    {
        SccApp::SetUp();
        test = std::make_unique<cSCCTest>(*serverBus(), db, *app, &clock);
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, test.get(), &cSCCTest::onDatabaseUpdate,
                         static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
        ASSERT_TRUE(test->registerDBusObject());
        log.clear();
    }

    void TearDown() override
    {
        test.reset();
        SccApp::TearDown();
    }

    // A call as the test tool makes it; the exit code tells a bus error.
    QString call(const QStringList& methodAndArgs, int* exitCode = nullptr)
    {
        return busctl(QStringList{"call", "--", "de.tolvik.SCC", kTestPath, kTestInterface} + methodAndArgs, exitCode);
    }
    QString get(const QString& property)
    {
        return busctl({"get-property", "de.tolvik.SCC", kTestPath, kTestInterface, property});
    }
    QString set(const QString& property, const QString& value, int* exitCode = nullptr)
    {
        return busctl({"set-property", "--", "de.tolvik.SCC", kTestPath, kTestInterface, property, "b", value},
                      exitCode);
    }

    std::unique_ptr<cSCCTest> test;
};

TEST_F(FakePeers, IntrospectionMatchesTheDescription)
{
    const QStringList described = describedMembers("SccTestInterface.xml", kTestInterface);
    const QStringList served = servedMembers(kTestPath, kTestInterface);
    EXPECT_EQ(countOf(served, "method"), 23);
    EXPECT_EQ(countOf(served, "property"), 5);
    EXPECT_EQ(countOf(served, "signal"), 0);
    EXPECT_EQ(served, described);
    // The main interface still serves beside it.
    EXPECT_EQ(countOf(servedMembers("/", "de.tolvik.SCC"), "method"), 20);
}

TEST_F(FakePeers, PropertiesStartAsDescribedAndOnlyTheWritableOnesTakeWrites)
{
    const std::vector<std::pair<const char*, const char*>> initial = {
        {"propFakeHemsRunning", "b false"},     {"propFakeOCPPRunning", "b false"},
        {"propFakeOwnCurrentAvail", "b false"}, {"propFakeHemsSendTables", "b true"},
        {"propFakeBackendRunning", "b false"},
    };
    for (const auto& [property, expected] : initial)
        EXPECT_EQ(get(property), expected) << property;

    db.setEvseOwnCurrentAvail(false);
    int exitCode = -1;
    set("propFakeOwnCurrentAvail", "true", &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(get("propFakeOwnCurrentAvail"), "b true");
    EXPECT_TRUE(db.getEvseOwnCurrentAvail()) << "answered to the vehicle as its own currents";
    EXPECT_TRUE(log.contains("void cSCCTest::setPropFakeOwnCurrentAvail(bool) true")) << log.dump().toStdString();

    set("propFakeHemsSendTables", "false");
    EXPECT_EQ(get("propFakeHemsSendTables"), "b false");

    set("propFakeHemsRunning", "true", &exitCode);
    EXPECT_NE(exitCode, 0) << "read-only";
    EXPECT_EQ(get("propFakeHemsRunning"), "b false");
}

struct SwitchCase
{
    const char* method;
    const char* property;
    bool value;
    const char* warning;
    std::function<bool(cDatabase&)> stored;
};

TEST_F(FakePeers, StartAndStopOfTheFakePeers)
{
    const std::vector<SwitchCase> cases = {
        {"startFakeHEMS", "propFakeHemsRunning", true, "[cSCCTest] Start fake HEMS",
         [](cDatabase& d) { return d.getHEMSCoordinatedChargingAvailable() && d.getHEMSLoadControlAvailable(); }},
        {"stopFakeHEMS", "propFakeHemsRunning", false, "[cSCCTest] Stop fake HEMS",
         [](cDatabase& d) { return !d.getHEMSCoordinatedChargingAvailable() && !d.getHEMSLoadControlAvailable(); }},
        {"startFakeBackend", "propFakeBackendRunning", true, "[cSCCTest] Start fake Backend", nullptr},
        {"stopFakeBackend", "propFakeBackendRunning", false, "[cSCCTest] Stop fake Backend", nullptr},
        {"startFakeOCPP", "propFakeOCPPRunning", true, "[cSCCTest] Start fake OCPP",
         [](cDatabase& d) { return d.getOCPPType() == 1; }},
        {"stopFakeOCPP", "propFakeOCPPRunning", false, "[cSCCTest] Stop fake OCPP",
         [](cDatabase& d) { return d.getOCPPType() == 0; }},
    };
    for (const auto& c : cases) {
        log.clear();
        call({c.method});
        EXPECT_EQ(test->property(c.property).toBool(), c.value) << c.method;
        EXPECT_EQ(log.lines(QtWarningMsg), QStringList{c.warning}) << c.method;
        if (c.stored) {
            EXPECT_TRUE(c.stored(db)) << c.method;
        }
    }
}

TEST_F(FakePeers, StartingTheFakeHemsSendsTablesAgainStoppingKeepsTheChoice)
{
    test->setPropFakeHemsSendTables(false);
    call({"stopFakeHEMS"});
    EXPECT_FALSE(test->propFakeHemsSendTables());
    call({"startFakeHEMS"});
    EXPECT_TRUE(test->propFakeHemsSendTables());
    test->setPropFakeHemsSendTables(false);
    call({"stopFakeHEMS"});
    EXPECT_FALSE(test->propFakeHemsSendTables());
}

struct RangeCase
{
    bool ocppRunning;
    int value;
    int stored;          // the store's value afterwards
    const char* warning; // the one warning
};

TEST_F(FakePeers, OcppTypeIsTakenOnlyWhileTheFakeOcppRunsAndOnlyOneOrTwo)
{
    const std::vector<RangeCase> cases = {
        {false, 2, 0, "[cSCCTest] fake OCPP is not running"},
        {true, 2, 2, nullptr},
        {true, 3, 2, "[cSCCTest] wrong type input"},
        {true, 0, 2, "[cSCCTest] wrong type input"},
        {true, -1, 2, "[cSCCTest] wrong type input"},
        {true, 1, 1, nullptr},
    };
    call({"stopFakeOCPP"});
    for (const auto& c : cases) {
        if (c.ocppRunning && !test->propFakeOCPPRunning())
            call({"startFakeOCPP"});
        log.clear();
        int exitCode = -1;
        call({"setOCPPType", "i", QString::number(c.value)}, &exitCode);
        EXPECT_EQ(exitCode, 0) << c.value;
        EXPECT_EQ(db.getOCPPType(), c.stored) << c.value;
        EXPECT_EQ(log.lines(QtWarningMsg), c.warning ? QStringList{c.warning} : QStringList()) << c.value;
    }
}

TEST_F(FakePeers, PvModeOutsideZeroToTwoIsRefused)
{
    const std::vector<RangeCase> cases = {
        {false, 1, 1, "[cSCCTest] setting PV Mode: 1"},
        {false, 3, 1, "[cSCCTest] Invalid PV Excess mode value: 3"},
        {false, -1, 1, "[cSCCTest] Invalid PV Excess mode value: -1"},
        {false, 2, 2, "[cSCCTest] setting PV Mode: 2"},
        {false, 0, 0, "[cSCCTest] setting PV Mode: 0"},
    };
    for (const auto& c : cases) {
        log.clear();
        int exitCode = -1;
        call({"setPVMode", "i", QString::number(c.value)}, &exitCode);
        EXPECT_EQ(exitCode, 0) << c.value;
        EXPECT_EQ(db.getPVExcessMode(), c.stored) << c.value;
        EXPECT_EQ(app->propPVExcessMode(), c.stored) << c.value;
        EXPECT_EQ(log.lines(QtWarningMsg), QStringList{c.warning}) << c.value;
    }
}

TEST_F(FakePeers, AbsoluteCostsAreScaledAndSentOnATariffRequestWhileTheFakeHemsRuns)
{
    const QJsonArray power{QJsonObject{{"slotID", 0}, {"startTime", 0}, {"duration", 3600}, {"value", 11000}}};
    const QJsonArray tariff{tariffEntry(QJsonArray{price("absoluteCost", 30, 2), price("relativePricePercentage", 80, 2),
                                                   price("absoluteCost", 12), price("AbsoluteCost", 1, 2),
                                                   price(3, 1, 2)})};
    int exitCode = -1;
    call({"setFakeTables", "ss", compact(power), compact(tariff)}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    // Scale 2 becomes 7; a missing scale counts as 0; other types and a type in other case keep theirs.
    const QJsonArray expectedPrices{price("absoluteCost", 30, 7), price("relativePricePercentage", 80, 2),
                                    price("absoluteCost", 12, 5), price("AbsoluteCost", 1, 2), price(3, 1, 2)};
    EXPECT_EQ(pricesOf(test->fakeTariffTable()), expectedPrices);

    const QJsonArray untouched{QJsonObject{{"marker", 1}}};
    struct Case
    {
        bool hemsRunning;
        bool sendTables;
        bool sent;
    };
    for (const Case c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        call({c.hemsRunning ? "startFakeHEMS" : "stopFakeHEMS"});
        test->setPropFakeHemsSendTables(c.sendTables);
        // Clearing the request is notified too; the tables are marked only after it.
        sheriff.reset(false);
        settle();
        db.setHEMSPowerTable(untouched);
        db.setHEMSTariffTable(untouched);
        log.clear();
        // The tariff controller asks as it does when the vehicle wants tables.
        sheriff.requestTariffInformation();
        settle();
        if (c.sent) {
            ASSERT_TRUE(stationtest::waitFor([&] { return db.getHEMSTariffTable() != untouched; }, 3000));
            EXPECT_EQ(pricesOf(db.getHEMSTariffTable()), expectedPrices);
            EXPECT_EQ(db.getHEMSPowerTable(), power);
            EXPECT_TRUE(log.contains("[cSCCTest] Setting Fake HEMS Tables"));
        } else {
            EXPECT_EQ(db.getHEMSTariffTable(), untouched) << c.hemsRunning << c.sendTables;
            EXPECT_EQ(db.getHEMSPowerTable(), untouched) << c.hemsRunning << c.sendTables;
            EXPECT_FALSE(log.contains("[cSCCTest] Setting Fake HEMS Tables"));
        }
    }
    sheriff.reset(true);
    settle();

    // Other updates do not send.
    db.setHEMSTariffTable(untouched);
    db.setPEID(db.getPEID() + "x");
    settle();
    EXPECT_EQ(db.getHEMSTariffTable(), untouched);

    // A renegotiation sends them at once, whatever the fake HEMS does.
    call({"stopFakeHEMS"});
    call({"triggerRenegotiation"});
    EXPECT_EQ(pricesOf(db.getHEMSTariffTable()), expectedPrices);
    EXPECT_TRUE(log.contains("[cSCCTest] Trigger Fake HEMS Renegotiation"));
}

struct BadTextCase
{
    QStringList call;
    const char* warning; // null: nothing is logged
};

TEST_F(FakePeers, TextsThatAreNotTheExpectedJsonKeepThePreviousStateAndAreLoggedWhereTheirMethodLogs)
{
    const QJsonArray power{QJsonObject{{"value", 7400}}};
    const QJsonArray tariff{tariffEntry(QJsonArray{price("absoluteCost", 30, 2)})};
    call({"setFakeTables", "ss", compact(power), compact(tariff)});
    const QJsonArray rawWeb{QJsonObject{{"start", "00:00"}, {"price", 0.3}}};
    db.setRawWebTariffTable(rawWeb);

    const std::vector<BadTextCase> cases = {
        {{"setFakeTables", "ss", "{\"not\":\"an array\"}", "\"text\""},
         "[cSCCTest] Could not set Fake Power Table {\"not\":\"an array\"}"},
        {{"setFakeTables", "ss", "[]", "[1,"}, "[cSCCTest] Could not set Fake Tariff Table [1,"},
        {{"setFakeMBBTariff", "s", "{}"}, nullptr},
        {{"setFakeCarTime", "s", "2026-12-17T09:30:00"}, "Fake time not available anymore 2026-12-17T09:30:00"},
        {{"setFakeCarTime", "s", "yesterday"}, "Fake time not available anymore "},
    };
    for (const auto& c : cases) {
        log.clear();
        int exitCode = -1;
        const QString answer = call(c.call, &exitCode);
        EXPECT_EQ(exitCode, 0) << answer.toStdString();
        if (c.warning)
            EXPECT_TRUE(log.contains(c.warning)) << c.warning << "\n" << log.dump().toStdString();
        else
            EXPECT_EQ(log.lines(QtWarningMsg), QStringList()) << c.call.join(' ').toStdString();
    }
    // A good power table beside a bad tariff table is still taken.
    EXPECT_EQ(test->fakePowerTable(), QJsonArray());
    EXPECT_EQ(pricesOf(test->fakeTariffTable()), QJsonArray{price("absoluteCost", 30, 7)});
    EXPECT_EQ(db.getRawWebTariffTable(), rawWeb);
}

// An unreadable OCPP 1.6 limit is logged and stores the empty record, as the OCPP reader does
// with the OCPP daemon's text: the limit set before is gone.
TEST_F(FakePeers, AnUnreadableOcpp16LimitIsLoggedAndStoresTheEmptyLimit)
{
    const QJsonObject empty = ocpp::data::CChargingCurrentLimit().Serialize();
    const std::vector<BadTextCase> cases = {
        {{"setOCPP16MaxCurrent", "s", "no json"}, "[cSCCTest] json error: 2 str: no json"},
        {{"setOCPP16MaxCurrent", "s", R"({"limitL2":10})"}, "[cSCCTest] json error: 1 str: {\"limitL2\":10}"},
    };
    for (const auto& c : cases) {
        ocpp::data::CChargingCurrentLimit limit;
        ASSERT_EQ(limit.DeserializeFromString(R"({"limitL1":10})"), 0);
        db.setOCPPMaxChargingCurrentLimit(limit);
        ASSERT_NE(db.getOCPPMaxChargingCurrentLimit().Serialize(), empty);
        log.clear();
        int exitCode = -1;
        const QString answer = call(c.call, &exitCode);
        EXPECT_EQ(exitCode, 0) << answer.toStdString();
        EXPECT_TRUE(stationtest::waitFor([&] { return db.getOCPPMaxChargingCurrentLimit().Serialize() == empty; }, 3000))
            << c.warning;
        EXPECT_TRUE(log.contains(c.warning)) << c.warning << "\n" << log.dump().toStdString();
    }
}

TEST_F(FakePeers, HemsLimitsAreTenRecordsInOrderWithTheSignAsActiveFlag)
{
    call({"setHEMSLimits", "dddddddddd", "-16", "15", "14", "13", "-12", "11", "10", "9", "0", "-4200"});
    struct Row
    {
        double limit;
        bool active;
        const char* category;
        const char* phase;
        const char* scope;
    };
    const std::vector<Row> expected = {
        {16, false, "obligation", "L1", "overloadProtection"},
        {15, true, "obligation", "L2", "overloadProtection"},
        {14, true, "obligation", "L3", "overloadProtection"},
        {13, true, "recommendation", "L1", "discharge"},
        {12, false, "recommendation", "L2", "discharge"},
        {11, true, "recommendation", "L3", "discharge"},
        {10, true, "obligation", "L1", "selfConsumption"},
        {9, true, "obligation", "L2", "selfConsumption"},
        // Zero is an active limit.
        {0, true, "obligation", "L3", "selfConsumption"},
        {4200, false, "recommendation", "L123", "selfConsumptionInWatt"},
    };
    const QJsonArray limits = db.getHEMSLoadLimits();
    ASSERT_EQ(limits.size(), static_cast<int>(expected.size()));
    for (int i = 0; i < limits.size(); ++i) {
        const Row& r = expected[static_cast<std::size_t>(i)];
        EXPECT_EQ(limits.at(i).toObject(), (QJsonObject{{"limit", r.limit},
                                                        {"limitActive", r.active},
                                                        {"limitCategory", r.category},
                                                        {"measuredPhase", r.phase},
                                                        {"scopeType", r.scope}}))
            << i;
    }
}

TEST_F(FakePeers, DummyPowerPlanAndDemandReachTheServedInterface)
{
    call({"methSendDummyPowerDeliveryRequest"});
    const QJsonArray plan = db.getACPowerPlan();
    ASSERT_EQ(plan.size(), 13);
    EXPECT_EQ(plan.at(0).toObject(), (QJsonObject{{"start", 0}}));
    const std::vector<double> values = {50, 140, 410, 1220, 3650, 10940, 32810, 98420, 295250, 885740, 2657210, 7971620};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(plan.at(i + 1).toObject(),
                  (QJsonObject{{"slotID", i}, {"startTime", 600 * i}, {"duration", 600}, {"value", values[std::size_t(i)]}}))
            << i;

    drain();
    call({"methSendDummySingleDemand"});
    const QJsonObject demand{{"departureTime", 4444}, {"amount", 3000},   {"minCurrent", 2},
                             {"maxCurrent", 6},         {"maxVoltage", 400}, {"Unit", ""},
                             {"maxEntries", 47}};
    EXPECT_EQ(db.getEVChargingNeeds(), demand);
    ASSERT_TRUE(waitForSignal("sigSECC_ACEnergySingleDemand"));
    ASSERT_TRUE(waitForSignal("sigEVChargingNeeds"));
    const QJsonObject published =
        QJsonDocument::fromJson(find("sigSECC_ACEnergySingleDemand")->args.value(0).toString().toUtf8()).object();
    EXPECT_EQ(published, demand);
}

struct StoreCase
{
    const char* name;
    QStringList call;
    std::function<bool(cDatabase&)> stored;
};

TEST_F(FakePeers, MethodsWriteTheStoreAsTheReadersDo)
{
    std::vector<int> updates;
    QObject guard;
    QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &guard, [&](int id) { updates.push_back(id); });
    const QJsonArray rules{QJsonObject{{"months", QJsonArray{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
                                       {"days", QJsonArray{1, 2, 3, 4, 5, 6, 7}},
                                       {"start", "00:00"},
                                       {"price", 0.31}}};
    const QJsonArray backend = webTableToJsonArray(clock.getCurrentTime(), rules, 29, 0);
    ASSERT_FALSE(backend.isEmpty());
    db.setBackendTariffAvailable(false);
    db.setHEMSBillingAvailable(false);
    db.setLPCLimit(std::nullopt);
    ProfileShape shape;
    shape.id = 41;
    const QString profile = QString(make(shape));

    const std::vector<StoreCase> cases = {
        {"power button", {"powerButtonPress"},
         [&](cDatabase&) { return std::count(updates.begin(), updates.end(), iDatabase::UPID_PwrButtonPressed) == 1; }},
        {"bill", {"setFakeHEMSBill", "s", "{\"cost\":1}"},
         [](cDatabase& d) { return d.getHEMSBillingAvailable() && d.getHemsBill() == "{\"cost\":1}"; }},
        {"hardware limit", {"setFakeLimitCommands", "iii", "1", "2", "13"},
         [](cDatabase& d) { return d.getICanCurrentLimit().HWLimit == 13; }},
        {"DSO limit on", {"setDSOLimit", "db", "4200", "true"},
         [](cDatabase& d) { return d.getLPCLimit() == std::optional<double>(4200); }},
        {"DSO limit off", {"setDSOLimit", "db", "4200", "false"}, [](cDatabase& d) { return !d.getLPCLimit(); }},
        {"OCPP 2.0.1 amperes", {"setOCPP2LimitInA", "d", "12.5"}, [](cDatabase& d) { return d.getSmartChargingLimit() == 12.5; }},
        {"OCPP 2.0.1 watts", {"setOCPP2LimitInW", "d", "7000"},
         [](cDatabase& d) { return d.getSmartChargingLimitWatt() == 7000; }},
        {"OCPP 1.6 limit", {"setOCPP16MaxCurrent", "s", R"({"limitL1":14,"limitL2":14})"},
         [](cDatabase& d) {
             return d.getOCPPMaxChargingCurrentLimit().Serialize() == QJsonObject{{"limitL1", 14}, {"limitL2", 14}};
         }},
        {"CSO profile", {"setOCPP2ScheduleStack", "s", profile},
         [&](cDatabase&) { return app->propCSOProfiles().contains("\"id\":41"); }},
        {"backend tariff", {"setFakeMBBTariff", "s", compact(rules)},
         [&](cDatabase& d) {
             return d.getRawWebTariffTable() == rules && d.getWebTariffTable() == backend && d.getBackendTariffAvailable();
         }},
    };
    for (const auto& c : cases) {
        int exitCode = -1;
        call(c.call, &exitCode);
        EXPECT_EQ(exitCode, 0) << c.name;
        EXPECT_TRUE(stationtest::waitFor([&] { return c.stored(db); }, 3000)) << c.name;
    }

    // A table without a single usable rule is kept raw but not offered as the backend's.
    db.setBackendTariffAvailable(false);
    log.clear();
    call({"setFakeMBBTariff", "s", "[]"});
    EXPECT_EQ(db.getRawWebTariffTable(), QJsonArray());
    EXPECT_FALSE(db.getBackendTariffAvailable());
    EXPECT_EQ(db.getWebTariffTable(), backend);
    EXPECT_TRUE(log.contains("cWebServerReader] Received an invalid Backend tariff"));
}

TEST_F(FakePeers, RegistrationFailureLeavesTheDaemonServing)
{
    cSCCTest second(*serverBus(), db, *app, &clock);
    EXPECT_FALSE(second.registerDBusObject());
    EXPECT_TRUE(log.contains("[cSCCTest] Could not register Test Interface on DBus"));
    EXPECT_TRUE(second.findChildren<QDBusAbstractAdaptor*>().isEmpty()) << "the adaptor is released";
    EXPECT_EQ(get("propFakeHemsSendTables"), "b true");
    EXPECT_EQ(sccGet("ChargeState"), QStringLiteral("i %1").arg(db.getChargeState()));
}
