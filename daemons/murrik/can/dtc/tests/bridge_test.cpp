// The bridge without the trouble-code daemon: list mirroring onto this board's error
// messages, filing while the daemon is away, the bus-off confirmation window and the stop flag.

#include "dtc/ciCanDtcDbus.h"

#include <stationtest/LogCapture.h>
#include <stationtest/Wait.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Write = std::pair<qint32, bool>;
using Writes = std::vector<Write>;

// registerExternal() is not called, so the bridge has no link to the daemon and files codes in
// internalDtcList(). The DBC version and initDone() come first because list mirroring depends on
// the tables and on the finished start.
class Bridge : public ::testing::Test
{
protected:
    Bridge()
    {
        QObject::connect(&bridge, &ciCanDtcDbus::sigSendingToICAN,
                         [this](ICAN_SIGNAME_TYP s, quint64 v, bool) { sent.push_back({qint32(s), v != 0}); });
        QObject::connect(&bridge, &ciCanDtcDbus::sigDtcChangeLed, [this](bool red) { leds.push_back(red); });
        bridge.onUpdateDbcVersion(0x3000F, true);
        bridge.initDone();
    }
    Writes take() { return std::exchange(sent, {}); }
    // Ignores the order; tests that care about it compare whole lists or the last writes.
    static bool has(const Writes& w, Write x) { return std::find(w.begin(), w.end(), x) != w.end(); }
    std::vector<qint32> filedCodes() const
    {
        std::vector<qint32> codes;
        for (const cDtcEntry& e : bridge.internalDtcList())
            codes.push_back(e.code);
        return codes;
    }

    stationtest::LogCapture log;
    ciCanDtcDbus bridge{3200, 100};
    Writes sent;
    std::vector<bool> leds;
};

// 1048616 is 0x100028, with active signal 154 and passive signal 244. One code is taken through
// active, repeated, passive and purged, and the writes of each list change are looked at
// separately.
TEST_F(Bridge, ListsMirrorOntoOwnErrorMessages)
{
    const QString active = R"({"active_dtcs":[1048616],"passive_dtcs":[]})";
    bridge.changedDtcList(active, true);
    const Writes first = take();
    EXPECT_TRUE(has(first, {141, true}));
    EXPECT_TRUE(has(first, {154, true}));
    EXPECT_TRUE(has(first, {188, false}));
    // Nothing is listed as passive, so the summary bits of both passive messages are cleared along
    // with the new active code.
    EXPECT_TRUE(has(first, {231, false}) && has(first, {278, false}));
    ASSERT_EQ(bridge.ownCodeRecords().count(0x100028), 1u);
    EXPECT_EQ(bridge.ownCodeRecords().at(0x100028).state, 1);
    EXPECT_EQ(bridge.ownCodeRecords().at(0x100028).text, "BoardOverTemperature");

    // The same text again: summary bits and message clears only, no code bit.
    bridge.changedDtcList(active, false);
    Writes expected = first;
    expected.erase(std::find(expected.begin(), expected.end(), Write{154, true}));
    EXPECT_EQ(take(), expected);

    bridge.changedDtcList(R"({"active_dtcs":[],"passive_dtcs":[1048616]})", false);
    Writes moved = take();
    EXPECT_TRUE(has(moved, {141, false}) && has(moved, {231, true}));
    // The code's own bits come after the summary writes, and the old one is cleared before the new
    // one is set.
    EXPECT_EQ(Writes(moved.end() - 2, moved.end()), (Writes{{154, false}, {244, true}}));

    // A purge: the code's bit cleared on the bus, the record dropped.
    bridge.changedDtcList(R"({"active_dtcs":[],"passive_dtcs":[]})", false);
    EXPECT_EQ(take().back(), (Write{244, false}));
    EXPECT_TRUE(bridge.ownCodeRecords().empty());
    // This code does not belong to the classes behind the red LED, so no LED signal is emitted at
    // all, not even one for off.
    EXPECT_TRUE(leds.empty());
}

// 1048832 is 0x100100 and 12583425 is 0xC00201. The first list has 0x100100 active and turns the
// LED red; in the second both codes are passive and it goes off, though 0x100028 is still active.
TEST_F(Bridge, RedLedFollowsSafetyAndLinkClasses)
{
    bridge.changedDtcList(R"({"active_dtcs":[1048832, 1048616],"passive_dtcs":[12583425]})", true);
    EXPECT_EQ(leds, (std::vector<bool>{true}));
    EXPECT_EQ(bridge.ownCodeRecords().at(0xC00201).text, "IcanNoCommunication");
    // A passive link code does not keep the red LED on.
    bridge.changedDtcList(R"({"active_dtcs":[1048616],"passive_dtcs":[12583425, 1048832]})", true);
    EXPECT_EQ(leds, (std::vector<bool>{true, false}));
    // A code that leaves both lists while others stay keeps its record and bits.
    bridge.changedDtcList(R"({"active_dtcs":[1048616],"passive_dtcs":[]})", true);
    EXPECT_EQ(bridge.ownCodeRecords().count(0xC00201), 1u);
    // Power-board codes get a record too: 0x100100 has no signal on this board, yet its state and
    // text are kept.
    EXPECT_EQ(bridge.ownCodeRecords().at(0x100100).text, "PwrRcdFault");
}

