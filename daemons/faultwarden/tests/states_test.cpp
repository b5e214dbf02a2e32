/*
 * Drives a CTroubleCodesDB through the life of a trouble code: init until a restore, then cleared,
 * active, passive, and cleared again by age. Input arrives as activations, passive calls,
 * power-board reports, elapsed seconds or stored text; results are read back as states, JSON texts
 * and the fixture's event log. A restore has to come first, because codes stay in init before it.
 * Activations finish asynchronously, so tests that start them directly wait for them before
 * reading results. Clearing log.events between steps makes the following comparison cover one step
 * alone.
 */
#include "DbFixture.h"
#include "LogCapture.h"

#include "CDtcEntry.h"
#include "DtcConfig.h"
#include "DtcTexts.h"

#include "stationtest/Wait.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <functional>
#include <thread>

using nlohmann::json;

namespace {
// The lists are compared as exact text here, so the four-space indentation and the key order are
// part of what is checked.
const char* kEmptyLists = "{\n    \"active_dtcs\": [],\n    \"passive_dtcs\": []\n}";
} // namespace

using FaultwardenStates = DbFixture;

// Time alone must not move a code out of init. The million seconds are more than the 604800 after
// which a passive code is cleared, yet nothing changes until the restore.
TEST_F(FaultwardenStates, EverythingStaysInitUntilRestored)
{
    EXPECT_EQ(db->GetDtcState(0x100028), DTC_STATE_INIT);
    db->manageDTCs(1000000);
    EXPECT_EQ(db->GetDtcState(0x100028), DTC_STATE_INIT);
    restoreEmpty();
    EXPECT_EQ(db->GetDtcState(0x100028), DTC_STATE_CLEARED);
    // 0x0FFFFF lies just below the lowest valid code, 0x100000, so the restore gives it no cleared
    // state and it still reads as init.
    EXPECT_EQ(db->GetDtcState(0x0FFFFF), DTC_STATE_INIT);
    EXPECT_EQ(db->GetDTCs(), kEmptyLists);
    EXPECT_EQ(db->GetDTCsV2G(true), "{\n    \"dtcId\": [],\n    \"numDtc\": 0\n}");
    EXPECT_EQ(db->GetDTCsV2G(false), "{\n    \"dtcId\": [],\n    \"numDtc\": 0\n}");
}

// Pins the whole sequence of events for a first activation, then the shorter one for a repeat.
// With no peer answering, the measured values keep their placeholder of -1 and the activation
// still completes.
TEST_F(FaultwardenStates, ActivationOfAClearedCodeWithEveryPeerAbsent)
{
    restoreEmpty();
    activate(0x100028, QStringLiteral("x"));

    // QStringList equality checks order as well as content: the freeze frame comes first, then
    // persistency, and the list update for clients comes last. 1048616 is 0x100028 in decimal.
    EXPECT_EQ(log.events, (QStringList{"ff 1048616", "pers true", "immediate", "new 1048616", "updated true"}));
    EXPECT_EQ(parsed(log.updatedLists.last()), json::parse(R"({"active_dtcs":[1048616],"passive_dtcs":[]})"));
    // A stored element is code, state, elapsed seconds, as DTC_header names them: [1048616,3,0] is
    // 0x100028, active, just started.
    EXPECT_EQ(parsed(log.persistencyTexts.last()),
              json::parse(R"({"vMajor":"1","vMinor":"2","DTC_header":["troublecode","state","time_elapsed"],"DTCs":[[1048616,3,0]]})"));
    const json frame = parsed(log.freezeFrames.last().second);
    for (const char* key : {"acVoltageL1", "acVoltageL2", "acVoltageL3", "acCurrentL1", "acCurrentL2", "acCurrentL3"})
        EXPECT_EQ(frame[key], -1) << key;
    EXPECT_EQ(frame["userData"], "x");
    EXPECT_EQ(frame["mac"], json::array());

    const json dtc = parsed(db->GetDTC(0x100028));
    EXPECT_EQ(dtc["status"], 3);
    EXPECT_EQ(dtc["classification"], 1);
    EXPECT_EQ(dtc["description"], "A9 EMMC defective");
    EXPECT_EQ(dtc["userfreezeframe"], "x");
    // The user text is handed out once, as userfreezeframe beside the frame, although the emitted
    // frame above carries it as userData.
    EXPECT_FALSE(dtc["freezeframe"].contains("userData"));
    EXPECT_EQ(dtc["timestamp"], dtc["freezeframe"]["timestamp"]);

    // Again: the frame is replaced and the time restarts, without telling clients.
    db->manageDTCs(50);
    // Clearing the log after the 50 seconds leaves only the repeat's events. The state was already
    // active, so persistency is reported with false and neither "new" nor "updated" appears.
    log.events.clear();
    activate(0x100028, QStringLiteral("y"));
    EXPECT_EQ(log.events, (QStringList{"ff 1048616", "pers false"}));
    EXPECT_EQ(parsed(db->GetDTC(0x100028))["seconds_elapsed"], 0);
    EXPECT_EQ(parsed(db->GetDTC(0x100028))["userfreezeframe"], "y");
}

