// The iCAN tables' layout rules, the lookups built from them, Intel packing and extraction,
// and frame decoding into changed values.

#include "RecordingSink.h"

#include "bus/cCanFrameDecoder.h"
#include "bus/ciCanDatabase.h"
#include "bus/ciCanSignalCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <linux/can.h>

namespace {

// The signal range includes both ends and has no gaps: message 1 has the single signal 1, message
// 2 the thirteen signals 2 to 14.
struct MessageRow
{
    quint32 index;
    quint32 canId;
    quint32 sender;
    quint16 cycle;
    quint8 dlc;
    quint32 firstSignal;
    quint32 lastSignal;
};

// Index, id, sender node, cycle, DLC and the signal range of every message.
const MessageRow kMessages[] = {
    {1, 0x270, 2, 0, 1, 1, 1},          {2, 0x0F0, 2, 1000, 8, 2, 14},     {3, 0x230, 2, 100, 8, 15, 19},
    {4, 0x208, 2, 0, 7, 20, 26},        {5, 0x200, 2, 0, 8, 27, 33},       {6, 0x251, 2, 0, 8, 34, 34},
    {7, 0x20A, 2, 0, 8, 35, 36},        {8, 0x240, 2, 1000, 8, 37, 39},    {9, 0x210, 2, 1000, 6, 40, 42},
    {10, 0x20B, 2, 0, 8, 43, 45},       {11, 0x170, 1, 20, 3, 46, 48},     {12, 0x140, 1, 1000, 7, 49, 51},
    {13, 0x110, 1, 1000, 8, 52, 54},    {14, 0x120, 1, 1000, 8, 55, 57},   {15, 0x130, 1, 1000, 8, 58, 60},
    {16, 0x1F0, 1, 0, 1, 61, 61},       {17, 0x116, 1, 1000, 8, 62, 64},   {18, 0x190, 1, 1000, 8, 65, 66},
    {19, 0x192, 1, 0, 8, 67, 69},       {20, 0x191, 1, 1000, 2, 70, 71},   {21, 0x0E0, 1, 1000, 8, 72, 80},
    {22, 0x1B0, 1, 1000, 8, 81, 83},    {23, 0x101, 1, 1000, 8, 84, 88},   {24, 0x108, 1, 0, 7, 89, 95},
    {25, 0x100, 1, 1000, 8, 96, 102},   {26, 0x250, 1, 0, 8, 103, 103},    {27, 0x112, 1, 1000, 8, 104, 105},
    {28, 0x122, 1, 1000, 8, 106, 107},  {29, 0x132, 1, 1000, 8, 108, 109}, {30, 0x114, 1, 1000, 8, 110, 111},
    {31, 0x109, 1, 1000, 8, 112, 121},  {32, 0x160, 1, 1000, 7, 122, 135}, {33, 0x150, 1, 1000, 8, 136, 139},
    {34, 0x151, 1, 1000, 2, 140, 140},  {35, 0x060, 2, 1000, 8, 141, 187}, {36, 0x061, 2, 1000, 8, 231, 277},
    {37, 0x062, 2, 1000, 8, 188, 230},  {38, 0x063, 2, 1000, 8, 278, 320}, {39, 0x070, 1, 1000, 8, 321, 357},
    {40, 0x071, 1, 1000, 8, 376, 412},  {41, 0x072, 1, 1000, 8, 358, 375}, {42, 0x073, 1, 1000, 8, 413, 430},
};

// The tables and the database are shared by the whole process, and build() runs once for each
// suite. The decoder suite below inherits this set-up, so build() must bear being called again.
class CanTablesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ciCanDatabase::instance().build(); }
    const ciCanDatabase& db = ciCanDatabase::instance();
};

TEST_F(CanTablesTest, MessageRowsHoldIdDirectionCycleDlcAndTheirSignals)
{
    // Row 0 stands for no message. Lookups that miss return 0, so they land on a row without id,
    // length or image.
    const ciCanMessageDef& none = ciCanMessageTable[0];
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.canId, 0u);
    EXPECT_EQ(none.dlc, 0);
    // Makes a message added to the table fail here until it gets a row above.
    ASSERT_EQ(std::size(kMessages), size_t(kIcanMessageCount));
    for (const MessageRow& want : kMessages) {
        SCOPED_TRACE(want.index);
        const ciCanMessageDef& row = ciCanMessageTable[want.index];
        EXPECT_EQ(row.index, want.index);
        EXPECT_EQ(row.canId, want.canId);
        EXPECT_EQ(row.sender, want.sender);
        // There are two nodes, 1 and 2, so 3 minus the sender is the other one: sender 2 gives
        // receiver 1.
        EXPECT_EQ(row.receiver, 3 - want.sender);
        EXPECT_EQ(row.cycle, want.cycle);
        EXPECT_EQ(row.dlc, want.dlc);
        EXPECT_NE(row.data, nullptr);
        // Compared as an ordered list, so the lookup must return the signal numbers ascending as
        // well as complete.
        std::vector<quint32> range;
        for (quint32 n = want.firstSignal; n <= want.lastSignal; ++n)
            range.push_back(n);
        EXPECT_EQ(db.signalsOfMessage(want.index), range);
    }
}

