// Bit stream primitives: bit order, integers, strings as code points, byte sequences, big
// integers, storage and the skipping of unexpected content.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>

using namespace norrowtest;

namespace {

// The bytes are kept for the whole run: workspaces only point at their input.
Exi_DecodeWorkspaceType reader(const std::vector<uint8_t>& input, uint8_t* storage = nullptr, uint16_t size = 0)
{
    // Several workspaces may be in use one after another in a test, and each points into its own
    // copy of the input. Appending to a deque leaves references to the elements already in it
    // valid, so the data pointer of an earlier workspace still holds after later calls.
    static std::deque<std::vector<uint8_t>> kept;
    kept.push_back(input);
    const std::vector<uint8_t>& bytes = kept.back();
    Exi_DecodeWorkspaceType ws{};
    Exi_VBSDecodeInitWorkspace(&ws, bytes.data(), uint16_t(bytes.size()), 0);
    // The storage fields are filled in by hand after the low-level init, without the argument
    // checks of Exi_InitDecodeWorkspace. A test that lays out no records can therefore leave
    // storage out, with a null pointer and length 0. A test that allocates passes its own array
    // and must keep it alive as long as the workspace.
    ws.Storage.StoragePtr = storage;
    ws.Storage.StorageLength = size;
    ws.Storage.SchemaSetId = EXI_SCHEMA_SET_SAP;
    ws.Storage.RootElementId = EXI_NO_ELEMENT;
    return ws;
}

TEST(NorrowBitStream, HeaderByte)
{
    // 0x80 is 10000000, the one header accepted here. 0x81 differs from it in the last bit and
    // 0x00 in the first, so a check of one end of the byte would not be enough.
    const struct
    {
        std::vector<uint8_t> stream;
        uint8_t status;
    } cases[] = {{{0x80}, 0}, {{0x81}, EXI_STATUS_INVALID_HEADER}, {{0x00}, EXI_STATUS_INVALID_HEADER}};
    for (const auto& c : cases) {
        auto ws = reader(c.stream);
        Exi_VBSReadHeader(&ws);
        EXPECT_EQ(ws.StatusCode, c.status) << int(c.stream[0]);
    }
    Encoder e(4);
    Exi_VBSWriteHeader(&e.ws);
    EXPECT_EQ(e.bits(), "10000000");
}

TEST(NorrowBitStream, ReadAcrossByteBorder)
{
    // The bytes are 00000011 10000000. Three bits from bit 6 on are the two ones that end the
    // first byte and the one that starts the second, so the value is 7. The position moves from 6
    // to 9, which is byte 1, bit 1: bits count from the most significant end of a byte.
    const std::vector<uint8_t> bytes = {0x03, 0x80};
    auto ws = reader(bytes);
    Exi_VBSDecodeSetWorkspaceBitPos(&ws, 6);
    uint32_t v = 0;
    EXPECT_EQ(Exi_VBSReadBits(&ws, &v, 3), 3);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(ws.BytePos, 1);
    EXPECT_EQ(ws.BitPos, 1);
    // Past the end: the bits there are returned, the rest is status 17.
    v = 0;
    // Nine of the 16 bits are consumed, so a request for 9 more gets 7, and the return value tells
    // how many were read. The read after that returns 0 and sets its output to all ones; starting
    // at 5 makes an output left alone visible.
    EXPECT_EQ(Exi_VBSReadBits(&ws, &v, 9), 7);
    EXPECT_EQ(ws.StatusCode, EXI_STATUS_END_OF_STREAM);
    uint32_t after = 5;
    EXPECT_EQ(Exi_VBSDecodeUIntN(&ws, &after, 4), 0);
    EXPECT_EQ(after, 0xFFFFFFFFu);
}

TEST(NorrowBitStream, WriteNineBitsAtBitThree)
{
    Encoder e(4);
    e.buffer.assign(4, 0xFF); // writing needs no cleared buffer
    // After 101 the nine ones continue at bit 3. Five of them complete byte 0 as 10111111, which
    // is 0xBF, and four begin byte 1 as 11110000, which is 0xF0. The buffer held 0xFF before, so
    // the zeros in the low half of byte 1 show that the writer clears the rest of a byte it
    // enters.
    Exi_VBSWriteBits(&e.ws, 0x5, 3);
    Exi_VBSWriteBits(&e.ws, 0x1FF, 9);
    EXPECT_EQ(e.buffer[0], 0xBF);
    EXPECT_EQ(e.buffer[1], 0xF0);
    EXPECT_EQ(e.ws.BitPos, 4);
    EXPECT_EQ(e.ws.BytePos, 1);
}

// Every width at every bit position near the end of short streams and buffers, against the bit
// string itself: the word-wide paths must read and write the bits a bit-by-bit walk would, stop at
// the end with status 17, and leave the bytes after the written bits as they were.
TEST(NorrowBitStream, BitsNearTheEnd)
{
    const std::vector<uint8_t> pattern = {0xA5, 0x3C, 0xF0, 0x96};
    std::string all;
    for (uint8_t b : pattern)
        for (int i = 7; i >= 0; --i)
            all += ((b >> i) & 1) ? '1' : '0';
    for (uint16_t length = 1; length <= 4; ++length) {
        for (uint32_t at = 0; at < length * 8u; ++at) {
            for (uint8_t count = 1; count <= 25; ++count) {
                const std::string where = "length " + std::to_string(length) + " at " + std::to_string(at) +
                                          " count " + std::to_string(count);
                // What the buffer still holds from this position on limits the transfer: with
                // length 1, position 6 and count 25 only 2 bits fit. The result is at least 1,
                // because the position stays below the end.
                const uint32_t fits = std::min<uint32_t>(count, length * 8u - at);
                auto ws = reader(std::vector<uint8_t>(pattern.begin(), pattern.begin() + length));
                Exi_VBSDecodeSetWorkspaceBitPos(&ws, at);
                uint32_t v = 0;
                EXPECT_EQ(Exi_VBSReadBits(&ws, &v, count), fits) << where;
                // A read cut short delivers the bits it got right-aligned. The last two bits of
                // 0xA5 are 01, so at length 1 and position 6 the value is 1 whether 2 or 25 bits
                // were asked for.
                EXPECT_EQ(v, std::stoul("0" + all.substr(at, fits), nullptr, 2)) << where;
                EXPECT_EQ(ws.StatusCode, fits < count ? EXI_STATUS_END_OF_STREAM : EXI_STATUS_OK) << where;
                EXPECT_EQ(Exi_VBSDecodeGetWorkspaceBitPos(&ws), at + fits) << where;

                Encoder e(length);
                e.buffer.assign(length, 0x5A);
                for (uint32_t i = 0; i < at; ++i)
                    Exi_VBSWriteBits(&e.ws, 0, 1);
                // Bits above the count are not written.
                const uint32_t value = uint32_t(std::stoul(all.substr(0, count), nullptr, 2)) | (1u << 31);
                EXPECT_EQ(Exi_VBSWriteBits(&e.ws, value, count), fits) << where;
                EXPECT_EQ(e.ws.StatusCode, fits < count ? EXI_STATUS_END_OF_STREAM : EXI_STATUS_OK) << where;
                // A write cut short puts out the leading bits of the value, most significant
                // first, so the stream ends in the first characters of the pattern. At most 25
                // bits are written, so the extra bit 31 set above would show here if it were not
                // masked off.
                EXPECT_EQ(e.bits(), std::string(at, '0') + all.substr(0, fits)) << where;
                // Rounding up skips the byte that was only partly written, whose remaining bits
                // are not checked. With 3 bits skipped and 2 written, (5 + 7) / 8 is 1, so the
                // bytes from index 1 on must still hold 0x5A.
                for (uint32_t i = (at + fits + 7) / 8; i < length; ++i)
                    EXPECT_EQ(e.buffer[i], 0x5A) << where << " byte " << i;
            }
        }
    }
}

TEST(NorrowBitStream, UnsignedIntegerLimits)
{
    // Each octet carries 7 bits, lowest group first, and its top bit says that more follow: 0x81
    // 0x01 is 1 + 128 = 129. Four octets cover bits 0 to 27, so the fifth may use only its low
    // four bits. 0x0F fills bits 28 to 31, while 0x10 would be bit 32 and makes the value saturate
    // with status VALUE_TOO_LARGE.
    const struct
    {
        std::vector<uint8_t> stream;
        uint32_t value;
        uint8_t status;
    } cases[] = {
        {{0x00}, 0, 0},
        {{0x81, 0x01}, 129, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFFu, 0},
        {{0x80, 0x80, 0x80, 0x80, 0x0F}, 0xF0000000u, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, 0xFFFFFFFFu, EXI_STATUS_VALUE_TOO_LARGE},
        {{0x80, 0x80}, 0, EXI_STATUS_END_OF_STREAM},
    };
    for (const auto& c : cases) {
        auto ws = reader(c.stream);
        // Starting at 1 shows that a decoded 0 is really stored. After an end of stream the output
        // is not compared.
        uint32_t v = 1;
        Exi_VBSDecodeUInt(&ws, &v);
        EXPECT_EQ(ws.StatusCode, c.status) << toBits(c.stream);
        if (c.status != EXI_STATUS_END_OF_STREAM) {
            EXPECT_EQ(v, c.value) << toBits(c.stream);
        }
    }
    // The third group is shifted by 14, so 4 becomes 65536, one more than 16 bits hold. The result
    // saturates at 65535.
    auto ws = reader({0x80, 0x80, 0x04});
    uint16_t v16 = 0;
    Exi_VBSDecodeUInt16(&ws, &v16);
    EXPECT_EQ(v16, 0xFFFF);
    EXPECT_EQ(ws.StatusCode, EXI_STATUS_VALUE_TOO_LARGE);

    // Nine empty groups shift the tenth by 63 bits. There a 1 is the top bit of a 64-bit value and
    // a 2 would be bit 64, which is too large. Changing the vector later does not disturb the
    // earlier workspace, because reader copies its input.
    std::vector<uint8_t> ten(9, 0x80);
    ten.push_back(0x01);
    ws = reader(ten);
    uint64_t v64 = 0;
    Exi_VBSDecodeUInt64(&ws, &v64);
    EXPECT_EQ(v64, uint64_t(1) << 63);
    EXPECT_EQ(ws.StatusCode, 0);
    ten.back() = 0x02;
    ws = reader(ten);
    Exi_VBSDecodeUInt64(&ws, &v64);
    EXPECT_EQ(v64, ~uint64_t(0));
    EXPECT_EQ(ws.StatusCode, EXI_STATUS_VALUE_TOO_LARGE);
}

TEST(NorrowBitStream, SignedIntegers)
{
    // A negative value v travels as a sign bit and the magnitude m = -v - 1, so sign 1 with 32767
    // is -32768 and sign 1 with 0 is -1. Sign 1 with 32768 would be -32769, which is reported and
    // held at the lower limit.
    const struct
    {
        uint8_t negative;
        uint32_t magnitude;
        int16_t value;
        uint8_t status;
    } cases[] = {
        {1, 32767, -32768, 0},
        {1, 32768, -32768, EXI_STATUS_VALUE_TOO_LARGE},
        {0, 32767, 32767, 0},
        {0, 32768, 32767, EXI_STATUS_VALUE_TOO_LARGE},
        {1, 0, -1, 0},
    };
    for (const auto& c : cases) {
        Encoder e(8);
        // Sign and magnitude are written separately, so that a magnitude no int16_t can produce
        // gets onto the wire as well.
        Exi_VBSWriteBits(&e.ws, c.negative, 1);
        Exi_VBSEncodeUInt(&e.ws, c.magnitude);
        const auto bytes = e.bytes();
        auto ws = reader(bytes);
        int16_t v = 0;
        Exi_VBSDecodeInt16(&ws, &v);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(ws.StatusCode, c.status);
    }
    // INT64_MIN is the case to watch: its magnitude on the wire is INT64_MAX, while plain negation
    // would overflow.
    for (int64_t value : {int64_t(0), int64_t(-1), int64_t(INT64_MIN), int64_t(INT64_MAX), int64_t(-123456789012)}) {
        Encoder e(16);
        Exi_VBSEncodeInt64(&e.ws, value);
        const auto bytes = e.bytes();
        auto ws = reader(bytes);
        int64_t back = 0;
        Exi_VBSDecodeInt64(&ws, &back);
        EXPECT_EQ(back, value);
        EXPECT_EQ(ws.StatusCode, 0);
    }
}

TEST(NorrowBitStream, StringValueLengthField)
{
    // The length field counts characters plus 2, because 0 and 1 announce hits in the value
    // tables: 0x05 means three characters. Characters are code points in 7-bit groups. 0xFC 0x01
    // is 124 + 128 = 252, whose UTF-8 form has two bytes. The refused ones are 0x44 shifted by 14,
    // which is 0x110000, and 0x1800 + 0xC000, which is 0xD800.
    const struct
    {
        std::vector<uint8_t> stream;
        uint8_t status;
        std::string value;
    } cases[] = {
        {{0x00}, EXI_STATUS_LOCAL_VALUE_HIT, ""},
        {{0x01}, EXI_STATUS_GLOBAL_VALUE_HIT, ""},
        {{0x05, 'a', 'b', 'c'}, 0, "abc"},
        {{0x05, 'a', 'b'}, EXI_STATUS_END_OF_STREAM, ""},
        {{0x03, 0xFC, 0x01}, 0, "\xC3\xBC"},             // one code point above 127
        {{0x03, 0x80, 0x80, 0x44}, EXI_STATUS_VALUE_TOO_LARGE, ""}, // beyond U+10FFFF
        {{0x03, 0x80, 0xB0, 0x03}, EXI_STATUS_VALUE_TOO_LARGE, ""}, // a surrogate
    };
    for (const auto& c : cases) {
        auto ws = reader(c.stream);
        uint8_t buffer[16] = {};
        // The length goes in as the buffer's capacity and comes out as the number of UTF-8 bytes,
        // so it has to be set again before each call. It may exceed the character count of the
        // stream: the single character 252 gives 2.
        uint16_t length = sizeof(buffer);
        Exi_VBSDecodeStringValue(&ws, buffer, &length);
        EXPECT_EQ(ws.StatusCode, c.status) << toBits(c.stream);
        if (c.status == 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), c.value);
        }
    }
}

