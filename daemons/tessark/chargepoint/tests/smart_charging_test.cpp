// Charging profiles and composite schedules against a strict OCPP 2.0.1 CSMS that the test
// drives, with the SECC daemon served by the peer fakes on the private bus.

#include "DrivenCsmsTest.h"

#include "clients/secc/SccDbusInterface.h"
#include "smartcharge/SmartChargingTypes.h"
#include "SeccFakes.h"
#include "standin/StandinClient.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace cptest;

namespace {

// Key under which the fakes script replies, record calls, emit signals and take the service off
// the bus.
const QString kScc = SccDbusInterface::staticInterfaceName();

// Fixture with the station between two scripted sides. call() sends a CSMS request and returns the
// station's answer, while sent() waits for a message the station sends of its own accord and gives
// a null json when none comes in time. On the other side, fakes plays the SECC daemon: a test sets
// its replies or emits its signals, then reads back the calls the station made.
class SmartCharging : public DrivenCsmsTest
{
protected:
    void SetUp() override
    {
        DrivenCsmsTest::SetUp();
        // The binary's one peer-fakes program, on the private bus the first test brought up.
        fakes = &profiletest::seccFakes();
        // Served again before each test, because tests change the replies and one of them
        // unregisters the service.
        ASSERT_TRUE(profiletest::serveSecc(*fakes)) << qPrintable(fakes->lastError());
    }

    // Builds a profile that a test spoils in one respect through the arguments, such as stack
    // level 9 or unit W. In nlohmann json a list of string-keyed pairs becomes an object, so the
    // additional braces around the schedule and its period are what make them arrays of one
    // element.
    static json profile(int id, const char* purpose, int stackLevel = 1, const char* unit = "A",
                        const char* transactionId = nullptr)
    {
        json p = {{"id", id},
                  {"stackLevel", stackLevel},
                  {"chargingProfilePurpose", purpose},
                  {"chargingProfileKind", "Relative"},
                  {"chargingSchedule",
                   {{{"id", 1}, {"chargingRateUnit", unit}, {"chargingSchedulePeriod", {{{"startPeriod", 0}, {"limit", 16}}}}}}}};
        // Without an id the key is left out altogether, not set to null. That is how the TxProfile
        // row below comes to be rejected for its transaction.
        if (transactionId)
            p["transactionId"] = transactionId;
        return p;
    }
    // A profile list as the SECC daemon publishes it.
    static QString seccList(std::initializer_list<int> ids)
    {
        QStringList texts;
        for (int id : ids) {
            libsmartcharge::ChargingProfile p;
            p.id = id;
            p.stackLevel = 1;
            p.chargingProfileKind = libsmartcharge::ChargingProfileKindEnum::Relative;
            p.chargingProfilePurpose = libsmartcharge::ChargingProfilePurposeEnum::TxDefaultProfile;
            libsmartcharge::ChargingSchedule s;
            s.chargingRateUnit = libsmartcharge::ChargingRateUnitEnum::A;
            libsmartcharge::ChargingSchedulePeriod period;
            period.limit = 10;
            s.chargingSchedulePeriod.push_back(period);
            p.chargingSchedule.push_back(s);
            texts << QString::fromStdString(json(p).dump());
        }
        return texts.join(QLatin1Char('$'));
    }