// The first text lacks the passive list, the second is no JSON and the third has an array at the
// top. Each is refused as a whole, so even the valid active code in the first one leaves no
// record.
TEST_F(Bridge, MalformedListsChangeNothing)
{
    const char* texts[] = {R"({"active_dtcs":[1048616]})", "not json", R"([1048616])"};
    for (const char* text : texts) {
        log.clear();
        bridge.changedDtcList(QString::fromLatin1(text), true);
        EXPECT_TRUE(log.contains("[iCanDTC]: unexpected DTC format")) << text;
        EXPECT_TRUE(take().empty());
        EXPECT_TRUE(bridge.ownCodeRecords().empty());
    }
    // A listed code without a row: the critical text, nothing sent for it.
    bridge.changedDtcList(R"({"active_dtcs":[1193046],"passive_dtcs":[]})", true);
    EXPECT_TRUE(log.contains("dtcCode 1193046(0x123456) not found in m_canKomDtcMap!!!"));
}

TEST(BridgeBeforeInit, ListsWaitForInitDone)
{
    // Built by hand because the fixture's bridge has already had initDone(). The DBC version is
    // set before the first list, which leaves the missing initDone() as the reason why nothing is
    // sent.
    ciCanDtcDbus early{3200, 100};
    Writes sent;
    QObject::connect(&early, &ciCanDtcDbus::sigSendingToICAN,
                     [&sent](ICAN_SIGNAME_TYP s, quint64 v, bool) { sent.push_back({qint32(s), v != 0}); });
    early.onUpdateDbcVersion(0x3000F, true);
    const QString active = R"({"active_dtcs":[1048616],"passive_dtcs":[]})";
    early.changedDtcList(active, true);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(early.ownCodeRecords().empty());
    early.initDone();
    // The list is given once more, since this test has no daemon from which it could be read
    // again.
    early.changedDtcList(active, true);
    EXPECT_EQ(early.ownCodeRecords().count(0x100028), 1u);
    EXPECT_FALSE(sent.empty());
}

// Filing a code again replaces its entry and moves it to the end with the newest state and text,
// so 0x300001 ends up behind 0x100100 and has state 2, passive. A later replay thus hands over the
// last known state once.
TEST_F(Bridge, FilesOneEntryPerCodeWhileTheDaemonIsAway)
{
    bridge.onSetDTC(0x300001, true, "first", false);
    bridge.onSetDTC(0x100100, true, "PWR error", true);
    bridge.onSetDTC(0x300001, false, "second", false);
    bridge.sendDTCToHandler(0x100000, "relay", 1, true);
    // sendDTCToHandler() takes the prefix from the flag and not from the text: this text gets KOM
    // in front although it starts with PWR. onSetDTC() files its text as given.
    bridge.sendDTCToHandler(0x300003, "PWR look-alike", 1, false);
    EXPECT_EQ(filedCodes(), (std::vector<qint32>{0x100100, 0x300001, 0x100000, 0x300003}));
    const QList<cDtcEntry>& filed = bridge.internalDtcList();
    EXPECT_EQ(filed[0].text, "PWR error");
    EXPECT_EQ(filed[1].state, 2);
    EXPECT_EQ(filed[1].text, "second");
    EXPECT_EQ(filed[2].text, "PWR relay");
    EXPECT_EQ(filed[3].text, "KOM PWR look-alike");
    EXPECT_TRUE(log.contains("[iCanDTC]: No connection to Faultwarden. Postpone SetDTC state=2 dtc=0x300001 (3145729), txt=\"second\""));
}

