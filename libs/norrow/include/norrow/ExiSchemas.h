// Grammar descriptions of the schema sets, for tools that walk decoded records.
#pragma once

#include "norrow/ExiGrammar.h"

namespace norrow {

struct RootElement
{
    const char* name;
    uint16_t elementId; // EXI_NO_ELEMENT for a local element name
    uint8_t code; // start code in the document (or fragment) grammar
    const Type* type; // null: recognised but not carried
};

struct SchemaSet
{
    const char* name;
    uint8_t documentBits;
    const RootElement* roots;
    uint8_t rootCount;
    uint8_t fragmentBits;
    uint16_t fragmentEnd;
    const RootElement* fragments; // every element name of the set, in code order
    uint16_t fragmentCount;
};

extern const SchemaSet kSapSchema;
extern const SchemaSet kXmlSigSchema;
extern const SchemaSet kIsoSchema;

// The description of a schema set by number, or null.
const SchemaSet* schemaSet(uint8_t number);

// The root entry of an element id in a schema set's document or fragment table, or null.
const RootElement* findRoot(const SchemaSet& set, uint16_t elementId, bool fragment);

} // namespace norrow
