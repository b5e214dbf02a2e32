// The signal map: one value per signal with the coding of its row, read forms, widths and
// reads racing the receiver's stores.

#include "ican/ciCanSignalMap.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

// Lays the value out low byte first, as the stored rows are read: le(0xFFF6, 2) gives F6 FF. Bits
// above the asked width are dropped, so the caller picks a width that matches the signal's row.
QByteArray le(quint32 value, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b.append(char((value >> (8 * i)) & 0xFF));
    return b;
}

TEST(SignalMap, HoldsEveryValueButTheTwoIsoTpFrames)
{
    const ciCanSignalMap map;
    EXPECT_EQ(map.size(), 428);
    // Numbers run from 1 to 430; without 34 and 103 that leaves 428. Zero and the numbers past 430
    // are refused in the same way as the two gaps: null from find, false from store, 0 from
    // uintValue.
    for (quint32 signal : {0u, 34u, 103u, 431u, 5000u}) {
        EXPECT_EQ(map.find(signal), nullptr) << signal;
        EXPECT_FALSE(map.store(signal, QByteArray(1, '\1'))) << signal;
        EXPECT_EQ(map.uintValue(signal), 0u);
    }
    int rows = 0;
    // A row covers a range with both ends included, hence the +1: a row whose first and last are
    // equal counts as one signal.
    for (const ciCanSignalCoding& row : ciCanSignalMap::codingTable())
        rows += int(row.last - row.first + 1);
    EXPECT_EQ(rows, 138) << "made one by one";
    // Four different bytes come back whole, so no error signal up to 430 may be given a narrower
    // width or a scaling factor.
    for (quint32 signal = ciCanSignalMap::kFirstErrorSignal; signal <= 430; ++signal) {
        ASSERT_NE(map.find(signal), nullptr) << signal;
        EXPECT_TRUE(map.notifies(signal));
        EXPECT_TRUE(map.store(signal, le(0x01020304, 4)));
        EXPECT_EQ(map.uintValue(signal), 0x01020304u);
    }
    // A shared handle outlives the map.
    std::shared_ptr<cIcanSignalValue> kept;
    {
        const ciCanSignalMap other;
        kept = other.value(2);
    }
    // The map that made this value is already destroyed here, so the handle alone must keep it
    // alive. A value owned only by the map would be gone.
    kept->setRaw(le(5, 4));
    EXPECT_EQ(kept->uintValue(), 5u);
}

TEST(SignalMap, NotifyFlagFollowsTheTable)
{
    const ciCanSignalMap map;
    // Several cases are neighbours on either side of a change of flag, such as 1, 2, 3 and 14, 15
    // and 45, 46, so a range shifted by one shows up.
    const struct
    {
        quint32 signal;
        bool notify;
    } cases[] = {{1, false}, {2, true},  {3, false}, {14, false}, {15, true},  {19, true},  {33, true},
                 {35, true}, {37, false}, {39, false}, {40, false}, {45, false}, {46, true}, {61, true},
                 {102, true}, {104, true}, {134, true}, {140, true}, {141, true}, {430, true}};
    for (const auto& c : cases)
        EXPECT_EQ(map.notifies(c.signal), c.notify) << c.signal;
}

// Each row: the raw bytes stored (empty: as constructed), then the four read forms.
struct ReadCase
{
    const char* name;
    quint32 signal;
    QByteArray raw;
    // False leaves the value as constructed. An empty raw could not say this by itself, since an
    // empty array can also be stored.
    bool store;
    quint32 uintValue;
    qint32 intValue;
    double doubleValue;
    bool valid;
};

class SignalReads : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(SignalReads, ReadFormsFollowTheCoding)
{
    const ReadCase& c = GetParam();
    const ciCanSignalMap map;
    if (c.store) {
        ASSERT_TRUE(map.store(c.signal, c.raw));
    }
    const cIcanSignalValue* v = map.find(c.signal);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->uintValue(), c.uintValue);
    EXPECT_EQ(v->intValue(), c.intValue);
    // Scaled values such as 6552.6 have no exact binary form, so they are compared within a
    // tolerance.
    EXPECT_NEAR(v->doubleValue(), c.doubleValue, 1e-9);
    EXPECT_EQ(v->isValid(), c.valid);
}