TEST(NorrowBitStream, StringsAreCodePoints)
{
    // The encoder is given a length in bytes but writes one in characters. The euro case has 5
    // bytes and 3 characters, so its length field is 5, and the empty string still writes a field
    // of 2.
    const std::string cases[] = {"plain ASCII", utf8(U"M\u00fcnchen"), utf8(U"\u20ac 5"), utf8(U"\U0001F50C plug"), ""};
    for (const std::string& s : cases) {
        Encoder e(64);
        Exi_VBSEncodeStringValue(&e.ws, reinterpret_cast<const uint8_t*>(s.data()), uint16_t(s.size()));
        ASSERT_EQ(e.ws.StatusCode, 0);
        const auto bytes = e.bytes();
        auto ws = reader(bytes);
        uint8_t buffer[64];
        uint16_t length = sizeof(buffer);
        Exi_VBSDecodeStringValue(&ws, buffer, &length);
        EXPECT_EQ(ws.StatusCode, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), s);
    }
    // ASCII is one octet per character, as 8-bit characters would be.
    Encoder ascii(8);
    Exi_VBSEncodeStringValue(&ascii.ws, reinterpret_cast<const uint8_t*>("AB"), 2);
    EXPECT_EQ(ascii.bytes(), (std::vector<uint8_t>{0x04, 'A', 'B'}));
    // Not UTF-8: refused.
    Encoder bad(8);
    // 0xC3 opens a two-byte sequence, and 0x28 is not a continuation byte.
    const uint8_t broken[] = {0xC3, 0x28};
    Exi_VBSEncodeStringValue(&bad.ws, broken, 2);
    EXPECT_EQ(bad.ws.StatusCode, EXI_STATUS_INVALID_ARGUMENT);
    // A buffer too small for the value is a full storage, never a cut.
    auto ws = reader({0x05, 'a', 'b', 'c'});
    uint8_t small[2];
    uint16_t length = sizeof(small);
    Exi_VBSDecodeStringValue(&ws, small, &length);
    EXPECT_EQ(ws.StatusCode, EXI_STATUS_STORAGE_FULL);
}

