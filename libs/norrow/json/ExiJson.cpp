/*
 * Converts between codec records in memory and JSON by walking the particle tables of a Type.
 * decode runs the codec into a storage block and has render copy the records out; encode finds the
 * schema set and root by name, has build lay out records in an Arena and hands the root record to
 * the codec. render and build must agree on the record layout: flags, counts, pointer slots and
 * next links at the offsets a particle names. Records point into their arena, so it has to outlive
 * the encoding.
 */
#include "ExiJson.h"

#include <cstring>

namespace norrow::json {

using nlohmann::json;

namespace {

// Views the bytes at offset as a T. The offset and type go unchecked, so T has to match the field:
// uint8_t for flags and counts, void* for links.
template <class T> T& at(void* record, uint16_t offset)
{
    return *reinterpret_cast<T*>(static_cast<uint8_t*>(record) + offset);
}

template <class T> const T& at(const void* record, uint16_t offset)
{
    return *reinterpret_cast<const T*>(static_cast<const uint8_t*>(record) + offset);
}

// True for particles whose occurrences are chained through the item type's next field. Repeated
// leaves are not lists; isArray picks those out.
bool isList(const Particle& p)
{
    return p.maxOccurs > 1 && (p.kind == Kind::Complex || p.form == Form::Choice);
}

// The magnitude is big-endian and right-aligned in Value, so the copy takes the last Length bytes.
// Each pass divides it by ten and puts the remainder in front. Bytes 01 2C (300) shrink to 30, 3
// and 0, yielding the digits 0, 0 and 3, hence "300". A Length of 0 still runs one pass and gives
// "0".
std::string bigToDecimal(const Exi_BigIntType& b)
{
    std::vector<uint8_t> mag(b.Value + EXI_BIGINT_BYTES - b.Length, b.Value + EXI_BIGINT_BYTES);
    std::string digits;
    bool zero = false;
    while (!zero) {
        unsigned rest = 0;
        zero = true;
        for (auto& byte : mag) {
            // rest is at most 9, so cur is at most 2559 and its tenth, 255, still fits the byte.
            const unsigned cur = rest * 256u + byte;
            byte = uint8_t(cur / 10u);
            rest = cur % 10u;
            zero = zero && byte == 0;
        }
        digits.insert(digits.begin(), char('0' + rest));
    }
    return (b.Sign ? "-" : "") + digits;
}

// Reverse of bigToDecimal. Empty text, a lone minus, a non-digit or a number too large for Value
// returns false, and b may then be partly filled.
bool decimalToBig(const std::string& text, Exi_BigIntType* b)
{
    std::memset(b, 0, sizeof(*b));
    size_t i = 0;
    if (!text.empty() && text[0] == '-') {
        b->Sign = 1;
        i = 1;
    }
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        unsigned carry = unsigned(text[i] - '0');
        // Multiplies the magnitude by ten and adds the digit, lowest byte first. With 30 stored
        // and digit 0, the last byte becomes 2C and carries 1 into the byte before it: 01 2C, or
        // 300.
        for (int k = EXI_BIGINT_BYTES - 1; k >= 0; --k) {
            const unsigned cur = b->Value[k] * 10u + carry;
            b->Value[k] = uint8_t(cur & 0xFFu);
            carry = cur >> 8;
        }
        if (carry != 0)
            return false;
    }
    // Drops leading zero bytes but keeps at least one, so 0 has Length 1 and 300 has Length 2.
    uint16_t len = EXI_BIGINT_BYTES;
    while (len > 1 && b->Value[EXI_BIGINT_BYTES - len] == 0)
        --len;
    b->Length = len;
    return true;
}

// v points at the value itself, for Complex at the child record. buildValue differs: its dest for
// Complex is the slot that holds the child's pointer.
json renderValue(const Particle& p, const void* v)
{
    switch (p.kind) {
    case Kind::String: {
        const auto* s = static_cast<const Exi_StringType*>(v);
        return std::string(reinterpret_cast<const char*>(s->Buffer), s->Length);
    }
    case Kind::Binary: {
        const auto* b = static_cast<const Exi_BinaryType*>(v);
        return toHex(std::vector<uint8_t>(b->Buffer, b->Buffer + b->Length));
    }
    case Kind::UInt16:
        return *static_cast<const uint16_t*>(v);
    case Kind::UInt32:
    case Kind::Enum:
        return *static_cast<const uint32_t*>(v);
    case Kind::UInt64:
        return *static_cast<const uint64_t*>(v);
    case Kind::Int16:
        return *static_cast<const int16_t*>(v);
    case Kind::Int32:
        return *static_cast<const int32_t*>(v);
    case Kind::Int64:
        return *static_cast<const int64_t*>(v);
    case Kind::Bool:
        return *static_cast<const uint8_t*>(v) != 0;
    case Kind::NBit:
        // Held in one byte, signed when the lower bound is negative: FF reads as -1 with lo = -5
        // and as 255 with lo = 0.
        return p.lo < 0 ? int(*static_cast<const int8_t*>(v)) : int(*static_cast<const uint8_t*>(v));
    case Kind::BigInt:
        // Rendered as a string because the value can exceed a 64-bit JSON integer.
        return bigToDecimal(*static_cast<const Exi_BigIntType*>(v));
    case Kind::Complex:
        return render(*p.type, v);
    case Kind::Unsupported:
    case Kind::Abstract:
        return nullptr;
    }
    return nullptr;
}

// Takes the JSON forms renderValue produces. get throws when the JSON type does not fit, and the
// catch turns that into a message with the particle's name.
bool buildValue(const Particle& p, const json& in, Arena& arena, void* dest, std::string* error)
{
    try {
        switch (p.kind) {
        case Kind::String: {
            const std::string text = in.get<std::string>();
            auto* s = static_cast<Exi_StringType*>(dest);
            s->Length = uint16_t(text.size());
            s->Buffer = arena.bytes(text.size());
            if (!text.empty())
                std::memcpy(s->Buffer, text.data(), text.size());
            return text.size() <= 0xFFFF;
        }
        case Kind::Binary: {
            std::vector<uint8_t> bytes;
            if (!fromHex(in.get<std::string>(), &bytes)) {
                *error = std::string(p.name) + ": not hex";
                return false;
            }
            auto* b = static_cast<Exi_BinaryType*>(dest);
            b->Length = uint16_t(bytes.size());
            b->Buffer = arena.bytes(bytes.size());
            if (!bytes.empty())
                std::memcpy(b->Buffer, bytes.data(), bytes.size());
            return bytes.size() <= 0xFFFF;
        }
        case Kind::UInt16:
            *static_cast<uint16_t*>(dest) = in.get<uint16_t>();
            return true;
        case Kind::UInt32:
        case Kind::Enum:
            *static_cast<uint32_t*>(dest) = in.get<uint32_t>();
            return true;
        case Kind::UInt64:
            *static_cast<uint64_t*>(dest) = in.get<uint64_t>();
            return true;
        case Kind::Int16:
            *static_cast<int16_t*>(dest) = in.get<int16_t>();
            return true;
        case Kind::Int32:
            *static_cast<int32_t*>(dest) = in.get<int32_t>();
            return true;
        case Kind::Int64:
            *static_cast<int64_t*>(dest) = in.get<int64_t>();
            return true;
        case Kind::Bool:
            *static_cast<uint8_t*>(dest) = in.get<bool>() ? 1 : 0;
            return true;
        case Kind::NBit:
            if (p.lo < 0)
                *static_cast<int8_t*>(dest) = in.get<int8_t>();
            else
                *static_cast<uint8_t*>(dest) = in.get<uint8_t>();
            return true;
        case Kind::BigInt:
            if (!decimalToBig(in.get<std::string>(), static_cast<Exi_BigIntType*>(dest))) {
                *error = std::string(p.name) + ": not a decimal integer of at most 20 bytes";
                return false;
            }
            return true;
        case Kind::Complex: {
            void* child = nullptr;
            if (!build(*p.type, in, arena, &child, error))
                return false;
            *static_cast<void**>(dest) = child;
            return true;
        }
        case Kind::Unsupported:
        case Kind::Abstract:
            *error = std::string(p.name) + ": not carried by the codec";
            return false;
        }
    } catch (const json::exception& e) {
        *error = std::string(p.name) + ": " + e.what();
        return false;
    }
    return false;
}

// Kinds other than BigInt get the size of Exi_StringType, so a larger leaf type held by pointer
// would need its own case here.
size_t leafSize(Kind kind)
{
    return kind == Kind::BigInt ? sizeof(Exi_BigIntType) : sizeof(Exi_StringType);
}

// Builds one occurrence of p (or of a choice item) into record.
bool buildItem(const Particle& p, const json& in, Arena& arena, void* record, std::string* error)
{
    if (p.kind == Kind::Complex)
        return buildValue(p, in, arena, &at<void*>(record, p.field), error);
    void* dest = static_cast<uint8_t*>(record) + p.field;
    // A by-pointer leaf gets its own block and the record keeps the address; other leaves are
    // written in place.
    if (p.byPointer) {
        void* leaf = arena.allocate(leafSize(p.kind));
        at<void*>(record, p.field) = leaf;
        dest = leaf;
    }
    return buildValue(p, in, arena, dest, error);
}

} // namespace