// Worked rows: 0xFFF6 is -10 when signed, giving -1.0, but 65526 when unsigned, giving 6552.6. Raw
// 600 gives 600 * 0.1 - 55 = 5.0, while both integer reads show just the offset, -55. Raw 0x80
// gives 128 * 0.15 - 19 = 0.2. A marker skips the scaling: integer reads return the marker, the
// double is 0 and the value is invalid.
INSTANTIATE_TEST_SUITE_P(
    Table, SignalReads,
    ::testing::Values(
        // Before any frame: markers make the value "none".
        ReadCase{"TemperatureBeforeAnyFrame", 136, {}, false, 0xFFFE, -2, 0.0, false},
        ReadCase{"GroundMonitorStartsAtOne", 134, {}, false, 1, 1, 0.0, false},
        ReadCase{"CurrentLimitBeforeAnyFrame", 49, {}, false, 0xFFFE, 0xFFFE, 0.0, false},
        ReadCase{"PhaseSwitchRequestStartsAtThree", 19, {}, false, 3, 3, 0.0, false},
        ReadCase{"ZeroMarkersMakeZeroInvalid", 70, {}, false, 0, 0, 0.0, false},
        ReadCase{"CpLevelStartsAtItsMarker", 46, {}, false, 0xFE, -2, 0.0, false},
        // Factor 0.1: integer reads give the offset.
        ReadCase{"SignedCurrentMinusOne", 52, le(0xFFF6, 2), true, 0, 0, -1.0, true},
        ReadCase{"UnsignedVoltage", 53, le(0xFFF6, 2), true, 0, 0, 6552.6, true},
        ReadCase{"VoltageMarker", 53, le(0xFFFF, 2), true, 0xFFFF, -1, 0.0, false},
        ReadCase{"SignedPowerMinusOne", 54, le(0xFFFFFFF6, 4), true, 0, 0, -1.0, true},
        ReadCase{"PowerMarker", 57, le(0x7FFFFFFE, 4), true, 0x7FFFFFFE, 0x7FFFFFFE, 0.0, false},
        ReadCase{"TemperatureWithOffset", 137, le(600, 2), true, quint32(-55), -55, 5.0, true},
        ReadCase{"CpHighLevel", 47, le(0x80, 1), true, quint32(-19), -19, 0.2, true},
        ReadCase{"FrequencyHundredths", 62, le(5000, 4), true, 0, 0, 50.0, true},
        ReadCase{"HeartbeatCounter", 75, le(7, 1), true, 7, 7, 7.0, true},
        ReadCase{"PwmDutyMarker", 48, le(0x7F, 1), true, 0x7F, 0x7F, 0.0, false},
        ReadCase{"GroundMonitorOff", 134, le(0, 1), true, 0, 0, 0.0, false},
        ReadCase{"GroundMonitorTwo", 134, le(2, 1), true, 2, 2, 2.0, true},
        ReadCase{"OnBoardingMarker", 35, le(0xFE, 1), true, 0xFE, -2, 0.0, false}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(SignalMap, StoredBytesKeepTheWidth)
{
    const ciCanSignalMap map;
    // Signals 53 and 46 cut longer input to two bytes and one byte, keeping the leading ones.
    // Signal 2 keeps all five bytes, and input shorter than the width is not padded.
    const struct
    {
        quint32 signal;
        QByteArray in;
        QByteArray kept;
    } cases[] = {{53, QByteArray::fromHex("010203"), QByteArray::fromHex("0102")},
                 {46, QByteArray::fromHex("8081"), QByteArray::fromHex("80")},
                 {2, QByteArray::fromHex("0102030405"), QByteArray::fromHex("0102030405")},
                 {53, QByteArray::fromHex("09"), QByteArray::fromHex("09")}};
    for (const auto& c : cases) {
        map.store(c.signal, c.in);
        EXPECT_EQ(map.find(c.signal)->raw().toHex(), c.kept.toHex()) << c.signal;
    }
}

// The receiver stores while the application reads: a read sees one whole value or the other.
TEST(SignalMap, ReadsRacingStoresNeverSeeATornValue)
{
    const ciCanSignalMap map;
    const QByteArray values[2] = {le(0x00000000, 4), le(0xFFFFFFFF, 4)};
    // As signed tenths these are 32752 and -32752, so 3275.2 and -3275.2: one check of the
    // magnitude covers both. A mix of their bytes such as 0x7F10 would read 3252.8 and be counted.
    const QByteArray currents[2] = {le(0x7FF0, 2), le(0x8010, 2)};
    // Stored before the writer starts, because an early read would otherwise meet the construction
    // value, which has neither of the two magnitudes.
    map.store(52, currents[0]);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 200000 && !stop; ++i) {
            map.store(2, values[i & 1]);
            map.store(52, currents[i & 1]);
        }
        // Ends the reading loop, which has no limit of its own.
        stop = true;
    });
    int torn = 0;
    long reads = 0;
    while (!stop) {
        const quint32 v = map.uintValue(2);
        if (v != 0 && v != 0xFFFFFFFF)
            ++torn;
        const double a = map.doubleValue(52);
        if (std::abs(std::abs(a) - 3275.2) > 1e-6)
            ++torn;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    // Without a single read the torn count would be 0 and prove nothing.
    EXPECT_GT(reads, 0);
}

} // namespace