TEST(NorrowBitStream, ByteSequences)
{
    std::vector<uint8_t> stream = {40};
    for (uint8_t i = 0; i < 40; ++i)
        stream.push_back(i);
    // Skipping moves past all 40 bytes.
    auto ws = reader(stream);
    // With a null buffer the bytes are passed over instead of copied. The position still has to
    // end at 41, the length octet and 40 bytes, or the next read would start inside the value.
    uint16_t length = 0;
    Exi_VBSDecodeBytes(&ws, nullptr, &length);
    EXPECT_EQ(ws.StatusCode, 0);
    EXPECT_EQ(ws.BytePos, 41);
    // Too small a buffer: storage full.
    ws = reader(stream);
    uint8_t small[16];
    length = sizeof(small);
    Exi_VBSDecodeBytes(&ws, small, &length);
    EXPECT_EQ(ws.StatusCode, EXI_STATUS_STORAGE_FULL);
    // Whole value, also off a byte border.
    Encoder e(64);
    // Three bits in front push the value off the byte border, so that each of its bytes straddles
    // two bytes of the stream. The source starts one byte into the vector because the encoder
    // writes the length octet itself.
    Exi_VBSWriteBits(&e.ws, 1, 3);
    Exi_VBSEncodeBytes(&e.ws, stream.data() + 1, 40);
    const auto bytes = e.bytes();
    ws = reader(bytes);
    uint32_t skip = 0;
    Exi_VBSReadBits(&ws, &skip, 3);
    uint8_t buffer[40];
    length = sizeof(buffer);
    Exi_VBSDecodeBytes(&ws, buffer, &length);
    EXPECT_EQ(ws.StatusCode, 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), std::vector<uint8_t>(stream.begin() + 1, stream.end()));
    // A length the input cannot hold ends the decode at once.
    ws = reader({0xFF, 0x7F, 1, 2});
    length = sizeof(buffer);
    Exi_VBSDecodeBytes(&ws, buffer, &length);
    EXPECT_EQ(ws.StatusCode, EXI_STATUS_END_OF_STREAM);
}