// Hands out zeroed 64-bit words, so 8-byte fields are aligned. The extra word keeps a request for
// 0 bytes from yielding an empty vector, whose data() may be null: 12 bytes take 3 words, 0 bytes
// take 1. Blocks do not move as the deque grows. build relies on the zeros for absent flags,
// counts and list ends.
void* Arena::allocate(size_t size)
{
    m_blocks.emplace_back((size + 7) / 8 + 1, 0);
    return m_blocks.back().data();
}

uint8_t* Arena::bytes(size_t size)
{
    return static_cast<uint8_t*>(allocate(size));
}

std::string toHex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Accepts both cases: "1aF0" gives 1A F0. An odd length leaves bytes untouched, while a bad
// character leaves the pairs decoded before it.
bool fromHex(const std::string& hex, std::vector<uint8_t>* bytes)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0)
        return false;
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes->push_back(uint8_t(hi * 16 + lo));
    }
    return true;
}

// Absent particles are left out of the object, which build reads back as absent.
json render(const Type& type, const void* record)
{
    json out = json::object();
    for (uint8_t i = 0; i < type.count; ++i) {
        const Particle& p = type.particles[i];
        const void* v = valueOf(p, record);
        if (v == nullptr)
            continue;
        if (p.form == Form::Substitution) {
            const int m = memberOf(p, record);
            if (m < 0)
                continue;
            const Particle& member = p.type->particles[m];
            // A member type of size 0 has no fields, so v is not read as a record; build likewise
            // stores no pointer for it.
            const json content = member.type->size == 0 ? json::object() : render(*member.type, v);
            out[p.name] = {{member.name, content}};
        } else if (isArray(p)) {
            json items = json::array();
            const uint8_t count = at<uint8_t>(record, p.aux);
            // Elements sit four bytes apart whatever their kind, and maxOccurs caps a count that
            // exceeds the array.
            for (uint8_t k = 0; k < count && k < p.maxOccurs; ++k)
                items.push_back(renderValue(p, static_cast<const uint32_t*>(v) + k));
            out[p.name] = items;
        } else if (p.form == Form::Choice) {
            // A choice becomes an array even when it occurs once, the shape build expects.
            json items = json::array();
            for (; v != nullptr; v = at<const void*>(v, p.type->next)) {
                json item = json::object();
                for (uint8_t a = 0; a < p.type->count; ++a) {
                    const Particle& alt = p.type->particles[a];
                    const void* av = valueOf(alt, v);
                    if (av != nullptr)
                        item[alt.name] = renderValue(alt, av);
                }
                items.push_back(item);
                // A single choice stops here, before the loop reads a next link.
                if (!isList(p))
                    break;
            }
            out[p.name] = items;
        } else if (isList(p)) {
            json items = json::array();
            for (; v != nullptr; v = at<const void*>(v, p.type->next))
                items.push_back(render(*p.type, v));
            out[p.name] = items;
        } else {
            out[p.name] = renderValue(p, v);
        }
    }
    return out;
}

