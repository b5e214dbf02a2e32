// The interface's methods: phase switching, charging profiles, composite schedules, the sleep
// handshake and the OCPP schedule stack.

#include "SccAppFixture.h"
#include "limits/core/tests/ProfileFixture.h"

namespace {

// Gives a profile as the JSON text a bus client would send; whatever the parameters don't set
// stays as the fixture's shape has it.
QString profileText(int id, libsmartcharge::ChargingProfilePurposeEnum purpose, int stackLevel = 0)
{
    ProfileShape shape;
    shape.id = id;
    shape.purpose = purpose;
    shape.stackLevel = stackLevel;
    return QString(make(shape));
}

// The application's own signals, in the order emitted.
QStringList recordSignals(SccDBusApp& app, QStringList& seen)
{
    // The handlers write to the caller's list by reference, so it must stay alive while the object
    // can still emit. Callers read that list and not the returned copy, which is taken when the
    // connections are made.
    QObject::connect(&app, &SccDBusApp::sigGridRegulationProfileChanged, [&] { seen << "sigGridRegulationProfileChanged"; });
    QObject::connect(&app, &SccDBusApp::sigChargingProfilesChanged, [&] { seen << "sigChargingProfilesChanged"; });
    QObject::connect(&app, &SccDBusApp::sigLocalProfilesChanged, [&] { seen << "sigLocalProfilesChanged"; });
    QObject::connect(&app, &SccDBusApp::sigCSOProfilesChanged, [&] { seen << "sigCSOProfilesChanged"; });
    QObject::connect(&app, &SccDBusApp::sigEMSProfilesChanged, [&] { seen << "sigEMSProfilesChanged"; });
    QObject::connect(&app, &SccDBusApp::sigTriggerRenegotiation, [&] { seen << "sigTriggerRenegotiation"; });
    // The requested number becomes part of the entry, so a trigger with the wrong number of phases
    // shows up in the comparison.
    QObject::connect(&app, &SccDBusApp::sigTriggerPhaseSwitch, [&](int n) { seen << QStringLiteral("trigger %1").arg(n); });
    return seen;
}

} // namespace

// One combination of the conditions the check looks at. Apart from the case where all pass, a row
// mostly changes one condition, so a refusal can be traced to it.
struct PhaseCase
{
    const char* name;
    bool enabled;
    int evseState;
    bool hlc;
    bool impossible;
    QJsonObject info;
    int phases;
    bool expected;
    // Null means that no warning may appear at all, which holds for the passing cases and for one
    // refusal.
    const char* warning; // the first warning, or null
};

