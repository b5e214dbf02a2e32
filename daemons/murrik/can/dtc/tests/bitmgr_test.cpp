// The error-bit tables of both boards and the bit manager's writes, read from a recording
// sigSendingToICAN sink.

#include "dtc/ciCanDtcBitMgr.h"
#include "dtc/ciCanDtcTables.h"

#include <stationtest/LogCapture.h>

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using Write = std::pair<qint32, bool>;
using Writes = std::vector<Write>;

// Follows a signal to its definition and from there to the message that holds it. A number without
// a definition gives 0, which matches none of the ids 0x060 to 0x073 the rows are checked against,
// so such a row fails its id check.
quint32 canIdOf(qint32 signal)
{
    const ciCanSignalDef* def = ciCanSignal(quint32(signal));
    return def ? ciCanMessageTable[def->message].canId : 0;
}

// Needs a number that ciCanSignal() resolves, as the definition is used directly; canIdOf() is the
// helper that accepts unknown numbers.
int startBitOf(qint32 signal)
{
    return ciCanSignal(quint32(signal))->startBit;
}

// Both ends are included: range(142, 187, false) gives 46 writes in ascending order.
Writes range(qint32 first, qint32 last, bool value)
{
    Writes w;
    for (qint32 s = first; s <= last; ++s)
        w.push_back({s, value});
    return w;
}