    // Borrowed from seccFakes() and shared by the tests of this suite; the fixture does not delete
    // it.
    static inline standin::StandinClient* fakes = nullptr;
};

TEST_F(SmartCharging, SetChargingProfileChecksInOrderAndHandsTheRestToTheSecc)
{
    start();
    // With only A allowed, the row that asks for W must fail on its unit. The test at the entries
    // limit allows both units instead.
    cp->Model().SmartChargingCtrlr.RateUnit.SetValueFromString(QStringLiteral("A"), true);
    // Each refused row breaks one rule, so the text tells which check answered: a TxProfile
    // without transaction, EVSE 2 and -1, level 9, unit W. The last row passes them all and is the
    // one the daemon gets to see.
    const struct
    {
        json request;
        const char* status;
        const char* info; // null: no statusInfo
        // Compared only when info is set, so the accepted row can leave it at the default.
        const char* reasonCode = "";
    } cases[] = {
        {{{"evseId", 1}, {"chargingProfile", profile(1, "TxProfile")}}, "Rejected", "invalid transaction Id", "TxNotFound"},
        {{{"evseId", 2}, {"chargingProfile", profile(2, "TxDefaultProfile")}}, "Rejected", "In Valid EVSE", "UnknownEvse"},
        {{{"evseId", -1}, {"chargingProfile", profile(7, "TxDefaultProfile")}}, "Rejected", "In Valid EVSE", "UnknownEvse"},
        {{{"evseId", 0}, {"chargingProfile", profile(3, "TxDefaultProfile", 9)}},
         "Rejected", "stack level exceeds the level specified in the SmartchargingCtrl", "InvalidStackLevel"},
        {{{"evseId", 0}, {"chargingProfile", profile(4, "TxDefaultProfile", 1, "W")}},
         "Rejected", "period rate unit is not supported", "UnsupportedRateUnit"},
        {{{"evseId", 0}, {"chargingProfile", profile(5, "TxDefaultProfile")}}, "Accepted", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.dump());
        const json answer = call("SetChargingProfile", c.request);
        EXPECT_EQ(answer["status"], c.status);
        if (c.info) {
            ASSERT_TRUE(answer.contains("statusInfo")) << answer.dump();
            EXPECT_EQ(answer["statusInfo"]["additionalInfo"], c.info);
            EXPECT_EQ(answer["statusInfo"]["reasonCode"], c.reasonCode);
        } else {
            EXPECT_FALSE(answer.contains("statusInfo")) << answer.dump();
        }
    }
    // Only the accepted profile reached the SECC daemon, with the CSO's source number.
    const QJsonArray calls = fakes->calls(kScc, QStringLiteral("addChargingProfile"));
    // Six requests went out and five were refused. A size of 1 therefore shows that the checks run
    // before the daemon is called, not after.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].toObject().value(QStringLiteral("args")).toArray().at(1).toInt(), 3);

    // The SECC daemon refusing it: Rejected with an empty text and the station's own error.
    fakes->replyWith(kScc, QStringLiteral("addChargingProfile"), {false});
    // Profile 6 differs from the accepted profile 5 only in its id, so the refusal can come only
    // from the daemon's false.
    json refused = call("SetChargingProfile", {{"evseId", 0}, {"chargingProfile", profile(6, "TxDefaultProfile")}});
    EXPECT_EQ(refused["status"], "Rejected");
    ASSERT_TRUE(refused.contains("statusInfo")) << refused.dump();
    EXPECT_EQ(refused["statusInfo"].value("additionalInfo", std::string("absent")), "absent"); // an empty text is left out
    EXPECT_EQ(refused["statusInfo"]["reasonCode"], "InternalError");
}

TEST_F(SmartCharging, ClearChargingProfileIsUnknownForBothIdAndCriteria)
{
    start();
    EXPECT_EQ(call("ClearChargingProfile", {{"chargingProfileId", 5}})["status"], "Accepted");
    EXPECT_EQ(call("ClearChargingProfile",
                   {{"chargingProfileId", 5}, {"chargingProfileCriteria", {{"stackLevel", 1}}}})["status"],
              "Unknown");
    // Two requests but one call: the request with both id and criteria is answered Unknown by the
    // station itself, without asking the daemon.
    EXPECT_EQ(fakes->callCount(kScc, QStringLiteral("clearChargingProfiles")), 1);
    fakes->replyWith(kScc, QStringLiteral("clearChargingProfiles"), {false});
    // Unknown by the other path: this time the daemon is asked, and its false is turned into the
    // same status.
    EXPECT_EQ(call("ClearChargingProfile", {{"chargingProfileId", 5}})["status"], "Unknown");
}

TEST_F(SmartCharging, GetChargingProfilesReportsEachSourceInEnumerationOrder)
{
    start();
    EXPECT_EQ(call("GetChargingProfiles", {{"requestId", 3}, {"chargingProfile", json::object()}})["status"],
              "NoProfiles");
    // NoProfiles must not be followed by an empty report, so the test waits for one and expects
    // null.
    EXPECT_TRUE(sent("ReportChargingProfiles", 800).is_null());

    // The CSO list is sent before the EMS list on purpose. The reports below come EMS first, which
    // shows that their order follows the sources and not the arrival of the signals.
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigCSOProfilesChanged"), {seccList({31, 32})}));
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigEMSProfilesChanged"), {seccList({21})}));
    // Signals arrive asynchronously; a request sent at once could still find no profiles. Two from
    // CSO and one from EMS make 3.
    ASSERT_TRUE(stationtest::waitFor([&] { return cp->ProfileHandler().ProfileCount() == 3; }, 3000));
    // The count reaches Entries.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return cp->Model().SmartChargingCtrlr.EntriesChargingProfiles.Value() == 3; }, 3000));

    const json answer = call("GetChargingProfiles", {{"requestId", 4}, {"chargingProfile", json::object()}});
    EXPECT_EQ(answer["status"], "Accepted");
    const json first = sent("ReportChargingProfiles");
    const json second = sent("ReportChargingProfiles");
    EXPECT_EQ(first["chargingLimitSource"], "EMS");
    // One report goes out per source, and tbc stays true until the last one: true for EMS, false
    // for CSO.
    EXPECT_EQ(first["tbc"], true);
    EXPECT_EQ(first["chargingProfile"].size(), 1u);
    EXPECT_EQ(first["evseId"], 0) << "a TxDefaultProfile that came without its EVSE is the station's";
    EXPECT_EQ(second["chargingLimitSource"], "CSO");
    EXPECT_EQ(second["tbc"], false);
    EXPECT_EQ(second["chargingProfile"].size(), 2u);
    // Sources without profiles get no report, so nothing follows the one with tbc false.
    EXPECT_TRUE(sent("ReportChargingProfiles", 800).is_null());

    for (const int evse : {2, -1}) {
        SCOPED_TRACE(evse);
        const json invalid =
            call("GetChargingProfiles", {{"requestId", 5}, {"evseId", evse}, {"chargingProfile", json::object()}});
        EXPECT_EQ(invalid["status"], "NoProfiles");
        // The status alone would look the same as for a station without profiles; the statusInfo
        // tells an invalid EVSE apart.
        ASSERT_TRUE(invalid.contains("statusInfo")) << invalid.dump();
        EXPECT_EQ(invalid["statusInfo"]["additionalInfo"], "Invalid EVSE");
    }
}

TEST_F(SmartCharging, GetCompositeScheduleAsksTheSeccAndAnswersItsErrors)
{
    start();
    // Keeps the row whose daemon never answers short.
    cp->SetCompositeScheduleTimeout(400);
    const struct
    {
        json request;
        // An empty text and an unreadable one both count as no valid schedule, whereas null leads
        // to the time-out. The row for EVSE -1 has a well-formed schedule ready, so its rejection
        // cannot be due to the daemon's reply.
        const char* reply; // the SECC daemon's schedule text, null for no answer at all
        const char* info;  // null: Accepted
    } cases[] = {
        {{{"duration", 0}, {"evseId", 0}}, "", "Invalid duration"},
        {{{"duration", 60}, {"evseId", 2}}, "", "Invalid EVSE"},
        {{{"duration", 60}, {"evseId", -1}},
         R"({"chargingRateUnit":"A","duration":60,"evseId":0,"scheduleStart":"2026-03-01T12:00:00Z",)"
         R"("chargingSchedulePeriod":[{"startPeriod":0,"limit":16.0}]})",
         "Invalid EVSE"},
        {{{"duration", 60}, {"evseId", 0}}, "", "No Valid schedule for the requested time and duration"},
        {{{"duration", 60}, {"evseId", 0}}, "not a schedule", "No Valid schedule for the requested time and duration"},
        {{{"duration", 60}, {"evseId", 0}}, nullptr, "Composite schedule calculation took too long"},
        {{{"duration", 600}, {"evseId", 1}, {"chargingRateUnit", "W"}},
         R"({"chargingRateUnit":"W","duration":600,"evseId":1,"scheduleStart":"2026-03-01T12:00:00Z",)"
         R"("chargingSchedulePeriod":[{"startPeriod":0,"limit":7360.0},{"startPeriod":300,"limit":3680.0,"numberPhases":1}]})",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.dump());
        // A scripted reply stays in force until it is replaced, so each row sets its own.
        // Otherwise the last row would inherit the silence of the row before it.
        if (c.reply)
            fakes->replyWith(kScc, QStringLiteral("getCompositeSchedule"), {QString::fromUtf8(c.reply)});
        else
            fakes->replyNever(kScc, QStringLiteral("getCompositeSchedule"));
        const json answer = call("GetCompositeSchedule", c.request);
        if (c.info) {
            EXPECT_EQ(answer["status"], "Rejected") << answer.dump();
            ASSERT_TRUE(answer.contains("statusInfo")) << answer.dump();
            EXPECT_EQ(answer["statusInfo"]["additionalInfo"], c.info);
            continue;
        }
        EXPECT_EQ(answer["status"], "Accepted") << answer.dump();
        EXPECT_EQ(answer["schedule"]["chargingRateUnit"], "W");
        EXPECT_EQ(answer["schedule"]["duration"], 600);
        EXPECT_EQ(answer["schedule"]["chargingSchedulePeriod"].size(), 2u);
        // The second period starts at 300 with one phase; the check shows that optional fields of
        // the daemon's text reach the CSMS as well.
        EXPECT_EQ(answer["schedule"]["chargingSchedulePeriod"][1]["numberPhases"], 1);
    }
    // The call's arguments: duration, external, the W flag, CSO.
    const QJsonArray calls = fakes->calls(kScc, QStringLiteral("getCompositeSchedule"));
    // The last call belongs to the row with 600 and unit W, hence 600 first and true for the W
    // flag.
    ASSERT_FALSE(calls.isEmpty());
    // The parentheses keep the preprocessor from splitting the braced list at its commas into more
    // macro arguments.
    EXPECT_EQ(calls.last().toObject().value(QStringLiteral("args")).toArray(),
              (QJsonArray{600, true, true, true}));
}

// A SECC daemon that never answers costs the request its time-out and nothing more: the event
// loop runs on while the station waits, and the answer says the calculation took too long.
TEST_F(SmartCharging, ASilentSeccDaemonDelaysOnlyTheScheduleAnswer)
{
    start();
    // Long enough for the timer to tell the cases apart: at 20 ms a tick, 1500 ms leaves room for
    // about 75 ticks, and the test asks for 20 so that a loaded machine still passes.
    cp->SetCompositeScheduleTimeout(1500);
    fakes->replyNever(kScc, QStringLiteral("getCompositeSchedule"));
    int ticks = 0;
    QTimer tick;
    // The timer fires in this thread, so it counts only while the event loop turns. call() keeps
    // the loop running as it waits, and a handler that blocked would stop the count.
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QElapsedTimer waited;
    waited.start();
    const json answer = call("GetCompositeSchedule", {{"duration", 60}, {"evseId", 0}});
    const qint64 ms = waited.elapsed();
    EXPECT_EQ(answer["status"], "Rejected");
    EXPECT_EQ(answer["statusInfo"]["additionalInfo"], "Composite schedule calculation took too long");
    // The lower bound shows that the station did wait for the daemon, the upper one that the
    // time-out ended the wait; both are loose to allow for scheduling.
    EXPECT_GE(ms, 1000);
    EXPECT_LT(ms, 5000);
    // A wait inside the handler would leave the timer at a handful of ticks.
    EXPECT_GE(ticks, 20) << "in " << ms << " ms";
    EXPECT_TRUE(log.contains(QStringLiteral("No composite schedule from the SECC daemon within 1500 ms")));
    // The time-out ends the request without a second try.
    EXPECT_EQ(fakes->callCount(kScc, QStringLiteral("getCompositeSchedule")), 1);
}

// A schedule that comes after the time-out has been answered as too late; it is dropped, and the
// next request gets the schedule of its own call.
TEST_F(SmartCharging, AScheduleAfterTheTimeOutIsDroppedAndTheNextRequestGetsItsOwn)
{
    start();
    cp->SetCompositeScheduleTimeout(300);
    // The limit marks whose schedule it is: 11 for the late reply, 22 for the next one.
    const auto schedule = [](int limit) {
        return json{{"chargingRateUnit", "A"}, {"duration", 60}, {"evseId", 1}, {"scheduleStart", "2026-03-01T12:00:00Z"},
                    {"chargingSchedulePeriod", {{{"startPeriod", 0}, {"limit", limit}}}}}
            .dump();
    };
    // The reply comes 900 ms after the call while the station gives up after 300 ms, so it arrives
    // about 600 ms after the request was answered.
    const json late = {{"replies", {{kScc.toStdString(), {{"getCompositeSchedule", {{"values", {schedule(11)}}, {"afterMs", 900}}}}}}}};
    const QString file = QStringLiteral("/tmp/late-schedule.json");
    ASSERT_TRUE(stationtest::station().root.writeFile(file, QByteArray::fromStdString(late.dump())));
    // root.file() gives the path at which the fakes program can open the file just written below
    // the station's root.
    ASSERT_TRUE(fakes->loadScenario(stationtest::station().root.file(file))) << qPrintable(fakes->lastError());

    const json first = call("GetCompositeSchedule", {{"duration", 60}, {"evseId", 0}});
    EXPECT_EQ(first["status"], "Rejected");
    EXPECT_EQ(first["statusInfo"]["additionalInfo"], "Composite schedule calculation took too long");
    // Waiting for the drop before the next request fixes the order of events; the late reply
    // cannot then arrive in the middle of the second call.
    EXPECT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("came after its answer; dropped")); }, 5000));

    fakes->replyWith(kScc, QStringLiteral("getCompositeSchedule"), {QString::fromStdString(schedule(22))});
    const json second = call("GetCompositeSchedule", {{"duration", 60}, {"evseId", 0}});
    EXPECT_EQ(second["status"], "Accepted") << second.dump();
    // A 22 shows that the second answer was built from its own call; a leftover of the first would
    // give 11.
    EXPECT_EQ(second["schedule"]["chargingSchedulePeriod"][0]["limit"], 22);
}

