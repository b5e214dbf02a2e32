// Base64 of RFC 4648 with padding. Line ends are allowed between groups only: a source that
// does not end on a group is refused, trailing line ends included.

#include "halvard/IpBase.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One above the largest 6-bit value, so '=' stays distinct from data (0-63) and from kInvalid.
constexpr int kPad = 64;
constexpr int kInvalid = -1;

// Maps a character to its index in kAlphabet by range offsets: 'b' gives 1 + 26 = 27.
int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return kPad;
    return kInvalid;
}

} // namespace

// targetLength holds the capacity on entry and the characters written on success; no terminating
// zero is added. On failure it keeps its old value, though target may already hold earlier groups.
// An empty source succeeds with length 0, even with a null target.
extern "C" uint8_t IpBase_Encode(uint8_t code, char* target, const uint8_t* source, uint32_t* targetLength,
                                 uint32_t sourceLength)
{
    if (code != IPBASE_CODE_BASE64 || targetLength == nullptr || (sourceLength != 0 && source == nullptr))
        return 1;
    const uint32_t capacity = *targetLength;
    uint32_t written = 0;
    for (uint32_t i = 0; i < sourceLength; i += 3) {
        // written never exceeds capacity, so the subtraction cannot wrap, whereas written + 4
        // could.
        if (capacity - written < 4 || target == nullptr)
            return 1;
        const uint32_t left = sourceLength - i;
        const uint8_t b0 = source[i];
        // Absent bytes count as zero to fill up the last 6-bit value: the single byte 0x4D gives
        // indices 19 and 16, hence "TQ==".
        const uint8_t b1 = left > 1 ? source[i + 1] : 0;
        const uint8_t b2 = left > 2 ? source[i + 2] : 0;
        target[written++] = kAlphabet[b0 >> 2];
        target[written++] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        target[written++] = left > 1 ? kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=';
        target[written++] = left > 2 ? kAlphabet[b2 & 0x3F] : '=';
    }
    *targetLength = written;
    return 0;
}

// targetLength is capacity in, bytes written out. A refused source sets it to 0, even if earlier
// groups already reached target.
extern "C" uint8_t IpBase_Decode(uint8_t code, uint8_t* target, const char* source, uint32_t* targetLength,
                                 uint32_t sourceLength)
{
    if (code != IPBASE_CODE_BASE64 || targetLength == nullptr)
        return 1;
    const uint32_t capacity = *targetLength;
    if (sourceLength == 0) {
        *targetLength = 0;
        return 0;
    }
    if (source == nullptr) {
        *targetLength = 0;
        return 1;
    }
    uint32_t written = 0;
    uint32_t pos = 0;
    while (pos < sourceLength) {
        int values[4];
        int gathered = 0;
        while (gathered < 4 && pos < sourceLength) {
            const char c = source[pos++];
            if (c == '\r' || c == '\n')
                continue;
            values[gathered] = valueOf(c);
            if (values[gathered] == kInvalid) {
                *targetLength = 0;
                return 1;
            }
            ++gathered;
        }
        if (gathered < 4) {
            *targetLength = 0;
            return 1;
        }
        // Padding must add no bits; its marker 64 would spill into the neighbouring bits when
        // shifted.
        const auto v = [&](int i) { return values[i] == kPad ? 0 : values[i]; };
        // The group is assembled here first, so target receives whole groups only. "TWE=" has
        // values 19, 22, 4 and padding, giving 0x4D, 0x61 and n = 2.
        uint8_t out[3];
        uint32_t n = 1;
        out[0] = uint8_t((v(0) << 2) | (v(1) >> 4));
        if (values[2] != kPad) {
            out[n++] = uint8_t(((v(1) & 0x0F) << 4) | (v(2) >> 2));
            if (values[3] != kPad)
                out[n++] = uint8_t(((v(2) & 0x03) << 6) | v(3));
        }
        if (capacity - written < n || target == nullptr)
            break;
        for (uint32_t i = 0; i < n; ++i)
            target[written++] = out[i];
    }
    *targetLength = written;
    return 0;
}

extern "C" void IpBase_GetVersionInfo(IpBase_VersionInfoType* versionInfo)
{
    if (versionInfo == nullptr)
        return;
    versionInfo->VendorId = 30;
    versionInfo->ModuleId = 255;
    versionInfo->MajorVersion = 1;
    versionInfo->MinorVersion = 2;
    versionInfo->PatchVersion = 36;
}