TEST_F(SccApp, PhaseSwitchChecksRunInOrder)
{
    const QJsonObject yes{{"SwitchPossible", true}};
    // The accepted states are 0, 3 and 5, and 6 is refused. A missing SwitchPossible entry is
    // refused with a warning, but an entry that says false is refused silently.
    const std::vector<PhaseCase> cases = {
        {"all pass", true, 3, false, false, yes, 1, true, nullptr},
        {"disabled even when possible", false, 3, false, false, yes, 1, false,
         "[SccDBusApp] Phase switching 3/1 is not enabled"},
        {"state C3", true, 6, false, false, yes, 1, false,
         "[SccDBusApp] Phase switch impossible! Phase switch posssible only in PWM or in Unplugged state, current EVSE "
         "state: C3"},
        {"state C2 passes", true, 5, false, false, yes, 1, true, nullptr},
        {"state A1 passes", true, 0, false, false, yes, 1, true, nullptr},
        {"high level", true, 3, true, false, yes, 1, false, "[SccDBusApp] Phase switch impossible! Phase switch is possible only in PWM"},
        {"hold-off", true, 3, false, true, yes, 1, false,
         "[SccDBusApp] Phase switch impossible! You need to wait some time between consecutive phase switches!"},
        {"zero phases", true, 3, false, false, yes, 0, false, "[SccDBusApp] Phase switch impossible! Wrong requested number of phases: 0"},
        {"four phases", true, 3, false, false, yes, 4, false, "[SccDBusApp] Phase switch impossible! Wrong requested number of phases: 4"},
        {"no SwitchPossible", true, 3, false, false, QJsonObject{{"Other", 1}}, 1, false,
         "[SccDBusApp] Phase switch impossible! Invalid SwitchPossible entry in PhaseSwitchInfo property!"},
        {"SwitchPossible false", true, 3, false, false, QJsonObject{{"SwitchPossible", false}}, 1, false, nullptr},
    };
    db.setActualPhaseTerminals(3);
    for (const auto& c : cases) {
        // All conditions are set anew for each case, since the store and the object keep what the
        // previous case left.
        db.setPhaseSwitchEnabled(c.enabled);
        db.setICanEVSEState(c.evseState);
        db.setHlcLimitation(c.hlc);
        // The hold-off reaches the object through its slot, while the other conditions are set in
        // the store.
        app->onPhaseSwitchImpossibleChanged(c.impossible);
        db.setPhaseSwitchInfo(c.info);
        // Cleared after the preparation, so the warnings counted below come from the check itself.
        log.clear();
        EXPECT_EQ(app->checkPhaseSwitchPossible(c.phases), c.expected) << c.name;
        const QStringList warnings = log.lines(QtWarningMsg);
        if (c.warning) {
            ASSERT_FALSE(warnings.isEmpty()) << c.name;
            // Comparing the first warning pins the order of the checks, since further ones may
            // follow it.
            EXPECT_EQ(warnings.first(), c.warning) << c.name;
        } else {
            EXPECT_TRUE(warnings.isEmpty()) << c.name << warnings.join('|').toStdString();
        }
    }
    // Every failing step logs, not only the first.
    db.setPhaseSwitchEnabled(false);
    db.setHlcLimitation(true);
    log.clear();
    EXPECT_FALSE(app->checkPhaseSwitchPossible(7));
    // Three of the conditions fail with a warning: switching is disabled, high level limitation is
    // on, and 7 is no valid number of phases. The state and the hold-off pass, and the
    // SwitchPossible false left by the last case adds no line.
    EXPECT_EQ(log.lines(QtWarningMsg).size(), 3);
}

TEST_F(SccApp, TriggerAndRequestPhaseSwitch)
{
    // Everything the check looks at is set to pass, so the answers below depend on the requested
    // number alone.
    db.setPhaseSwitchEnabled(true);
    db.setICanEVSEState(3);
    db.setHlcLimitation(false);
    app->onPhaseSwitchImpossibleChanged(false);
    db.setPhaseSwitchInfo(QJsonObject{{"SwitchPossible", true}});
    db.setActualPhaseTerminals(3);
    QStringList seen;
    recordSignals(*app, seen);

    // Three phases are already configured, so a trigger for 3 is refused although the check itself
    // would pass.
    EXPECT_EQ(sccCall({"methTriggerPhaseSwitch", "i", "3"}), "b false");
    EXPECT_TRUE(log.contains("[SccDBusApp] Phase switch impossible! Requested number of phases: 3, currently "
                             "configured number of phases: 3"));
    EXPECT_EQ(sccCall({"methTriggerPhaseSwitch", "i", "1"}), "b true");
    // The refused trigger left no entry; the accepted one passes its number on.
    EXPECT_EQ(seen, QStringList{"trigger 1"});

    // A pending request for 2 is put in place, so that its withdrawal can be seen.
    db.setPhaseSwitchRequest(2);
    log.clear();
    // Unlike the trigger, a request for the configured number succeeds: it withdraws what is
    // pending, and the stored request goes from 2 to 0.
    EXPECT_TRUE(app->methRequestPhaseSwitch(3));
    EXPECT_EQ(db.getPhaseSwitchRequest(), 0);
    EXPECT_TRUE(log.lines(QtInfoMsg).contains("[SccDBusApp] Reset Phase Switch request, relay status is 3 P")) << log.dump().toStdString();
    EXPECT_TRUE(app->methRequestPhaseSwitch(1));
    EXPECT_EQ(db.getPhaseSwitchRequest(), 1);
    EXPECT_TRUE(log.lines(QtInfoMsg).contains("[SccDBusApp] Phase Switch requested to 1 P")) << log.dump().toStdString();
    for (int refused : {0, 4}) {
        EXPECT_FALSE(app->methRequestPhaseSwitch(refused));
        // A refused request must leave the pending one at 1, neither clearing nor replacing it.
        EXPECT_EQ(db.getPhaseSwitchRequest(), 1);
    }
    // A second outside client with its own reading of the wire.
    const QString gdbus = runClient("gdbus", {"call", "--address", station::qbusAddress(), "--dest", "de.tolvik.SCC",
                                              "--object-path", "/", "--method", "de.tolvik.SCC.methRequestPhaseSwitch", "2"});
    // gdbus prints the reply as a tuple, hence the comma behind the single value.
    EXPECT_EQ(gdbus, "(true,)");
    EXPECT_EQ(db.getPhaseSwitchRequest(), 2);
}

