/* EXI 1.0 bit stream primitives (bit-packed, most significant bit first) with sticky status.
 * Strings are EXI code points on the wire and UTF-8 in buffers; a buffer argument with its
 * length is the room on entry and the bytes kept on return; a null buffer only skips. */
#ifndef NORROW_EXI_BITSTREAM_H
#define NORROW_EXI_BITSTREAM_H

#include "norrow/Exi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Decode side */
Exi_ReturnType Exi_VBSDecodeInitWorkspace(Exi_DecodeWorkspaceType* ws, const uint8_t* stream, uint16_t length,
                                          uint16_t startPos);
/* A code set earlier stays, so a run reports its first cause. mode takes an EXI_STATUS_SET_*
   value, apiId an EXI_SID_* and errorId an EXI_E_* value. */
void Exi_VBSDecodeSetStatusCode(Exi_DecodeWorkspaceType* ws, uint8_t status, uint8_t mode, uint8_t apiId,
                                uint8_t errorId);
/* Positions count bits in 32 bits because BytePos is 16 bits wide: byte 65535, bit 7 is already
   524287. */
uint32_t Exi_VBSDecodeGetWorkspaceBitPos(const Exi_DecodeWorkspaceType* ws);
uint32_t Exi_VBSDecodeSetWorkspaceBitPos(Exi_DecodeWorkspaceType* ws, uint32_t bitPos);
uint32_t Exi_VBSDecodeSkipBits(Exi_DecodeWorkspaceType* ws, uint32_t count);
uint8_t Exi_VBSDecodeCalculateBitSize(uint8_t value);
uint8_t Exi_VBSReadBits(Exi_DecodeWorkspaceType* ws, uint32_t* value, uint8_t count);
uint8_t Exi_VBSDecodeUIntN(Exi_DecodeWorkspaceType* ws, uint32_t* value, uint8_t count);
void Exi_VBSDecodeBool(Exi_DecodeWorkspaceType* ws, uint8_t* value);
void Exi_VBSDecodeUInt8(Exi_DecodeWorkspaceType* ws, uint8_t* value);
void Exi_VBSDecodeInt8(Exi_DecodeWorkspaceType* ws, int8_t* value);
void Exi_VBSDecodeUInt16(Exi_DecodeWorkspaceType* ws, uint16_t* value);
void Exi_VBSDecodeUInt32(Exi_DecodeWorkspaceType* ws, uint32_t* value);
/* EXI unsigned integers come in groups of 7 bits, least significant group first, the top bit of
   each octet telling that another follows: 0xAC 0x02 is 44 + 2 * 128 = 300. */
void Exi_VBSDecodeUInt(Exi_DecodeWorkspaceType* ws, uint32_t* value);
void Exi_VBSDecodeUInt64(Exi_DecodeWorkspaceType* ws, uint64_t* value);
/* EXI integers are a sign bit and an unsigned magnitude; a negative value is held as -value - 1,
   so sign 1 with magnitude 0 means -1. */
void Exi_VBSDecodeInt16(Exi_DecodeWorkspaceType* ws, int16_t* value);
void Exi_VBSDecodeInt32(Exi_DecodeWorkspaceType* ws, int32_t* value);
void Exi_VBSDecodeInt64(Exi_DecodeWorkspaceType* ws, int64_t* value);
/* The magnitude is right-aligned: 300 has Length 2, Value[18] = 1 and Value[19] = 44. */
void Exi_VBSDecodeBigInt(Exi_DecodeWorkspaceType* ws, Exi_BigIntType* value);
void Exi_VBSDecodeBytes(Exi_DecodeWorkspaceType* ws, uint8_t* buffer, uint16_t* length);
/* charCount counts code points while length counts UTF-8 bytes, so one character can take up to
   four bytes of room. */
void Exi_VBSDecodeStringOnly(Exi_DecodeWorkspaceType* ws, uint8_t* buffer, uint16_t* length, uint32_t charCount);
void Exi_VBSDecodeString(Exi_DecodeWorkspaceType* ws, uint8_t* buffer, uint16_t* length);
/* In EXI a string value's leading number is 0 for a local table hit, 1 for a global hit, otherwise
   the character count plus 2: "abc" starts with 5. */
void Exi_VBSDecodeStringValue(Exi_DecodeWorkspaceType* ws, uint8_t* buffer, uint16_t* length);
void Exi_VBSDecodeQName(Exi_DecodeWorkspaceType* ws, uint8_t* buffer, uint16_t* length);
void Exi_VBSReadHeader(Exi_DecodeWorkspaceType* ws);
/* The memory is part of the caller's decode storage, not the heap, so nothing is freed singly and
   records last only as long as that storage. */