TEST_F(SmartCharging, WithoutTheSeccDaemonProfilesFailAndSchedulesAreRejected)
{
    start();
    // Done after start(), so the station came up with the daemon present and then loses it.
    ASSERT_TRUE(fakes->setServiceRegistered(kScc, false));
    const json set = call("SetChargingProfile", {{"evseId", 0}, {"chargingProfile", profile(7, "TxDefaultProfile")}});
    EXPECT_EQ(set["status"], "Rejected");
    EXPECT_EQ(call("ClearChargingProfile", {{"chargingProfileId", 7}})["status"], "Unknown");
    const json schedule = call("GetCompositeSchedule", {{"duration", 60}, {"evseId", 0}});
    // The same text as for an empty schedule and not the one for a time-out: without the service
    // there is nothing to wait for.
    EXPECT_EQ(schedule["statusInfo"]["additionalInfo"], "No Valid schedule for the requested time and duration");
    EXPECT_TRUE(log.contains(QStringLiteral("[AddProfile] V2G dbus is not valid")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ClearProfile] V2G dbus is not valid")));
}

} // namespace

namespace {

TEST_F(SmartCharging, LimitChangesAreNotifiedWhenTheyMatterAndClearedByReleasingReasons)
{
    start();
    // Compared as a plain difference between limits. From 5000 to 5050 is 50 and stays silent,
    // while 4800 is at least 200 away from both and is reported.
    cp->Model().SmartChargingCtrlr.LimitChangeSignificance.SetValue(100.0, false);
    // The steps build on each other, so their order matters. Reason 6 releases the active source,
    // which is why it is reported once and its repetition is silent. Reason 0 sends nothing but
    // moves the value to 9000; that makes 9050 a small change, and 9200 is again more than 100
    // away.
    const struct
    {
        int reason;
        double limit;
        const char* sent; // "<action> <source>" or null for nothing
    } steps[] = {
        {1, 5000, "NotifyChargingLimit EMS"},
        {1, 5050, nullptr},  // same reason, below the significance
        {1, 4800, "NotifyChargingLimit EMS"},
        {3, 4790, nullptr},  // another reason, but small and a source is active
        {6, 0, "ClearedChargingLimit EMS"},
        {6, 0, nullptr},
        {4, 3000, "NotifyChargingLimit Other"},
        {0, 9000, nullptr},  // no reason: only the value is taken
        {3, 9050, nullptr},  // small against that value, and a source is active
        {3, 9200, "NotifyChargingLimit CSO"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.reason);
        cp->ReportChargingLimit(step.reason, step.limit);
        // Silence is not checked here, which would cost a wait per step. A message sent by mistake
        // would turn up at the next expected one with the wrong limit, or at the null checks after
        // the loop.
        if (!step.sent)
            continue;
        const QString action = QString::fromLatin1(step.sent).section(QLatin1Char(' '), 0, 0);
        const json request = sent(action.toLatin1().constData());
        // The two messages hold the source in different places: at the top level when a limit is
        // cleared, inside chargingLimit when one is notified.
        const json source = action == QLatin1String("ClearedChargingLimit") ? request["chargingLimitSource"]
                                                                             : request["chargingLimit"]["chargingLimitSource"];
        EXPECT_EQ(source, QString::fromLatin1(step.sent).section(QLatin1Char(' '), 1).toStdString()) << request.dump();
        if (action == QLatin1String("NotifyChargingLimit")) {
            EXPECT_EQ(request["chargingSchedule"][0]["chargingSchedulePeriod"][0]["limit"], step.limit);
            // The limit applies to the whole station, so no EVSE is named.
            EXPECT_FALSE(request.contains("evseId"));
        }
    }
    EXPECT_TRUE(sent("NotifyChargingLimit", 800).is_null());
    // A shorter wait is enough, as the 800 ms before it have already given a stray message time to
    // arrive.
    EXPECT_TRUE(sent("ClearedChargingLimit", 100).is_null());
}

TEST_F(SmartCharging, TheVehiclesScheduleGoesToTheCsms)
{
    start();
    libsmartcharge::ChargingSchedule schedule;
    schedule.id = 2;
    schedule.chargingRateUnit = libsmartcharge::ChargingRateUnitEnum::W;
    libsmartcharge::ChargingSchedulePeriod period;
    period.limit = 11000;
    schedule.chargingSchedulePeriod.push_back(period);
    // push_back stored a copy, so the same variable can be changed for the second period without
    // touching the first, which keeps its default start.
    period.startPeriod = 1800;
    period.limit = 3700;
    schedule.chargingSchedulePeriod.push_back(period);
    // The schedule is handed over through the hub: it has to be set there before
    // SendEVChargingSchedule, which takes no argument.
    hub->SetEVChargeSchedule(schedule);
    cp->SendEVChargingSchedule();
    const json request = sent("NotifyEVChargingSchedule");
    EXPECT_EQ(request["evseId"], 1) << request.dump();
    ASSERT_EQ(request["chargingSchedule"]["chargingSchedulePeriod"].size(), 2u);
    EXPECT_EQ(request["chargingSchedule"]["chargingSchedulePeriod"][1]["startPeriod"], 1800);
}

} // namespace