// The V2G export is a reduced form of GetDTC: no description, no user text, no MAC list, and no
// frame values that still hold their initial value.
TEST_F(FaultwardenStates, ExportLeavesOutMacAndInitialValues)
{
    LogCapture capture;
    restoreEmpty();
    activate(0x300001, QStringLiteral("wlan"));
    const json v2g = parsed(db->GetDTCV2G(0x300001));
    EXPECT_FALSE(v2g.contains("userfreezeframe"));
    EXPECT_FALSE(v2g.contains("description"));
    EXPECT_EQ(v2g["status"], 3);
    const json& frame = v2g["freezeframe"];
    EXPECT_FALSE(frame.contains("mac"));
    EXPECT_FALSE(frame.contains("userData"));
    // No /proc/cmdline in the scratch root: "/dev/root" is booted, so the second slot is unused.
    EXPECT_TRUE(frame.contains("rootPart1FreeMem"));
    EXPECT_FALSE(frame.contains("rootPart2FreeMem"));
    EXPECT_TRUE(capture.contains("[GetDTCV2G] Removed rootPart2FreeMem has initial value:"));
    EXPECT_FALSE(capture.contains("Removed rootPart1FreeMem"));
    // -1 is not the export's initial value of voltages and currents.
    EXPECT_EQ(frame["acVoltageL2"], -1);
    EXPECT_EQ(frame["acCurrentL3"], -1);

    // A code without an object gets this short answer whether it is valid but unconfigured, as
    // 0x300002, or out of range, as 0x12345.
    EXPECT_EQ(db->GetDTCV2G(0x300002), R"({"dtccode":-1})");
    EXPECT_EQ(db->GetDTCV2G(0x12345), R"({"dtccode":-1})");
}

// Feeds the table values on and beside its limits: acCurrentL1 at 32766 goes while acCurrentL2 at
// 32767 stays, and cpPwm at 253 stays. The expected log order runs against the order of the keys
// in the input, so it shows the table's own order.
TEST_F(FaultwardenStates, InitialValueTableRemovesInItsOrder)
{
    json dtc = {{"freezeframe",
                 {{"mac", {1}}, {"acCurrentL1", 32766}, {"acCurrentL2", 32767}, {"acVoltageL2", 65534},
                  {"cpHigh", 254}, {"cpLow", 126}, {"cpPwm", 253}, {"tempCable", -128}, {"tempUC", -128},
                  {"rootPart1FreeMem", -1}, {"rootPart2FreeMem", 3}}}};
    LogCapture capture;
    DtcTexts::removeInitialValues(dtc);
    EXPECT_EQ(dtc["freezeframe"], json::parse(R"({"acCurrentL2":32767,"cpPwm":253,"rootPart2FreeMem":3})"));
    QStringList removed;
    for (const QString& line : capture.lines()) {
        // Field 2 of the line split at spaces is the key: "[GetDTCV2G]" is 0, "Removed" is 1. The
        // mac entry disappears from the frame too, but has no such line.
        if (line.startsWith("[GetDTCV2G] Removed "))
            removed << line.section(' ', 2, 2);
    }
    EXPECT_EQ(removed, (QStringList{"rootPart1FreeMem", "tempUC", "tempCable", "cpLow", "cpHigh", "acVoltageL2",
                                    "acCurrentL1"}));
}