// An empty value given without a buffer is still an empty value: leaving out its length field
// would shift every later event of a stream that reports success.
TEST(NorrowBitStream, EmptyValuesWithoutData)
{
    using Encode = void (*)(Exi_EncodeWorkspaceType*, const uint8_t*, uint16_t);
    // The empty string value is 0x02 and not 0x00, since its length field is offset by 2. The
    // other two kinds write the plain length.
    const struct
    {
        const char* name;
        Encode encode;
        std::vector<uint8_t> empty;
    } cases[] = {
        {"bytes", &Exi_VBSEncodeBytes, {0x00}},
        {"string", &Exi_VBSEncodeString, {0x00}},
        {"string value", &Exi_VBSEncodeStringValue, {0x02}},
    };
    for (const auto& c : cases) {
        detReports().clear();
        Encoder e(4);
        c.encode(&e.ws, nullptr, 0);
        EXPECT_EQ(e.ws.StatusCode, 0) << c.name;
        EXPECT_TRUE(detReports().empty()) << c.name;
        EXPECT_EQ(e.bytes(), c.empty) << c.name;
        // With a length there is nothing to write from: a development error, nothing written.
        Encoder missing(4);
        c.encode(&missing.ws, nullptr, 3);
        ASSERT_EQ(detReports().size(), 1u) << c.name;
        EXPECT_EQ(detReports()[0].instance, EXI_INSTANCE_ENCODER) << c.name;
        EXPECT_EQ(detReports()[0].error, EXI_E_PARAM_POINTER) << c.name;
        EXPECT_EQ(Exi_VBSEncodeGetWorkspaceBitPos(&missing.ws), 0u) << c.name;
    }
}