// Looks up keys by particle, so an unmatched key is ignored and a missing one leaves its field
// zero. *record is set before the fields are filled and points to a partial record on failure.
bool build(const Type& type, const json& value, Arena& arena, void** record, std::string* error)
{
    if (!value.is_object()) {
        *error = std::string(type.name) + ": expected an object";
        return false;
    }
    void* rec = arena.allocate(type.size);
    *record = rec;
    for (uint8_t i = 0; i < type.count; ++i) {
        const Particle& p = type.particles[i];
        const auto it = value.find(p.name);
        if (it == value.end())
            continue;
        if (p.flag != kNoField)
            at<uint8_t>(rec, p.flag) = 1;
        if (p.form == Form::Substitution) {
            if (!it->is_object() || it->size() != 1) {
                *error = std::string(p.name) + ": expected one member";
                return false;
            }
            bool known = false;
            for (uint8_t a = 0; a < p.type->count; ++a) {
                const Particle& member = p.type->particles[a];
                const auto found = it->find(member.name);
                if (found == it->end() || member.kind == Kind::Abstract)
                    continue;
                known = true;
                // The member's lo is stored beside the pointer to tell which member the record
                // carries.
                at<uint16_t>(rec, p.aux) = uint16_t(member.lo);
                if (member.type->size != 0 && !buildValue(member, *found, arena, &at<void*>(rec, p.field), error))
                    return false;
            }
            if (!known) {
                *error = std::string(p.name) + ": unknown member";
                return false;
            }
            if (p.flag != kNoField)
                at<uint8_t>(rec, p.flag) = 1;
            continue;
        }
        if (isArray(p)) {
            if (!it->is_array() || it->size() > p.maxOccurs) {
                *error = std::string(p.name) + ": expected an array of at most " + std::to_string(p.maxOccurs);
                return false;
            }
            at<uint8_t>(rec, p.aux) = uint8_t(it->size());
            for (size_t k = 0; k < it->size(); ++k) {
                // Same spacing as in render: element 2 starts 8 bytes after the field.
                if (!buildValue(p, (*it)[k], arena, static_cast<uint8_t*>(rec) + p.field + 4 * k, error))
                    return false;
            }
            continue;
        }
        if (p.form == Form::Choice || isList(p)) {
            if (!it->is_array() || it->empty()) {
                *error = std::string(p.name) + ": expected a non-empty array";
                return false;
            }
            // link is the slot to fill next. For entries A, B and C, the field points to A, A to B
            // and B to C, and C's own link stays null from the zeroed arena.
            void** link = &at<void*>(rec, p.field);
            for (const json& entry : *it) {
                void* item = nullptr;
                if (p.form == Form::Choice) {
                    item = arena.allocate(p.type->size);
                    if (!entry.is_object() || entry.size() != 1) {
                        *error = std::string(p.name) + ": each item names one alternative";
                        return false;
                    }
                    bool known = false;
                    for (uint8_t a = 0; a < p.type->count; ++a) {
                        const Particle& alt = p.type->particles[a];
                        const auto found = entry.find(alt.name);
                        if (found == entry.end())
                            continue;
                        known = true;
                        // Written without a test for kNoField, so each alternative of a choice
                        // needs a flag field.
                        at<uint8_t>(item, alt.flag) = 1;
                        if (!buildItem(alt, *found, arena, item, error))
                            return false;
                    }
                    if (!known) {
                        *error = std::string(p.name) + ": unknown alternative";
                        return false;
                    }
                } else if (!build(*p.type, entry, arena, &item, error)) {
                    return false;
                }
                *link = item;
                link = &at<void*>(item, p.type->next);
            }
        } else if (!buildItem(p, *it, arena, rec, error)) {
            return false;
        }
    }
    return true;
}

