// The served interface as outside clients see it: its introspection against the description
// the proxies come from, property reads and writes, and the signals store updates cause.

#include "SccAppFixture.h"
#include "limits/core/WebTariffTable.h"
#include "stationtest/LogCapture.h"
#include "types/scc/VehicleRecords.h"

#include <QJsonDocument>

TEST_F(SccApp, IntrospectionMatchesTheDescription)
{
    // The service has two switches more than the clients' proxy, at the end.
    const QStringList described = describedMembers("SccDbusInterface.xml", "de.tolvik.SCC")
        + QStringList{QStringLiteral("property propBiDirectionalChargingEnabled b readwrite"),
                      QStringLiteral("property propRFIDReaderEnabled b readwrite")};
    const QStringList served = servedMembers("/", "de.tolvik.SCC");

    EXPECT_EQ(countOf(served, "method"), 20);
    // The count includes the two switches appended above, so 65 properties come from the
    // description.
    EXPECT_EQ(countOf(served, "property"), 67);
    EXPECT_EQ(countOf(served, "signal"), 47);
    // The counts above show at a glance which kind of member is off; this comparison also catches
    // a changed name, type, access or order.
    EXPECT_EQ(served, described);
}

TEST_F(SccApp, SwitchesWithoutAFunctionReadFalseAndIgnoreWrites)
{
    // The write of true between the two reads is what tells an ignored write from a switch that
    // merely starts out false.
    for (const char* property : {"propBiDirectionalChargingEnabled", "propRFIDReaderEnabled"}) {
        EXPECT_EQ(sccGet(property), "b false") << property;
        sccSet({property, "b", "true"});
        EXPECT_EQ(sccGet(property), "b false") << property;
    }
}

// One property read: set prepares the store, then the property is read over the bus and compared
// with expected, which holds the D-Bus type letter and the value, such as "u 32" for an unsigned
// 32.
struct ReadCase
{
    const char* property;
    std::function<void(cDatabase&)> set;
    const char* expected;
};

TEST_F(SccApp, PropertiesReadTheStoreAndTheirComponents)
{
    const std::vector<ReadCase> cases = {
        {"PowerState", [](cDatabase&) {}, "i 0"},
        {"Connection", [](cDatabase&) {}, "s \"\""},
        {"ChargeState", [](cDatabase& d) { d.setChargeState(3); }, "i 3"},
        {"PEID", [](cDatabase& d) { d.setPEID("PE-7"); }, "s \"PE-7\""},
        // Reads the flag its signal carries.
        {"propZQBPTSessionActive", [](cDatabase& d) { d.setZQBPTSessionActive(true); }, "b true"},
        {"propHmiCurrentMaxLimit", [](cDatabase& d) { d.setHmiCurrentMaxLimit(32); }, "u 32"},
        {"propConsolidatedMaxCurrentLimit", [](cDatabase& d) { d.setConsolidatedMaxCurrentLimit(13.5); }, "d 13.5"},
        {"json_carMinMaxPwm", [](cDatabase&) {}, "s \"\""},
        {"propGridRegulation", [](cDatabase&) {}, "s \"{}\""},
        // The session stopwatch is not running.
        {"propCurrentTariff", [](cDatabase& d) { d.setBackendTariffAvailable(true); }, "d 0"},
    };
    // The cases run one after another on the same store, so what an earlier one set is still there
    // for the later ones.
    for (const auto& c : cases) {
        c.set(db);
        EXPECT_EQ(sccGet(c.property), c.expected) << c.property;
    }
}

