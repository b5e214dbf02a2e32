// Schema deviations: of the second-level events a non-strict grammar admits, unexpected
// elements and untyped character data are skipped; everything else stops the decode.

#include "bitstream/Bits.h"
#include "norrow/ExiBitStream.h"

using namespace norrow::bits;

namespace {

// Skipped content may nest; beyond this depth the stream is refused rather than recursed into.
constexpr uint8_t kMaxSkipDepth = 16;

// Declared ahead because genericElement and genericContent call each other, one pair of calls for
// each level of nesting in the stream.
Exi_GenericElementType* genericElement(Exi_DecodeWorkspaceType* ws, uint8_t schemaSet, uint8_t skipOnly);

// Places the string header first and the characters directly behind it in workspace storage. room
// goes in as the free space and is read back as the length. StorageUsed moves past the characters
// only after a good read, so a failed one claims no bytes for them.
Exi_StringType* readText(Exi_DecodeWorkspaceType* ws, bool qname)
{
    auto* text = static_cast<Exi_StringType*>(Exi_VBSDecodeCheckAndAllocateBuffer(ws, sizeof(Exi_StringType), 1));
    if (text == nullptr)
        return nullptr;
    Exi_DecodeStorageType& s = ws->Storage;
    uint16_t room = uint16_t(s.StorageLength - s.StorageUsed);
    uint8_t* at = s.StoragePtr + s.StorageUsed;
    if (qname)
        Exi_VBSDecodeQName(ws, at, &room);
    else
        Exi_VBSDecodeStringValue(ws, at, &room);
    if (ws->StatusCode != EXI_STATUS_OK)
        return nullptr;
    text->Length = room;
    text->Buffer = at;
    s.StorageUsed = uint16_t(s.StorageUsed + room);
    return text;
}

// Each round reads one bit for "more content" and one for its kind, 0 for a child element and 1
// for text. For example, bits 1,0 start a child, 1,1 start text, and a lone 0 ends the element.
void genericContent(Exi_DecodeWorkspaceType* ws, uint8_t schemaSet, uint8_t skipOnly, Exi_GenericElementType* record)
{
    Exi_GenericElementType* lastChild = nullptr;
    while (ws->StatusCode == EXI_STATUS_OK) {
        if (readN(ws, 1) != 1)
            return; // end of this element (or the stream ran out, status set)
        const uint32_t kind = readN(ws, 1);
        if (ws->StatusCode != EXI_STATUS_OK)
            return;
        if (kind == 0) {
            Exi_GenericElementType* child = genericElement(ws, schemaSet, skipOnly);
            if (skipOnly == 0 && child != nullptr && record != nullptr) {
                // The first content found decides what the record holds. Children after text, or
                // text after a child, are still decoded to keep the bit position right, but the
                // record does not point to them.
                if (lastChild == nullptr && record->ContentKind == EXI_NO_ELEMENT) {
                    record->ContentKind = EXI_GENERIC_CHILD;
                    record->Content = child;
                } else if (lastChild != nullptr) {
                    lastChild->Next = child;
                }
                lastChild = child;
            }
        } else if (skipOnly != 0 || record == nullptr) {
            skipStringValue(ws);
            // A full storage keeps its own status; every other text failure is reported as an
            // unexpected event.
            if (ws->StatusCode != EXI_STATUS_OK && ws->StatusCode != EXI_STATUS_STORAGE_FULL)
                ws->StatusCode = EXI_STATUS_UNEXPECTED_EVENT;
        } else {
            Exi_StringType* text = readText(ws, false);
            if (ws->StatusCode != EXI_STATUS_OK && ws->StatusCode != EXI_STATUS_STORAGE_FULL)
                ws->StatusCode = EXI_STATUS_UNEXPECTED_EVENT;
            if (text != nullptr && record->ContentKind == EXI_NO_ELEMENT) {
                record->ContentKind = EXI_GENERIC_NAME;
                record->Content = text;
            }
        }
    }
}

Exi_GenericElementType* genericElement(Exi_DecodeWorkspaceType* ws, uint8_t schemaSet, uint8_t skipOnly)
{
    if (ws->StatusCode != EXI_STATUS_OK)
        return nullptr;
    // SkipDepth lives in the workspace and rises by one per open element. Starting from 0, sixteen
    // nested elements pass and the seventeenth, arriving with SkipDepth at 16, is refused.
    if (ws->SkipDepth >= kMaxSkipDepth) {
        fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return nullptr;
    }
    Exi_GenericElementType* record = nullptr;
    if (skipOnly == 0) {
        record = static_cast<Exi_GenericElementType*>(
            Exi_VBSDecodeCheckAndAllocateBuffer(ws, sizeof(Exi_GenericElementType), 1));
        if (record == nullptr)
            return nullptr;
        record->Kind = EXI_NO_ELEMENT;
        record->ContentKind = EXI_NO_ELEMENT;
    }
    // Must come before the read below, which uses schemaSet as an index into the partition table.
    if (schemaSet >= EXI_SCHEMA_SET_COUNT) {
        fail(ws, EXI_STATUS_FAILED);
        return nullptr;
    }
    const uint32_t uri = readN(ws, Exi_VBSDecodeCalculateBitSize(Exi_UriPartitionSize[schemaSet]));
    if (ws->StatusCode != EXI_STATUS_OK)
        return nullptr;
    // In EXI, 0 announces a URI spelled out in the stream, and that is refused. Any other value is
    // a table hit; it is accepted without being stored in the record.
    if (uri == 0) {
        uint16_t none = 0;
        Exi_VBSDecodeString(ws, nullptr, &none);
        fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return nullptr;
    }
    if (skipOnly != 0) {
        uint16_t none = 0;
        Exi_VBSDecodeQName(ws, nullptr, &none);
    } else {
        record->Name = readText(ws, true);
        if (record->Name != nullptr)
            record->Kind = EXI_GENERIC_NAME;
    }
    if (ws->StatusCode == EXI_STATUS_LOCAL_VALUE_HIT)
        ws->StatusCode = EXI_STATUS_UNEXPECTED_EVENT;
    if (ws->StatusCode != EXI_STATUS_OK)
        return nullptr;
    // genericContent reports errors through the status and returns normally, so the decrement runs
    // on failure too. A non-null record therefore does not prove success; the status does.
    ++ws->SkipDepth;
    genericContent(ws, schemaSet, skipOnly, record);
    --ws->SkipDepth;
    return record;
}

} // namespace