TEST_F(CanTablesTest, SignalsAreNumberedByRowAndLieInsideTheirMessageWithoutOverlap)
{
    // One 64-bit mask for each message, in which every signal marks the bits it takes.
    quint64 used[kIcanMessageCount + 1] = {};
    for (int r = 0; r < kIcanSignalCount; ++r) {
        const ciCanSignalDef& s = ciCanSignalTable[r];
        SCOPED_TRACE(s.signal);
        // These are ASSERTs because the code after them relies on the values: the message number
        // indexes two arrays, and the length is used as a shift count.
        ASSERT_EQ(s.signal, quint32(r + 1));
        ASSERT_GE(s.message, 1u);
        ASSERT_LE(s.message, quint32(kIcanMessageCount));
        ASSERT_GE(s.length, 1);
        ASSERT_LE(s.length, 64);
        // A signal has to end within the DLC. The duty in message 11 starts at bit 16 with 7 bits
        // and ends at 23, inside the 24 bits of a DLC of 3.
        EXPECT_LE(s.startBit + s.length, 8 * ciCanMessageTable[s.message].dlc);
        // One byte, or starting on a byte boundary: extraction relies on it.
        EXPECT_TRUE(s.startBit / 8 == (s.startBit + s.length - 1) / 8 || s.startBit % 8 == 0);
        // Length 64 is handled apart because shifting a 64-bit value by 64 is undefined. Otherwise
        // start 4 and length 3 give 7 << 4, which is 0x70.
        const quint64 bits = s.length == 64 ? ~0ull : ((1ull << s.length) - 1) << s.startBit;
        EXPECT_EQ(used[s.message] & bits, 0u);
        used[s.message] |= bits;
    }
    for (int i = 1; i <= kIcanMessageCount; ++i)
        EXPECT_NE(used[i], 0u) << "message " << i << " has no signal";
}

TEST_F(CanTablesTest, PassiveErrorSignalsTwinTheActiveOnesExceptTheCrossedL3Pair)
{
    struct Pair
    {
        quint32 first, last, offset;
    };
    // The offset leads from an active signal to its passive twin: 141 + 90 is 231 and 230 + 90 is
    // 320, then 321 + 55 is 376 and 375 + 55 is 430.
    for (const Pair& p : {Pair{141, 230, 90}, Pair{321, 375, 55}}) {
        for (quint32 active = p.first; active <= p.last; ++active) {
            SCOPED_TRACE(active);
            quint32 passive = active + p.offset;
            // By the offset 344 would pair with 399 and 345 with 400; in the table these two are
            // swapped, and their start bits with them.
            if (active == 344)
                passive = 400;
            else if (active == 345)
                passive = 399;
            const ciCanSignalDef* a = ciCanSignal(active);
            const ciCanSignalDef* b = ciCanSignal(passive);
            EXPECT_EQ(a->length, 1);
            EXPECT_EQ(b->length, 1);
            // The passive message has the next CAN id after its active one, for example 0x061
            // after 0x060.
            EXPECT_EQ(ciCanMessageTable[b->message].canId, ciCanMessageTable[a->message].canId + 1);
            if (active == 344 || active == 345)
                EXPECT_EQ(b->startBit, active == 344 ? 32 : 31);
            else
                EXPECT_EQ(b->startBit, a->startBit);
        }
    }
    // The last signals of messages 35 and 36 sit on the top bit of the eight bytes, the edge case
    // for any shift over the image.
    EXPECT_EQ(ciCanSignal(187)->startBit, 63);
    EXPECT_EQ(ciCanSignal(277)->startBit, 63);
}

