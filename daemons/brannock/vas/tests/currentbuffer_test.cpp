// The BPT current buffer: the word format, merging by phase, the round robin and the
// per-phase report.
#include "vas/buffer/cZQMaxCurrent.h"

#include "stationtest/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

namespace {

// Checks how currents per phase are packed into 16-bit words, kept in nine slots and handed out in
// turn, and how the stored phase currents are reported as JSON. setLimit fills the three slots of
// one type, peekItem looks at a single slot, and getNextItem walks on from an index kept in the
// buffer. All but the last two tests build their own Buffer on a FakeStore, so neither slots nor
// index carry over. Those two use the process-wide instance, which keeps the store of its first
// call.
class FakeStore : public iBPTCurrentStore
{
public:
    BPTPhaseCurrent getBPTPhaseCurrent(int phase) const override
    {
        return phase >= 0 && phase < 3 ? phases[size_t(phase)] : BPTPhaseCurrent();
    }
    bool setBPTPhaseCurrent(int phase, const BPTPhaseCurrent& current) override
    {
        if (phase < 0 || phase >= 3)
            return false;
        phases[size_t(phase)] = current;
        return true;
    }
    std::array<BPTPhaseCurrent, 3> phases;
};

// A fresh buffer per test; the process-wide one is the same class.
class Buffer : public cZQMaxCurrent
{
public:
    explicit Buffer(iBPTCurrentStore& store) : cZQMaxCurrent(store) {}
};

using Type = eZQLimitType;
// The word of an empty slot. No phase bit is set in it, so it cannot be taken for a stored
// current, which names at least one phase.
constexpr uint16_t kEmpty = 0x00FF;

struct Slot
{
    // Bit 15 marks a limit and is clear for a set point; bits 14, 13 and 12 name L3, L2 and L1;
    // bit 11 is the discharge mode, bit 10 the minus sign, and the low ten bits hold the amount in
    // tenths. 0xFC64 is a limit for all three phases in discharge mode, minus 10.0, as 0x64 is
    // 100.
    uint16_t word;
    Type type;
};

// Phases with equal values share one word, and the words are ordered by their lowest phase. {16,
// 10, 16} gives 0xD0A0 for L1 and L3 with 160 tenths, then 0xA064 for L2 with 100, and the third
// slot stays empty.
TEST(CurrentBuffer, WordTable)
{
    const struct
    {
        const char* name;
        Type type;
        // One value per phase, L1 first. One refused value refuses the call: {16, 102.35, 16}
        // stores nothing, not even the valid 16 before it.
        QList<double> values;
        // The mode has to agree with the sign of a set point: 5 is refused in discharge mode,
        // while 0 is accepted and gets the minus bit, hence 0x7C00. A zero discharging limit gets
        // that bit even with the mode off, as 0xF400.
        bool dischargeMode;
        bool stored;
        std::vector<Slot> group; // the type's three slots afterwards
        // The range applies to the value before it is cut to tenths; 102.35 would otherwise become
        // 1023, which fits the ten bits. Not-a-number needs its own row because it compares false
        // with both bounds. The texts in extra quotes are logged as a QString, which QDebug
        // quotes.
        const char* warning = nullptr;
    } cases[] = {
        {"three equal charging limits", Type::Max_Limit_Charging, {16, 16, 16}, false, true,
         {{0xF0A0, Type::Max_Limit_Charging}, {kEmpty, Type::Unused}, {kEmpty, Type::Unused}}},
        {"L1 and L3 equal", Type::Max_Limit_Charging, {16, 10, 16}, false, true,
         {{0xD0A0, Type::Max_Limit_Charging}, {0xA064, Type::Max_Limit_Charging}, {kEmpty, Type::Unused}}},
        {"L2 and L3 equal", Type::Max_Limit_Charging, {6, 10, 10}, false, true,
         {{0x903C, Type::Max_Limit_Charging}, {0xE064, Type::Max_Limit_Charging}, {kEmpty, Type::Unused}}},
        {"all different, 12.34 truncated", Type::Max_Limit_Charging, {12.34, 1, 2}, false, true,
         {{0x907B, Type::Max_Limit_Charging}, {0xA00A, Type::Max_Limit_Charging}, {0xC014, Type::Max_Limit_Charging}}},
        {"discharging limits in discharge mode", Type::Max_Limit_Discharging, {-10, -10, -10}, true, true,
         {{0xFC64, Type::Max_Limit_Discharging}, {kEmpty, Type::Unused}, {kEmpty, Type::Unused}}},
        {"zero discharge limit is negative", Type::Max_Limit_Discharging, {0, 0, 0}, false, true,
         {{0xF400, Type::Max_Limit_Discharging}, {kEmpty, Type::Unused}, {kEmpty, Type::Unused}}},
        {"negative set points in discharge mode", Type::Max_Setpoint, {-5, -5, -5}, true, true,
         {{0x7C32, Type::Max_Setpoint}, {kEmpty, Type::Unused}, {kEmpty, Type::Unused}}},
        {"zero set point in discharge mode", Type::Max_Setpoint, {0, 0, 0}, true, true,
         {{0x7C00, Type::Max_Setpoint}, {kEmpty, Type::Unused}, {kEmpty, Type::Unused}}},
        {"positive set points in discharge mode", Type::Max_Setpoint, {5, 5, 5}, true, false,
         {{kEmpty, Type::Unused}, {kEmpty, Type::Unused}, {kEmpty, Type::Unused}},
         "[cZQMaxCurrent]: Error: Value is a setpoint and the charging mode is not following the values' sign!"},
        {"102.3 is the top", Type::Max_Limit_Charging, {102.3, -102.3, 0}, false, true,
         {{0x93FF, Type::Max_Limit_Charging}, {0xA7FF, Type::Max_Limit_Charging}, {0xC000, Type::Max_Limit_Charging}}},
        {"102.35 is refused", Type::Max_Limit_Charging, {16, 102.35, 16}, false, false,
         {{kEmpty, Type::Unused}, {kEmpty, Type::Unused}, {kEmpty, Type::Unused}},
         "\"[cZQMaxCurrent]: The supplied value (102.35) is out of the valid range [-102.3, 102.3]\""},
        {"not a number is refused", Type::Max_Limit_Charging, {16, std::nan(""), 16}, false, false,
         {{kEmpty, Type::Unused}, {kEmpty, Type::Unused}, {kEmpty, Type::Unused}},
         "\"[cZQMaxCurrent]: The supplied value (nan) is out of the valid range [-102.3, 102.3]\""},
        {"a fourth value has no phase", Type::Max_Limit_Charging, {1, 1, 1, 1}, false, false,
         {{kEmpty, Type::Unused}, {kEmpty, Type::Unused}, {kEmpty, Type::Unused}},
         "[cZQMaxCurrent]: No Phase was selected"},
        {"empty list", Type::Max_Limit_Charging, {}, false, true,
         {{kEmpty, Type::Max_Limit_Charging}, {kEmpty, Type::Unused}, {kEmpty, Type::Unused}}},
        {"one value", Type::Max_Limit_Charging, {16}, false, true,
         {{0x90A0, Type::Max_Limit_Charging}, {kEmpty, Type::Max_Limit_Charging}, {kEmpty, Type::Unused}}},
        {"type Unused", Type::Unused, {16, 16, 16}, false, false, {}},
    };
    FakeStore store;
    for (const auto& c : cases) {
        Buffer buffer(store);
        stationtest::LogCapture log;
        EXPECT_EQ(buffer.setLimit(c.type, c.values, c.dischargeMode), c.stored) << c.name;
        if (c.warning) {
            const QString line = QStringLiteral("bool cZQMaxCurrent::FormatToZQMaxCurrent(ZQCurrentItem&, "
                                                "const ZQCurrentParam&) const ")
                                 + QString::fromUtf8(c.warning);
            EXPECT_TRUE(log.contains("default", QtWarningMsg, line)) << c.name << "\n" << log.dump().toStdString();
        }
        // Each type owns three neighbouring slots: type values 1, 2 and 3 begin at slots 0, 3 and
        // 6. The row for type Unused has no group, so the last loop checks all nine slots for it.
        const int first = c.group.empty() ? 0 : 3 * int(c.type) - 3;
        for (unsigned i = 0; i < c.group.size(); ++i) {
            const ZQCurrentItem item = buffer.peekItem(unsigned(first) + i, false);
            EXPECT_EQ(item.ZQFormattedMaxCurrent, c.group[i].word) << c.name << " slot " << first + i;
            EXPECT_EQ(item.type, c.group[i].type) << c.name << " slot " << first + i;
        }
        for (unsigned i = 0; i < 9; ++i) {
            if (c.group.empty() || int(i) < first || int(i) >= first + 3) {
                EXPECT_EQ(buffer.peekItem(i, false).type, Type::Unused) << c.name << ": other slots untouched";
            }
        }
    }
}

TEST(CurrentBuffer, FailedCallKeepsTheEarlierItems)
{
    FakeStore store;
    Buffer buffer(store);
    ASSERT_TRUE(buffer.setLimit(Type::Max_Setpoint, {-5, -5, -5}, true));
    // The call aims at the same three slots, so the new values must be checked before the old
    // words are replaced, or slot 6 would lose 0x7C32.
    EXPECT_FALSE(buffer.setLimit(Type::Max_Setpoint, {5, 5, 5}, true));
    EXPECT_EQ(buffer.peekItem(6, false).ZQFormattedMaxCurrent, 0x7C32);
}

TEST(CurrentBuffer, SetLimitLogsItsArguments)
{
    FakeStore store;
    Buffer buffer(store);
    stationtest::LogCapture log;
    buffer.setLimit(Type::Max_Limit_Charging, {16, 10.25, 1.0 / 3}, false);
    EXPECT_TRUE(log.contains(
        "[cZQMaxCurrent] setLimit type: Max_Limit_Charging, vals: (16,10.25,0.333333), dischargeMode: false"))
        << log.dump().toStdString();
}

std::vector<uint16_t> takeWords(cZQMaxCurrent& buffer, int count, bool limitsOnly)
{
    std::vector<uint16_t> words;
    for (int i = 0; i < count; ++i)
        words.push_back(buffer.getNextItem(limitsOnly).ZQFormattedMaxCurrent);
    return words;
}

TEST(CurrentBuffer, RoundRobinTable)
{
    FakeStore store;
    const struct
    {
        const char* name;
        bool withSetpoint;
        // A peek with true as second argument moves the index behind the peeked slot. After slot 0
        // the search goes on at slot 1, passes the empty slots 1 and 2, and finds 0xFC64 in slot
        // 3.
        int peekFirst; // -1: no peek
        bool limitsOnly;
        std::vector<uint16_t> words;
    } cases[] = {
        {"slots 0 and 3 alternate", false, -1, false, {0xF0A0, 0xFC64, 0xF0A0, 0xFC64}},
        {"peek of slot 0 continues at slot 1", false, 0, false, {0xFC64, 0xF0A0, 0xFC64}},
        {"set points in turn", true, -1, false, {0xF0A0, 0xFC64, 0x7C32, 0xF0A0}},
        {"limits only skips set points", true, -1, true, {0xF0A0, 0xFC64, 0xF0A0, 0xFC64, 0xF0A0}},
        {"peek of slot 8 wraps to 0", true, 8, false, {0xF0A0, 0xFC64, 0x7C32}},
    };
    for (const auto& c : cases) {
        Buffer buffer(store);
        buffer.setLimit(Type::Max_Limit_Charging, {16, 16, 16}, false);
        buffer.setLimit(Type::Max_Limit_Discharging, {-10, -10, -10}, true);
        if (c.withSetpoint)
            buffer.setLimit(Type::Max_Setpoint, {-5, -5, -5}, true);
        if (c.peekFirst >= 0)
            buffer.peekItem(unsigned(c.peekFirst), true);
        EXPECT_EQ(takeWords(buffer, int(c.words.size()), c.limitsOnly), c.words) << c.name;
    }
}

TEST(CurrentBuffer, EmptyBufferAndPeekPastTheEnd)
{
    FakeStore store;
    Buffer buffer(store);
    stationtest::LogCapture log;
    const ZQCurrentItem item = buffer.getNextItem(false);
    EXPECT_EQ(item.type, Type::Unused);
    EXPECT_EQ(item.ZQFormattedMaxCurrent, kEmpty);
    // One log line for each slot shows that the search gives up after a single round when nothing
    // is stored.
    EXPECT_EQ(log.count("[cZQMaxCurrent]: Peeked Buffer Item: Type: Unused , ZQFormattedMaxCurrent: \"255\""), 9)
        << log.dump().toStdString();
    EXPECT_EQ(log.lines(QtWarningMsg), QStringList{"[cZQMaxCurrent]: Warning: Buffer is empty!"});

    buffer.setLimit(Type::Max_Limit_Discharging, {-10, -10, -10}, true);
    buffer.peekItem(1, true);
    // Slot 9 is one past the end and must not move the index. The next item is then 0xFC64 from
    // slot 3; an index set back to 0 would give 0xF0A0 from slot 0.
    const ZQCurrentItem past = buffer.peekItem(9, true);
    EXPECT_EQ(past.type, Type::Unused);
    EXPECT_EQ(past.ZQFormattedMaxCurrent, kEmpty);
    buffer.setLimit(Type::Max_Limit_Charging, {16, 16, 16}, false);
    EXPECT_EQ(buffer.getNextItem(false).ZQFormattedMaxCurrent, 0xFC64) << "the index stayed after slot 1";
}

TEST(CurrentBuffer, BptReportOfTheStore)
{
    FakeStore store;
    Buffer buffer(store);
    auto read = [&] { return QJsonDocument::fromJson(buffer.getBPTCurrentsJson().toUtf8()).array(); };
    QJsonArray report = read();
    ASSERT_EQ(report.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject phase = report[i].toObject();
        // The fallback of -1 tells a missing key from a real zero.
        EXPECT_EQ(phase.value("maxCurrent").toDouble(-1), 0.0);
        EXPECT_EQ(phase.value("isDischargeModeActive"), QJsonValue(false));
        EXPECT_EQ(phase.value("phase").toInt(), i + 1);
    }
    EXPECT_TRUE(buffer.getBPTCurrentsJson().contains("\n    {")) << "indented";

    store.phases[1] = {-12.345, true};
    report = read();
    EXPECT_DOUBLE_EQ(report[1].toObject().value("maxCurrent").toDouble(), -12.3);
    EXPECT_EQ(report[1].toObject().value("isDischargeModeActive"), QJsonValue(true));
}

TEST(CurrentBuffer, OneBufferPerProcess)
{
    FakeStore first;
    FakeStore second;
    // Only the first call of instance in the process binds a store, so this test has to run before
    // any other that makes that call.
    cZQMaxCurrent& a = cZQMaxCurrent::instance(first);
    cZQMaxCurrent& b = cZQMaxCurrent::instance(second);
    EXPECT_EQ(&a, &b);
    first.phases[0].maxCurrent = 7;
    EXPECT_TRUE(b.getBPTCurrentsJson().contains("7")) << "the store of the first call";
}

// Run under ThreadSanitizer too: writers and readers on the process-wide buffer.
TEST(CurrentBuffer, ConcurrentWritersAndReadersSeeWholeItems)
{
    static FakeStore store;
    std::vector<std::thread> threads;
    std::atomic<bool> torn{false};
    std::vector<std::thread> readers;
    // The words that the writers below can leave in a slot. A mix of two of them, such as the
    // phase bits of 0xD0A0 with the amount of 0xA064, is not in the set and counts as torn.
    const std::set<uint16_t> known = {0xF0A0, 0xD0A0, 0xA064, 0xFC64, 0x7C32, kEmpty};
    // The handler is process-wide, so the output of the many logged calls is dropped for the whole
    // run and the default handler is put back at the end.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::atomic<int> first{0};
    auto firstUse = [&] { cZQMaxCurrent::instance(store); ++first; };
    for (int t = 0; t < 3; ++t)
        threads.emplace_back(firstUse);
    for (auto& t : threads)
        t.join();
    // The joined threads have to leave the list before it is reused, because joining a thread
    // twice throws.
    threads.clear();
    cZQMaxCurrent& buffer = cZQMaxCurrent::instance(store);
    threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
            buffer.setLimit(Type::Max_Limit_Charging, i % 2 ? QList<double>{16, 16, 16} : QList<double>{16, 10, 16}, false);
            buffer.setLimit(Type::Max_Setpoint, {-5, -5, -5}, true);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i)
            buffer.setLimit(Type::Max_Limit_Discharging, {-10, -10, -10}, true);
    });
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&, r] {
            for (int i = 0; i < 300; ++i) {
                // The peeks cover 0 to 9 and so include the position past the end, which yields
                // the empty word. Both readers move the shared index while the writers change the
                // slots.
                const ZQCurrentItem item = r ? buffer.getNextItem(i % 2) : buffer.peekItem(unsigned(i % 10), true);
                if (!known.count(item.ZQFormattedMaxCurrent))
                    torn = true;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(first, 3);
    EXPECT_FALSE(torn);
}

} // namespace