// Early returns leave document null. The status can still be OK then, when the schema set or root
// has no description, so callers need to look at both.
Decoded decode(uint8_t schemaSetNumber, const std::vector<uint8_t>& stream)
{
    Decoded out;
    // 65528 bytes is the largest multiple of 8 that the uint16_t size argument can state.
    std::vector<uint64_t> storage(0xFFF8 / 8);
    Exi_DecodeWorkspaceType ws;
    // The size tests come first because the cast would cut a longer stream: 65536 would become 0.
    if (stream.empty() || stream.size() > 0xFFFF ||
        Exi_InitDecodeWorkspace(&ws, stream.data(), reinterpret_cast<uint8_t*>(storage.data()),
                                uint16_t(stream.size()), uint16_t(storage.size() * 8), 0) != EXI_STATUS_OK)
        return out;
    ws.Storage.SchemaSetId = schemaSetNumber;
    out.status = Exi_Decode(&ws);
    out.rootId = ws.Storage.RootElementId;
    out.length = ws.DecodedLength;
    out.storageUsed = ws.Storage.StorageUsed;
    const SchemaSet* set = schemaSet(schemaSetNumber);
    if (out.status != EXI_STATUS_OK || set == nullptr)
        return out;
    const RootElement* root = findRoot(*set, out.rootId, false);
    if (root == nullptr || root->type == nullptr)
        return out;
    // The root record lies at the start of storage. render copies the values, so the document
    // outlives that buffer.
    out.document = {{"schema", set->name}, {"root", root->name}, {"value", render(*root->type, storage.data())}};
    return out;
}