TEST_F(CanTablesTest, LookupsFindTheirRowsAndNeverInsert)
{
    EXPECT_EQ(db.messageForSignal(1), 1u);
    EXPECT_EQ(ciCanMessageTable[1].canId, 0x270u);
    EXPECT_EQ(db.messageForSignal(430), 42u);
    EXPECT_EQ(ciCanSignal(430)->startBit, 27);
    EXPECT_EQ(db.messageForCanId(0x0E0), 21u);
    EXPECT_EQ(db.messageForCanId(0x7FF), 0u);
    EXPECT_TRUE(db.signalsOfMessage(db.messageForCanId(0x7FF)).empty());
    // Signal numbers run from 1 to 430, so 0 and 431 are the nearest misses on either side.
    EXPECT_EQ(db.messageForSignal(0), 0u);
    EXPECT_EQ(db.messageForSignal(431), 0u);
    EXPECT_EQ(ciCanSignal(0), nullptr);
    EXPECT_EQ(ciCanSignal(431), nullptr);
    // Message 21 comes from node 1, and no sender object exists for it.
    EXPECT_EQ(db.sender(21), nullptr);
    EXPECT_TRUE(db.canIdsForNode(3).empty());
    // Misses left no entries behind.
    EXPECT_EQ(db.canIdsForNode(3).size(), 0u);
    // These are the 28 messages with sender 1 in kMessages, expected in table order; the remaining
    // 14 have sender 2.
    std::vector<quint32> pwr;
    for (int i : {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
                  39, 40, 41, 42})
        pwr.push_back(ciCanMessageTable[i].canId);
    EXPECT_EQ(db.canIdsForNode(kIcanNodeKom), pwr);
    EXPECT_EQ(db.canIdsForNode(kIcanNodePwr).size(), 14u);
}

