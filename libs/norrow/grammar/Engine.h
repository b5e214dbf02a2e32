// Encoder and decoder driven by a grammar description.
#pragma once

#include "norrow/ExiGrammar.h"

namespace norrow {

// Writes the content of an element (its attributes and children). The end element is written
// here only when the content ends in a state with several productions, clearing EERequired;
// otherwise the caller writes it as 0 in 1 bit.
void encodeContent(Exi_EncodeWorkspaceType* ws, const Type& type, const void* record);

// Frame of an exported element encoder: status, null record, then the content.
void encodeElement(Exi_EncodeWorkspaceType* ws, const Type& type, const void* record);

// Writes a start element code, the content and the pending end element.
void encodeRooted(Exi_EncodeWorkspaceType* ws, const Type& type, const void* record, uint32_t code, uint8_t bits);

// Reads the content of an element into record. A first element reads its own end.
void decodeContent(Exi_DecodeWorkspaceType* ws, const Type& type, void* record, bool first);

// Frame of an exported element decoder: allocates the record, stores it into *target and
// registers a global element as the first one. With checkSet a workspace without a schema set
// is refused.
void* decodeElement(Exi_DecodeWorkspaceType* ws, const Type& type, void** target, bool checkSet = true);

// Root of a document, once the dispatch has checked the schema set: the record goes first into
// the storage and rootId is recorded.
void decodeRoot(Exi_DecodeWorkspaceType* ws, const Type& type, uint16_t rootId);

// Value coders shared by the schema sets.
void encodeString(Exi_EncodeWorkspaceType* ws, const Exi_StringType* value, int32_t maxLength, uint8_t sid);
void encodeBinary(Exi_EncodeWorkspaceType* ws, const Exi_BinaryType* value, int32_t maxLength, uint8_t sid);
Exi_StringType* decodeString(Exi_DecodeWorkspaceType* ws, Exi_StringType* into, int32_t maxLength);
Exi_BinaryType* decodeBinary(Exi_DecodeWorkspaceType* ws, Exi_BinaryType* into, int32_t maxLength);

// Reads a characters code that must be 0, skipping deviations first.
bool decodeCharacters(Exi_DecodeWorkspaceType* ws, bool optional);

bool checkSchemaSet(Exi_DecodeWorkspaceType* ws, uint8_t sid);

} // namespace norrow