// A configured code stays active however old it gets and turns passive only on request. Its
// passive age starts from zero then: the million seconds spent active would otherwise clear it on
// the first tick.
TEST_F(FaultwardenStates, PassiveCodeIsClearedAfterSevenDays)
{
    restoreEmpty();
    activate(0x100102);
    db->manageDTCs(1000000);
    EXPECT_EQ(db->GetDtcState(0x100102), DTC_STATE_ACTIVE) << "configured codes never heal";

    log.events.clear();
    db->SetDTCPassive(0x100102);
    flushEvents();
    EXPECT_EQ(log.events, (QStringList{"pers true", "updated false"}));
    EXPECT_EQ(parsed(db->GetDTCs()), json::parse(R"({"active_dtcs":[],"passive_dtcs":[1048834]})"));

    // The ticks in bulk, the last ones through the timer's slot.
    db->manageDTCs(604797);
    db->onTimer_ManageDTCs();
    db->onTimer_ManageDTCs();
    EXPECT_EQ(db->GetDtcState(0x100102), DTC_STATE_PASSIVE);
    flushEvents();
    log.events.clear();
    db->onTimer_ManageDTCs();
    flushEvents();
    EXPECT_EQ(db->GetDtcState(0x100102), DTC_STATE_CLEARED);
    EXPECT_EQ(log.events, (QStringList{"pers true", "updated false"}));
    // Clearing also resets the freeze frame: the user text is empty and the voltage is back at -1.
    EXPECT_EQ(parsed(db->GetDTC(0x100102))["userfreezeframe"], "");
    EXPECT_EQ(parsed(db->GetDTC(0x100102))["freezeframe"]["acVoltageL1"], -1);
}

// A valid code missing from the table gets classification 3, a placeholder description and a heal
// time of one day. 86398 seconds plus one tick is 86399 and still active; the next tick reaches
// 86400 and makes it passive, which restarts the count for the seven days.
TEST_F(FaultwardenStates, UnconfiguredCodeHealsAfterADay)
{
    restoreEmpty();
    activate(0x100001, QStringLiteral("u"));
    json dtc = parsed(db->GetDTC(0x100001));
    EXPECT_EQ(dtc["classification"], 3);
    EXPECT_EQ(dtc["description"], "<NO DESCRIPTION>");
    db->manageDTCs(86398);
    db->onTimer_ManageDTCs();
    EXPECT_EQ(db->GetDtcState(0x100001), DTC_STATE_ACTIVE);
    db->onTimer_ManageDTCs();
    EXPECT_EQ(db->GetDtcState(0x100001), DTC_STATE_PASSIVE);
    db->manageDTCs(604799);
    EXPECT_EQ(db->GetDtcState(0x100001), DTC_STATE_PASSIVE);
    db->manageDTCs(1);
    EXPECT_EQ(db->GetDtcState(0x100001), DTC_STATE_CLEARED);
    // The object stays at the end of the list.
    activate(0x100001);
    activate(0x100000);
    // 0x100001 was activated first but is listed second, since the configured 0x100000 stands
    // ahead of objects added at run time.
    EXPECT_EQ(parsed(db->GetDTCs())["active_dtcs"], json::parse("[1048576,1048577]"));
}

// Valid codes run from 0x100000 to 0xFFFFFF. The loop takes the two values just outside that range
// as well as 0 and -1, and both setters must refuse them.
TEST_F(FaultwardenStates, InvalidCodesAreNeverStored)
{
    LogCapture capture;
    restoreEmpty();
    for (int code : {-1, 0, 0x0FFFFF, 0x1000000}) {
        activate(code);
        db->SetDTCPassive(code);
    }
    // Codes are logged as 32-bit hexadecimal, which turns -1 into 0xFFFFFFFF.
    EXPECT_TRUE(capture.contains("[CTroubleCodesDB] Cannot set invalid dtc 0xFFFFFFFF to active"));
    EXPECT_TRUE(capture.contains("[CTroubleCodesDB] Cannot set invalid dtc 0x1000000 to passive"));
    EXPECT_EQ(db->GetDTCs(), kEmptyLists);
    EXPECT_EQ(log.count("new"), 0);

    // This code is in range but has no object, so it takes a different path and a different
    // warning from the invalid ones. A passive call creates no object.
    db->SetDTCPassive(0x100001);
    EXPECT_TRUE(capture.contains("[CTroubleCodesDB] Attempt to set unknown DTC 0x100001 to PASSIVE"));
    // GetDTC still answers for a code it doesn't hold: the full set of keys, status 0 and a null
    // freeze frame. 74565 is 0x12345.
    EXPECT_EQ(parsed(db->GetDTC(0x12345)),
              json::parse(R"({"dtccode":74565,"status":0,"seconds_elapsed":0,"timestamp":"","userfreezeframe":"","description":"","freezeframe":null})"));
}

