// Lookup of one element in DER data by a path of 1-based element numbers, one per nesting
// level. Every length is checked against its enclosing element before anything is read, so
// a lookup never reads past the data. One-byte tags only; the indefinite length is refused.

#include "halvard/IpBase.h"

namespace {

// Reads the element at the level's position into the level record.
uint8_t readElement(const uint8_t* data, IpBase_BerStackElementType& level)
{
    if (level.CurrentPos >= level.RangeEnd)
        return IPBASE_BER_E_NOT_FOUND;
    const uint32_t left = level.RangeEnd - level.CurrentPos;
    if (left < 2)
        return IPBASE_BER_E_INCONSISTENT;
    const uint8_t tag = data[level.CurrentPos];
    const uint8_t lengthByte = data[level.CurrentPos + 1];
    uint32_t contentStart = level.CurrentPos + 2;
    uint32_t length = lengthByte;
    if (lengthByte >= 0x80) {
        const uint32_t count = lengthByte - 0x80u;
        if (count < 1 || count > 4 || left - 2 < count)
            return IPBASE_BER_E_INCONSISTENT;
        length = 0;
        for (uint32_t i = 0; i < count; ++i)
            length = (length << 8) | data[contentStart + i];
        contentStart += count;
    }
    // Compared as a remainder: content start plus a 32-bit length may not fit in 32 bits.
    if (length > level.RangeEnd - contentStart)
        return IPBASE_BER_E_INCONSISTENT;
    level.ContentStart = contentStart;
    level.ElementEnd = contentStart + length;
    level.ElementStart = level.CurrentPos;
    level.Tag = tag;
    level.CurrentPos = level.ElementEnd;
    ++level.Count;
    return IPBASE_BER_E_OK;
}

} // namespace

extern "C" void IpBase_BerInitWorkspace(IpBase_BerWorkspaceType* workspace, IpBase_BerStackElementType* levelStack,
                                        uint8_t maxDepth)
{
    if (workspace == nullptr)
        return;
    *workspace = IpBase_BerWorkspaceType{};
    workspace->Stack = levelStack;
    workspace->MaxDepth = levelStack != nullptr ? maxDepth : 0;
}

extern "C" uint8_t IpBase_BerGetElement(IpBase_BerWorkspaceType* workspace, IpBase_BerElementType* element,
                                        const uint8_t* path, uint8_t pathLength, const uint8_t* data,
                                        uint32_t dataLength)
{
    if (workspace == nullptr || element == nullptr)
        return IPBASE_BER_E_NOT_FOUND;
    if (workspace->MaxDepth == 0 || pathLength > workspace->MaxDepth)
        return IPBASE_BER_E_DEPTH;
    if (pathLength == 0 || path == nullptr)
        return IPBASE_BER_E_NOT_FOUND;
    if (data == nullptr)
        dataLength = 0;
    workspace->Data = data;
    workspace->DataLength = dataLength;

    IpBase_BerStackElementType* stack = workspace->Stack;
    stack[0] = IpBase_BerStackElementType{};
    stack[0].RangeEnd = dataLength;
    for (uint8_t k = 0; k < pathLength; ++k) {
        workspace->CurrentLevel = k;
        IpBase_BerStackElementType& level = stack[k];
        const uint8_t wanted = path[k];
        if (wanted == 0)
            return IPBASE_BER_E_NOT_FOUND;
        while (level.Count < wanted) {
            const uint8_t result = readElement(data, level);
            if (result != IPBASE_BER_E_OK)
                return result;
        }
        if (k + 1 == pathLength) {
            element->ContentStart = level.ContentStart;
            element->ContentEnd = level.ElementEnd;
            element->ElementStart = level.ElementStart;
            element->Tag = level.Tag;
            return IPBASE_BER_E_OK;
        }
        if ((level.Tag & 0x20u) == 0)
            return IPBASE_BER_E_NOT_FOUND;
        IpBase_BerStackElementType& next = stack[k + 1];
        next = IpBase_BerStackElementType{};
        next.RangeStart = level.ContentStart;
        next.RangeEnd = level.ElementEnd;
        next.CurrentPos = level.ContentStart;
    }
    return IPBASE_BER_E_NOT_FOUND;
}