// Keeps the order of both sides, which matters because the expected lists are compared element by
// element. The left side is taken by value, so a chain of + leaves its operands unchanged.
Writes operator+(Writes a, const Writes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The manager starts with empty tables; a test calls fill() itself when it needs rows, which lets
// others look at the state before the first fill. Writes are recorded in the order they are
// emitted.
class BitMgr : public ::testing::Test
{
protected:
    BitMgr()
    {
        QObject::connect(&mgr, &ciCanDtcBitMgr::sigSendingToICAN, [this](ICAN_SIGNAME_TYP s, quint64 v, bool ready) {
            // Checked in the sink, so a write without the ready flag fails whichever test caused
            // it.
            EXPECT_TRUE(ready);
            sent.push_back({qint32(s), v != 0});
        });
    }
    void fill() { mgr.updateDbcVersion(kDtcRowDbcVersion, true); }
    // Hands out what was recorded and leaves the list empty, so the next comparison sees just the
    // writes made since.
    Writes take() { return std::exchange(sent, {}); }

    ciCanDtcBitMgr mgr;
    Writes sent;
    stationtest::LogCapture log;
};

// Every row lies in its board's message pair at one start bit; the two crossed rows excepted.
TEST(DtcTables, RowsLieInTheirMessagePairs)
{
    struct Board
    {
        const std::vector<ciCanDtcRow>& rows;
        size_t count;
        quint32 err01Active;
        quint32 err02Active;
    };
    for (const Board& b : {Board{kKomDtcRows, 84, 0x060, 0x062}, Board{kPwrDtcRows, 52, 0x070, 0x072}}) {
        EXPECT_EQ(b.rows.size(), b.count);
        std::set<qint32> codes;
        // One set for both roles: a signal number may serve once per board, either as active or as
        // passive. For the 84 rows of this board that makes 168 different numbers.
        std::set<qint32> signalNumbers;
        for (const ciCanDtcRow& r : b.rows) {
            SCOPED_TRACE(QString::number(r.code, 16).toStdString());
            EXPECT_TRUE(codes.insert(r.code).second);
            EXPECT_TRUE(signalNumbers.insert(r.activeSignal).second);
            EXPECT_TRUE(signalNumbers.insert(r.passiveSignal).second);
            const quint32 activeId = canIdOf(r.activeSignal);
            EXPECT_TRUE(activeId == b.err01Active || activeId == b.err02Active);
            // The passive message has the id that follows the active one, so a row with its active
            // signal in 0x062 must have the passive one in 0x063.
            EXPECT_EQ(canIdOf(r.passiveSignal), activeId + 1);
            // The crossed rows swap bits 31 and 32 between the two messages: 0xE10222 is active at
            // 31 and passive at 32, 0xE10223 the reverse. Either way the sum is 63.
            if (r.code == 0xE10222 || r.code == 0xE10223)
                EXPECT_EQ(startBitOf(r.activeSignal) + startBitOf(r.passiveSignal), 63);
            else
                EXPECT_EQ(startBitOf(r.activeSignal), startBitOf(r.passiveSignal));
            EXPECT_GT(startBitOf(r.activeSignal), 0); // bit 0 is the message summary
        }
    }
}

// Fixed samples pin the actual numbers, since a table shifted as a whole could still pass the pair
// check above. The passive signal lies 90 after the active one here (142 and 232) and 55 after it
// on the power board (322 and 377); the crossed rows differ by 56 and 54.
TEST(DtcTables, NamedRows)
{
    struct Row
    {
        bool pwr;
        qint32 code;
        qint32 active;
        qint32 passive;
        int activeBit;
        int passiveBit;
    };
    const Row rows[] = {
        {false, 0xE10300, 142, 232, 1, 1},  {false, 0xC00201, 143, 233, 2, 2},  {false, 0xD1210A, 153, 243, 14, 14},
        {false, 0x402006, 183, 273, 52, 52}, {false, 0x40100C, 189, 279, 1, 1},  {false, 0x403006, 230, 320, 46, 46},
        {true, 0x100000, 322, 377, 1, 1},   {true, 0xD20001, 326, 381, 5, 5},   {true, 0x100100, 334, 389, 15, 15},
        {true, 0xE10222, 344, 400, 31, 32}, {true, 0xE10223, 345, 399, 32, 31}, {true, 0x401100, 356, 411, 49, 49},
        {true, 0x100121, 359, 414, 4, 4},   {true, 0xFF0504, 375, 430, 27, 27},
    };
    for (const Row& want : rows) {
        const auto& table = want.pwr ? kPwrDtcRows : kKomDtcRows;
        auto it = std::find_if(table.begin(), table.end(), [&](const ciCanDtcRow& r) { return r.code == want.code; });
        // Has to stop the test, as the lines below dereference the iterator.
        ASSERT_NE(it, table.end()) << std::hex << want.code;
        EXPECT_EQ(it->activeSignal, want.active);
        EXPECT_EQ(it->passiveSignal, want.passive);
        EXPECT_EQ(startBitOf(it->activeSignal), want.activeBit);
        EXPECT_EQ(startBitOf(it->passiveSignal), want.passiveBit);
    }
}

// The match flag decides whether the power board's table is filled as well, and isPopulated() is
// true just when both are. The version need not equal kDtcRowDbcVersion, but 0 fills nothing even
// with a match.
TEST_F(BitMgr, FillsOnlyAtTheFirstMatchingReportOfANonZeroVersion)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<quint32, bool>> reports;
        size_t kom;
        size_t pwr;
        bool populated;
    };
    const Case cases[] = {
        {"no report", {}, 0, 0, false},
        {"mismatch fills this board only", {{0x3000F, false}}, 84, 0, false},
        {"version 0 fills nothing", {{0, true}}, 0, 0, false},
        {"first report", {{0x3000F, true}}, 84, 52, true},
        {"other version also fills", {{0x20001, true}}, 84, 52, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager per case, because a fill by one case would decide the result of the
        // next.
        ciCanDtcBitMgr m;
        for (auto [ver, match] : c.reports)
            m.updateDbcVersion(ver, match);
        EXPECT_EQ(m.komMap().size(), c.kom);
        EXPECT_EQ(m.pwrMap().size(), c.pwr);
        EXPECT_EQ(m.isPopulated(), c.populated);
    }
    fill();
    EXPECT_TRUE(log.contains("[DtcBit] updateDbcVersion(): _dbcver: 3000f , populateMaps true"));
}

// Once both tables are filled, a later report changes neither the stored version nor the rows;
// filling again would lose the bits that are set at that moment.
TEST_F(BitMgr, SecondReportKeepsTablesAndBits)
{
    fill();
    mgr.updatePwrBitBySignal(334, true, true);
    mgr.setKomBitsByCode(0xE10300, cDtcBit::ActiveError);
    mgr.updateDbcVersion(0x40000, true);
    EXPECT_EQ(mgr.dbcVersion(), kDtcRowDbcVersion);
    EXPECT_TRUE(mgr.pwrMap().at(0x100100).activeBit);
    EXPECT_TRUE(mgr.komMap().at(0xE10300).activeBit);
}