// SetPWRDTC takes a signed state: negative puts the code in the power-board list, zero takes it
// out, positive activates it. The passive list shown to clients joins the database's own passive
// codes with that list.
TEST_F(FaultwardenStates, PowerBoardCodes)
{
    restoreEmpty();
    db->SetPWRDTC(0xD12B00, -1, QString());
    db->SetPWRDTC(0xE10202, -1, QString());
    // Reporting 0xD12B00 again moves it behind 0xE10202 and adds no second entry, hence
    // [14746114,13708032], which is 0xE10202 and then 0xD12B00.
    db->SetPWRDTC(0xD12B00, -1, QString());
    EXPECT_EQ(parsed(db->GetDTCs())["passive_dtcs"], json::parse("[14746114,13708032]"));
    EXPECT_EQ(parsed(db->GetDTCsV2G(false)), json::parse(R"({"dtcId":[14746114,13708032],"numDtc":2})"));
    EXPECT_EQ(parsed(db->GetDTC(0xD12B00))["status"], 4) << "power-board override";
    const json v2g = parsed(db->GetDTCV2G(0xD12B00));
    // The override applies to GetDTC alone. The export shows the object's own status, 2 here
    // against 4 above.
    EXPECT_EQ(v2g["status"], 2);
    EXPECT_TRUE(v2g["freezeframe"].is_object());

    // Unconfigured and never active: no object, still listed.
    db->SetPWRDTC(0x100001, -1, QString());
    EXPECT_EQ(parsed(db->GetDTC(0x100001))["status"], 4);
    EXPECT_EQ(parsed(db->GetDTCV2G(0x100001)), json::parse(R"({"dtccode":1048577,"freezeframe":{},"seconds_elapsed":0,"status":0,"timestamp":""})"));
    db->SetPWRDTC(0x100001, 0, QString());
    EXPECT_EQ(parsed(db->GetDTC(0x100001))["status"], 0);

    // A passive call on a code that was never active has no effect. 0x100000 therefore shows up
    // through the power-board list, last in the result, and not among the database's own passive
    // codes in front.
    db->SetDTCPassive(0x100000);
    db->SetPWRDTC(0x100000, -1, QString());
    activate(0x100002);
    // For an active code a negative report also ends the activity, so the object itself becomes
    // passive.
    db->SetPWRDTC(0x100002, -1, QString());
    EXPECT_EQ(db->GetDtcState(0x100002), DTC_STATE_PASSIVE);
    activate(0x100002);
    db->SetPWRDTC(0x100002, -1, QString());
    db->SetPWRDTC(0x100002, 0, QString());
    db->SetPWRDTC(0x100002, -1, QString()); // passive again, back in the list
    activate(0x100003);
    // Zero only withdraws a power-board entry; it doesn't end an activation, so 0x100003 is still
    // expected among the active codes.
    db->SetPWRDTC(0x100003, 0, QString());
    // An activation takes the code out of the power-board list.
    db->SetPWRDTC(0x100004, -1, QString());
    activate(0x100004);
    const json lists = parsed(db->GetDTCs());
    EXPECT_EQ(lists["active_dtcs"], json::parse("[1048579,1048580]"));
    // The database's own passive code 0x100002 comes first and appears once, although the power
    // board reported it too. The power-board codes follow in the order of their last report.
    EXPECT_EQ(lists["passive_dtcs"], json::parse("[1048578,14746114,13708032,1048576]"));

    // A positive state is an activation, which removes the code from the list.
    db->SetPWRDTC(0xE10202, 1, QStringLiteral("pb"));
    // The activation started by a positive report runs asynchronously, so the state may only be
    // read once it is done.
    ASSERT_TRUE(db->waitForActivations(20000));
    EXPECT_EQ(db->GetDtcState(0xE10202), DTC_STATE_ACTIVE);
    EXPECT_EQ(parsed(db->GetDTCsV2G(false))["dtcId"], json::parse("[1048578,13708032,1048576]"));
}