TEST_F(SccApp, GridRegulationProfilesAreLocalWithoutRenegotiation)
{
    db.setTariffWriteable(true);
    QStringList seen;
    recordSignals(*app, seen);
    // The purpose decides the path here: external constraints are published as grid regulation and
    // as local profiles, without a renegotiation.
    const QString text = profileText(41, libsmartcharge::ChargingProfilePurposeEnum::ChargingStationExternalConstraints);
    EXPECT_EQ(sccCall({"addChargingProfile", "si", text, "1001"}), "b true");
    // The whole list is compared, so a renegotiation trigger or a signal for another owner would
    // fail the test as well.
    EXPECT_EQ(seen, (QStringList{"sigGridRegulationProfileChanged", "sigChargingProfilesChanged", "sigLocalProfilesChanged"}));
    EXPECT_TRUE(app->propLocalProfiles().contains("\"id\":41"));
    // At least 41, because the store may already know a higher id.
    EXPECT_GE(db.getHighestChargingProfileId(), 41);
    // The counterpart to the check further down: a grid regulation profile must not reach the
    // tariff controller as a new table.
    EXPECT_FALSE(log.contains("[cTariffSheriff] New OCPP Tariff Table"));

    seen.clear();
    // A default transaction profile asks for a renegotiation. From source 2 just the general
    // signal precedes it, while source 0 below adds the one for EMS profiles.
    EXPECT_TRUE(app->addChargingProfile(profileText(42, libsmartcharge::ChargingProfilePurposeEnum::TxDefaultProfile), 2));
    EXPECT_EQ(seen, (QStringList{"sigChargingProfilesChanged", "sigTriggerRenegotiation"}));
    EXPECT_TRUE(log.contains("[cTariffSheriff] New OCPP Tariff Table")) << "the tariff controller hears of it";

    seen.clear();
    const int highest = db.getHighestChargingProfileId();
    // Id 3 lies below the 42 added before, so the highest id must not fall back to it.
    EXPECT_TRUE(app->addChargingProfile(profileText(3, libsmartcharge::ChargingProfilePurposeEnum::TxDefaultProfile, 1), 0));
    EXPECT_EQ(db.getHighestChargingProfileId(), highest) << "a lower id keeps the highest";
    EXPECT_EQ(seen, (QStringList{"sigChargingProfilesChanged", "sigEMSProfilesChanged", "sigTriggerRenegotiation"}));
}

// The tariff controller reads the OCPP sales tariff from the object's stack, and never from a
// stack that went with its object.
TEST_F(SccApp, TariffControllerReadsTheStackWhileTheObjectLives)
{
    libsmartcharge::SalesTariff tariffs;
    // No tariff is returned in either half of the test, so the log line is what tells the two
    // reasons apart: here the stack exists but holds no active tariff.
    EXPECT_FALSE(sheriff.getTariffTables(tariffs));
    EXPECT_TRUE(log.contains("[cTariffSheriff] No active Sales Tariff"));
    EXPECT_FALSE(log.contains("[cTariffSheriff] Profile stack is not yet valid"));

    // The tariff controller outlives the application object. After this reset it must notice that
    // the stack is gone and refuse, instead of reading through a stale pointer.
    app.reset();
    EXPECT_FALSE(sheriff.getTariffTables(tariffs));
    EXPECT_TRUE(log.contains("[cTariffSheriff] Profile stack is not yet valid"));
}

