// Inline bit-stream core shared by the exported primitives and the grammar engine, so that
// the hot paths do not go through interposable exported calls.
#pragma once

#include "norrow/Exi.h"

// Hidden: the library's calls bind to its own copies, inlined or direct, never through the
// dynamic linker to another module's copy of the same inline function.
#pragma GCC visibility push(hidden)

namespace norrow::bits {

void report(uint8_t instance, uint8_t api, uint8_t error);

// The benchmark's trace build records every read of the stream ('b' bits, 'o' an octet, 'r' a
// run of bytes) so that its baseline can read the same bits without the grammar.
#ifdef NORROW_READ_TRACE
void traceRead(char kind, uint32_t n);
#define NORROW_TRACE_READ(kind, n) ::norrow::bits::traceRead(kind, n)
#else
#define NORROW_TRACE_READ(kind, n) ((void)0)
#endif

inline void fail(Exi_DecodeWorkspaceType* ws, uint8_t status)
{
    if (ws->StatusCode == EXI_STATUS_OK)
        ws->StatusCode = status;
}

inline void fail(Exi_EncodeWorkspaceType* ws, uint8_t status)
{
    if (ws->StatusCode == EXI_STATUS_OK)
        ws->StatusCode = status;
}

inline uint32_t bitsLeft(const Exi_DecodeWorkspaceType* ws)
{
    return ws->BytePos >= ws->StreamLength ? 0u : (uint32_t(ws->StreamLength - ws->BytePos) * 8u - ws->BitPos);
}

// Bit by bit: reads of more than 24 bits and reads past the stream's end.
__attribute__((noinline)) inline uint8_t readBitsSlow(Exi_DecodeWorkspaceType* ws, uint32_t* value, uint8_t count)
{
    uint8_t done = 0;
    uint32_t v = *value;
    while (done < count && ws->BytePos < ws->StreamLength) {
        const uint8_t avail = uint8_t(8u - ws->BitPos);
        const uint8_t want = uint8_t(count - done);
        const uint8_t take = want < avail ? want : avail;
        const uint32_t byte = ws->StreamPtr[ws->BytePos];
        const uint32_t bits = (byte >> (avail - take)) & ((1u << take) - 1u);
        v = (v << take) | bits;
        done = uint8_t(done + take);
        ws->BitPos = uint8_t(ws->BitPos + take);
        if (ws->BitPos == 8) {
            ws->BitPos = 0;
            ++ws->BytePos;
        }
    }
    *value = v;
    if (done < count)
        fail(ws, EXI_STATUS_END_OF_STREAM);
    return done;
}

// The stream's next four bytes as a big-endian word, those past its end as zero: from a stream
// of four bytes or more, its last four shifted into place.
inline uint32_t wordAtEnd(const uint8_t* stream, uint32_t pos, uint32_t length)
{
    if (length >= 4u && pos + 4u > length) {
        const uint8_t* q = stream + length - 4u;
        const uint32_t last = (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
        return last << (8u * (pos + 4u - length));
    }
    const uint8_t* p = stream + pos;
    uint32_t word = uint32_t(p[0]) << 24;
    if (pos + 1u < length)
        word |= uint32_t(p[1]) << 16;
    if (pos + 2u < length)
        word |= uint32_t(p[2]) << 8;
    if (pos + 3u < length)
        word |= p[3];
    return word;
}

// The stream's last bytes and wide reads: a short word when the bits are there (where small
// messages spend most of their reads), else bit by bit.
__attribute__((noinline)) inline uint8_t readBitsTail(Exi_DecodeWorkspaceType* ws, uint32_t* value, uint8_t count)
{
    const uint32_t pos = ws->BytePos;
    const uint32_t length = ws->StreamLength;
    if (uint8_t(count - 1u) < 24u && pos < length && (length - pos) * 8u - ws->BitPos >= count) {
        const uint32_t word = wordAtEnd(ws->StreamPtr, pos, length);
        *value = (*value << count) | ((word << ws->BitPos) >> (32u - count));
        const uint32_t end = uint32_t(ws->BitPos) + count;
        ws->BytePos = uint16_t(pos + (end >> 3));
        ws->BitPos = uint8_t(end & 7u);
        return count;
    }
    return readBitsSlow(ws, value, count);
}

// Appends count (0..32) bits below *value; returns the number read, setting 17 when short.
// Inlined everywhere: event codes and small values are one load of four stream bytes.
__attribute__((always_inline)) inline uint8_t readBits(Exi_DecodeWorkspaceType* ws, uint32_t* value, uint8_t count)
{
    if (ws->StatusCode != EXI_STATUS_OK) {
        return 0;
    }
    NORROW_TRACE_READ('b', count);
    const uint32_t pos = ws->BytePos;
    if (uint8_t(count - 1u) < 24u && pos + 4u <= ws->StreamLength) {
        const uint8_t* p = ws->StreamPtr + pos;
        const uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        *value = (*value << count) | ((word << ws->BitPos) >> (32u - count));
        const uint32_t end = uint32_t(ws->BitPos) + count;
        ws->BytePos = uint16_t(pos + (end >> 3));
        ws->BitPos = uint8_t(end & 7u);
        return count;
    }
    return readBitsTail(ws, value, count);
}

// The next count (1..24) bits without taking them, or false when fewer are left. No status, no
// trace: takeBits() takes them once the caller keeps them.
inline bool peekBits(const Exi_DecodeWorkspaceType* ws, uint8_t count, uint32_t* value)
{
    const uint32_t pos = ws->BytePos;
    const uint32_t length = ws->StreamLength;
    if (ws->StatusCode != EXI_STATUS_OK || uint8_t(count - 1u) >= 24u)
        return false;
    if (pos + 4u <= length) {
        const uint8_t* p = ws->StreamPtr + pos;
        const uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        *value = (word << ws->BitPos) >> (32u - count);
        return true;
    }
    if (pos >= length || (length - pos) * 8u - ws->BitPos < count)
        return false;
    *value = (wordAtEnd(ws->StreamPtr, pos, length) << ws->BitPos) >> (32u - count);
    return true;
}

inline void takeBits(Exi_DecodeWorkspaceType* ws, uint8_t count)
{
    NORROW_TRACE_READ('b', count);
    const uint32_t end = uint32_t(ws->BitPos) + count;
    ws->BytePos = uint16_t(ws->BytePos + (end >> 3));
    ws->BitPos = uint8_t(end & 7u);
}

// A 1-bit code that is the plain 0, taken; false with nothing read when it is 1 (a second level
// to look at) or not there.
__attribute__((always_inline)) inline bool takeZeroBit(Exi_DecodeWorkspaceType* ws)
{
    if (ws->StatusCode != EXI_STATUS_OK || ws->BytePos >= ws->StreamLength ||
        ((ws->StreamPtr[ws->BytePos] >> (7u - ws->BitPos)) & 1u) != 0)
        return false;
    NORROW_TRACE_READ('b', 1);
    if (++ws->BitPos == 8) {
        ws->BitPos = 0;
        ++ws->BytePos;
    }
    return true;
}

inline uint32_t readN(Exi_DecodeWorkspaceType* ws, uint8_t count)
{
    uint32_t v = 0;
    if (readBits(ws, &v, count) == 0 && count != 0 && ws->StatusCode != EXI_STATUS_OK)
        return 0xFFFFFFFFu;
    return v;
}

// One octet at any bit position: the fast path of integers and characters.
inline bool readOctet(Exi_DecodeWorkspaceType* ws, uint32_t* out)
{
    if (ws->StatusCode != EXI_STATUS_OK)
        return false;
    const uint32_t pos = ws->BytePos;
    if (pos >= ws->StreamLength || (ws->BitPos != 0 && pos + 1u >= ws->StreamLength)) {
        uint32_t v = 0;
        readBits(ws, &v, 8); // takes what is left and sets 17
        return false;
    }
    NORROW_TRACE_READ('o', 8);
    const uint8_t* p = ws->StreamPtr + pos;
    *out = ws->BitPos == 0 ? p[0] : uint8_t((p[0] << ws->BitPos) | (p[1] >> (8u - ws->BitPos)));
    ws->BytePos = uint16_t(pos + 1u);
    return true;
}

// EXI unsigned integer: 7-bit groups, least significant first. The last group that fits
// the target may carry only the target's remaining bits; beyond that: 18 and all ones.
template <class T> inline T readUnsigned(Exi_DecodeWorkspaceType* ws)
{
    constexpr uint8_t lastShift = sizeof(T) == 4 ? 28 : 63;
    constexpr uint32_t overflow = sizeof(T) == 4 ? 0xF0u : 0xFEu;
    constexpr uint8_t most = sizeof(T) == 4 ? 5 : 10; // octets of the widest value
    T result = 0;
    // All the octets the value may take lie in the stream, with the byte after them: no checks per octet.
    if (ws->StatusCode == EXI_STATUS_OK && uint32_t(ws->BytePos) + most + 1u <= ws->StreamLength) {
        const uint8_t* p = ws->StreamPtr + ws->BytePos;
        const uint32_t shift = ws->BitPos;
        for (uint8_t i = 0; i < most; ++i) {
            NORROW_TRACE_READ('o', 8);
            const uint32_t octet = uint8_t((p[i] << shift) | (p[i + 1] >> (8u - shift)));
            if (i + 1 == most && (octet & overflow) != 0) {
                ws->BytePos = uint16_t(ws->BytePos + most);
                fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
                return T(~T(0));
            }
            result |= T(octet & 0x7Fu) << (7u * i);
            if ((octet & 0x80u) == 0) {
                ws->BytePos = uint16_t(ws->BytePos + i + 1u);
                return result;
            }
        }
    }
    for (uint8_t shift = 0;; shift = uint8_t(shift + 7)) {
        uint32_t octet = 0;
        if (!readOctet(ws, &octet))
            return result;
        if (shift == lastShift && (octet & overflow) != 0) {
            fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
            return T(~T(0));
        }
        result |= T(octet & 0x7Fu) << shift;
        if ((octet & 0x80u) == 0)
            return result;
    }
}

inline uint32_t readUInt(Exi_DecodeWorkspaceType* ws)
{
    return readUnsigned<uint32_t>(ws);
}

inline uint64_t readUInt64(Exi_DecodeWorkspaceType* ws)
{
    return readUnsigned<uint64_t>(ws);
}

// Bit by bit: writes of more than 24 bits and writes at the buffer's end.
__attribute__((noinline)) inline uint8_t writeBitsSlow(Exi_EncodeWorkspaceType* ws, uint32_t value, uint8_t count)
{
    uint8_t done = 0;
    while (done < count) {
        if (ws->BytePos >= ws->StreamLength) {
            fail(ws, EXI_STATUS_END_OF_STREAM);
            return done;
        }
        const uint8_t room = uint8_t(8u - ws->BitPos);
        const uint8_t want = uint8_t(count - done);
        const uint8_t put = want < room ? want : room;
        const uint32_t bits = (value >> (want - put)) & ((1u << put) - 1u);
        uint8_t& byte = ws->StreamPtr[ws->BytePos];
        // Keep the bits already written above, clear everything below the new ones.
        const uint8_t keep = ws->BitPos == 0 ? 0 : uint8_t(byte & uint8_t(0xFFu << room));
        byte = uint8_t(keep | (bits << (room - put)));
        done = uint8_t(done + put);
        ws->BitPos = uint8_t(ws->BitPos + put);
        if (ws->BitPos == 8) {
            ws->BitPos = 0;
            ++ws->BytePos;
        }
    }
    return done;
}

__attribute__((always_inline)) inline uint8_t writeBits(Exi_EncodeWorkspaceType* ws, uint32_t value, uint8_t count)
{
    if (ws->StatusCode != EXI_STATUS_OK)
        return 0;
    // Up to 24 bits that fit: one word put together, only the bytes it touches stored.
    const uint32_t pos = ws->BytePos;
    const uint32_t end = uint32_t(ws->BitPos) + count;
    if (uint8_t(count - 1u) < 24u && pos + ((end + 7u) >> 3) <= ws->StreamLength) {
        uint8_t* p = ws->StreamPtr + pos;
        // Keep the bits already written above, clear everything below the new ones.
        const uint32_t keep = uint32_t(p[0]) & (0xFF00u >> ws->BitPos) & 0xFFu;
        const uint32_t word = (keep << 24) | ((value & ((1u << count) - 1u)) << (32u - end));
        p[0] = uint8_t(word >> 24);
        if (end > 8)
            p[1] = uint8_t(word >> 16);
        if (end > 16)
            p[2] = uint8_t(word >> 8);
        if (end > 24)
            p[3] = uint8_t(word);
        ws->BytePos = uint16_t(pos + (end >> 3));
        ws->BitPos = uint8_t(end & 7u);
        return count;
    }
    return writeBitsSlow(ws, value, count);
}

inline bool writeOctet(Exi_EncodeWorkspaceType* ws, uint32_t octet)
{
    if (ws->StatusCode != EXI_STATUS_OK)
        return false;
    const uint32_t pos = ws->BytePos;
    if (pos >= ws->StreamLength || (ws->BitPos != 0 && pos + 1u >= ws->StreamLength))
        return writeBits(ws, octet, 8) == 8; // writes what fits and sets 17
    uint8_t* p = ws->StreamPtr + pos;
    if (ws->BitPos == 0) {
        p[0] = uint8_t(octet);
    } else {
        const uint8_t shift = ws->BitPos;
        p[0] = uint8_t((p[0] & uint8_t(0xFFu << (8u - shift))) | ((octet & 0xFFu) >> shift));
        p[1] = uint8_t(octet << (8u - shift));
    }
    ws->BytePos = uint16_t(pos + 1u);
    return true;
}

// n octets from src at any bit position.
inline void writeOctets(Exi_EncodeWorkspaceType* ws, const uint8_t* src, uint32_t n)
{
    if (ws->StatusCode != EXI_STATUS_OK)
        return;
    const uint32_t pos = ws->BytePos;
    const uint32_t need = n + (ws->BitPos != 0 ? 1u : 0u);
    if (pos + need > ws->StreamLength) {
        for (uint32_t i = 0; i < n && writeOctet(ws, src[i]); ++i) {
        }
        return;
    }
    uint8_t* p = ws->StreamPtr + pos;
    const uint8_t shift = ws->BitPos;
    if (shift == 0) {
        for (uint32_t i = 0; i < n; ++i)
            p[i] = src[i];
    } else if (n > 0) {
        uint8_t carry = uint8_t(p[0] & uint8_t(0xFFu << (8u - shift)));
        for (uint32_t i = 0; i < n; ++i) {
            p[i] = uint8_t(carry | (src[i] >> shift));
            carry = uint8_t(src[i] << (8u - shift));
        }
        p[n] = carry;
    }
    ws->BytePos = uint16_t(pos + n);
}

inline void writeUInt(Exi_EncodeWorkspaceType* ws, uint32_t value)
{
    // Up to three 7-bit groups (below 2^21, nearly every value) in one write.
    if (value < (1u << 21)) {
        if (value < 0x80u) {
            writeBits(ws, value, 8);
        } else if (value < (1u << 14)) {
            writeBits(ws, ((value & 0x7Fu) << 8) | 0x8000u | (value >> 7), 16);
        } else {
            writeBits(ws, ((value & 0x7Fu) << 16) | 0x808000u | (((value >> 7) & 0x7Fu) << 8) | (value >> 14), 24);
        }
        return;
    }
    while (value >= 0x80u) {
        if (!writeOctet(ws, (value & 0x7Fu) | 0x80u))
            return;
        value >>= 7;
    }
    writeOctet(ws, value);
}

// EXI integer: the sign bit, then the magnitude (a negative value's is minus it minus one); up
// to two groups in the sign's write.
inline void writeInt(Exi_EncodeWorkspaceType* ws, int32_t value)
{
    const uint32_t sign = value < 0 ? 1u : 0u;
    const uint32_t m = value < 0 ? ~uint32_t(value) : uint32_t(value);
    if (m < 0x80u) {
        writeBits(ws, (sign << 8) | m, 9);
    } else if (m < (1u << 14)) {
        writeBits(ws, (sign << 16) | ((m & 0x7Fu) << 8) | 0x8000u | (m >> 7), 17);
    } else {
        writeBits(ws, sign, 1);
        writeUInt(ws, m);
    }
}

inline void writeUInt64(Exi_EncodeWorkspaceType* ws, uint64_t value)
{
    while (value >= 0x80u) {
        if (!writeOctet(ws, uint32_t(value & 0x7Fu) | 0x80u))
            return;
        value >>= 7;
    }
    writeOctet(ws, uint32_t(value));
}

// Reads charCount code points as UTF-8 into buffer (capacity *length; null to skip).
void readCodePoints(Exi_DecodeWorkspaceType* ws, uint8_t* buffer, uint16_t* length, uint32_t charCount);

// Counts the code points of a UTF-8 text; false when it is not well-formed.
bool countCodePoints(const uint8_t* data, uint16_t length, uint32_t* count);

// Writes a well-formed UTF-8 text as code points (no length prefix).
void writeCodePoints(Exi_EncodeWorkspaceType* ws, const uint8_t* data, uint16_t length);

// Skips a string value (string-table hits set 20 and 21).
void skipStringValue(Exi_DecodeWorkspaceType* ws);

} // namespace norrow::bits

#pragma GCC visibility pop