TEST_F(SccApp, CurrentTariffComesFromTheWebTableWhileTheSessionRuns)
{
    db.setBackendTariffAvailable(true);
    // With an empty table there is no price to find, and the property must give 0 although the
    // tariff is available and the session runs.
    db.setWebTariffTable(QJsonArray());
    db.startSessionTimer();
    // The session has to be at least one second old: the table further down that closes after its
    // first second must already be over when it is read.
    ASSERT_TRUE(stationtest::waitFor([&] { return db.getSessionTime() >= 1; }, 3000));
    EXPECT_EQ(app->propCurrentTariff(), 0.0) << "empty table";

    // The rule names all months and weekdays from midnight on, so 0.31 applies whatever the date
    // and time of the test run.
    const QJsonArray rules{QJsonObject{{"months", QJsonArray{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
                                       {"days", QJsonArray{1, 2, 3, 4, 5, 6, 7}},
                                       {"start", "00:00"},
                                       {"price", 0.31}}};
    db.setWebTariffTable(webTableToJsonArray(QDateTime::currentDateTime(), rules, 29, 0));
    EXPECT_DOUBLE_EQ(app->propCurrentTariff(), 0.31);
    // The bus gives the same price as the direct call, so the value survives the trip as a double.
    EXPECT_EQ(sccGet("propCurrentTariff"), "d 0.31");
    // A table closing after its first second: the session has run past it.
    db.setWebTariffTable(webTableToJsonArray(QDateTime::currentDateTime(), rules, 29, 1));
    EXPECT_EQ(app->propCurrentTariff(), 0.0);

    // The open table is put back first, so the 0 that follows can come from the cleared
    // availability flag and not from the closed table.
    db.setWebTariffTable(webTableToJsonArray(QDateTime::currentDateTime(), rules, 29, 0));
    db.setBackendTariffAvailable(false);
    EXPECT_EQ(app->propCurrentTariff(), 0.0);
    db.stopSessionTimer();
}

TEST_F(SccApp, CurrentCostIsTheTableSourceSummary)
{
    const QString text = sccGet("propCurrentCost");
    ASSERT_TRUE(text.startsWith("s \"")) << text.toStdString();
    const QString expected = tableSource.getCostJson();
    QString quoted = expected;
    // The printed bus value has a backslash before each quote of the JSON, so the expected text
    // gets the same before the two are compared.
    quoted.replace("\"", "\\\"");
    EXPECT_EQ(text, "s \"" + quoted + "\"");
    // Parsed from the unescaped text: the quoted copy is no longer valid JSON.
    const QJsonObject cost = QJsonDocument::fromJson(expected.toUtf8()).object();
    EXPECT_EQ(cost.value("CostSource").toInt(), tariff::cTableSourceHandler::NoCost) << "no session yet";
    EXPECT_TRUE(cost.contains("PriceSource"));
}

TEST_F(SccApp, HmiCurrentLimitBelowSixIsIgnored)
{
    // A running ramp keeps the limit from becoming a local profile, so the accepted write below
    // causes one signal instead of two.
    db.setRampActive(true);
    db.setHMICurrentLimit(10);
    // Lets the signals of the preparation pass; the exact member list checked at the end would
    // otherwise hold them too.
    drain();

    // This capture hides the fixture's log of the same name, and its lines are checked with
    // category and level as well as text.
    stationtest::LogCapture log;
    for (const char* ignored : {"5", "-1"}) {
        sccSet({"propHMICurrentLimit", "i", ignored});
        EXPECT_EQ(db.getHMICurrentLimit(), 10) << ignored;
    }
    // The setter logs the value it was asked for even when it refuses it, so the line alone
    // doesn't show that the limit changed.
    EXPECT_TRUE(log.contains("svc", QtInfoMsg, "[SccDBusApp] setPropHMICurrentLimit: 5")) << log.dump().toStdString();
    // 6 is the lowest accepted value: 5 left the limit at 10, and 6 replaces it.
    sccSet({"propHMICurrentLimit", "i", "6"});
    EXPECT_EQ(db.getHMICurrentLimit(), 6);
    EXPECT_TRUE(log.contains("svc", QtInfoMsg, "[SccDBusApp] setPropHMICurrentLimit: 6"));
    ASSERT_TRUE(waitForSignal("sigPropHMICurrentLimitChanged"));
    // The front signal carries 6, so the refused writes of 5 and -1 sent nothing ahead of it.
    EXPECT_EQ(recorder->seen.front().args.value(0).toInt(), 6);
    EXPECT_EQ(recorder->members(), QStringList{"sigPropHMICurrentLimitChanged"}) << "no local profile while a ramp runs";
    db.setRampActive(false);
}

TEST_F(SccApp, HmiCurrentLimitBecomesALocalProfileWithoutARamp)
{
    db.setRampActive(false);
    db.setHMICurrentLimit(20);
    // Waits for the later of the two signals, so the limit's own signal is already recorded when
    // the order is checked.
    ASSERT_TRUE(waitForSignal("sigLocalProfilesChanged"));
    EXPECT_EQ(recorder->members().first(), "sigPropHMICurrentLimitChanged");
    EXPECT_FALSE(app->propLocalProfiles().isEmpty());
    // The signal carries the same text the property returns, so a client needs no second read
    // after it.
    EXPECT_EQ(app->propLocalProfiles(), recorder->seen.back().args.value(0).toString());
}

TEST_F(SccApp, PvExcessModeOutsideItsRangeIsRefused)
{
    // Starting from 1, a refused write that was clamped or reset to 0 or 2 would show in the
    // comparison.
    db.setPVExcessMode(1);
    for (const char* refused : {"3", "-1"}) {
        sccSet({"propPVExcessMode", "i", refused});
        EXPECT_EQ(db.getPVExcessMode(), 1) << refused;
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[SCCDBusApp] Property cannot be set. Invalid PV Excess mode value: 3")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SCCDBusApp] Property cannot be set. Invalid PV Excess mode value: -1")));
    // 2 is the upper end of the range: it is stored and signalled, while 3 just above it was
    // refused.
    sccSet({"propPVExcessMode", "i", "2"});
    EXPECT_EQ(db.getPVExcessMode(), 2);
    ASSERT_TRUE(waitForSignal("sigPVExcessModeChanged"));
}