// A purge clears passive codes, empties the power-board list and leaves active codes and their
// frames alone.
TEST_F(FaultwardenStates, PurgeClearsPassiveCodesOnly)
{
    restoreEmpty();
    activate(0x100000);
    activate(0x100002);
    db->SetDTCPassive(0x100002);
    db->SetPWRDTC(0xD12B00, -1, QString());
    flushEvents();
    log.events.clear();
    log.freezeFrames.clear();

    db->PurgeDTCsFromPWR();
    flushEvents();
    EXPECT_EQ(db->GetDtcState(0x100000), DTC_STATE_ACTIVE);
    EXPECT_EQ(db->GetDtcState(0x100002), DTC_STATE_CLEARED);
    EXPECT_EQ(parsed(db->GetDTCs()), json::parse(R"({"active_dtcs":[1048576],"passive_dtcs":[]})"));
    // An empty text stands for a removed frame: it is sent for the cleared 0x100002 and must not
    // be sent for 0x100000, which stays active.
    EXPECT_TRUE(log.freezeFrames.contains(qMakePair(0x100002, QString())));
    EXPECT_FALSE(log.freezeFrames.contains(qMakePair(0x100000, QString())));
    EXPECT_EQ(log.events.filter(QRegularExpression("^(pers|immediate|updated)")),
              (QStringList{"pers true", "immediate", "updated false"}));

    // With nothing left to clear, the second purge still reports persistency, now with false, and
    // still asks for immediate handling, but clients get no list update.
    log.events.clear();
    db->PurgeDTCsFromPWR();
    flushEvents();
    EXPECT_EQ(log.events.filter(QRegularExpression("^(pers|immediate|updated)")),
              (QStringList{"pers false", "immediate"}));
}

// Twenty overlapping activations must share one object: a single "new" event, but a freeze frame
// from each.
TEST_F(FaultwardenStates, ConcurrentActivationsOfOneCodeMakeOneObject)
{
    restoreEmpty();
    for (int i = 0; i < 20; ++i)
        db->SetDTCActive(0x100001, QString::number(i));
    ASSERT_TRUE(db->waitForActivations(30000));
    flushEvents();
    EXPECT_EQ(parsed(db->GetDTCs())["active_dtcs"], json::parse("[1048577]"));
    EXPECT_EQ(log.count("new"), 1);
    EXPECT_EQ(log.count("ff"), 20);
    // One code's activations run in the order they came: the last one's frame stays.
    EXPECT_EQ(parsed(db->GetDTC(0x100001))["userfreezeframe"], "19");
    EXPECT_EQ(parsed(log.freezeFrames.last().second)["userData"], "19");
}

// Every operation on one code takes effect in the order it was acknowledged, although an
// activation collects its freeze frame on a pool thread first.
TEST_F(FaultwardenStates, OperationsOnOneCodeTakeEffectInTheirOrder)
{
    // A const int with a constant initializer can be read inside the lambdas below without a
    // capture; a value known only at run time would need one.
    const int code = 0x100001;
    const struct
    {
        const char* name;
        std::function<void(CTroubleCodesDB&)> calls;
        int state;
    } cases[] = {
        {"active, passive", [](CTroubleCodesDB& d) { d.SetDTCActive(code, "a"); d.SetDTCPassive(code); },
         DTC_STATE_PASSIVE},
        {"active, passive, active",
         [](CTroubleCodesDB& d) { d.SetDTCActive(code, "a"); d.SetDTCPassive(code); d.SetDTCActive(code, "b"); },
         DTC_STATE_ACTIVE},
        {"power board active, passive",
         [](CTroubleCodesDB& d) { d.SetPWRDTC(code, 1, "p"); d.SetPWRDTC(code, -1, QString()); },
         DTC_STATE_PASSIVE},
        {"power board passive, active",
         [](CTroubleCodesDB& d) { d.SetPWRDTC(code, -1, QString()); d.SetPWRDTC(code, 1, "p"); },
         DTC_STATE_ACTIVE},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts with a new database, so a state left by the row before can't make it
        // pass. The rounds within a row reuse the database: the first begins without an object,
        // the later ones with a passive one.
        db.reset();
        DbFixture::SetUp();
        restoreEmpty();
        for (int round = 0; round < 5; ++round) {
            row.calls(*db);
            ASSERT_TRUE(stationtest::waitFor([this] { return db->pendingActivations() == 0; }, 20000));
            EXPECT_EQ(db->GetDtcState(code), row.state) << "round " << round;
            const json lists = parsed(db->GetDTCs());
            // Checking both lists catches a code that has the right state but is listed twice or
            // on both sides, for example through a power-board entry left behind.
            EXPECT_EQ(lists["active_dtcs"].size(), row.state == DTC_STATE_ACTIVE ? 1u : 0u);
            EXPECT_EQ(lists["passive_dtcs"].size(), row.state == DTC_STATE_PASSIVE ? 1u : 0u);
            // Prepares the next round: zero drops the power-board entry but leaves an active code
            // active, so that one needs its own passive call.
            db->SetPWRDTC(code, 0, QString());
            if (db->GetDtcState(code) == DTC_STATE_ACTIVE)
                db->SetDTCPassive(code);
        }
    }
}