TEST_F(BitMgr, EmptyTablesFindNothingAndTheFirstFillDropsSummaryEntries)
{
    // Code 0 in the returned entry means that no row has this signal.
    EXPECT_EQ(mgr.updatePwrBitBySignal(334, true, true).dtcCode, 0);
    mgr.setKomBitsByCode(0xE10300, cDtcBit::ActiveError);
    EXPECT_TRUE(log.contains("[DtcBit] unknown error: dtcCode 14746368(0xE10300), mode ActiveError, isIgnored 0, isUpdated 0"));

    mgr.applyDtcListSummary({0x123456}, true);
    // Drops the writes of the summary itself, so the emptiness check below speaks for
    // setKomBitsByCode() alone.
    take();
    mgr.setKomBitsByCode(0x123456, cDtcBit::ActiveError);
    EXPECT_TRUE(log.contains("[DtcBit] DbcVer 0: dtcCode 1193046(0x123456) not found in m_canKomDtcMap!!! "
                             "icanErrActiveSignal is 0. "));
    EXPECT_TRUE(take().empty());

    fill();
    EXPECT_EQ(mgr.komMap().count(0x123456), 0u);
    // The count must be exactly the 84 rows, so nothing from the summary made before the fill may
    // remain.
    EXPECT_EQ(mgr.komMap().size(), 84u);
}

// The steps build on each other's bits. The third one keeps the mode at ActiveError but still
// stores the passive bit, which is why clearing the active bit in the fourth gives PassiveError
// and not NoError.
TEST_F(BitMgr, ChangeBySignal)
{
    fill();
    struct Step
    {
        qint32 signal;
        bool isActive;
        bool value;
        qint32 code;
        int mode;
        bool changed;
    };
    // Passive signal 389 with isActive true still writes the active bit: isActive picks the bit.
    const Step steps[] = {
        {334, true, true, 0x100100, cDtcBit::ActiveError, true},
        {389, true, true, 0x100100, cDtcBit::ActiveError, false},
        {389, false, true, 0x100100, cDtcBit::ActiveError, false}, // both bits high: mode kept
        {334, true, false, 0x100100, cDtcBit::PassiveError, true},
        {389, false, false, 0x100100, cDtcBit::NoError, true},
        {400, false, true, 0xE10222, cDtcBit::PassiveError, true},
        {399, false, true, 0xE10223, cDtcBit::PassiveError, true},
        {321, true, true, 0, cDtcBit::NotAllowed, false}, // summary bit: no row
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.signal);
        const cDtcBit e = mgr.updatePwrBitBySignal(s.signal, s.isActive, s.value);
        EXPECT_EQ(e.dtcCode, s.code);
        EXPECT_EQ(e.mode, s.mode);
        EXPECT_EQ(e.isUpdated, s.changed);
    }
    EXPECT_TRUE(log.contains("[DtcBit]: not allowed! Both bits are high -> ignored! dtcCode 1048832(0x100100), keep mode ActiveError"));
    EXPECT_EQ(mgr.updateKomBitBySignal(232, false, true).mode, cDtcBit::PassiveError);
    // Changes by signal update the tables and write nothing back to the bus.
    EXPECT_TRUE(sent.empty());
}

// On a change of mode the old bit is cleared before the new one is set: going from active to
// passive writes 142 false, then 232 true. Sent the other way round, the bus would briefly show
// both bits high.
TEST_F(BitMgr, ChangeByCodeSendsOnlyChangedBitsInOrder)
{
    fill();
    struct Step
    {
        qint32 code;
        int mode;
        Writes writes;
    };
    const Step steps[] = {
        {0xE10300, cDtcBit::ActiveError, {{142, true}}},
        {0xE10300, cDtcBit::ActiveError, {}},
        {0xE10300, cDtcBit::PassiveError, {{142, false}, {232, true}}},
        {0xE10300, cDtcBit::ActiveError, {{232, false}, {142, true}}},
        {0xE10300, cDtcBit::NoError, {{142, false}}},
        {0xE10300, cDtcBit::NotAllowed, {}},
        {0x100000, cDtcBit::ActiveError, {}}, // power-board code: nothing to send
    };
    for (const Step& s : steps) {
        const cDtcBit e = mgr.setKomBitsByCode(s.code, s.mode);
        EXPECT_EQ(e.dtcCode, s.code);
        EXPECT_EQ(take(), s.writes) << std::hex << s.code << " mode " << s.mode;
    }
    EXPECT_TRUE(log.contains("[ciCanDtcBitMgr]: sendIcanSignalError 232 with value true"));
}