// The grid switches' reads and writes log the function's name, then their own text, which
// begins with a blank of its own.
TEST_F(SccApp, GridPropertyAccessesLogTheirLines)
{
    // One access and the log line it must leave. The lines contain the full signature of the
    // function, so changing a return type, a parameter or a const changes the expected text too.
    const struct
    {
        std::function<void()> access;
        const char* line; // the whole line, or its start when the value is the manager's text
        bool whole;
    } cases[] = {
        {[] { sccGet("propGridSettingsEnabled"); }, "bool SccDBusApp::propGridSettingsEnabled()  GridSettingsEnabled: false",
         true},
        {[] { sccSet({"propGridSettingsEnabled", "b", "true"}); },
         "void SccDBusApp::setPropGridSettingsEnabled(bool)  GridSettingsEnabled: true", true},
        {[] { sccGet("propisGridSettingsToBeDisplayed"); },
         "bool SccDBusApp::propisGridSettingsToBeDisplayed() const  GridSettingsToBeDisplayed state: false", true},
        {[] { sccGet("propGridDefaultSettings"); },
         "QString SccDBusApp::propGridDefaultSettings() const  Country Code Defaults List ", false},
        {[] { sccGet("propGridConfigurationSettings"); },
         "QString SccDBusApp::propGridConfigurationSettings() const  Country Code ranges List ", false},
    };
    // Both flags start as false because the expected lines spell the value out. The order of the
    // cases matters as well: the read that logs "false" comes before the write of true.
    db.setGridSettingsEnabled(false);
    db.setGridSettingsToBeDisplayed(false);
    for (const auto& c : cases) {
        // Clearing before each access keeps a line of an earlier case from satisfying this one.
        log.clear();
        c.access();
        const QString expected = QString::fromLatin1(c.line);
        const QStringList lines = log.lines();
        // Other lines may be logged during the access, so one matching line among them is enough.
        const bool found = std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return c.whole ? line == expected : line.startsWith(expected);
        });
        EXPECT_TRUE(found) << c.line << "\n" << log.dump().toStdString();
    }
}

TEST_F(SccApp, UserSetTimeIsLocalIsoWithOffset)
{
    const QDateTime utc(QDate(2026, 5, 1), QTime(8, 30), Qt::UTC);
    // The time goes in as UTC and is compared as UTC, which makes the test independent of the
    // machine's time zone.
    app->setPropCurrentUserSetTime(utc.toString(Qt::ISODate));
    EXPECT_EQ(db.getCurrentUserSetTime().toUTC(), utc);
    const QString text = sccGet("propCurrentUserSetTime");
    // The reply looks like s "2026-...", so three characters go at the front and the closing quote
    // at the end: four less than the whole length.
    const QDateTime back = QDateTime::fromString(text.mid(3, text.size() - 4), Qt::ISODate);
    EXPECT_EQ(back.toUTC(), utc) << text.toStdString();
    // Qt reads an ISO text without an offset as local time, so a different time spec proves that
    // the offset was part of the text.
    EXPECT_NE(back.timeSpec(), Qt::LocalTime) << "the offset is written out";

    // Unreadable text must leave the stored time alone instead of replacing it with an invalid
    // one.
    app->setPropCurrentUserSetTime("not a time");
    EXPECT_EQ(db.getCurrentUserSetTime().toUTC(), utc);
}