TEST_F(SccApp, UnreadableProfilesAreRefused)
{
    QStringList seen;
    recordSignals(*app, seen);
    // Unreadable text is an ordinary refusal: the call answers false and not with a bus error.
    EXPECT_EQ(sccCall({"addChargingProfile", "si", "{broken", "1"}), "b false");
    EXPECT_TRUE(log.lines().contains("[SccDBusApp] error while adding charging profile")) << log.dump().toStdString();
    // Nothing was stored, so no client may be told of a change.
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_TRUE(app->propLocalProfiles().isEmpty());
}

TEST_F(SccApp, ClearingCsoProfiles)
{
    // With -1 for id, level and purpose the filter names no particular profile, so finding none is
    // a success. The filter for id 99 asks for one that isn't held and gets false.
    const QString all = R"({"id":-1,"stackLevel":-1,"chargingProfilePurpose":-1})";
    EXPECT_EQ(sccCall({"clearChargingProfiles", "si", all, "3"}), "b true") << "an empty stack reports success";
    EXPECT_EQ(sccCall({"clearChargingProfiles", "si", R"({"id":99})", "0"}), "b false");

    QStringList seen;
    recordSignals(*app, seen);
    // The two profiles differ in purpose: 7 belongs to a transaction and 8 is a default. That
    // difference decides which of them stays below.
    ASSERT_TRUE(app->addChargingProfile(profileText(7, libsmartcharge::ChargingProfilePurposeEnum::TxProfile, 2), 3));
    ASSERT_TRUE(app->addChargingProfile(profileText(8, libsmartcharge::ChargingProfilePurposeEnum::TxDefaultProfile, 1), 3));
    seen.clear();
    // Charging no longer allowed drops the CSO's transaction profiles only.
    db.setChargingAllowed(true);
    // The permission has to be seen as given before it is withdrawn; otherwise there might be no
    // change from allowed to not allowed to react to.
    settle();
    db.setChargingAllowed(false);
    ASSERT_TRUE(stationtest::waitFor([&] { return seen.contains("sigCSOProfilesChanged"); }, 3000));
    // 7 goes with the transaction it belonged to, while 8 stays for the next one.
    EXPECT_FALSE(app->propCSOProfiles().contains("\"id\":7"));
    EXPECT_TRUE(app->propCSOProfiles().contains("\"id\":8"));
}

// Each OCPP daemon's profiles stand by its own protocol: OCPP 2.0.1 (source 3) refuses a new id
// at a held purpose and stack level, OCPP 1.6 (source 1016) replaces the held one; both are
// published as the CSO's.
TEST_F(SccApp, CsmsProfilesStackByTheRulesOfTheirProtocol)
{
    using Purpose = libsmartcharge::ChargingProfilePurposeEnum;
    // One protocol, the source number its daemon sends, and the outcome when a second id comes for
    // a place that is already held.
    const struct
    {
        const char* name;
        const char* source;
        const char* second; // the answer to a new id at the same purpose and level
        int kept;           // the id held afterwards
    } cases[] = {
        {"OCPP 2.0.1", "3", "b false", 51},
        {"OCPP 1.6", "1016", "b true", 52},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString all = R"({"id":-1,"stackLevel":-1,"chargingProfilePurpose":-1})";
        // Each case starts from cleared profiles, so the first add meets a free place.
        ASSERT_EQ(sccCall({"clearChargingProfiles", "si", all, c.source}), "b true");
        EXPECT_EQ(sccCall({"addChargingProfile", "si", profileText(51, Purpose::TxDefaultProfile, 2), c.source}), "b true");
        // Id 52 comes with the same purpose and level 2 as id 51, so this add meets a held place.
        // The protocols part here: source 3 answers false and source 1016 true.
        EXPECT_EQ(sccCall({"addChargingProfile", "si", profileText(52, Purpose::TxDefaultProfile, 2), c.source}), c.second);
        const QString published = app->propCSOProfiles();
        EXPECT_TRUE(published.contains(QStringLiteral("\"id\":%1").arg(c.kept))) << qPrintable(published);
        // The ids add up to 103, so 103 minus the kept one is the other: 52 when 51 is kept, and
        // 51 when 52 is kept.
        EXPECT_FALSE(published.contains(QStringLiteral("\"id\":%1").arg(103 - c.kept))) << qPrintable(published);
    }
    // The same id at another level moves there under OCPP 1.6's rules as well.
    EXPECT_EQ(sccCall({"addChargingProfile", "si", profileText(52, Purpose::TxDefaultProfile, 4), "1016"}), "b true");
    const auto held = app->propCSOProfiles();
    // A count of one shows that the profile was moved: its entry at level 2 is gone and not left
    // beside the one at level 4.
    EXPECT_EQ(held.count(QStringLiteral("\"id\":52")), 1) << qPrintable(held);
    EXPECT_TRUE(held.contains(QStringLiteral("\"stackLevel\":4"))) << qPrintable(held);
}

