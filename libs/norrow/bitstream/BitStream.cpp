// Exported bit-stream primitives over the inline core.

#include "bitstream/Bits.h"
#include "norrow/ExiBitStream.h"

#include <string.h>

namespace norrow::bits {

// Gives the library's exported reads and writes of an EXI bit stream, as checked wrappers over the
// inline functions of Bits.h. A workspace carries the position (BytePos, BitPos) and a StatusCode;
// an init call must set these before the first read or write. fail() keeps the first error, after
// which readBits and writeBits move nothing, so a caller can make several calls and test
// StatusCode at the end. Bad pointers and arguments go to Det_ReportError through report(). Text
// is UTF-8 in the caller's buffers but a row of code points on the stream, each an EXI unsigned
// integer, and the code point helpers at the top convert between the two.
void report(uint8_t instance, uint8_t api, uint8_t error)
{
    Det_ReportError(EXI_MODULE_ID, instance, api, error);
}

// Decodes each character as an EXI unsigned integer and re-encodes it as UTF-8. For example, the
// octets AC 41 give 0x2C | (0x41 << 7) = 0x20AC, stored as E2 82 AC. With a null buffer the
// characters are still read and checked but not stored. *length is the capacity on entry and the
// bytes stored on return; it stays 0 after any failure, even if some bytes have already reached
// the buffer.
void readCodePoints(Exi_DecodeWorkspaceType* ws, uint8_t* buffer, uint16_t* length, uint32_t charCount)
{
    // The capacity must be taken before *length is cleared below. A buffer given without a length
    // counts as having no room, so its first character fails with STORAGE_FULL.
    const uint16_t room = (buffer != nullptr && length != nullptr) ? *length : 0;
    uint32_t used = 0;
    if (length != nullptr)
        *length = 0;
    if (ws->StatusCode != EXI_STATUS_OK)
        return;
    // Each character takes at least one octet: refuse a count the input cannot hold.
    if (charCount > bitsLeft(ws) / 8u) {
        fail(ws, EXI_STATUS_END_OF_STREAM);
        return;
    }
    for (uint32_t i = 0; i < charCount; ++i) {
        uint32_t cp = 0;
        if (!readOctet(ws, &cp))
            return;
        // Fast path for a stored ASCII character. One that finds no room, or is being skipped,
        // falls through to the general path, which handles both cases.
        if (cp < 0x80u && buffer != nullptr && used < room) {
            buffer[used++] = uint8_t(cp);
            continue;
        }
        if (cp >= 0x80u) {
            uint32_t result = cp & 0x7Fu;
            uint8_t shift = 7;
            uint32_t octet = cp;
            while ((octet & 0x80u) != 0) {
                // The second octet is read at shift 7 and the third at 14; a continuation bit on
                // the third brings shift to 21 and is refused here, before a fourth octet is read.
                if (shift >= 21) { // beyond the 21 bits of a code point
                    fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
                    return;
                }
                octet = 0;
                if (!readOctet(ws, &octet))
                    return;
                result |= (octet & 0x7Fu) << shift;
                shift = uint8_t(shift + 7);
            }
            cp = result;
        }
        // Three groups can hold up to 0x1FFFFF, so the Unicode limit needs its own test.
        // Surrogates are refused because well-formed UTF-8 cannot carry them.
        if (cp > 0x10FFFFu || (cp >= 0xD800u && cp <= 0xDFFFu)) {
            fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
            return;
        }
        if (buffer == nullptr)
            continue;
        uint8_t utf8[4];
        uint8_t n;
        // The shortest UTF-8 form is chosen by range, which is also the only form countCodePoints
        // accepts when the text is encoded again.
        if (cp < 0x80u) {
            utf8[0] = uint8_t(cp);
            n = 1;
        } else if (cp < 0x800u) {
            utf8[0] = uint8_t(0xC0u | (cp >> 6));
            utf8[1] = uint8_t(0x80u | (cp & 0x3Fu));
            n = 2;
        } else if (cp < 0x10000u) {
            utf8[0] = uint8_t(0xE0u | (cp >> 12));
            utf8[1] = uint8_t(0x80u | ((cp >> 6) & 0x3Fu));
            utf8[2] = uint8_t(0x80u | (cp & 0x3Fu));
            n = 3;
        } else {
            utf8[0] = uint8_t(0xF0u | (cp >> 18));
            utf8[1] = uint8_t(0x80u | ((cp >> 12) & 0x3Fu));
            utf8[2] = uint8_t(0x80u | ((cp >> 6) & 0x3Fu));
            utf8[3] = uint8_t(0x80u | (cp & 0x3Fu));
            n = 4;
        }
        // Room is tested for the whole character before any of its bytes are copied, so the buffer
        // never ends in part of a character.
        if (used + n > room) {
            fail(ws, EXI_STATUS_STORAGE_FULL);
            return;
        }
        for (uint8_t b = 0; b < n; ++b)
            buffer[used++] = utf8[b];
    }
    // The cast loses nothing: used never exceeds room, which came from a uint16_t.
    if (length != nullptr)
        *length = uint16_t(used);
}

// Decodes each sequence only to validate and count it. *count is written on success alone. The
// encoders call this before writing, because the count has to precede the characters on the stream
// and writeCodePoints does no checks of its own.
bool countCodePoints(const uint8_t* data, uint16_t length, uint32_t* count)
{
    // In the leading ASCII part, bytes and characters are the same number, so a pure ASCII text
    // never enters the decoding loop.
    uint32_t ascii = 0;
    while (ascii < length && data[ascii] < 0x80u)
        ++ascii;
    uint32_t n = ascii;
    for (uint32_t i = ascii; i < length;) {
        const uint8_t c = data[i];
        uint32_t extra;
        uint32_t cp;
        if (c < 0x80u) {
            ++i;
            ++n;
            continue;
        } else if ((c & 0xE0u) == 0xC0u) {
            extra = 1;
            cp = c & 0x1Fu;
        } else if ((c & 0xF0u) == 0xE0u) {
            extra = 2;
            cp = c & 0x0Fu;
        } else if ((c & 0xF8u) == 0xF0u) {
            extra = 3;
            cp = c & 0x07u;
        } else {
            // Reached by a continuation byte (0x80 to 0xBF) with no lead before it, and by 0xF8
            // and above, which start no UTF-8 sequence.
            return false;
        }
        if (i + extra >= uint32_t(length) + 1u)
            return false;
        for (uint32_t k = 1; k <= extra; ++k) {
            const uint8_t cc = data[i + k];
            if ((cc & 0xC0u) != 0x80u)
                return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // Smallest code point that needs 1, 2 or 3 continuation bytes, indexed by extra; index 0
        // is not used. It rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
        static const uint32_t minimum[4] = {0, 0x80u, 0x800u, 0x10000u};
        if (cp < minimum[extra] || cp > 0x10FFFFu || (cp >= 0xD800u && cp <= 0xDFFFu))
            return false;
        i += extra + 1;
        ++n;
    }
    *count = n;
    return true;
}

// Expects text that countCodePoints has accepted: lead bytes are classified without validation,
// and anything not recognised as a two- or three-byte lead is taken as a four-byte one. The loop
// stops at the first failed write, leaving the characters before it on the stream.
void writeCodePoints(Exi_EncodeWorkspaceType* ws, const uint8_t* data, uint16_t length)
{
    for (uint32_t i = 0; i < length && ws->StatusCode == EXI_STATUS_OK;) {
        // Characters below 128 are one octet each: write them as a run.
        uint32_t run = i;
        while (run < length && data[run] < 0x80u)
            ++run;
        if (run > i) {
            writeOctets(ws, data + i, run - i);
            i = run;
            continue;
        }
        const uint8_t c = data[i];
        // The number of continuation bytes also gives the lead byte's mask: 0x3F >> extra is 0x1F,
        // 0x0F or 0x07. For C3 A9, extra is 1 and cp is (3 << 6) | 0x29 = 0xE9, which goes out as
        // the two octets E9 01.
        uint32_t extra = (c & 0xE0u) == 0xC0u ? 1 : (c & 0xF0u) == 0xE0u ? 2 : 3;
        uint32_t cp = c & (0x3Fu >> extra);
        for (uint32_t k = 1; k <= extra; ++k)
            cp = (cp << 6) | (data[i + k] & 0x3Fu);
        writeUInt(ws, cp);
        i += extra + 1;
    }
}

// Walks over a string value without storing it, still checking its characters. The leading number
// is 0 or 1 for a string-table hit, which is reported as a status because no characters follow;
// otherwise it is the character count plus 2.
void skipStringValue(Exi_DecodeWorkspaceType* ws)
{
    const uint32_t v = readUInt(ws);
    // An oversized length becomes FAILED so that callers can tell it from VALUE_TOO_LARGE, which
    // readCodePoints sets for a bad character.
    if (ws->StatusCode == EXI_STATUS_VALUE_TOO_LARGE) {
        ws->StatusCode = EXI_STATUS_FAILED;
        return;
    }
    if (ws->StatusCode != EXI_STATUS_OK)
        return;
    if (v == 0)
        fail(ws, EXI_STATUS_LOCAL_VALUE_HIT);
    else if (v == 1)
        fail(ws, EXI_STATUS_GLOBAL_VALUE_HIT);
    else
        readCodePoints(ws, nullptr, nullptr, v - 2);
}

} // namespace norrow::bits

using namespace norrow::bits;

namespace {

// A length read that overflows 32 bits is a failed stream, not an integer overflow.
uint32_t readLength(Exi_DecodeWorkspaceType* ws)
{
    // Callers must test StatusCode before using the result: a length over 32 bits comes back as
    // all ones, and a stream that ends early gives only the groups read so far.
    const uint32_t v = readUInt(ws);
    if (ws->StatusCode == EXI_STATUS_VALUE_TOO_LARGE)
        ws->StatusCode = EXI_STATUS_FAILED;
    return v;
}

// A null argument is reported but leaves StatusCode alone, so a caller that looks only at the
// status will not notice it. The output is not written either.
bool checkDecode(const Exi_DecodeWorkspaceType* ws, const void* target)
{
    if (ws == nullptr || target == nullptr) {
        report(EXI_INSTANCE_DECODER, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return false;
    }
    return true;
}

bool checkEncode(const Exi_EncodeWorkspaceType* ws)
{
    if (ws == nullptr) {
        report(EXI_INSTANCE_ENCODER, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

// Resets position and status for a new stream. The workspace keeps the stream pointer without
// copying the data, so the bytes must outlive the decoding. The Storage part is not touched and
// has to be set up separately.
Exi_ReturnType Exi_VBSDecodeInitWorkspace(Exi_DecodeWorkspaceType* ws, const uint8_t* stream, uint16_t length,
                                          uint16_t startPos)
{
    if (ws == nullptr) {
        report(EXI_INSTANCE_DECODER, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return EXI_STATUS_FAILED;
    }
    ws->StreamPtr = stream;
    ws->StreamLength = length;
    ws->BytePos = startPos;
    ws->StartPos = startPos;
    ws->BitPos = 0;
    ws->DecodedLength = 0;
    ws->StatusCode = EXI_STATUS_OK;
    // Exi_VBSDecodeCheckAndDecodeEE reads an event code while this is 1; a 0 makes it skip one
    // read.
    ws->EERequired = 1;
    ws->SkipDepth = 0;
    return EXI_STATUS_OK;
}

void Exi_VBSDecodeSetStatusCode(Exi_DecodeWorkspaceType* ws, uint8_t status, uint8_t mode, uint8_t apiId,
                                uint8_t errorId)
{
    if (ws == nullptr)
        return;
    // The test has to come before fail(), which changes StatusCode: afterwards the first error
    // could no longer be recognised as the first. SET_REPORT reports every time, while the status
    // itself is still set only once.
    if (mode == EXI_STATUS_SET_REPORT || (mode == EXI_STATUS_SET_REPORT_FIRST && ws->StatusCode == EXI_STATUS_OK))
        report(EXI_INSTANCE_DECODER, apiId, errorId);
    fail(ws, status);
}

// Counts from StreamPtr, not from StartPos: BytePos 3 and BitPos 5 give 29. The workspace must not
// be null, as it is not checked here.
uint32_t Exi_VBSDecodeGetWorkspaceBitPos(const Exi_DecodeWorkspaceType* ws)
{
    return uint32_t(ws->BytePos) * 8u + ws->BitPos;
}

// Clamps to the end of the stream and returns the position really set, without touching
// StatusCode. In a 4-byte stream a request for bit 40 gives 32, that is BytePos 4 and BitPos 0,
// where the next read fails.
uint32_t Exi_VBSDecodeSetWorkspaceBitPos(Exi_DecodeWorkspaceType* ws, uint32_t bitPos)
{
    const uint32_t end = uint32_t(ws->StreamLength) * 8u;
    if (bitPos > end)
        bitPos = end;
    ws->BytePos = uint16_t(bitPos / 8u);
    ws->BitPos = uint8_t(bitPos % 8u);
    return bitPos;
}

// Returns the distance really moved, which the clamp can make smaller than count: from bit 28 of a
// 4-byte stream, skipping 10 returns 4. Running into the end sets no status, so a caller that
// cares must compare the result or check bitsLeft first.
uint32_t Exi_VBSDecodeSkipBits(Exi_DecodeWorkspaceType* ws, uint32_t count)
{
    const uint32_t from = Exi_VBSDecodeGetWorkspaceBitPos(ws);
    return Exi_VBSDecodeSetWorkspaceBitPos(ws, from + count) - from;
}

// Bits needed to hold value, at least 1: 0 and 1 give 1, 5 gives 3, 255 gives 8.
uint8_t Exi_VBSDecodeCalculateBitSize(uint8_t value)
{
    uint8_t bits = 1;
    while (bits < 8 && (value >> bits) != 0)
        ++bits;
    return bits;
}

// Shifts the new bits in below what *value already holds, so the caller must clear it first unless
// it is building a number from several reads. Exi_VBSDecodeUIntN clears it itself. The result is
// the number of bits read, which is less than count at the stream's end.
uint8_t Exi_VBSReadBits(Exi_DecodeWorkspaceType* ws, uint32_t* value, uint8_t count)
{
    if (!checkDecode(ws, value))
        return 0;
    if (count > 32) {
        report(EXI_INSTANCE_DECODER, EXI_SID_BITSTREAM, EXI_E_INVALID_PARAM);
        return 0;
    }
    if (ws->StatusCode != EXI_STATUS_OK)
        return 0;
    return readBits(ws, value, count);
}

uint8_t Exi_VBSDecodeUIntN(Exi_DecodeWorkspaceType* ws, uint32_t* value, uint8_t count)
{
    if (!checkDecode(ws, value))
        return 0;
    if (count > 32) {
        report(EXI_INSTANCE_DECODER, EXI_SID_BITSTREAM, EXI_E_INVALID_PARAM);
        return 0;
    }
    *value = 0;
    const uint8_t n = readBits(ws, value, count);
    // All ones marks a read that got nothing. A read cut short after some bits leaves those bits
    // in *value and returns their number, so only n and StatusCode show that case.
    if (n == 0 && count != 0 && ws->StatusCode != EXI_STATUS_OK)
        *value = 0xFFFFFFFFu;
    return n;
}

void Exi_VBSDecodeBool(Exi_DecodeWorkspaceType* ws, uint8_t* value)
{
    if (!checkDecode(ws, value))
        return;
    uint32_t bit = 0;
    // When the bit cannot be read, bit stays 0 and so *value becomes 0. A status set earlier,
    // including the one readBits sets at the end of the stream, is kept.
    if (readBits(ws, &bit, 1) != 1)
        fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
    *value = uint8_t(bit & 1u);
}

// Takes a plain 8-bit field, not 7-bit groups. If nothing can be read, readN gives all ones and
// *value becomes 255.
void Exi_VBSDecodeUInt8(Exi_DecodeWorkspaceType* ws, uint8_t* value)
{
    if (checkDecode(ws, value))
        *value = uint8_t(readN(ws, 8));
}

void Exi_VBSDecodeInt8(Exi_DecodeWorkspaceType* ws, int8_t* value)
{
    // The octet holds the value plus 128: 0 is -128, 128 is 0 and 200 is 72. The mask cuts readN's
    // all-ones failure result to 255, so the subtraction stays in range and gives 127.
    if (checkDecode(ws, value))
        *value = int8_t(int32_t(readN(ws, 8) & 0xFFu) - 128);
}

void Exi_VBSDecodeUInt16(Exi_DecodeWorkspaceType* ws, uint16_t* value)
{
    if (!checkDecode(ws, value))
        return;
    const uint32_t v = readUInt(ws);
    // Also catches a number over 32 bits, for which readUInt returns all ones with the status
    // already set. Either way the output is held at 0xFFFF.
    if (v > 0xFFFFu) {
        fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
        *value = 0xFFFFu;
    } else {
        *value = uint16_t(v);
    }
}

void Exi_VBSDecodeUInt32(Exi_DecodeWorkspaceType* ws, uint32_t* value)
{
    if (checkDecode(ws, value))
        *value = readUInt(ws);
}

void Exi_VBSDecodeUInt(Exi_DecodeWorkspaceType* ws, uint32_t* value)
{
    if (checkDecode(ws, value))
        *value = readUInt(ws);
}

void Exi_VBSDecodeUInt64(Exi_DecodeWorkspaceType* ws, uint64_t* value)
{
    if (checkDecode(ws, value))
        *value = readUInt64(ws);
}

// Reads a sign bit, then a magnitude m; a negative value is -(m + 1). A sign of 1 with m = 0 is
// thus -1, and m = 32767 gives -32768, so both signs share the limit m < 32768. Beyond it the
// output is held at the end of the range on the side of the sign.
void Exi_VBSDecodeInt16(Exi_DecodeWorkspaceType* ws, int16_t* value)
{
    if (!checkDecode(ws, value))
        return;
    const uint32_t negative = readN(ws, 1);
    const uint32_t m = readUInt(ws);
    if (m >= 32768u) {
        fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
        *value = negative == 1 ? int16_t(-32768) : int16_t(32767);
        return;
    }
    *value = negative == 1 ? int16_t(-int32_t(m) - 1) : int16_t(m);
}

void Exi_VBSDecodeInt32(Exi_DecodeWorkspaceType* ws, int32_t* value)
{
    if (!checkDecode(ws, value))
        return;
    const uint32_t negative = readN(ws, 1);
    const uint32_t m = readUInt(ws);
    // Keeps m within int32_t, so the negation below cannot overflow: the largest m, 0x7FFFFFFF,
    // gives -0x7FFFFFFF - 1, which is INT32_MIN.
    if (m >= 0x80000000u) {
        fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
        *value = negative == 1 ? INT32_MIN : INT32_MAX;
        return;
    }
    *value = negative == 1 ? -int32_t(m) - 1 : int32_t(m);
}

void Exi_VBSDecodeInt64(Exi_DecodeWorkspaceType* ws, int64_t* value)
{
    if (!checkDecode(ws, value))
        return;
    const uint32_t negative = readN(ws, 1);
    const uint64_t m = readUInt64(ws);
    // A magnitude over 64 bits arrives as all ones from readUInt64 and is caught by the same test.
    if (m >= 0x8000000000000000ull) {
        fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
        *value = negative == 1 ? INT64_MIN : INT64_MAX;
        return;
    }
    *value = negative == 1 ? -int64_t(m) - 1 : int64_t(m);
}

// Value is big-endian and right-aligned: the last byte is the least significant, and Length counts
// the bytes in use from that end, never below 1. Groups arrive least significant first and are
// placed bit by bit. After a failure Value may be partly filled with Length still 1, so StatusCode
// must be tested before the number is used.
void Exi_VBSDecodeBigInt(Exi_DecodeWorkspaceType* ws, Exi_BigIntType* value)
{
    if (!checkDecode(ws, value))
        return;
    memset(value, 0, sizeof(*value));
    value->Length = 1;
    value->Sign = uint8_t(readN(ws, 1) & 1u);
    uint8_t* mag = value->Value;
    uint32_t offset = 0; // bit offset of the next group from the least significant end
    for (;;) {
        uint32_t octet = 0;
        if (readBits(ws, &octet, 8) != 8)
            return;
        const uint32_t group = octet & 0x7Fu;
        for (uint32_t b = 0; b < 7; ++b) {
            if ((group >> b) & 1u) {
                // Bit 0 is the lowest bit of the last byte. With offset 7 and b = 1, bit is 8, the
                // lowest bit of the byte before it. Only set bits are tested against the width, so
                // zero padding above it is accepted.
                const uint32_t bit = offset + b;
                if (bit >= EXI_BIGINT_BYTES * 8u) {
                    fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
                    return;
                }
                mag[EXI_BIGINT_BYTES - 1u - bit / 8u] |= uint8_t(1u << (bit % 8u));
            }
        }
        offset += 7;
        if ((octet & 0x80u) == 0)
            break;
        // Padding sets no bits and so never trips the width test; this bound ends the loop
        // instead. It is reached after 74 octets, when offset is 518.
        if (offset >= 8u * 64u) { // no well-formed value carries this many zero groups
            fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
            return;
        }
    }
    if (value->Sign == 1) {
        // The stream holds -(m + 1).
        int i = EXI_BIGINT_BYTES - 1;
        // Adds one with carry from the last byte: 00 FF becomes 01 00. The loop stops at the first
        // byte that does not wrap.
        for (; i >= 0; --i) {
            if (++mag[i] != 0)
                break;
        }
        // Every byte was FF and wrapped, so m + 1 does not fit the array.
        if (i < 0) {
            fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
            return;
        }
    }
    // Drops leading zero bytes but keeps one, so zero has Length 1.
    uint16_t len = EXI_BIGINT_BYTES;
    while (len > 1 && mag[EXI_BIGINT_BYTES - len] == 0)
        --len;
    value->Length = len;
}

// Reads a byte count, then that many octets at any bit position. *length is the capacity on entry
// and the bytes copied on return; with a null buffer the data is skipped and *length is 0.
void Exi_VBSDecodeBytes(Exi_DecodeWorkspaceType* ws, uint8_t* buffer, uint16_t* length)
{
    if (ws == nullptr || length == nullptr) {
        report(EXI_INSTANCE_DECODER, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return;
    }
    const uint16_t room = buffer == nullptr ? 0 : *length;
    *length = 0;
    const uint32_t n = readLength(ws);
    if (ws->StatusCode != EXI_STATUS_OK)
        return;
    // Checked before the skip and the copy, neither of which would report the end of the stream.
    // It also keeps n * 8 from overflowing.
    if (n > bitsLeft(ws) / 8u) {
        fail(ws, EXI_STATUS_END_OF_STREAM);
        return;
    }
    if (buffer == nullptr) {
        Exi_VBSDecodeSkipBits(ws, n * 8u);
        return;
    }
    if (n > room) {
        fail(ws, EXI_STATUS_STORAGE_FULL);
        return;
    }
    NORROW_TRACE_READ('r', n);
    if (ws->BitPos == 0) {
        memcpy(buffer, ws->StreamPtr + ws->BytePos, n);
        ws->BytePos = uint16_t(ws->BytePos + n);
    } else {
        // Each output byte joins the low bits of one stream byte to the top bits of the next: at
        // BitPos 3, five bits and three. The last step reads src[n], which exists because n whole
        // octets after a partly used byte end inside the byte that follows. BitPos stays as it
        // was.
        const uint8_t* src = ws->StreamPtr + ws->BytePos;
        const uint8_t shift = ws->BitPos;
        for (uint32_t i = 0; i < n; ++i)
            buffer[i] = uint8_t((src[i] << shift) | (src[i + 1] >> (8u - shift)));
        ws->BytePos = uint16_t(ws->BytePos + n);
    }
    *length = uint16_t(n);
}

// For characters whose count the caller already knows; no length is read from the stream.
void Exi_VBSDecodeStringOnly(Exi_DecodeWorkspaceType* ws, uint8_t* buffer, uint16_t* length, uint32_t charCount)
{
    if (ws == nullptr) {
        report(EXI_INSTANCE_DECODER, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return;
    }
    readCodePoints(ws, buffer, length, charCount);
}

void Exi_VBSDecodeString(Exi_DecodeWorkspaceType* ws, uint8_t* buffer, uint16_t* length)
{
    if (ws == nullptr) {
        report(EXI_INSTANCE_DECODER, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return;
    }
    // The prefix counts characters, not bytes, so the UTF-8 result can need up to four times as
    // much room.
    const uint32_t k = readLength(ws);
    if (ws->StatusCode != EXI_STATUS_OK) {
        // readCodePoints would clear *length, but it is not reached on this path; without this the
        // caller's capacity would look like a decoded length.
        if (length != nullptr)
            *length = 0;
        return;
    }
    readCodePoints(ws, buffer, length, k);
}

void Exi_VBSDecodeStringValue(Exi_DecodeWorkspaceType* ws, uint8_t* buffer, uint16_t* length)
{
    if (ws == nullptr) {
        report(EXI_INSTANCE_DECODER, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return;
    }
    if (length != nullptr && buffer == nullptr)
        *length = 0;
    const uint32_t v = readLength(ws);
    // 0 and 1 are string-table hits with no characters after them, and they end decoding with
    // their own status. The test also ensures that v - 2 below cannot wrap.
    if (ws->StatusCode == EXI_STATUS_OK && v < 2)
        fail(ws, v == 0 ? EXI_STATUS_LOCAL_VALUE_HIT : EXI_STATUS_GLOBAL_VALUE_HIT);
    if (ws->StatusCode != EXI_STATUS_OK) {
        if (length != nullptr)
            *length = 0;
        return;
    }
    readCodePoints(ws, buffer, length, v - 2);
}

// Only 0 means a table hit here, so the count is stored plus 1, unlike the plus 2 of a string
// value.
void Exi_VBSDecodeQName(Exi_DecodeWorkspaceType* ws, uint8_t* buffer, uint16_t* length)
{
    if (ws == nullptr) {
        report(EXI_INSTANCE_DECODER, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return;
    }
    const uint32_t v = readLength(ws);
    if (ws->StatusCode == EXI_STATUS_OK && v == 0)
        fail(ws, EXI_STATUS_LOCAL_VALUE_HIT);
    if (ws->StatusCode != EXI_STATUS_OK) {
        if (length != nullptr)
            *length = 0;
        return;
    }
    readCodePoints(ws, buffer, length, v - 1);
}

void Exi_VBSReadHeader(Exi_DecodeWorkspaceType* ws)
{
    if (ws == nullptr)
        return;
    uint32_t header = 0;
    // Accepts only the octet that Exi_VBSWriteHeader writes. A short read keeps the end-of-stream
    // status and is not called a bad header.
    if (readBits(ws, &header, 8) == 8 && header != 0x80u)
        fail(ws, EXI_STATUS_INVALID_HEADER);
}

// Hands out zeroed blocks from the workspace's storage; nothing is freed singly. With 8-byte
// pointers and StorageUsed 13, a block starts at 16, and one of 20 bytes moves StorageUsed to 36.
// Offsets are aligned relative to StoragePtr, so that pointer must be aligned too.
void* Exi_VBSDecodeCheckAndAllocateBuffer(Exi_DecodeWorkspaceType* ws, uint16_t size, uint8_t commit)
{
    if (ws == nullptr) {
        report(EXI_INSTANCE_DECODER, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return nullptr;
    }
    Exi_DecodeStorageType& s = ws->Storage;
    // Records hold pointers: keep every block aligned for them.
    const uint32_t start = (uint32_t(s.StorageUsed) + (alignof(void*) - 1u)) & ~uint32_t(alignof(void*) - 1u);
    // start is compared with the length first so that the subtraction cannot wrap.
    if (s.StoragePtr == nullptr || start >= s.StorageLength || size >= s.StorageLength - start) {
        fail(ws, EXI_STATUS_STORAGE_FULL);
        return nullptr;
    }
    uint8_t* block = s.StoragePtr + start;
    memset(block, 0, size);
    // Without commit the space is only lent: the next call returns the same block and clears it
    // again.
    if (commit == 1)
        s.StorageUsed = uint16_t(start + size);
    return block;
}

// Records the first element id seen as the root. *isFirst is written only in that case, so the
// caller must set it to 0 beforehand.
void Exi_VBSDecodeCheckForFirstElement(Exi_DecodeStorageType* storage, uint8_t* isFirst, uint16_t elementId)
{
    if (storage == nullptr || isFirst == nullptr) {
        Det_ReportError(EXI_MODULE_ID, EXI_INSTANCE_INTERFACE, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return;
    }
    if (elementId > EXI_MAX_ELEMENT_ID) {
        Det_ReportError(EXI_MODULE_ID, EXI_INSTANCE_INTERFACE, EXI_SID_BITSTREAM, EXI_E_INVALID_PARAM);
        return;
    }
    if (storage->RootElementId == EXI_NO_ELEMENT) {
        storage->RootElementId = elementId;
        *isFirst = 1;
    }
}

// Returns 0 when decoding may go on and 1 on failure. If EERequired is 0 no code is read; the flag
// goes back to 1, so a single end event is passed over.
uint8_t Exi_VBSDecodeCheckAndDecodeEE(Exi_DecodeWorkspaceType* ws, uint8_t codeBits, uint8_t escapeCode,
                                      uint8_t schemaSet)
{
    if (ws == nullptr)
        return 1;
    if (ws->EERequired == 0) {
        ws->EERequired = 1;
        return 0;
    }
    uint32_t code = readN(ws, codeBits);
    // The code is passed by address, so the comparison below uses whatever value this call leaves
    // in it.
    Exi_VBSDecodeCheckSchemaDeviation(ws, &code, escapeCode, codeBits, 1, 0, 0, 0, schemaSet);
    if (ws->StatusCode != EXI_STATUS_OK)
        return 1;
    if (code >= escapeCode) {
        fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return 1;
    }
    return 0;
}

// Mirrors the decoder's init: the buffer is borrowed, not copied or cleared, and startPos leaves
// the bytes before it untouched.
Exi_ReturnType Exi_VBSEncodeInitWorkspace(Exi_EncodeWorkspaceType* ws, uint8_t* buffer, uint16_t length,
                                          uint16_t startPos)
{
    if (ws == nullptr) {
        report(EXI_INSTANCE_ENCODER, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return EXI_STATUS_FAILED;
    }
    ws->StreamPtr = buffer;
    ws->StreamLength = length;
    ws->StartPos = startPos;
    ws->BytePos = startPos;
    ws->BitPos = 0;
    ws->StatusCode = EXI_STATUS_OK;
    ws->EERequired = 1;
    ws->EncodedLength = 0;
    return EXI_STATUS_OK;
}

void Exi_VBSEncodeSetStatusCode(Exi_EncodeWorkspaceType* ws, uint8_t status, uint8_t mode, uint8_t apiId,
                                uint8_t errorId)
{
    if (ws == nullptr)
        return;
    if (mode == EXI_STATUS_SET_REPORT || (mode == EXI_STATUS_SET_REPORT_FIRST && ws->StatusCode == EXI_STATUS_OK))
        report(EXI_INSTANCE_ENCODER, apiId, errorId);
    fail(ws, status);
}

uint32_t Exi_VBSEncodeGetWorkspaceBitPos(const Exi_EncodeWorkspaceType* ws)
{
    return uint32_t(ws->BytePos) * 8u + ws->BitPos;
}

// Writes the low count bits of value, highest first, and ignores the rest: 0xF5 with count 4
// writes 0101. Returns the number written, which is 0 once an error is set and can fall short at
// the buffer's end.
uint8_t Exi_VBSWriteBits(Exi_EncodeWorkspaceType* ws, uint32_t value, uint8_t count)
{
    if (!checkEncode(ws))
        return 0;
    if (count > 32) {
        report(EXI_INSTANCE_ENCODER, EXI_SID_BITSTREAM, EXI_E_INVALID_PARAM);
        return 0;
    }
    return writeBits(ws, value, count);
}

void Exi_VBSWriteHeader(Exi_EncodeWorkspaceType* ws)
{
    if (checkEncode(ws))
        writeBits(ws, 0x80u, 8);
}

void Exi_VBSEncodeBool(Exi_EncodeWorkspaceType* ws, uint8_t value)
{
    if (checkEncode(ws))
        writeBits(ws, value != 0 ? 1u : 0u, 1);
}

void Exi_VBSEncodeUIntN(Exi_EncodeWorkspaceType* ws, uint32_t value, uint8_t count)
{
    if (!checkEncode(ws))
        return;
    if (count > 32) {
        report(EXI_INSTANCE_ENCODER, EXI_SID_BITSTREAM, EXI_E_INVALID_PARAM);
        return;
    }
    writeBits(ws, value, count);
}

void Exi_VBSEncodeUInt(Exi_EncodeWorkspaceType* ws, uint32_t value)
{
    if (checkEncode(ws))
        writeUInt(ws, value);
}

void Exi_VBSEncodeUInt64(Exi_EncodeWorkspaceType* ws, uint64_t value)
{
    if (checkEncode(ws))
        writeUInt64(ws, value);
}

// Writes a sign bit, then the magnitude. For a negative value that is -value - 1, which the
// complement gives without overflow: -1 gives 0, -128 gives 127 and INT32_MIN gives 0x7FFFFFFF.
void Exi_VBSEncodeInt(Exi_EncodeWorkspaceType* ws, int32_t value)
{
    if (!checkEncode(ws))
        return;
    if (value < 0) {
        writeBits(ws, 1, 1);
        writeUInt(ws, ~uint32_t(value));
    } else {
        writeBits(ws, 0, 1);
        writeUInt(ws, uint32_t(value));
    }
}

void Exi_VBSEncodeInt64(Exi_EncodeWorkspaceType* ws, int64_t value)
{
    if (!checkEncode(ws))
        return;
    if (value < 0) {
        writeBits(ws, 1, 1);
        writeUInt64(ws, ~uint64_t(value));
    } else {
        writeBits(ws, 0, 1);
        writeUInt64(ws, uint64_t(value));
    }
}

// Takes the layout Exi_VBSDecodeBigInt produces: right-aligned, big-endian, with Length bytes in
// use. It works on a copy, so the caller's number is not changed by the decrement. The arguments
// are checked before the first write, so a refused number puts nothing on the stream.
void Exi_VBSEncodeBigInt(Exi_EncodeWorkspaceType* ws, const Exi_BigIntType* value)
{
    if (!checkEncode(ws))
        return;
    if (value == nullptr) {
        report(EXI_INSTANCE_ENCODER, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return;
    }
    if (value->Length < 1 || value->Length > EXI_BIGINT_BYTES) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, EXI_SID_BITSTREAM,
                                   EXI_E_INVALID_PARAM);
        return;
    }
    uint8_t mag[EXI_BIGINT_BYTES] = {};
    // Only the last Length bytes are copied; anything the caller left in the bytes before them is
    // ignored.
    const uint32_t first = EXI_BIGINT_BYTES - value->Length;
    memcpy(mag + first, value->Value + first, value->Length);
    bool zero = true;
    for (uint8_t b : mag)
        zero = zero && b == 0;
    if (value->Sign == 1) {
        if (zero) { // minus zero has no EXI form
            Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, EXI_SID_BITSTREAM,
                                       EXI_E_INVALID_PARAM);
            return;
        }
        // EXI writes -(m + 1): decrement with borrow.
        for (int i = EXI_BIGINT_BYTES - 1; i >= 0; --i) {
            // A byte that was 0 becomes FF and borrows from the next: 01 00 becomes 00 FF. The
            // zero test above guarantees a nonzero byte that ends the borrow.
            if (mag[i]-- != 0)
                break;
        }
    }
    // Counts the significant bits by stepping down from the top, ending at 0 for a zero magnitude.
    // The loop below then still writes one octet, as it tests for more only after the first group.
    uint32_t bits = EXI_BIGINT_BYTES * 8u;
    while (bits > 0 && ((mag[EXI_BIGINT_BYTES - 1u - (bits - 1u) / 8u] >> ((bits - 1u) % 8u)) & 1u) == 0)
        --bits;
    writeBits(ws, value->Sign == 1 ? 1u : 0u, 1);
    uint32_t offset = 0;
    do {
        uint32_t group = 0;
        for (uint32_t b = 0; b < 7; ++b) {
            const uint32_t bit = offset + b;
            if (bit < EXI_BIGINT_BYTES * 8u && ((mag[EXI_BIGINT_BYTES - 1u - bit / 8u] >> (bit % 8u)) & 1u))
                group |= 1u << b;
        }
        offset += 7;
        // The continuation bit is set while significant bits remain. 300 has 9 bits: the first
        // group is 0x2C, sent as AC since 7 < 9, and the second is 02, which ends the number.
        const bool more = offset < bits;
        if (writeBits(ws, group | (more ? 0x80u : 0u), 8) != 8)
            return;
        if (!more)
            break;
    } while (true);
}

void Exi_VBSEncodeBytes(Exi_EncodeWorkspaceType* ws, const uint8_t* data, uint16_t length)
{
    if (!checkEncode(ws))
        return;
    if (data == nullptr && length != 0) {
        report(EXI_INSTANCE_ENCODER, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return;
    }
    writeUInt(ws, length);
    if (ws->StatusCode != EXI_STATUS_OK)
        return;
    writeOctets(ws, data, length);
}

// Runs before anything is written, so a refused text leaves the stream as it was. Ill-formed text
// sets INVALID_ARGUMENT, while a null pointer with a nonzero length is only reported and
// StatusCode stays unchanged.
static bool utf8Length(Exi_EncodeWorkspaceType* ws, const uint8_t* data, uint16_t length, uint32_t* count)
{
    if (data == nullptr && length != 0) {
        report(EXI_INSTANCE_ENCODER, EXI_SID_BITSTREAM, EXI_E_PARAM_POINTER);
        return false;
    }
    if (!countCodePoints(data, length, count)) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, EXI_SID_BITSTREAM,
                                   EXI_E_INVALID_PARAM);
        return false;
    }
    return true;
}

// Writes no count, so the reader has to know it, as Exi_VBSDecodeStringOnly does from its
// charCount. The count is computed here only as part of the validation.
void Exi_VBSEncodeStringOnly(Exi_EncodeWorkspaceType* ws, const uint8_t* data, uint16_t length)
{
    uint32_t count = 0;
    if (checkEncode(ws) && utf8Length(ws, data, length, &count))
        writeCodePoints(ws, data, length);
}

void Exi_VBSEncodeString(Exi_EncodeWorkspaceType* ws, const uint8_t* data, uint16_t length)
{
    uint32_t count = 0;
    if (!checkEncode(ws) || !utf8Length(ws, data, length, &count))
        return;
    writeUInt(ws, count);
    writeCodePoints(ws, data, length);
}

void Exi_VBSEncodeStringValue(Exi_EncodeWorkspaceType* ws, const uint8_t* data, uint16_t length)
{
    uint32_t count = 0;
    if (!checkEncode(ws) || !utf8Length(ws, data, length, &count))
        return;
    // Shifted by 2 because 0 and 1 on the stream mean table hits: "abc" is written with the prefix
    // 5.
    writeUInt(ws, count + 2u);
    writeCodePoints(ws, data, length);
}

// Counterpart of Exi_VBSDecodeCheckAndDecodeEE: when EERequired is not 1, one end event goes
// unwritten and the flag is set again for the next.
void Exi_VBSEncodeCheckAndEncodeEE(Exi_EncodeWorkspaceType* ws, uint32_t code, uint8_t codeBits)
{
    if (!checkEncode(ws))
        return;
    if (ws->EERequired == 1)
        writeBits(ws, code, codeBits);
    else
        ws->EERequired = 1;
}

} // extern "C"