// The unused power property still answers, and its warning keeps the blanks of its pieces.
TEST_F(SccApp, UnusedChargingPowerReadsZeroWithItsWarning)
{
    log.clear();
    // Read through Qt's meta-object inside the process, which also shows that the property is
    // still declared.
    EXPECT_EQ(app->property("chargingPower").toInt(), 0);
    // The two blanks on either side of the signature belong to the expected text, since whole
    // lines are compared.
    const QString expected = QStringLiteral(
        "[SccDBusApp] Unused function  int SccDBusApp::chargingPower() const  - remove as soon as possible!!!");
    const QStringList lines = log.lines();
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), expected) != lines.end()) << log.dump().toStdString();
}

TEST_F(SccApp, UpdateParamsTakeBooleansOnly)
{
    db.setAutoUpdate(false);
    db.setAutoInstallation(false);
    // The keys are judged one by one: the text "yes" leaves AutoUpdate at false, while the true
    // next to it is still taken over.
    app->setJson_UpdateParams(R"({"AutoUpdate":"yes","AutoInstall":true})");
    EXPECT_FALSE(db.getAutoUpdate());
    EXPECT_TRUE(db.getAutoInstallation());
    // An array is valid JSON but yields no object, so it is reported like an empty one.
    app->setJson_UpdateParams("[1,2]");
    EXPECT_TRUE(log.contains("[SCCDBusApp] Received empty JSON Object in UpdateParams"));
    // QJsonObject keeps its keys sorted, so AutoInstall comes before AutoUpdate whatever the order
    // in which they are inserted.
    EXPECT_EQ(app->json_UpdateParams(), R"({"AutoInstall":true,"AutoUpdate":false})");
}

// A store update and the signals it must cause, in order; an empty list means that the update has
// to stay silent on the bus.
struct DispatchCase
{
    const char* name;
    std::function<void(cDatabase&)> update;
    QStringList emitted;
};

TEST_F(SccApp, StoreUpdatesBecomeSignalsInOrder)
{
    // Without features the VAS case must stay silent; with V2G_VAS switched on the same update is
    // signalled, as a later test shows.
    useFeatures({});
    // Several updates add to or invert the current value, so they are real changes whatever the
    // store held before.
    const std::vector<DispatchCase> cases = {
        {"demand", [](cDatabase& d) { d.setEVChargingNeeds(QJsonObject{{"EAmount", 7}}); },
         {"sigSECC_ACEnergySingleDemand", "sigEVChargingNeeds"}},
        {"car", [](cDatabase& d) { d.setConnectedCarDetails(QJsonObject{{"vin", "X"}}); },
         {"json_ConnectedCarDetailsChanged", "propertyChanged"}},
        {"g2v energy", [](cDatabase& d) { d.setSessionEnergyG2VSum(d.getSessionEnergyG2VSum() + 1.5); },
         {"sigSessionEnergyChanged"}},
        {"v2g energy", [](cDatabase& d) { d.setSessionEnergyV2GSum(d.getSessionEnergyV2GSum() + 0.5); },
         {"sigSessionEnergyV2GChanged"}},
        {"grid configurations not updated", [](cDatabase& d) { d.setV2GGridConfigurationsUpdated(false); }, {}},
        {"vas while the brand lacks it", [](cDatabase& d) { d.setVasAvailable(!d.getVasAvailable()); }, {}},
        {"bpt session", [](cDatabase& d) { d.setZQBPTSessionActive(!d.getZQBPTSessionActive()); },
         {"sigZQBPTSessionActive"}},
        {"power limit reason", [](cDatabase& d) { d.setPowerLimitReason(QJsonObject{{"L1", 2}}); },
         {"powerLimitReasonChanged", "propertyChanged"}},
    };
    for (const auto& c : cases) {
        // Emptied before the update, so signals of the previous case can't count for this one.
        recorder->seen.clear();
        c.update(db);
        // A marker update closes the case.
        db.setStateOfCharge(db.getStateOfCharge() + 1);
        ASSERT_TRUE(waitForSignal("stateOfChargeChanged")) << c.name;
        QStringList got = recorder->members();
        got.removeAll("stateOfChargeChanged");
        EXPECT_EQ(got, c.emitted) << c.name;
    }
}