void* Exi_VBSDecodeCheckAndAllocateBuffer(Exi_DecodeWorkspaceType* ws, uint16_t size, uint8_t commit);
void Exi_VBSDecodeCheckForFirstElement(Exi_DecodeStorageType* storage, uint8_t* isFirst, uint16_t elementId);
uint8_t Exi_VBSDecodeCheckAndDecodeEE(Exi_DecodeWorkspaceType* ws, uint8_t codeBits, uint8_t escapeCode,
                                      uint8_t schemaSet);
/* The escape is the first-level code that leads to events outside the schema. It counts in the
   code width: two productions plus the escape need 2 bits. */
void Exi_VBSDecodeSchemaDeviation(Exi_DecodeWorkspaceType* ws, uint32_t* code, uint32_t escapeCode, uint8_t codeBits,
                                  uint8_t startTag, uint8_t eeFirstLevel, uint8_t attributeState, uint8_t reserved,
                                  uint8_t schemaSet);
void Exi_VBSDecodeCheckSchemaDeviation(Exi_DecodeWorkspaceType* ws, uint32_t* code, uint32_t escapeCode,
                                       uint8_t codeBits, uint8_t startTag, uint8_t eeFirstLevel,
                                       uint8_t attributeState, uint8_t reserved, uint8_t schemaSet);
void Exi_VBSDecodeGenericElement(Exi_DecodeWorkspaceType* ws, uint8_t schemaSet, uint8_t skipOnly);
/* Content is untyped, so look at ContentKind before casting it: 812 means text, 811 a child
   element. */
void Exi_VBSDecodeGenericElementContent(Exi_DecodeWorkspaceType* ws, uint8_t schemaSet, uint8_t skipOnly,
                                        Exi_GenericElementType* record);

/* Encode side */
Exi_ReturnType Exi_VBSEncodeInitWorkspace(Exi_EncodeWorkspaceType* ws, uint8_t* buffer, uint16_t length,
                                          uint16_t startPos);
void Exi_VBSEncodeSetStatusCode(Exi_EncodeWorkspaceType* ws, uint8_t status, uint8_t mode, uint8_t apiId,
                                uint8_t errorId);
uint32_t Exi_VBSEncodeGetWorkspaceBitPos(const Exi_EncodeWorkspaceType* ws);
uint8_t Exi_VBSWriteBits(Exi_EncodeWorkspaceType* ws, uint32_t value, uint8_t count);
void Exi_VBSWriteHeader(Exi_EncodeWorkspaceType* ws);
void Exi_VBSEncodeBool(Exi_EncodeWorkspaceType* ws, uint8_t value);
/* The width is not written to the stream, so the reader must use the same count. */
void Exi_VBSEncodeUIntN(Exi_EncodeWorkspaceType* ws, uint32_t value, uint8_t count);
void Exi_VBSEncodeUInt(Exi_EncodeWorkspaceType* ws, uint32_t value);
void Exi_VBSEncodeUInt64(Exi_EncodeWorkspaceType* ws, uint64_t value);
void Exi_VBSEncodeInt(Exi_EncodeWorkspaceType* ws, int32_t value);
void Exi_VBSEncodeInt64(Exi_EncodeWorkspaceType* ws, int64_t value);
void Exi_VBSEncodeBigInt(Exi_EncodeWorkspaceType* ws, const Exi_BigIntType* value);
void Exi_VBSEncodeBytes(Exi_EncodeWorkspaceType* ws, const uint8_t* data, uint16_t length);
/* length is in bytes, but the wire carries code points: a two-byte UTF-8 character goes out as
   one. */
void Exi_VBSEncodeStringOnly(Exi_EncodeWorkspaceType* ws, const uint8_t* data, uint16_t length);
void Exi_VBSEncodeString(Exi_EncodeWorkspaceType* ws, const uint8_t* data, uint16_t length);
void Exi_VBSEncodeStringValue(Exi_EncodeWorkspaceType* ws, const uint8_t* data, uint16_t length);
/* EERequired tells whether an end element is still pending; content that wrote its own end clears
   it, which keeps the end from being written twice. */
void Exi_VBSEncodeCheckAndEncodeEE(Exi_EncodeWorkspaceType* ws, uint32_t code, uint8_t codeBits);

#ifdef __cplusplus
}
#endif

#endif