namespace {

TEST_F(SmartCharging, AtTheEntriesLimitOnlyAReplacementIsTaken)
{
    start();
    cp->Model().SmartChargingCtrlr.RateUnit.SetValueFromString(QStringLiteral("A,W"), true);
    // Sets the count directly instead of adding sixteen profiles. Id 41 is not known yet, so it
    // counts as one more and is refused.
    cp->Model().SmartChargingCtrlr.EntriesChargingProfiles.SetValue(16, false);
    const json refused = call("SetChargingProfile", {{"evseId", 0}, {"chargingProfile", profile(41, "TxDefaultProfile")}});
    EXPECT_EQ(refused["status"], "Rejected");
    EXPECT_EQ(refused["statusInfo"]["additionalInfo"],
              "the number of charging profile will exceed the max limit if this profile is added");
    // A later check's text wins over the count's.
    const json deeper = call("SetChargingProfile", {{"evseId", 0}, {"chargingProfile", profile(41, "TxDefaultProfile", 9)}});
    EXPECT_EQ(deeper["statusInfo"]["additionalInfo"], "stack level exceeds the level specified in the SmartchargingCtrl");

    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigCSOProfilesChanged"), {seccList({41})}));
    // The signal makes id 41 known but also sets the count to 1. The test has to see that before
    // writing 16 again, or the update could overwrite the 16 and the last request would pass
    // without testing the limit.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return cp->Model().SmartChargingCtrlr.EntriesChargingProfiles.Value() == 1; }, 3000));
    cp->Model().SmartChargingCtrlr.EntriesChargingProfiles.SetValue(16, false);
    // The count is at its limit again, yet id 41 now replaces a known profile and adds none, so it
    // is taken.
    EXPECT_EQ(call("SetChargingProfile", {{"evseId", 0}, {"chargingProfile", profile(41, "TxDefaultProfile")}})["status"],
              "Accepted");
}

} // namespace

namespace {

TEST_F(SmartCharging, TheAnswerToTheVehiclesNeedsEndsTheirWait)
{
    start();
    scc::data::CEVChargingNeeds needs;
    needs.departureTime = 3600;
    needs.amount = 20000;
    needs.minCurrent = 6;
    needs.maxCurrent = 16;
    needs.maxVoltage = 400;
    needs.maxEntries = 12;
    // As with the schedule, the needs go into the hub first and the send call picks them up from
    // there.
    hub->SetEVChargingNeeds(needs);
    cp->SendEVChargingNeeds();
    // Checked straight after sending, before the event loop runs again: a non-empty id means that
    // an answer is still awaited.
    ASSERT_FALSE(cp->PendingChargingNeedsId().isEmpty());
    // The vehicle's maxEntries of 12 travels as maxScheduleTuples.
    EXPECT_EQ(sent("NotifyEVChargingNeeds")["maxScheduleTuples"], 12);
    // The id is emptied when the CSMS's answer is handled, which needs the event loop and so a
    // wait.
    EXPECT_TRUE(stationtest::waitFor([&] { return cp->PendingChargingNeedsId().isEmpty(); }, 3000));
}

} // namespace