// document has to be a JSON object, since value() throws on other types. An unknown name fills
// error and leaves status FAILED; a codec failure shows in status alone.
Encoded encode(const json& document, bool fragment)
{
    Encoded out;
    const SchemaSet* set = nullptr;
    uint8_t number = 0;
    // number must keep the index of the match for Exi_EncodeFragment. Resetting set makes a search
    // without a match end in null.
    for (; number < EXI_SCHEMA_SET_COUNT; ++number) {
        set = schemaSet(number);
        if (set != nullptr && document.value("schema", "") == set->name)
            break;
        set = nullptr;
    }
    if (set == nullptr) {
        out.error = "unknown schema";
        return out;
    }
    const std::string rootName = document.value("root", "");
    const RootElement* table = fragment ? set->fragments : set->roots;
    const uint16_t count = fragment ? set->fragmentCount : set->rootCount;
    const RootElement* root = nullptr;
    for (uint16_t i = 0; i < count; ++i) {
        if (rootName == table[i].name && table[i].type != nullptr)
            root = &table[i];
    }
    if (root == nullptr || !document.contains("value")) {
        out.error = "unknown root element";
        return out;
    }
    Arena arena;
    void* record = nullptr;
    if (!build(*root->type, document["value"], arena, &record, &out.error))
        return out;
    out.bytes.assign(0xFFFF, 0);
    Exi_EncodeWorkspaceType ws;
    Exi_InitEncodeWorkspace(&ws, record, out.bytes.data(), uint16_t(out.bytes.size()), 0);
    ws.RootElementId = root->elementId;
    out.status = fragment ? Exi_EncodeFragment(&ws, number) : Exi_Encode(&ws);
    // Finalising runs only after a successful encode, and its status replaces the earlier one.
    if (out.status == EXI_STATUS_OK)
        out.status = Exi_FinalizeExiStream(&ws);
    out.bytes.resize(out.status == EXI_STATUS_OK ? ws.EncodedLength : 0);
    return out;
}

} // namespace norrow::json