extern "C" {

// Skips deviations in a row until *code holds something other than the escape code. With
// escapeCode 3 and first-level codes 3, 3, 1, two items are skipped and the caller gets 1. The
// caller must check the status before using *code, since a failure also ends the loop.
void Exi_VBSDecodeSchemaDeviation(Exi_DecodeWorkspaceType* ws, uint32_t* code, uint32_t escapeCode, uint8_t codeBits,
                                  uint8_t startTag, uint8_t eeFirstLevel, uint8_t attributeState, uint8_t reserved,
                                  uint8_t schemaSet)
{
    if (ws == nullptr || code == nullptr)
        return;
    while (*code == escapeCode && ws->StatusCode == EXI_STATUS_OK) {
        uint8_t width;
        uint32_t skipElement;
        uint32_t skipText;
        // The grammar state fixes the width of the second-level code and its numbering. Within a
        // start tag, an eeFirstLevel other than 1 moves both accepted codes up by one: with
        // attributeState 1, element and text are 4 and 5, or else 5 and 6. Outside a start tag the
        // other two flags have no effect.
        if (startTag == 0) {
            width = 1, skipElement = 0, skipText = 1;
        } else if (attributeState == 1) {
            width = 3, skipElement = eeFirstLevel == 1 ? 4 : 5, skipText = skipElement + 1;
        } else if (eeFirstLevel == 1) {
            width = 1, skipElement = 0, skipText = 1;
        } else {
            width = 2, skipElement = 1, skipText = 2;
        }
        const uint32_t second = readN(ws, width);
        if (ws->StatusCode != EXI_STATUS_OK)
            return;
        if (second == skipElement) {
            // Skipped content is read without keeping it: it would only take storage.
            Exi_VBSDecodeGenericElement(ws, schemaSet, 1);
        } else if (second == skipText) {
            skipStringValue(ws);
        } else {
            fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
            return;
        }
        *code = readN(ws, codeBits);
    }
}

// Leaves ordinary first-level codes untouched, so it can follow any read of such a code. A null
// workspace is caught by the function it calls.
void Exi_VBSDecodeCheckSchemaDeviation(Exi_DecodeWorkspaceType* ws, uint32_t* code, uint32_t escapeCode,
                                       uint8_t codeBits, uint8_t startTag, uint8_t eeFirstLevel,
                                       uint8_t attributeState, uint8_t reserved, uint8_t schemaSet)
{
    if (code != nullptr && *code == escapeCode)
        Exi_VBSDecodeSchemaDeviation(ws, code, escapeCode, codeBits, startTag, eeFirstLevel, attributeState, reserved,
                                     schemaSet);
}

// The result reaches the caller only through the workspace status; the record pointer is not
// handed back.
void Exi_VBSDecodeGenericElement(Exi_DecodeWorkspaceType* ws, uint8_t schemaSet, uint8_t skipOnly)
{
    if (ws != nullptr)
        genericElement(ws, schemaSet, skipOnly);
}

// For an element whose name has already been read. The content itself counts as one level of
// depth, and record->ContentKind must be EXI_NO_ELEMENT on entry for anything to be attached. With
// a null record, text is skipped even when skipOnly is 0.
void Exi_VBSDecodeGenericElementContent(Exi_DecodeWorkspaceType* ws, uint8_t schemaSet, uint8_t skipOnly,
                                        Exi_GenericElementType* record)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    if (ws->SkipDepth >= kMaxSkipDepth) {
        fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return;
    }
    ++ws->SkipDepth;
    genericContent(ws, schemaSet, skipOnly, record);
    --ws->SkipDepth;
}

} // extern "C"
