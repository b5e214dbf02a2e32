// The modem scripts' outcome: the PIB information across output chunks, the start-up state
// against the persisted one, and the file names a PIB switch accepts.

#include "core/daemon/PlcScripts.h"

#include <QJsonArray>

#include <vector>

#include <gtest/gtest.h>

using namespace plc;

TEST(PibInfo, OneChunkPublishesAndEmpties)
{
    PibInfoCollector collector;
    // Lines with a marker fill the two interface entries; the lines without one form the file
    // list, in their order.
    const auto record = collector.addLines({"eth1: a.pib", "eth2: b.pib", "a.pib", "b.pib"});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("PibEth1").toString(), " a.pib") << "leading blank kept";
    EXPECT_EQ(record->value("PibEth2").toString(), " b.pib");
    EXPECT_EQ(record->value("Available PIB-Files").toArray(), (QJsonArray{"a.pib", "b.pib"}));
    // Publishing empties the collector, so the next record has to gather both markers again.
    EXPECT_TRUE(collector.pending().isEmpty());
}

TEST(PibInfo, ChunksCompleteLaterAndPartsAreKept)
{
    PibInfoCollector collector;
    EXPECT_FALSE(collector.addLines({"eth1:"}));
    EXPECT_EQ(collector.pending().value("PibEth1").toString(), "") << "marker alone gives an empty text";
    // The file list alone completes nothing while the eth2 marker is still to come, but it is
    // kept.
    EXPECT_FALSE(collector.addLines({"x.pib"}));
    // An empty chunk must not clear the list: x.pib is still there in the record below.
    EXPECT_FALSE(collector.addLines({}));
    // Two markers in one line: the first text ends where the second marker starts. The line adds
    // no file name, so the earlier list stands.
    const auto record = collector.addLines({"eth2:y.pibeth2:z"});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("PibEth2").toString(), "y.pib") << "text up to the next marker";
    EXPECT_EQ(record->value("Available PIB-Files").toArray(), (QJsonArray{"x.pib"}));
    // A later file list replaces the earlier one; nothing goes out without both markers.
    EXPECT_FALSE(collector.addLines({"eth1: q", "one", "two"}));
    // The record above took its eth2 entry with it, so only eth1 is pending again. This chunk's
    // list replaces "one" and "two" instead of extending them.
    EXPECT_FALSE(collector.addLines({"three"}));
    EXPECT_EQ(collector.pending().value("Available PIB-Files").toArray(), (QJsonArray{"three"}));
}

TEST(PlcStartup, PersistedAgainstQueriedState)
{
    // A persisted state and the exit code of the modem query, with the start-up state expected
    // from the pair.
    struct Case
    {
        unsigned persisted;
        int exitCode;
        std::optional<bool> enabled;
        bool undefined;
        bool outOfSync;
    };
    // Only the agreeing pairs 1/1 and 2/0 settle the state. Persisted 0 is undefined but not out
    // of sync, as there is nothing to contradict; a contradiction such as 2/1, or an unknown value
    // such as exit code 7 or persisted 5, is both.
    const std::vector<Case> cases = {
        {1, 1, true, false, false},   {2, 0, false, false, false}, {0, 1, std::nullopt, true, false},
        {0, 0, std::nullopt, true, false}, {2, 1, std::nullopt, true, true},  {1, 0, std::nullopt, true, true},
        {1, 7, std::nullopt, true, true},  {5, 1, std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        const StartupState s = startupState(c.persisted, c.exitCode);
        EXPECT_EQ(s.enabled, c.enabled) << c.persisted << "/" << c.exitCode;
        EXPECT_EQ(s.undefined, c.undefined) << c.persisted << "/" << c.exitCode;
        EXPECT_EQ(s.outOfSync, c.outOfSync) << c.persisted << "/" << c.exitCode;
        // HLC is possible after start-up only when the modem is on and the state is settled.
        EXPECT_EQ(s.enabled.value_or(false) && !s.undefined, c.persisted == 1 && c.exitCode == 1);
    }
    // Numbers outside the known states, negative ones included, are named "Undefined".
    EXPECT_EQ(persistedStateName(2), "Disabled");
    EXPECT_EQ(persistedStateName(9), "Undefined");
    EXPECT_EQ(queriedStateName(1), "Enabled");
    EXPECT_EQ(queriedStateName(-1), "Undefined");
}

// The switch is allowed when nothing is persisted (0), whatever the second argument, or when that
// argument is true. A persisted 1 or 2 with false refuses it.
TEST(PlcStartup, PersistedStateWinsOverTheBoardsEnableValue)
{
    EXPECT_TRUE(hlcEnableSwitches(0, true)) << "first boot";
    EXPECT_TRUE(hlcEnableSwitches(0, false)) << "reset after start-up";
    EXPECT_TRUE(hlcEnableSwitches(2, true)) << "out of sync at start-up";
    EXPECT_FALSE(hlcEnableSwitches(1, false));
    EXPECT_FALSE(hlcEnableSwitches(2, false));
}

TEST(PlcScripts, PibSwitchTakesOnlyBareFileNames)
{
    // Dots within a longer name are fine, so looking for ".." anywhere in the text would refuse
    // too much.
    for (const char* ok : {"x.pib", "..pib", "a b.pib", "x..pib"})
        EXPECT_TRUE(isBareFileName(ok)) << ok;
    // Refused are the empty text, the two directory names as a whole, and a slash in any position,
    // even at the end.
    for (const char* bad : {"", ".", "..", "../x.pib", "/tmp/x.pib", "dir/x.pib", "x.pib/"})
        EXPECT_FALSE(isBareFileName(bad)) << bad;
}