TEST_F(SccApp, CompositeSchedules)
{
    // The signature stands for one integer, the duration, and three booleans. Without a profile
    // the answer is an empty string and not an empty schedule.
    EXPECT_EQ(sccCall({"getCompositeSchedule", "ibbb", "3600", "true", "false", "true"}), "s \"\"");
    EXPECT_TRUE(log.contains("No valid schedule found"));

    ASSERT_TRUE(app->addChargingProfile(profileText(9, libsmartcharge::ChargingProfilePurposeEnum::TxDefaultProfile), 3));
    // The last boolean takes in the CSO's profiles, and the profile just added came from source 3.
    // With it switched off below, the same question finds nothing.
    const QString reply = sccCall({"getCompositeSchedule", "ibbb", "600", "false", "false", "true"});
    ASSERT_TRUE(reply.startsWith("s \"{")) << reply.toStdString();
    bool ok = false;
    const libsmartcharge::CompositeSchedule schedule(app->getCompositeSchedule(600, false, false, true), &ok);
    // The text must be readable by the library's own type, so what goes out on the bus can be
    // parsed by a client that uses it.
    ASSERT_TRUE(ok);
    ASSERT_FALSE(schedule.chargingSchedulePeriod.empty());
    // The limit is the one the profile fixture gives its shape, passed on unchanged.
    EXPECT_DOUBLE_EQ(schedule.chargingSchedulePeriod.front().limit, 16.0);
    EXPECT_EQ(app->getCompositeSchedule(600, false, false, false), "") << "without the CSO profiles nothing applies";

    db.setConsolidatedMaxCurrentLimit(16.0);
    db.setActualPhaseTerminals(3);
    libsmartcharge::CompositeSchedule watts;
    app->GenerateDefaultCompositeSchedule(watts, 600, true);
    ASSERT_EQ(watts.chargingSchedulePeriod.size(), 1u);
    // 16 A on three phases at 230 V: 16 x 3 x 230 = 11040 W.
    EXPECT_DOUBLE_EQ(watts.chargingSchedulePeriod[0].limit, 11040.0);
    EXPECT_EQ(watts.chargingRateUnit, libsmartcharge::ChargingRateUnitEnum::W);
    EXPECT_EQ(watts.duration, 600);
    // The phases are already part of the figure in watts, so the period names no number of its
    // own.
    EXPECT_FALSE(watts.chargingSchedulePeriod[0].numberPhases.has_value());

    libsmartcharge::CompositeSchedule amps;
    app->GenerateDefaultCompositeSchedule(amps, 600, false);
    // In amperes the consolidated limit is taken as it is, without counting phases.
    EXPECT_DOUBLE_EQ(amps.chargingSchedulePeriod.at(0).limit, 16.0);
    EXPECT_EQ(amps.chargingRateUnit, libsmartcharge::ChargingRateUnitEnum::A);
}