TEST(CanSignalCodecTest, PackingIsIntelOrderDroppingHighBitsAndKeepingOthers)
{
    struct Case
    {
        std::vector<std::pair<quint32, quint64>> writes;  // signal, value
        quint32 message;
        std::vector<quint8> want;
    };
    // In the first case signal 2 puts 5 into the low bits and signal 3 sets bit 3, giving 0x0D. In
    // the last, 0xF is cut to three bits and moved up by four, giving 0x70.
    const Case cases[] = {
        {{{2, 5}, {3, 1}}, 2, {0x0D, 0, 0, 0, 0, 0, 0, 0}},
        {{{3, 1}, {4, 1}}, 2, {0x18, 0, 0, 0, 0, 0, 0, 0}},
        {{{29, 16}}, 5, {0, 0, 0x10, 0x00, 0, 0, 0, 0}},
        {{{40, 0x1234}}, 9, {0x34, 0x12, 0, 0, 0, 0, 0, 0}},
        {{{40, 0x12345}}, 9, {0x45, 0x23, 0, 0, 0, 0, 0, 0}},
        {{{1, 2}}, 1, {0x02, 0, 0, 0, 0, 0, 0, 0}},
        // A narrow field overwritten keeps its neighbours.
        {{{10, 3}, {11, 1}, {9, 1}, {10, 0x6}}, 2, {0, 0x1A, 0, 0, 0, 0, 0, 0}},
        {{{34, 0x0807060504030201ull}}, 6, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{{75, 0xF}}, 21, {0x70, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        quint8 image[8] = {};
        for (const auto& [signal, value] : c.writes) {
            const ciCanSignalDef* row = ciCanSignal(signal);
            // All writes of a case go into one image, so they have to belong to the same message.
            ASSERT_EQ(row->message, c.message);
            ciCanPackSignal(image, row->startBit, row->length, value);
        }
        EXPECT_EQ(std::vector<quint8>(image, image + 8), c.want) << "first signal " << c.writes.front().first;
    }
}

TEST(CanSignalCodecTest, ExtractionGivesTheRawValuesLittleEndianImage)
{
    const quint8 data[8] = {0xB5, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    struct Case
    {
        quint8 start, length;
        std::vector<quint8> want;
    };
    // The value is shifted down to bit 0 and returned in as few bytes as its length needs. Start 4
    // with length 3 takes 0xB5 >> 4, which is 0x0B, and keeps the low three bits: 3, in one byte.
    for (const Case& c : {Case{4, 3, {0x03}}, Case{16, 16, {0x22, 0x33}}, Case{0, 1, {0x01}}, Case{1, 1, {0x00}},
                          Case{32, 32, {0x44, 0x55, 0x66, 0x77}}, Case{0, 64, {0xB5, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
                          Case{16, 7, {0x22}}, Case{48, 4, {0x06}}, Case{52, 4, {0x06}}}) {
        quint8 out[8] = {};
        const int n = ciCanExtractSignal(data, c.start, c.length, out);
        EXPECT_EQ(std::vector<quint8>(out, out + n), c.want) << int(c.start) << "/" << int(c.length);
    }
}

TEST(CanSignalCodecTest, EverySignalRoundTripsRandomValues)
{
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (const ciCanSignalDef& s : ciCanSignalTable) {
        quint8 image[8];
        for (quint8& b : image)
            b = quint8(random());
        quint8 before[8];
        std::memcpy(before, image, 8);
        // Left at the full 64 bits on purpose: for a shorter signal the surplus high bits must be
        // dropped and not spill into its neighbours.
        const quint64 value = random();
        ciCanPackSignal(image, s.startBit, s.length, value);
        quint8 out[8] = {};
        const int n = ciCanExtractSignal(image, s.startBit, s.length, out);
        quint64 got = 0;
        for (int i = 0; i < n; ++i)
            got |= quint64(out[i]) << (8 * i);
        const quint64 mask = s.length == 64 ? ~0ull : (1ull << s.length) - 1;
        ASSERT_EQ(got, value & mask) << s.signal;
        quint64 outside = 0, was = 0;
        // Copying the bytes into an integer puts byte 0 lowest only on a little-endian host, which
        // is what makes the shifted mask match the signal's bits.
        std::memcpy(&outside, image, 8);
        std::memcpy(&was, before, 8);
        ASSERT_EQ(outside & ~(mask << s.startBit), was & ~(mask << s.startBit)) << s.signal;
    }
}

// Each test gets a new decoder, so the first frame of an id counts as the first again and forwards
// all its signals.
class CanFrameDecoderTest : public CanTablesTest
{
protected:
    Forwarded decode(quint32 id, std::vector<quint8> data, quint8 dlc = 8)
    {
        // Tests may list just the leading bytes; the rest are filled with zeros, since eight bytes
        // are handed over whatever the DLC.
        data.resize(8);
        decoder.decode(id, dlc, data.data(), sink);
        return sink.take();
    }
    cCanFrameDecoder decoder;
    RecordingSink sink;
};

TEST_F(CanFrameDecoderTest, FirstFrameForwardsAllLaterOnlyChanges)
{
    EXPECT_EQ(decode(0x170, {0x10, 0x20, 0x7F}, 3),
              (Forwarded{{46, bytes({0x10})}, {47, bytes({0x20})}, {48, bytes({0x7F})}}));
    EXPECT_TRUE(decode(0x170, {0x10, 0x20, 0x7F}, 3).empty());
    EXPECT_EQ(decode(0x170, {0x10, 0x20, 0x05}, 3), (Forwarded{{48, bytes({0x05})}}));
    // Bit 7 of byte 2 is not part of the 7-bit duty.
    EXPECT_TRUE(decode(0x170, {0x10, 0x20, 0x85}, 3).empty());
}

TEST_F(CanFrameDecoderTest, HeartbeatByteSplitsIntoItsBitFields)
{
    const Forwarded got = decode(0x0E0, {0xB5});
    ASSERT_GE(got.size(), 4u);
    // 0xB5 is 1011 0101 in binary: bit 0 gives 1, bit 1 gives 0, and bits 4 to 6 give 3 for signal
    // 75.
    EXPECT_EQ(Forwarded(got.begin(), got.begin() + 4),
              (Forwarded{{72, bytes({1})}, {73, bytes({0})}, {74, bytes({1})}, {75, bytes({3})}}));
}

TEST_F(CanFrameDecoderTest, UnknownIdsAndFlaggedIdsDecodeNothing)
{
    // The flags are part of the id word, so 0x170 with the extended or remote flag set must not
    // match the plain 0x170.
    for (quint32 id : {0x7FFu, 0x171u, 0x170u | CAN_EFF_FLAG, 0x170u | CAN_RTR_FLAG}) {
        std::vector<quint8> data(8, 0xFF);
        EXPECT_EQ(decoder.decode(id, 8, data.data(), sink).message, 0u);
        EXPECT_EQ(sink.size(), 0u);
    }
}

TEST_F(CanFrameDecoderTest, SignalsBeyondAShortFrameKeepTheirValue)
{
    decode(0x150, {1, 0, 2, 0, 3, 0, 4, 0});
    std::vector<quint8> data{9, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // Message 33 holds four 16-bit signals, 136 to 139. Two bytes cover just the first, so three
    // lie beyond, and the 0xEE filler must not be taken for data.
    const auto outcome = decoder.decode(0x150, 2, data.data(), sink);
    EXPECT_EQ(outcome.beyondDlc, 3);
    EXPECT_EQ(sink.take(), (Forwarded{{136, bytes({9, 0})}}));
    // Once the full frame comes, its values are forwarded as usual.
    EXPECT_EQ(decode(0x150, {9, 0, 2, 0, 3, 0, 5, 0}), (Forwarded{{139, bytes({5, 0})}}));
}

} // namespace