TEST_F(SccApp, ChargeStateSetsTheActiveFlagBeforeItsSignal)
{
    // Goes to 0 and lets its signals pass, so the signal awaited below belongs to the change to 5.
    db.setChargeState(0);
    drain();
    db.setChargeState(5);
    ASSERT_TRUE(waitForSignal("chargingStateChanged"));
    // A client that reacts to the signal by asking for the active flag must not find the old
    // value, so the flag has to be set by the time the signal is out.
    EXPECT_TRUE(db.getChargeStateActive());
    EXPECT_EQ(find("chargingStateChanged")->args.value(0).toInt(), 5);
}

TEST_F(SccApp, VasValuesAreSignalledWithTheBrandFeature)
{
    ASSERT_TRUE(useFeatures({"V2G_VAS"}));
    // Inverted rather than set, so the update is a change whatever value the store starts with.
    db.setVasAvailable(!db.getVasAvailable());
    ASSERT_TRUE(waitForSignal("sigVasAvailable"));
    useFeatures({});
}

// The vehicle's records as another daemon gets them, the charge parameters in the signal and the
// power status by the property its signal announces, read by the shared records.
TEST_F(SccApp, VehicleRecordsReachTheSharedReaders)
{
    ASSERT_TRUE(useFeatures({"V2G_VAS"}));
    cILFEVChargeParam charge;
    ASSERT_EQ(charge.fromJson(R"({"EVCapaClass":1,"EVMinPower":1380,"EVTargetEnergyReq":40000,"EVMinEnergyReq":500,)"
                              R"("EVMaxEnergyReq":60000,"EVOwnCurrentReq":true,"EVSymmCurrentsOnly":false,)"
                              R"("EVNumCurrentPhases":1,"EVTargetSoc":80})"),
              200);
    db.setEVChargeParam(charge);
    ASSERT_TRUE(waitForSignal("sigChargeParamEVUpdated"));
    // The record is built from nothing but the signal's text, the way a receiving daemon does it.
    // The field names differ on the two sides: EVMinPower arrives as minPower, EVNumCurrentPhases
    // as numberOfPhases.
    const scc::data::CChargeParameter parameter(find("sigChargeParamEVUpdated")->args.value(0).toString());
    ASSERT_TRUE(parameter.isValid());
    EXPECT_EQ(parameter.evCapaClass, 1);
    EXPECT_EQ(parameter.minPower, 1380);
    EXPECT_EQ(parameter.targetEnergyRequest, 40000);
    EXPECT_EQ(parameter.minEnergyRequest, 500);
    EXPECT_EQ(parameter.maxEnergyRequest, 60000);
    EXPECT_TRUE(parameter.ownCurrentRequest);
    EXPECT_FALSE(parameter.symmCurrentsOnly);
    EXPECT_EQ(parameter.numberOfPhases, 1);
    EXPECT_EQ(parameter.targetSoc, 80);

    cILFEVPowerStatus status;
    ASSERT_EQ(status.fromJson(R"({"Soc":50,"curPowerRange":11000,"EndOfChargeTime":"2024-05-01T16:30:00Z",)"
                              R"("DepartTime":"2024-05-01T18:00:00Z","ChargingRate":11,"EVLedColour":3,)"
                              R"("EVLedState":"pulse"})"),
              200);
    // These two flags are not in the JSON above. They get opposite values so that a mix-up of the
    // two would show.
    status.setTimerCharging(true);
    status.setProfileCharging(false);
    db.setEVPowerStatus(status);
    ASSERT_TRUE(waitForSignal("sigPowerStatusEVChanged"));
    // As JSON the reply is an object with the value under "data", so parsing it also undoes the
    // escaping of the record's own quotes.
    const QJsonObject property
        = QJsonDocument::fromJson(busctl({"--json=short", "get-property", "de.tolvik.SCC", "/", "de.tolvik.SCC",
                                          "propPowerStatusEVUpdated"})
                                      .toUtf8())
              .object();
    const scc::data::PowerStatusEV power(property.value("data").toString());
    ASSERT_TRUE(power.isValid()) << property.value("data").toString().toStdString();
    EXPECT_EQ(power.Soc, 50);
    EXPECT_EQ(power.currentPowerRange, 11000);
    EXPECT_EQ(power.chargingRate, 11);
    EXPECT_EQ(power.EVLedColour, 3);
    // The state goes in as the word "pulse" and is read back as the number 3.
    EXPECT_EQ(power.EVLedState, 3);
    EXPECT_TRUE(power.timerCharging);
    EXPECT_FALSE(power.profileCharging);
    // The clock reading arrives, labelled with the station's offset.
    const QDateTime end(QDate(2024, 5, 1), QTime(16, 30), Qt::LocalTime);
    EXPECT_EQ(power.endOfChargeTime.toString("yyyy-MM-ddTHH:mm:ss"), "2024-05-01T16:30:00");
    // The reading is kept, not converted: at an offset of two hours, 16:30Z arrives as
    // 16:30+02:00, a different instant with the same clock time.
    EXPECT_EQ(power.endOfChargeTime.offsetFromUtc(), end.offsetFromUtc());
    EXPECT_EQ(power.departureTime.toString("yyyy-MM-ddTHH:mm:ss"), "2024-05-01T18:00:00");
    useFeatures({});
}