TEST_F(BitMgr, EverySendIsLoggedWithItsOwnSignalAndValue)
{
    // The lines of table signals are kept for the next pass; other numbers are written as they come.
    const std::vector<std::pair<qint32, bool>> sends = {{232, true}, {232, false}, {232, true}, {0, false},
                                                        {430, true}, {431, false}, {-7, true},  {5000, true}};
    for (const auto& [signal, value] : sends) {
        // Cleared per pass, so the comparison below demands exactly one line for each send.
        log.clear();
        mgr.sendIcanSignalError(signal, value);
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[ciCanDtcBitMgr]: sendIcanSignalError %1 with value %2")
                                               .arg(signal)
                                               .arg(value ? "true" : "false")})
            << signal;
    }
    // Numbers outside the tables, such as 0, -7 and 5000, reach the sink unchanged.
    EXPECT_EQ(take(), (Writes{{232, true}, {232, false}, {232, true}, {0, false}, {430, true}, {431, false},
                              {-7, true}, {5000, true}}));
}

TEST_F(BitMgr, SummaryOfActiveAndPassiveLists)
{
    fill();
    // Within a message the code bits are cleared first and the summary bit (141, 188, 231 or 278)
    // last. The two runs hold 46 + 42 = 88 signals against 84 rows, so the clear also reaches
    // signals that no row uses.
    const Writes allActive = range(142, 187, false) + Writes{{141, false}} + range(189, 230, false) + Writes{{188, false}};
    const Writes allPassive = range(232, 277, false) + Writes{{231, false}} + range(279, 320, false) + Writes{{278, false}};
    struct Case
    {
        const char* name;
        QVariantList codes;
        bool active;
        Writes writes;
    };
    const Case cases[] = {
        {"empty active list clears 0x60 and 0x62", {}, true, allActive},
        {"empty passive list clears 0x61 and 0x63", {}, false, allPassive},
        {"one bit 0 per listed code", {0xE10300, 0x300003}, true,
         Writes{{141, true}, {141, true}} + range(189, 230, false) + Writes{{188, false}}},
        {"passive list in Err_02", {0x403006}, false, Writes{{278, true}} + range(232, 277, false) + Writes{{231, false}}},
        {"power-board and unknown codes list nothing", {0x100000, 0x999999}, true, allActive},
    };
    // A message with a listed code gets its summary bit written once per code and is not cleared.
    // 0xE10300 and 0x300003 both lie in 0x060, hence 141 twice, while 0x062 lists nothing and is
    // cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mgr.applyDtcListSummary(c.codes, c.active);
        EXPECT_EQ(take(), c.writes);
    }
    // The summary leaves the stored code bits alone; they stay low even for the codes it listed.
    for (const auto& [code, e] : mgr.komMap())
        EXPECT_FALSE(e.activeBit || e.passiveBit) << std::hex << code;
}

TEST_F(BitMgr, ResetSendsOnlyThisBoardsSetBits)
{
    fill();
    mgr.setKomBitsByCode(0xE10300, cDtcBit::ActiveError);
    mgr.setKomBitsByCode(0x403006, cDtcBit::PassiveError);
    mgr.updatePwrBitBySignal(326, true, true);
    take();
    mgr.resetAllBits();
    // Expected by ascending code, 0x403006 before 0xE10300, although the bits were set the other
    // way round. Signal 326 belongs to the power board: its bit is dropped from the table without
    // a write.
    EXPECT_EQ(take(), (Writes{{320, false}, {142, false}}));
    EXPECT_FALSE(mgr.pwrMap().at(0xD20001).activeBit);
    mgr.resetAllBits();
    EXPECT_TRUE(sent.empty());
}

} // namespace