// Signals 326 and 381 are the active and passive bits of 0xD20001. Just the active one has to
// outlast the window before it is forwarded.
TEST_F(Bridge, BusOffIsForwardedOnlyAfterItsWindow)
{
    // Passive signal of the same code: at once.
    bridge.onICanErrSignalChanged(ICAN_SIGNAME_TYP(381), true, false, true);
    EXPECT_EQ(filedCodes(), (std::vector<qint32>{0xD20001}));
    // Brings the filed entry to state 0, the starting point from which the checks below tell a
    // forwarded active state, which would be 1.
    bridge.onICanErrSignalChanged(ICAN_SIGNAME_TYP(381), true, false, false);

    // A flicker inside the window is discarded with the change it reverses.
    bridge.onICanErrSignalChanged(ICAN_SIGNAME_TYP(326), true, true, true);
    bridge.onICanErrSignalChanged(ICAN_SIGNAME_TYP(326), true, false, false); // only logged
    bridge.onICanErrSignalChanged(ICAN_SIGNAME_TYP(326), true, true, false);
    EXPECT_TRUE(log.contains("Discard DTC d20001 under monitor, ignore all activities!!!"));
    // Waits until the monitor has run dry, so that the next change opens a window of its own.
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("Pwr Map is empty, stopping the timer..."); }, 2000));
    EXPECT_EQ(bridge.internalDtcList().back().state, 0);

    // Held high: forwarded active when the window ends.
    bridge.onICanErrSignalChanged(ICAN_SIGNAME_TYP(326), true, true, true);
    // Repeating the same value neither discards the pending change nor forwards it early; the
    // entry still shows state 0.
    bridge.onICanErrSignalChanged(ICAN_SIGNAME_TYP(326), true, true, true);
    EXPECT_EQ(bridge.internalDtcList().back().state, 0);
    ASSERT_TRUE(stationtest::waitFor([&] { return bridge.internalDtcList().back().state == 1; }, 2000));
    EXPECT_TRUE(log.contains("Confirmed Dtc d20001 to be ActiveError"));
    EXPECT_EQ(bridge.internalDtcList().size(), 1u);
}

// The filed states are 1 for active, 2 for passive and 0 for neither. With both bits high nothing
// new is filed, but the passive bit is remembered: when 334 drops, the code is filed as passive.
TEST_F(Bridge, PowerBoardSignalsFollowModeChangesOwnSignalsSendNothing)
{
    struct Step
    {
        qint32 signal;
        bool isPwr;
        bool isActive;
        bool flag;
        int filedState; // -1: nothing filed
    };
    const Step steps[] = {
        {334, true, true, true, 1},  {334, true, true, true, -1}, {389, true, false, true, -1}, // both high
        {334, true, true, false, 2}, {389, true, false, false, 0}, {321, true, true, true, -1},  // no row
        {142, false, true, true, -1},
    };
    for (const Step& s : steps) {
        const int before = bridge.internalDtcList().size();
        bridge.onICanErrSignalChanged(ICAN_SIGNAME_TYP(s.signal), s.isPwr, s.isActive, s.flag);
        if (s.filedState < 0) {
            EXPECT_EQ(bridge.internalDtcList().size(), before) << s.signal;
            continue;
        }
        ASSERT_FALSE(bridge.internalDtcList().isEmpty());
        EXPECT_EQ(bridge.internalDtcList().back().code, 0x100100);
        EXPECT_EQ(bridge.internalDtcList().back().state, s.filedState) << s.signal;
    }
    EXPECT_TRUE(take().empty());
}

// One call is made through each entry point after the stop, and each leaves its own abort text.
// initDone() accounts for the text about moving the internal list, as that is the step it would
// start. The code filed before the stop stays in the list.
TEST_F(Bridge, StopFlagRefusesEveryForwarding)
{
    bridge.onSetDTC(0x300001, true, "before", false);
    bridge.onFactoryResetOrShutdown();
    bridge.onSetDTC(0x300003, true, "after", false);
    bridge.onICanErrSignalChanged(ICAN_SIGNAME_TYP(334), true, true, true);
    bridge.changedDtcList(R"({"active_dtcs":[1048616],"passive_dtcs":[]})", true);
    bridge.callPurgeDTCs();
    bridge.initDone();
    bridge.onUpdateDbcVersion(0x3000F, true);
    for (const char* text : {"[iCanDTC]: Abort sendDTCToHandler because of factory reset",
                             "[iCanDTC:Fres]: abort icanErrSignalChanged", "[iCanDTC:Fres]: abort changedDtcList",
                             "[iCanDTC:Fres]: abort callPurgeDTCs",
                             "[iCanDTC:Fres]: abort checkAndMoveInternalDTClistToFaultwarden",
                             "[iCanDTC:Fres]: abort onUpdateDbcVersion"})
        EXPECT_TRUE(log.contains(text)) << text;
    EXPECT_EQ(filedCodes(), (std::vector<qint32>{0x300001}));
    EXPECT_TRUE(take().empty());
}

TEST_F(Bridge, HeartbeatCarriesTheControllerId)
{
    std::vector<e_iCanHeartbeatThreadId> ids;
    QObject::connect(&bridge, &ciCanDtcDbus::triggerHeartbeat, [&](e_iCanHeartbeatThreadId id) { ids.push_back(id); });
    // Calls the timeout slot directly, so the test needs no waiting and can expect exactly one
    // heartbeat.
    bridge.onHeartbeatTriggerTimeout();
    EXPECT_EQ(ids, (std::vector<e_iCanHeartbeatThreadId>{HEARTBEAT_DTC_CONTROLLER}));
}

} // namespace