TEST_F(SccApp, WrongArgumentsGetTheBusErrorAndTheServiceCarriesOn)
{
    int code = 0;
    // The method takes an integer, so a string argument has to fail at the client with a non-zero
    // exit code.
    const QString wrong = sccCall({"methRequestPhaseSwitch", "s", "three"}, &code);
    EXPECT_NE(code, 0) << wrong.toStdString();
    const QString unknown = sccCall({"noSuchMethod"}, &code);
    EXPECT_NE(code, 0) << unknown.toStdString();
    // A valid call after the two failures shows that the service still answers.
    EXPECT_EQ(sccCall({"GetExternalChargingProfiles"}), "s \"\"");
}

TEST_F(SccApp, RegistrationMayBeRetriedAfterARefusal)
{
    // The fixture's object goes first, which leaves the path "/" free for the squatter.
    app.reset();
    QObject squatter;
    ASSERT_TRUE(serverBus()->registerObject("/", &squatter));
    limits = std::make_unique<cSystemLimits>(&db, &vault);
    app = std::make_unique<SccDBusApp>(*serverBus(), db, *limits, tableSource, vault, sheriff, *grid, &clock);
    // A refused registration returns false and leaves the object usable.
    EXPECT_FALSE(app->registerDBusObject());
    EXPECT_TRUE(log.contains("[SccDBusApp] Could not register DBusService on DBus"));
    serverBus()->unregisterObject("/");
    // The retry is made on the same object, without building it again, and the read below shows
    // that it is then reachable.
    EXPECT_TRUE(app->registerDBusObject());
    EXPECT_EQ(sccGet("PowerState"), "i 0");
}

TEST_F(SccApp, CableCheckRunsOnlyWithALastCable)
{
    db.setLastCable(QString());
    // Without a stored cable there is nothing to compare, so the delay isn't even started.
    app->initDBus();
    EXPECT_FALSE(app->initDelayTimer().isActive());

    // Any non-empty text starts the delay; whether it is readable shows when the delay has
    // expired.
    db.setLastCable("{not json");
    app->initDBus();
    EXPECT_TRUE(app->initDelayTimer().isActive());
    EXPECT_EQ(app->initDelayTimer().interval(), 1000);
    // Called directly, so the test needn't wait out the 1000 ms. The call also has to stop the
    // timer, or the check would come round again.
    app->initDBusDelayExpired();
    EXPECT_FALSE(app->initDelayTimer().isActive());
    EXPECT_TRUE(log.contains("[SccDBusApp] Json conversion failed of lastCable data"));

    // The current maximum is read instead of assumed, which keeps both comparisons right whatever
    // limits the fixture starts with.
    const int current = limits->getLimitsJson().value("maxValue").toInt();
    db.setLastCable(QStringLiteral(R"({"maxValue":%1})").arg(current));
    // The equal case runs first: a signal from it would arrive before the awaited one and raise
    // the count to 2.
    app->initDBusDelayExpired();
    db.setLastCable(QStringLiteral(R"({"maxValue":%1})").arg(current + 16));
    app->initDBusDelayExpired();
    ASSERT_TRUE(waitForSignal("sigHmiCurrentCableChanged"));
    EXPECT_EQ(recorder->members().count("sigHmiCurrentCableChanged"), 1) << "equal maxima emit nothing";
    const SeenSignal* cable = find("sigHmiCurrentCableChanged");
    // The last cable's maximum comes first and the present one second: with a present maximum of
    // 16 the arguments are 32 and 16.
    EXPECT_EQ(cable->args.value(0).toUInt(), static_cast<uint>(current + 16));
    EXPECT_EQ(cable->args.value(1).toUInt(), static_cast<uint>(current));
    EXPECT_TRUE(log.contains("[SccDBusApp] Old cable value"));
}
