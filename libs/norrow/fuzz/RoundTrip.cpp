#include "RoundTrip.h"

#include "norrow/ExiBitStream.h"
#include "norrow/ExiSchemas.h"

#include <cstring>

namespace norrow::fuzz {

namespace {

constexpr uint16_t kSize = 0xFFF8;
const uint8_t kSchemaSets[] = {EXI_SCHEMA_SET_SAP, EXI_SCHEMA_SET_XMLSIG, EXI_SCHEMA_SET_ISO};

struct Decode
{
    uint8_t status;
    uint16_t rootId;
};

// Buffers are reused between inputs: clearing 64 KiB per run would dominate the fuzzer's time.
struct Buffers
{
    uint64_t first[kSize / 8 + 1];
    uint64_t second[kSize / 8 + 1];
    uint8_t encoded[kSize];
    uint8_t again[kSize];
};

Decode decode(uint8_t set, const uint8_t* data, size_t size, uint64_t* storage)
{
    Exi_DecodeWorkspaceType ws;
    if (Exi_InitDecodeWorkspace(&ws, data, reinterpret_cast<uint8_t*>(storage), uint16_t(size), kSize, 0) !=
        EXI_STATUS_OK)
        return {EXI_STATUS_FAILED, EXI_NO_ELEMENT};
    ws.Storage.SchemaSetId = set;
    const uint8_t status = Exi_Decode(&ws);
    if (status == EXI_STATUS_OK && (ws.DecodedLength > size || ws.Storage.StorageUsed > kSize))
        return {0xFF, ws.Storage.RootElementId};
    return {status, ws.Storage.RootElementId};
}

uint8_t encode(uint16_t rootId, const void* record, uint8_t* out, uint32_t* length, bool fragment, uint8_t set)
{
    Exi_EncodeWorkspaceType ws;
    Exi_InitEncodeWorkspace(&ws, record, out, kSize, 0);
    ws.RootElementId = rootId;
    uint8_t status = fragment ? Exi_EncodeFragment(&ws, set) : Exi_Encode(&ws);
    if (status == EXI_STATUS_OK)
        status = Exi_FinalizeExiStream(&ws);
    *length = status == EXI_STATUS_OK ? ws.EncodedLength : 0;
    return status;
}

} // namespace

std::string roundTrip(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kSize)
        return {};
    static Buffers* const b = new Buffers;
    uint32_t encodedLength = 0;
    uint32_t againLength = 0;
    for (uint8_t set : kSchemaSets) {
        const Decode d = decode(set, data, size, b->first);
        if (d.status == 0xFF)
            return "decoded length or storage beyond bounds";
        if (d.status != EXI_STATUS_OK)
            continue;
        const uint8_t e = encode(d.rootId, b->first, b->encoded, &encodedLength, false, set);
        // Values the decoder accepts beyond the schema's range (a priority up to 32) cannot be
        // written back; everything else must be.
        if (e == EXI_STATUS_INVALID_ARGUMENT)
            continue;
        if (e != EXI_STATUS_OK)
            return "re-encoding failed with status " + std::to_string(e);
        const Decode d2 = decode(set, b->encoded, encodedLength, b->second);
        if (d2.status != EXI_STATUS_OK || d2.rootId != d.rootId)
            return "re-encoded stream does not decode: status " + std::to_string(d2.status);
        encode(d2.rootId, b->second, b->again, &againLength, false, set);
        if (againLength != encodedLength || std::memcmp(b->again, b->encoded, encodedLength) != 0)
            return "second encoding differs from the first";
        // The elements that are hashed on their own must also encode as fragments.
        const SchemaSet* description = schemaSet(set);
        if (description != nullptr && description->fragments != nullptr) {
            const RootElement* root = findRoot(*description, d.rootId, true);
            if (root != nullptr && root->type != nullptr &&
                encode(d.rootId, b->first, b->again, &againLength, true, set) != EXI_STATUS_OK)
                return "fragment encoding failed";
        }
    }
    return {};
}

} // namespace norrow::fuzz