// The user-specific data is a note, not a store: a megabyte is cut to the bound (at a
// character boundary) with a warning, never kept or written whole.
TEST_F(FaultwardenStates, UserDataIsCutToItsBound)
{
    restoreEmpty();
    const struct
    {
        const char* name;
        QString text;
        // The bound counts UTF-8 bytes, while this counts characters. U+00E4 takes two bytes and
        // U+20AC three, so a half or a third of the bound fits; the integer division drops a
        // character that would fit only in part.
        int keptChars;
    } cases[] = {
        {"one MiB of ASCII", QString(1 << 20, QLatin1Char('x')), CFreezeFrame::kMaxUserDataBytes},
        {"two-byte characters", QString(3000, QChar(0x00E4)), CFreezeFrame::kMaxUserDataBytes / 2},
        {"three-byte characters", QString(2000, QChar(0x20AC)), CFreezeFrame::kMaxUserDataBytes / 3},
        {"exactly the bound", QString(CFreezeFrame::kMaxUserDataBytes, QLatin1Char('y')),
         CFreezeFrame::kMaxUserDataBytes},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        LogCapture capture;
        log.freezeFrames.clear();
        activate(0x100028, row.text);
        const QString kept = QString::fromStdString(parsed(db->GetDTC(0x100028))["userfreezeframe"].get<std::string>());
        EXPECT_EQ(kept, row.text.left(row.keptChars));
        ASSERT_FALSE(log.freezeFrames.isEmpty());
        // The 2048 bytes leave room for the rest of the frame's JSON around the user text.
        EXPECT_LT(log.freezeFrames.last().second.toUtf8().size(), CFreezeFrame::kMaxUserDataBytes + 2048);
        // The warning must appear exactly when something was cut, so the row that just fills the
        // bound expects none.
        EXPECT_EQ(capture.contains("[CFreezeFrame] User freeze-frame data of DTC 0x100028 cut from"),
                  kept.size() != row.text.size());
    }

    // A record stored whole before the bound is cut as it is read back.
    db->SetDTCPassive(0x100028);
    CFreezeFrame stored;
    stored.userData = QString(100000, QLatin1Char('z'));
    db->onPersistencyAvailable_FreezeFrame(0x100028, stored.toPersistencyJson());
    EXPECT_EQ(parsed(db->GetDTC(0x100028))["userfreezeframe"].get<std::string>().size(),
              std::size_t(CFreezeFrame::kMaxUserDataBytes));
}