TEST_F(SccApp, SleepClientsAndOtherMethods)
{
    EXPECT_TRUE(app->allClientsAcknowledged()) << "no client";
    // An acknowledgement from a client that isn't registered must not upset the state, which
    // already counts as acknowledged.
    sccCall({"ackSleep", "sb", "never-registered", "true"});
    EXPECT_TRUE(app->allClientsAcknowledged());
    // From here on one client is known and hasn't answered yet, so it alone holds the result at
    // false until its acknowledgement.
    sccCall({"registerTarrowClient", "s", "never-registered"});
    EXPECT_FALSE(app->allClientsAcknowledged()) << "registering resets the client";
    sccCall({"ackSleep", "sb", "never-registered", "true"});
    EXPECT_TRUE(app->allClientsAcknowledged());

    // The text breaks off inside the array, so reading it fails; the call leaves a log line and no
    // profiles.
    sccCall({"SetOCPPChargingScheduleStack", "s", "[{"});
    EXPECT_TRUE(log.contains("[CDBV2GSync] Got new ScheduleStack from OCPP, but failed to deserialize payload:"));
    EXPECT_TRUE(app->propCSOProfiles().isEmpty()) << "the stack is read, never kept";

    // An empty object is readable JSON but not a valid set of grid settings: it is logged as
    // received and then refused.
    EXPECT_EQ(sccCall({"methCustomGridSettings", "s", "{}"}), "b false");
    EXPECT_TRUE(log.contains("bool SccDBusApp::methCustomGridSettings(const QString&)  The Incoming GridSettings:  {}"));
    EXPECT_TRUE(log.lines(QtCriticalMsg)
                    .contains("bool SccDBusApp::methCustomGridSettings(const QString&)  The Incoming GridSettings are invalid "))
        << log.dump().toStdString();

    // Set to false first, so the true read afterwards can come from the call.
    db.setSendDefaultTariff(false);
    sccCall({"sendDefaultTariff"});
    EXPECT_TRUE(db.getSendDefaultTariff());
    sccCall({"methEnableDisableVAS", "b", "false"});
    EXPECT_FALSE(db.getVASEnabled());

    // The phase-switch machine's signals come from the interface it knows the object by.
    iPhaseSwitchApp& phaseApp = *app;
    // Emitted through the base reference, the signal must still reach the bus, so the object has
    // to serve the very signal its interface declares.
    emit phaseApp.sigPhaseSwitchCompleted();
    EXPECT_TRUE(waitForSignal("sigPhaseSwitchCompleted"));
}

TEST_F(SccApp, ProfileStacksSurviveARestartOfTheObject)
{
    PersistencyPeer peer;
    ASSERT_TRUE(peer.start());
    // The object is built with a persistency client this time, and what is added after persistency
    // is up has to outlast it.
    build(peer.client.get());
    app->persistencyInitialized();
    ASSERT_TRUE(app->addChargingProfile(profileText(61, libsmartcharge::ChargingProfilePurposeEnum::ChargingStationMaxProfile), 3));
    ASSERT_TRUE(app->addChargingProfile(profileText(62, libsmartcharge::ChargingProfilePurposeEnum::TxDefaultProfile), 3));

    // Building again stands for the restart: the new object shares no profiles with the old one,
    // so what it shows later has come from persistency.
    build(peer.client.get());
    EXPECT_TRUE(app->propCSOProfiles().isEmpty()) << "loaded only once persistency is up";
    app->persistencyInitialized();
    const QString cso = app->propCSOProfiles();
    // Two purposes are checked, so a store that kept just one of the stacks would be noticed.
    EXPECT_TRUE(cso.contains("\"id\":61")) << cso.toStdString();
    EXPECT_TRUE(cso.contains("\"id\":62")) << cso.toStdString();
    // The peer is local to this test and goes at its end, while the object belongs to the fixture
    // and would live longer. It is dropped here so that it never holds the client of a peer that
    // is gone.
    app.reset();
}
