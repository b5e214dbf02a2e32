// JSON rendering of the codec's records, walking the grammar descriptions: decoded streams
// become readable JSON and JSON becomes records to encode. For tools and tests only.
#pragma once

#include "norrow/ExiSchemas.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace norrow::json {

struct Decoded
{
    uint8_t status = EXI_STATUS_FAILED;
    uint16_t rootId = EXI_NO_ELEMENT;
    uint32_t length = 0;      // bytes consumed
    uint32_t storageUsed = 0; // decode storage taken by the records
    nlohmann::json document;  // {"schema", "root", "value"}
};

// Decodes a document of a schema set and renders it.
Decoded decode(uint8_t schemaSet, const std::vector<uint8_t>& stream);

// Renders a record of a type.
nlohmann::json render(const Type& type, const void* record);

// Records built from JSON live here as long as the arena does.
class Arena
{
public:
    void* allocate(size_t size);
    uint8_t* bytes(size_t size);

private:
    std::deque<std::vector<uint64_t>> m_blocks;
};

// Builds the record of a type from its rendering; false with a message on a bad shape.
bool build(const Type& type, const nlohmann::json& value, Arena& arena, void** record, std::string* error);

struct Encoded
{
    uint8_t status = EXI_STATUS_FAILED;
    std::vector<uint8_t> bytes;
    std::string error; // when the JSON did not fit the schema
};

// Encodes a rendered document ({"schema", "root", "value"}); fragment selects the fragment grammar.
Encoded encode(const nlohmann::json& document, bool fragment = false);

std::string toHex(const std::vector<uint8_t>& bytes);
bool fromHex(const std::string& hex, std::vector<uint8_t>* bytes);

} // namespace norrow::json
