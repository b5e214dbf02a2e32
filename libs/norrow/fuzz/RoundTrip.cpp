#include "RoundTrip.h"

#include "norrow/ExiBitStream.h"
#include "norrow/ExiSchemas.h"

#include <sanitizer/asan_interface.h>

#include <cstring>
#include <memory>

namespace norrow::fuzz {

namespace {

constexpr uint16_t kSize = 0xFFF8;
const uint8_t kSchemaSets[] = {EXI_SCHEMA_SET_SAP, EXI_SCHEMA_SET_XMLSIG, EXI_SCHEMA_SET_ISO};

struct Decode
{
    uint8_t status;
    uint16_t rootId;
    uint16_t storageUsed;
};

// Buffers are reused between inputs: clearing 64 KiB per run would dominate the fuzzer's time.
struct Buffers
{
    uint64_t first[kSize / 8 + 1];
    uint64_t second[kSize / 8 + 1];
    uint8_t encoded[kSize];
    uint8_t again[kSize];
};

Decode decode(uint8_t set, const uint8_t* data, size_t size, void* storage, uint16_t storageSize = kSize)
{
    Exi_DecodeWorkspaceType ws;
    if (Exi_InitDecodeWorkspace(&ws, data, static_cast<uint8_t*>(storage), uint16_t(size), storageSize, 0) !=
        EXI_STATUS_OK)
        return {EXI_STATUS_FAILED, EXI_NO_ELEMENT, 0};
    ws.Storage.SchemaSetId = set;
    const uint8_t status = Exi_Decode(&ws);
    if (status == EXI_STATUS_OK && (ws.DecodedLength > size || ws.Storage.StorageUsed > storageSize))
        return {0xFF, ws.Storage.RootElementId, ws.Storage.StorageUsed};
    return {status, ws.Storage.RootElementId, ws.Storage.StorageUsed};
}

uint8_t encode(uint16_t rootId, const void* record, uint8_t* out, uint32_t* length, bool fragment, uint8_t set,
               uint16_t outSize = kSize)
{
    Exi_EncodeWorkspaceType ws;
    Exi_InitEncodeWorkspace(&ws, record, out, outSize, 0);
    ws.RootElementId = rootId;
    uint8_t status = fragment ? Exi_EncodeFragment(&ws, set) : Exi_Encode(&ws);
    if (status == EXI_STATUS_OK)
        status = Exi_FinalizeExiStream(&ws);
    *length = status == EXI_STATUS_OK ? ws.EncodedLength : 0;
    return status;
}

// A heap copy of exactly the given size: the address sanitizer sees a read one byte past it.
std::unique_ptr<uint8_t[]> exactCopy(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    std::memcpy(copy.get(), data, size);
    return copy;
}

// Decode storage of the size a decode used: the codec keeps one byte spare (a block that
// would fill the storage to its last byte is refused), so that byte is there but poisoned,
// and touching it is an error to the address sanitizer all the same.
class SpareStorage
{
public:
    explicit SpareStorage(uint16_t used)
        : m_size(uint16_t(used + 1))
        , m_bytes(new uint8_t[m_size])
    {
        ASAN_POISON_MEMORY_REGION(m_bytes.get() + used, 1);
    }
    ~SpareStorage() { ASAN_UNPOISON_MEMORY_REGION(m_bytes.get(), m_size); }
    SpareStorage(const SpareStorage&) = delete;
    SpareStorage& operator=(const SpareStorage&) = delete;
    uint8_t* get() const { return m_bytes.get(); }
    uint16_t size() const { return m_size; }

private:
    uint16_t m_size;
    std::unique_ptr<uint8_t[]> m_bytes;
};

// The same work again with every buffer exactly as large as the first run needed: the
// input, the decoded records (plus the spare byte) and the encoded stream.
std::string exactSizes(uint8_t set, const uint8_t* data, size_t size, const Decode& first, const uint8_t* encoded,
                       uint32_t encodedLength)
{
    const std::unique_ptr<uint8_t[]> input = exactCopy(data, size);
    const SpareStorage storage(first.storageUsed);
    const Decode d = decode(set, input.get(), size, storage.get(), storage.size());
    if (d.status != EXI_STATUS_OK || d.rootId != first.rootId || d.storageUsed != first.storageUsed)
        return "decoding into storage of exactly its size failed: status " + std::to_string(d.status);
    const std::unique_ptr<uint8_t[]> out(new uint8_t[encodedLength]);
    uint32_t length = 0;
    const uint8_t e = encode(d.rootId, storage.get(), out.get(), &length, false, set, uint16_t(encodedLength));
    if (e != EXI_STATUS_OK || length != encodedLength || std::memcmp(out.get(), encoded, encodedLength) != 0)
        return "encoding into a buffer of exactly its size failed: status " + std::to_string(e);
    const std::unique_ptr<uint8_t[]> again = exactCopy(out.get(), length);
    const SpareStorage storage2(first.storageUsed);
    const Decode d2 = decode(set, again.get(), length, storage2.get(), storage2.size());
    if (d2.status != EXI_STATUS_OK || d2.rootId != d.rootId)
        return "re-encoded stream does not decode from a buffer of exactly its size: status " +
               std::to_string(d2.status);
    return {};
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
        const std::string exact = exactSizes(set, data, size, d, b->encoded, encodedLength);
        if (!exact.empty())
            return exact;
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