Exi_BigIntType big(bool negative, std::vector<uint8_t> magnitude)
{
    // The magnitude is big-endian and right-aligned in Value, with zeros in front: 01 00 takes the
    // last two places. It must not be longer than EXI_BIGINT_BYTES, or the copy would start before
    // the array.
    Exi_BigIntType b{};
    b.Sign = negative ? 1 : 0;
    b.Length = uint16_t(magnitude.size());
    std::copy(magnitude.begin(), magnitude.end(), b.Value + EXI_BIGINT_BYTES - magnitude.size());
    return b;
}

TEST(NorrowBitStream, BigIntegers)
{
    // The octet count follows from the bits of the wire magnitude, which for a negative number is
    // one less than its absolute value. 65535 has 16 bits and needs 3 groups, 80 bits need 12, and
    // 20 bytes of 0xFF are 160 bits and need 23.
    const struct
    {
        Exi_BigIntType value;
        size_t octets; // 7-bit groups written
    } cases[] = {
        {big(false, {0}), 1},
        {big(false, {1}), 1},
        {big(true, {1}), 1},                        // -1 is m = 0
        {big(false, {0x01, 0x00}), 2},
        {big(true, {0x01, 0x00}), 2},               // -256: m = 255 is one byte shorter, still two groups
        {big(true, {0x01, 0x00, 0x00}), 3},         // -65536: m = 0xFFFF
        {big(true, {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 12}, // -(256^10): m fits 80 bits
        {big(false, std::vector<uint8_t>(20, 0xFF)), 23},
    };
    for (const auto& c : cases) {
        Encoder e(64);
        Exi_VBSEncodeBigInt(&e.ws, &c.value);
        ASSERT_EQ(e.ws.StatusCode, 0);
        EXPECT_EQ(e.bits().size(), 1 + 8 * c.octets);
        const auto bytes = e.bytes();
        auto ws = reader(bytes);
        Exi_BigIntType back{};
        Exi_VBSDecodeBigInt(&ws, &back);
        EXPECT_EQ(ws.StatusCode, 0);
        EXPECT_EQ(back.Sign, c.value.Sign);
        // The length has to come back as it was given, even where the wire holds less. For -256
        // the decoder reads the single byte 255, adds 1 and must grow the result to two bytes.
        EXPECT_EQ(back.Length, c.value.Length);
        EXPECT_EQ(0, memcmp(back.Value, c.value.Value, EXI_BIGINT_BYTES));
    }
    // The negative power of 256 loses a byte on the wire: -256 writes m = 255.
    Encoder e(8);
    const auto minus256 = big(true, {0x01, 0x00});
    Exi_VBSEncodeBigInt(&e.ws, &minus256);
    EXPECT_EQ(e.bits(), "1" "11111111" "00000001");
    // Minus zero has no EXI form: decremented it would go out as -(2^160).
    Encoder minusZeroOut(64);
    const auto minusZero = big(true, {0});
    Exi_VBSEncodeBigInt(&minusZeroOut.ws, &minusZero);
    EXPECT_EQ(minusZeroOut.ws.StatusCode, EXI_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(minusZeroOut.bits(), "");
    // 21 bytes of magnitude do not fit; nor does the carry of -(2^160).
    for (bool negative : {false, true}) {
        Encoder wide(64);
        Exi_VBSWriteBits(&wide.ws, negative ? 1 : 0, 1);
        for (int i = 0; i < 23; ++i)
            Exi_VBSWriteBits(&wide.ws, 0xFF, 8);
        Exi_VBSWriteBits(&wide.ws, negative ? 0x7F : 0x01, 8);
        const auto bytes = wide.bytes();
        auto ws = reader(bytes);
        Exi_BigIntType back{};
        Exi_VBSDecodeBigInt(&ws, &back);
        EXPECT_EQ(ws.StatusCode, EXI_STATUS_VALUE_TOO_LARGE) << negative;
    }
}

TEST(NorrowBitStream, StorageAllocation)
{
    alignas(8) uint8_t storage[64];
    const std::vector<uint8_t> none = {0};
    auto ws = reader(none, storage, sizeof(storage));
    // Asking for all 64 bytes fails while 63 succeed below, so an allocation has to stay under the
    // storage length and cannot use it up.
    EXPECT_EQ(Exi_VBSDecodeCheckAndAllocateBuffer(&ws, 64, 1), nullptr);
    EXPECT_EQ(ws.StatusCode, EXI_STATUS_STORAGE_FULL);
    ws = reader(none, storage, sizeof(storage));
    // A last argument of 0 lends the memory without taking it: StorageUsed stays, and the next
    // call returns the same address. Whatever is in a lent block can be overwritten by the
    // following allocation.
    void* lent = Exi_VBSDecodeCheckAndAllocateBuffer(&ws, 10, 0);
    EXPECT_EQ(Exi_VBSDecodeCheckAndAllocateBuffer(&ws, 63, 1), lent);
    EXPECT_EQ(ws.StatusCode, 0);
    EXPECT_EQ(ws.Storage.StorageUsed, 63);
}

TEST(NorrowBitStream, StatusModesAndStickiness)
{
    detReports().clear();
    Encoder e(4);
    // The third argument selects reporting: 1 files a report even though a status is already set,
    // while the calls with 0 and 2 add none. The first status stays, so the later LIST_TOO_LONG
    // does not replace it, and writes on the failed workspace return 0 and leave the position
    // alone.
    Exi_VBSEncodeSetStatusCode(&e.ws, EXI_STATUS_UNEXPECTED_EVENT, 0, 7, 3);
    EXPECT_TRUE(detReports().empty());
    Exi_VBSEncodeSetStatusCode(&e.ws, EXI_STATUS_LIST_TOO_LONG, 1, 7, 3);
    ASSERT_EQ(detReports().size(), 1u);
    EXPECT_EQ(detReports()[0].module, EXI_MODULE_ID);
    EXPECT_EQ(detReports()[0].instance, EXI_INSTANCE_ENCODER);
    Exi_VBSEncodeSetStatusCode(&e.ws, EXI_STATUS_LIST_TOO_LONG, 2, 7, 3);
    EXPECT_EQ(detReports().size(), 1u);
    EXPECT_EQ(e.ws.StatusCode, EXI_STATUS_UNEXPECTED_EVENT);
    EXPECT_EQ(Exi_VBSWriteBits(&e.ws, 1, 1), 0);
    EXPECT_EQ(e.ws.BytePos, 0);
    EXPECT_EQ(e.ws.BitPos, 0);
    // A full buffer is status 17.
    Encoder full(1);
    Exi_VBSWriteBits(&full.ws, 0, 8);
    Exi_VBSWriteBits(&full.ws, 0, 1);
    EXPECT_EQ(full.ws.StatusCode, EXI_STATUS_END_OF_STREAM);
    // Bit counts above 32 are development errors that touch nothing.
    detReports().clear();
    // The workspace already carries an error here, yet the bad count is still reported, so the
    // argument check does not depend on the status.
    Exi_VBSEncodeUIntN(&e.ws, 0, 33);
    ASSERT_EQ(detReports().size(), 1u);
    EXPECT_EQ(detReports()[0].error, EXI_E_INVALID_PARAM);
}

TEST(NorrowBitStream, SmallHelpers)
{
    // The result is the number of bits needed to write the value itself: 9 is 1001 and takes 4.
    // Zero still takes 1 bit.
    const std::pair<uint8_t, uint8_t> sizes[] = {{9, 4}, {6, 3}, {5, 3}, {0, 1}, {1, 1}, {255, 8}};
    for (auto [value, bits] : sizes) {
        EXPECT_EQ(Exi_VBSDecodeCalculateBitSize(value), bits) << int(value);
    }
    const std::vector<uint8_t> two = {0, 0};
    auto ws = reader(two);
    EXPECT_EQ(Exi_VBSDecodeSkipBits(&ws, 5), 5u);
    EXPECT_EQ(Exi_VBSDecodeSkipBits(&ws, 100), 11u);
    EXPECT_EQ(Exi_VBSDecodeGetWorkspaceBitPos(&ws), 16u);
}

TEST(NorrowBitStream, EndElementBookkeeping)
{
    auto ws = reader({0x00});
    // The flag at 0 means that the end was already dealt with. The first check then reads nothing
    // and just sets the flag back to 1, and the second one reads the 1-bit end code. Without this
    // handshake an end would be read twice. The encoder half below follows the same rule.
    ws.EERequired = 0;
    EXPECT_EQ(Exi_VBSDecodeCheckAndDecodeEE(&ws, 1, 1, EXI_SCHEMA_SET_SAP), 0);
    EXPECT_EQ(ws.EERequired, 1);
    EXPECT_EQ(Exi_VBSDecodeGetWorkspaceBitPos(&ws), 0u); // nothing read
    EXPECT_EQ(Exi_VBSDecodeCheckAndDecodeEE(&ws, 1, 1, EXI_SCHEMA_SET_SAP), 0);
    EXPECT_EQ(Exi_VBSDecodeGetWorkspaceBitPos(&ws), 1u);

    Encoder e(2);
    e.ws.EERequired = 0;
    Exi_VBSEncodeCheckAndEncodeEE(&e.ws, 0, 1);
    EXPECT_EQ(e.bits(), "");
    EXPECT_EQ(e.ws.EERequired, 1);
    Exi_VBSEncodeCheckAndEncodeEE(&e.ws, 1, 2);
    EXPECT_EQ(e.bits(), "01");
}

TEST(NorrowBitStream, UnexpectedElements)
{
    alignas(8) uint8_t storage[512];
    // URI code 0: a literal URI follows, it is read and refused.
    auto literal = fromBits("000" "00000010" "01100001" "01100010" "0");
    // The literal is a length of 2 and two characters, 24 bits after the 3-bit code. The position
    // shows that it is consumed in full before the refusal, and the last bit is not touched.
    auto ws = reader(literal, storage, sizeof(storage));
    Exi_VBSDecodeGenericElement(&ws, EXI_SCHEMA_SET_SAP, 1);
    EXPECT_EQ(ws.StatusCode, EXI_STATUS_UNEXPECTED_EVENT);
    EXPECT_EQ(Exi_VBSDecodeGetWorkspaceBitPos(&ws), 3u + 24u);
    // URI 1, local name "x", content: text "ab", a child "y" with no content, end.
    const std::string element = "001" "00000010" "01111000"
                                "1" "1" "00000100" "01100001" "01100010"
                                "1" "0" "001" "00000010" "01111001" "0"
                                "0";
    auto ok = fromBits(element);
    ws = reader(ok, storage, sizeof(storage));
    Exi_VBSDecodeGenericElement(&ws, EXI_SCHEMA_SET_SAP, 0);
    EXPECT_EQ(ws.StatusCode, 0);
    EXPECT_EQ(Exi_VBSDecodeGetWorkspaceBitPos(&ws), element.size());
    // The record is the first thing laid out, so it sits at the start of the storage, and the cast
    // relies on that array being aligned to 8. In the stream, the local name's length field is its
    // length plus 1, so 2 announces the single character x.
    const auto* record = reinterpret_cast<const Exi_GenericElementType*>(storage);
    EXPECT_EQ(record->Kind, EXI_GENERIC_NAME);
    ASSERT_NE(record->Name, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record->Name->Buffer), record->Name->Length), "x");
    // Skipped content nests only so deep.
    std::string deep;
    // Each piece opens an element x and announces a child inside it, so 40 pieces nest 40 deep
    // without closing one.
    for (int i = 0; i < 40; ++i)
        deep += "001" "00000010" "01111000" "1" "0";
    auto tooDeep = fromBits(deep + std::string(40, '0'));
    ws = reader(tooDeep, storage, sizeof(storage));
    Exi_VBSDecodeGenericElement(&ws, EXI_SCHEMA_SET_SAP, 1);
    EXPECT_EQ(ws.StatusCode, EXI_STATUS_UNEXPECTED_EVENT);
    // A local-name hit is an unexpected event.
    auto hit = fromBits("001" "00000000");
    ws = reader(hit, storage, sizeof(storage));
    Exi_VBSDecodeGenericElement(&ws, EXI_SCHEMA_SET_SAP, 1);
    EXPECT_EQ(ws.StatusCode, EXI_STATUS_UNEXPECTED_EVENT);
}

} // namespace