// Stored codes come back as passive even when they were active, and the time before the restore
// counts: 100 stored seconds plus the 30 already passed give 130.
TEST_F(FaultwardenStates, RestoreFromStoredText)
{
    db->manageDTCs(30);
    db->onPersistencyAvailable_DTCs(
        R"({"vMajor":"1","vMinor":"2","DTC_header":["troublecode","state","time_elapsed"],"DTCs":[[1048616,3,100],[1048577,4,5]]})");
    EXPECT_EQ(db->GetDtcState(0x100028), DTC_STATE_PASSIVE);
    EXPECT_EQ(parsed(db->GetDTC(0x100028))["seconds_elapsed"], 130);
    EXPECT_EQ(db->GetDtcState(0x100000), DTC_STATE_CLEARED);
    // The unconfigured code is listed as passive but has no object to carry a time, so its stored
    // 5 seconds read as 0.
    EXPECT_EQ(parsed(db->GetDTC(0x100001))["seconds_elapsed"], 0);
    EXPECT_EQ(parsed(db->GetDTCs())["passive_dtcs"], json::parse("[1048616,1048577]"));

    // A damaged negative count restores the code with none, not with one wrapped past any age.
    CTroubleCodesDB damaged(connection);
    damaged.onPersistencyAvailable_DTCs(R"({"DTCs":[[1048616,4,-5]]})");
    EXPECT_EQ(damaged.GetDtcState(0x100028), DTC_STATE_PASSIVE);
    EXPECT_EQ(parsed(damaged.GetDTC(0x100028))["seconds_elapsed"], 0);

    // Stored frames apply to stored codes only.
    CFreezeFrame frame;
    frame.userData = "restored";
    frame.cpPwm = 254;
    db->onPersistencyAvailable_FreezeFrame(0x100028, frame.toPersistencyJson());
    // 0x100000 was not in the stored text, so this frame is ignored. The unreadable text on the
    // next line must likewise leave the frame already applied in place.
    db->onPersistencyAvailable_FreezeFrame(0x100000, frame.toPersistencyJson());
    db->onPersistencyAvailable_FreezeFrame(0x100028, "garbage");
    EXPECT_EQ(parsed(db->GetDTC(0x100028))["userfreezeframe"], "restored");
    EXPECT_EQ(parsed(db->GetDTC(0x100028))["freezeframe"]["cpPwm"], 254);
    EXPECT_EQ(parsed(db->GetDTC(0x100000))["userfreezeframe"], "");

    // A second restore changes nothing.
    db->onPersistencyAvailable_DTCs(R"({"DTCs":[[1048576,4,0]]})");
    EXPECT_EQ(db->GetDtcState(0x100000), DTC_STATE_CLEARED);
}

// Pairs damaged texts with the warning each must give. The index in a warning is the position
// within the DTCs array, and type 0x03 is Qt's QJsonValue::String.
TEST_F(FaultwardenStates, RestoreWarnsAboutBadElements)
{
    struct Case
    {
        const char* text;
        const char* warning;
    } cases[] = {
        {"", "[CTroubleCodesDB] Received invalid DTC persistency!"},
        {"[1]", "[CTroubleCodesDB] Received unexpected DTC persistency."},
        {R"({"DTCs":{}})", "[CTroubleCodesDB] Wrong format of DTC persistency"},
        {R"({"DTCs":[[1048616,2,0]]})", "[CTroubleCodesDB] Invalid DTC 0x100028 in persistency at idx 0 (state 2, elapsed 0)"},
        {R"({"DTCs":[[1,2]]})", "[CTroubleCodesDB] Found DTC with wrong format in persistency at idx 0: 2"},
        {R"({"DTCs":[[1048576,4,0],"x"]})", "[CTroubleCodesDB] Unexpected value of type 0x03 in persistency inside DTCs array at idx 1"},
        {R"({"DTCs":[[1048577,4,0]]})", "[CTroubleCodesDB] Persistency contains DTC 0x100001, which is not in the configuration"},
        {R"({"DTCs":[[16777216,4,0]]})", "[CTroubleCodesDB] Invalid DTC 0x1000000 in persistency at idx 0 (state 4, elapsed 0)"},
    };
    for (const Case& c : cases) {
        // A database accepts one restore, so every case needs its own.
        CTroubleCodesDB fresh(connection);
        LogCapture capture;
        fresh.onPersistencyAvailable_DTCs(QString::fromUtf8(c.text));
        EXPECT_TRUE(capture.contains(c.warning)) << c.text << "\n" << capture.lines().join('\n').toStdString();
        // Even a rejected text ends the init state. Otherwise damaged storage would leave the
        // database unable to record any code.
        EXPECT_EQ(fresh.GetDtcState(0x100028), DTC_STATE_CLEARED) << c.text;
    }
}
