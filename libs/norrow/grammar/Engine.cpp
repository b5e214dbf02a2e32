// Grammar-driven coders. At each state of an element's content the productions are, in this
// order: the particles that may come next (attributes first, then children in schema order, a
// choice contributing each alternative), up to and including the next mandatory one; the end
// element when nothing mandatory remains; and untyped character data while a mixed element
// has no child yet. A code is the production's index in as many bits as the count plus one
// escape value needs; the escape leads to the second level (schema deviations).

#include "grammar/Engine.h"

#include "bitstream/Bits.h"
#include "norrow/ExiBitStream.h"

#include <string.h>

namespace norrow {
namespace {

using namespace bits;

struct State
{
    uint8_t i = 0;     // next particle to consider
    uint16_t k = 0;    // items of particle i so far while it may repeat
    bool content = false; // a child or text has been coded
};

// A state's productions as the content's steps give them, in code order: the repeating
// particle's alternatives, the items from `first` on, the end element, untyped text.
struct Offer
{
    uint8_t first; // the first particle after the repeating one
    uint8_t base;  // productions of the repeating particle, 0 when none repeats
    uint8_t items; // item productions, the repeating particle's included
    bool ends;     // the end element follows the items
    uint8_t n;     // all productions
};

__attribute__((always_inline)) inline Offer offerOf(const Type& t, uint8_t fc, const State& st)
{
    const Step* s = t.steps;
    Offer o{st.i, 0, 0, false, 0};
    if (st.k > 0) {
        o.first = uint8_t(st.i + 1);
        o.base = uint8_t(s[o.first].offset - s[st.i].offset);
    }
    const Step& f = s[o.first];
    o.ends = f.stop == t.count;
    o.items = uint8_t(o.base + f.total - (o.ends ? 1 : 0));
    // Untyped text while a mixed element has no child yet, once its attributes may be over.
    const bool chars = t.mixed && !st.content && f.stop >= fc;
    o.n = uint8_t(o.base + f.total + (chars ? 1 : 0));
    return o;
}

template <class T> T& at(void* record, uint16_t offset)
{
    return *reinterpret_cast<T*>(static_cast<uint8_t*>(record) + offset);
}

template <class T> const T& at(const void* record, uint16_t offset)
{
    return *reinterpret_cast<const T*>(static_cast<const uint8_t*>(record) + offset);
}

// Bits of a code whose escape value is `escape`: enough for 0..escape, at least one.
uint8_t codeWidth(uint32_t escape)
{
    return escape == 0 ? 1 : uint8_t(32 - __builtin_clz(escape));
}

uint8_t firstContent(const Type& t)
{
    uint8_t i = 0;
    while (i < t.count && t.particles[i].form == Form::Attribute)
        ++i;
    return i;
}

bool repeats(const Particle& p)
{
    return p.maxOccurs > 1;
}

void advance(State& st, uint8_t i, const Particle& p, uint16_t count, bool content)
{
    if (repeats(p) && count < p.maxOccurs) {
        st.i = i;
        st.k = count;
    } else {
        st.i = uint8_t(i + 1);
        st.k = 0;
    }
    st.content = st.content || content;
}

void encodeFail(Exi_EncodeWorkspaceType* ws, uint8_t status, uint8_t sid, uint8_t error)
{
    Exi_VBSEncodeSetStatusCode(ws, status, EXI_STATUS_SET_REPORT, sid, error);
}

void decodeFail(Exi_DecodeWorkspaceType* ws, uint8_t status, uint8_t sid, uint8_t error)
{
    Exi_VBSDecodeSetStatusCode(ws, status, EXI_STATUS_SET_REPORT, sid, error);
}

// ---- encoding ----

// Where the value of a particle is, or null when it is absent.
} // namespace

bool isArray(const Particle& p)
{
    return repeats(p) && p.aux != kNoField && p.form == Form::Element;
}

// The member of a substitution group that the record's element id names, or -1.
int memberOf(const Particle& p, const void* record)
{
    const uint16_t id = at<uint16_t>(record, p.aux);
    // Members are listed by name, and element ids follow the names: halving a large group (the
    // message body has three dozen) finds the member. A group out of that order is looked through.
    const Particle* members = p.type->particles;
    if (p.type->count > 8) {
        uint8_t lo = 0;
        uint8_t hi = p.type->count;
        while (lo < hi) {
            const uint8_t mid = uint8_t((lo + hi) / 2);
            if (members[mid].lo < int32_t(id))
                lo = uint8_t(mid + 1);
            else
                hi = mid;
        }
        if (lo < p.type->count && members[lo].lo == int32_t(id))
            return members[lo].kind == Kind::Abstract ? -1 : lo;
    }
    for (uint8_t a = 0; a < p.type->count; ++a) {
        const Particle& m = p.type->particles[a];
        if (m.kind != Kind::Abstract && m.lo == int32_t(id))
            return a;
    }
    return -1;
}

// Where the value of a particle is, or null when it is absent. A substitution member with
// empty content is present without a record: its presence is the flag.
namespace {

__attribute__((always_inline)) inline const void* presentValue(const Particle& p, const void* record)
{
    if (p.flag != kNoField && at<uint8_t>(record, p.flag) == 0)
        return nullptr;
    switch (p.op) {
    case Op::Bits:
        return static_cast<const uint8_t*>(record) + p.field;
    case Op::Value:
    case Op::Attribute:
        return p.byPointer ? at<const void*>(record, p.field) : static_cast<const uint8_t*>(record) + p.field;
    case Op::Array:
        return at<uint8_t>(record, p.aux) > 0 ? static_cast<const uint8_t*>(record) + p.field : nullptr;
    case Op::Substitution: {
        const void* v = at<const void*>(record, p.field);
        if (v != nullptr)
            return v;
        const int m = memberOf(p, record);
        return m >= 0 && p.type->particles[m].type->size == 0 ? record : nullptr;
    }
    case Op::Child:
    case Op::List:
    case Op::Choice:
    case Op::Refused:
        break;
    }
    return at<const void*>(record, p.field);
}

} // namespace

const void* valueOf(const Particle& p, const void* record)
{
    return presentValue(p, record);
}

namespace {

bool checkLeaf(Exi_EncodeWorkspaceType* ws, const Particle& p, const void* v, uint8_t sid)
{
    switch (p.kind) {
    case Kind::String: {
        // Well-formedness is checked while writing; only a bound needs the count up front.
        const auto* s = static_cast<const Exi_StringType*>(v);
        uint32_t count = 0;
        if ((s->Buffer == nullptr && s->Length != 0) ||
            (p.hi > 0 && (!countCodePoints(s->Buffer, s->Length, &count) || count > uint32_t(p.hi)))) {
            encodeFail(ws, EXI_STATUS_INVALID_ARGUMENT, sid, EXI_E_INVALID_PARAM);
            return false;
        }
        return true;
    }
    case Kind::Binary: {
        const auto* b = static_cast<const Exi_BinaryType*>(v);
        if ((b->Buffer == nullptr && b->Length != 0) || (p.hi > 0 && b->Length > uint32_t(p.hi))) {
            encodeFail(ws, EXI_STATUS_INVALID_ARGUMENT, sid, EXI_E_INVALID_PARAM);
            return false;
        }
        return true;
    }
    case Kind::NBit: {
        const int32_t value = p.lo < 0 ? int32_t(*static_cast<const int8_t*>(v)) : int32_t(*static_cast<const uint8_t*>(v));
        if (value < p.lo || value > p.hi) {
            encodeFail(ws, EXI_STATUS_INVALID_ARGUMENT, sid, EXI_E_INVALID_PARAM);
            return false;
        }
        return true;
    }
    case Kind::BigInt: {
        const auto* b = static_cast<const Exi_BigIntType*>(v);
        if (b->Length < 1 || b->Length > EXI_BIGINT_BYTES) {
            encodeFail(ws, EXI_STATUS_INVALID_ARGUMENT, sid, EXI_E_INVALID_PARAM);
            return false;
        }
        return true;
    }
    default:
        return true;
    }
}

// Checks that need no writing, before the element's first bit: mandatory parts present, bounds
// of the leaves; only the particles marked as checked can fail one.
bool precheck(Exi_EncodeWorkspaceType* ws, const Type& t, const void* record)
{
    for (uint8_t i = 0; i < t.count; ++i) {
        const Particle& p = t.particles[i];
        if (!p.checked)
            continue;
        const void* v = presentValue(p, record);
        if (v == nullptr) {
            // A flagged substitution member (or a value so marked) without its record is the
            // caller's error, not an absence.
            const bool flagged = p.flag != kNoField && at<uint8_t>(record, p.flag) != 0;
            if (p.minOccurs > 0 || (flagged && (p.op == Op::Substitution || p.flaggedNeedsValue))) {
                encodeFail(ws, EXI_STATUS_INVALID_ARGUMENT, t.serviceId, EXI_E_PARAM_POINTER);
                return false;
            }
            continue;
        }
        if (p.op == Op::Array && at<uint8_t>(record, p.aux) > p.maxOccurs) {
            encodeFail(ws, EXI_STATUS_INVALID_ARGUMENT, t.serviceId, EXI_E_INVALID_PARAM);
            return false;
        }
        if ((p.op == Op::Bits || p.op == Op::Value || p.op == Op::Attribute) && !checkLeaf(ws, p, v, t.serviceId))
            return false;
    }
    return true;
}

void writeValue(Exi_EncodeWorkspaceType* ws, const Particle& p, const void* v, uint8_t sid)
{
    switch (p.kind) {
    // Bounds were checked before the element's first bit (checkLeaf).
    case Kind::String: {
        const auto* s = static_cast<const Exi_StringType*>(v);
        uint32_t count = 0;
        if (!countCodePoints(s->Buffer, s->Length, &count)) {
            encodeFail(ws, EXI_STATUS_INVALID_ARGUMENT, sid, EXI_E_INVALID_PARAM);
            return;
        }
        writeUInt(ws, count + 2u);
        writeCodePoints(ws, s->Buffer, s->Length);
        return;
    }
    case Kind::Binary: {
        const auto* b = static_cast<const Exi_BinaryType*>(v);
        Exi_VBSEncodeBytes(ws, b->Buffer, b->Length);
        return;
    }
    case Kind::UInt16:
        writeUInt(ws, *static_cast<const uint16_t*>(v));
        return;
    case Kind::UInt32:
        writeUInt(ws, *static_cast<const uint32_t*>(v));
        return;
    case Kind::UInt64:
        writeUInt64(ws, *static_cast<const uint64_t*>(v));
        return;
    case Kind::Int16:
        writeInt(ws, *static_cast<const int16_t*>(v));
        return;
    case Kind::Int32:
        writeInt(ws, *static_cast<const int32_t*>(v));
        return;
    case Kind::Int64:
        Exi_VBSEncodeInt64(ws, *static_cast<const int64_t*>(v));
        return;
    case Kind::Bool:
        writeBits(ws, *static_cast<const uint8_t*>(v) != 0 ? 1u : 0u, 1);
        return;
    case Kind::NBit: {
        const int32_t value = p.lo < 0 ? int32_t(*static_cast<const int8_t*>(v)) : int32_t(*static_cast<const uint8_t*>(v));
        writeBits(ws, uint32_t(value - p.lo), p.bits);
        return;
    }
    case Kind::Enum: {
        const uint32_t index = *static_cast<const uint32_t*>(v);
        if (index >= uint32_t(p.hi)) {
            fail(ws, EXI_STATUS_ENUM_OUT_OF_RANGE);
            return;
        }
        writeBits(ws, index, p.bits);
        return;
    }
    case Kind::BigInt:
        Exi_VBSEncodeBigInt(ws, static_cast<const Exi_BigIntType*>(v));
        return;
    case Kind::Complex:
    case Kind::Unsupported:
    case Kind::Abstract:
        return;
    }
}

// The end element after an element's content, unless the content wrote it (the exported
// Exi_VBSEncodeCheckAndEncodeEE with code 0 in 1 bit, for a workspace known to be there).
void writeEnd(Exi_EncodeWorkspaceType* ws)
{
    if (ws->EERequired == 1)
        writeBits(ws, 0, 1);
    else
        ws->EERequired = 1;
}

// A start code, written together with what follows it.
struct Code
{
    uint32_t value;
    uint8_t width;
};

// A leaf of a few bits inline in its record: its start code, characters code, value and end
// code as one write of the code, 0, the value, 0.
void writeSmallLeaf(Exi_EncodeWorkspaceType* ws, const Particle& p, const void* v, Code c)
{
    uint32_t value = 0;
    uint8_t bits = p.bits;
    if (p.kind == Kind::Bool) {
        value = *static_cast<const uint8_t*>(v) != 0 ? 1u : 0u;
        bits = 1;
    } else if (p.kind == Kind::NBit) {
        const int32_t n = p.lo < 0 ? int32_t(*static_cast<const int8_t*>(v)) : int32_t(*static_cast<const uint8_t*>(v));
        value = uint32_t(n - p.lo);
    } else {
        value = *static_cast<const uint32_t*>(v);
        if (value >= uint32_t(p.hi)) {
            writeBits(ws, c.value << 1, uint8_t(c.width + 1));
            fail(ws, EXI_STATUS_ENUM_OUT_OF_RANGE);
            return;
        }
    }
    const uint32_t leaf = (value & ((1u << bits) - 1u)) << 1;
    if (c.width + bits + 2 <= 24) {
        writeBits(ws, (c.value << (bits + 2)) | leaf, uint8_t(c.width + bits + 2));
    } else {
        writeBits(ws, c.value, c.width);
        writeBits(ws, leaf, uint8_t(bits + 2));
    }
}

// An item with its start code: attribute value, text, or an element's content and end.
__attribute__((always_inline)) inline void writeItem(Exi_EncodeWorkspaceType* ws, const Particle& p, const void* v,
                                                   uint8_t sid, Code c)
{
    switch (p.op) {
    case Op::Bits:
    case Op::Array:
        writeSmallLeaf(ws, p, v, c);
        return;
    case Op::Attribute:
        writeBits(ws, c.value, c.width);
        writeValue(ws, p, v, sid);
        return;
    case Op::Child:
    case Op::List:
        writeBits(ws, c.value, c.width);
        ws->EERequired = 1;
        encodeContent(ws, *p.type, v);
        writeEnd(ws);
        return;
    default:
        writeBits(ws, c.value << 1, uint8_t(c.width + 1)); // with the characters code
        writeValue(ws, p, v, sid);
        writeBits(ws, 0, 1); // end of the simple element
        return;
    }
}

// The start code of a particle's alternative in the state; false, with the status set, when
// the state does not offer it (never on a valid table).
__attribute__((always_inline)) inline bool codeOf(Exi_EncodeWorkspaceType* ws, const Type& t, uint8_t fc,
                                                const State& st, uint8_t particle, uint8_t alt, Code& c)
{
    const Step* s = t.steps;
    if (st.k == 0 && !t.mixed) { // the common state: its codes as the table has them
        if (particle < st.i || particle > s[st.i].stop) {
            encodeFail(ws, EXI_STATUS_UNEXPECTED_EVENT, t.serviceId, EXI_E_INVALID_PARAM);
            return false;
        }
        c = {uint32_t(s[particle].offset - s[st.i].offset + alt), s[st.i].width};
        return true;
    }
    const Offer o = offerOf(t, fc, st);
    c = {alt, codeWidth(o.n)};
    if (st.k == 0 || particle != st.i) {
        if (particle < o.first || particle > s[o.first].stop) {
            encodeFail(ws, EXI_STATUS_UNEXPECTED_EVENT, t.serviceId, EXI_E_INVALID_PARAM);
            return false;
        }
        c.value += uint32_t(o.base + s[particle].offset - s[o.first].offset);
    }
    return true;
}

// The one alternative flagged in a choice item, or -1 after setting 28.
int chosen(Exi_EncodeWorkspaceType* ws, const Type& item, const void* record)
{
    int found = -1;
    for (uint8_t a = 0; a < item.count; ++a) {
        const Particle& alt = item.particles[a];
        if (alt.flag != kNoField && at<uint8_t>(record, alt.flag) != 0) {
            if (found >= 0) {
                found = -2;
                break;
            }
            found = a;
        }
    }
    if (found < 0) {
        encodeFail(ws, EXI_STATUS_CHOICE_INVALID, item.serviceId, EXI_E_INVALID_PARAM);
        return -1;
    }
    return found;
}

// ---- decoding ----

__attribute__((always_inline)) inline void* allocate(Exi_DecodeWorkspaceType* ws, uint16_t size)
{
    return Exi_VBSDecodeCheckAndAllocateBuffer(ws, size, 1);
}

bool readEnd(Exi_DecodeWorkspaceType* ws)
{
    uint32_t code = readN(ws, 1);
    if (code == 1)
        Exi_VBSDecodeSchemaDeviation(ws, &code, 1, 1, 0, 0, 0, 0, uint8_t(ws->Storage.SchemaSetId));
    if (ws->StatusCode != EXI_STATUS_OK)
        return false;
    if (code != 0) {
        fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return false;
    }
    return true;
}

void readValue(Exi_DecodeWorkspaceType* ws, const Particle& p, void* record, void* dest)
{
    void* v = dest;
    if (p.byPointer) {
        uint16_t size = p.kind == Kind::BigInt ? uint16_t(sizeof(Exi_BigIntType)) : uint16_t(sizeof(Exi_StringType));
        v = allocate(ws, size);
        if (v == nullptr)
            return;
        at<void*>(record, p.field) = v;
    }
    switch (p.kind) {
    case Kind::String:
        decodeString(ws, static_cast<Exi_StringType*>(v), p.hi);
        return;
    case Kind::Binary:
        decodeBinary(ws, static_cast<Exi_BinaryType*>(v), p.hi);
        return;
    case Kind::UInt16:
        Exi_VBSDecodeUInt16(ws, static_cast<uint16_t*>(v));
        return;
    case Kind::UInt32:
        *static_cast<uint32_t*>(v) = readUInt(ws);
        return;
    case Kind::UInt64:
        *static_cast<uint64_t*>(v) = readUInt64(ws);
        return;
    case Kind::Int16:
        Exi_VBSDecodeInt16(ws, static_cast<int16_t*>(v));
        return;
    case Kind::Int32:
        Exi_VBSDecodeInt32(ws, static_cast<int32_t*>(v));
        return;
    case Kind::Int64:
        Exi_VBSDecodeInt64(ws, static_cast<int64_t*>(v));
        return;
    case Kind::Bool:
        *static_cast<uint8_t*>(v) = uint8_t(readN(ws, 1) & 1u);
        return;
    case Kind::NBit: {
        const int32_t value = int32_t(readN(ws, p.bits)) + p.lo;
        if (ws->StatusCode != EXI_STATUS_OK)
            return;
        // The offset may reach past the schema's maximum; only a value the field cannot hold is refused.
        if (p.lo < 0) {
            if (value > 127) {
                fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
                return;
            }
            *static_cast<int8_t*>(v) = int8_t(value);
        } else {
            if (value > 255) {
                fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
                return;
            }
            *static_cast<uint8_t*>(v) = uint8_t(value);
        }
        return;
    }
    case Kind::Enum: {
        const uint32_t index = readN(ws, p.bits);
        if (ws->StatusCode != EXI_STATUS_OK)
            return;
        if (index >= uint32_t(p.hi)) {
            fail(ws, EXI_STATUS_ENUM_OUT_OF_RANGE);
            return;
        }
        *static_cast<uint32_t*>(v) = index;
        return;
    }
    case Kind::BigInt:
        Exi_VBSDecodeBigInt(ws, static_cast<Exi_BigIntType*>(v));
        return;
    case Kind::Complex:
    case Kind::Unsupported:
    case Kind::Abstract:
        return;
    }
}

// A leaf of a few bits whose characters and end codes are both the plain 0 (no deviation, the
// common case) as one read; false, with nothing read, for any other.
__attribute__((always_inline)) inline bool readSmallLeaf(Exi_DecodeWorkspaceType* ws, const Particle& p, void* dest)
{
    const uint8_t bits = p.kind == Kind::Bool ? 1 : p.bits;
    uint32_t v = 0;
    if (bits > 22 || !peekBits(ws, uint8_t(bits + 2), &v) || (v >> (bits + 1)) != 0 || (v & 1u) != 0)
        return false;
    const uint32_t value = v >> 1;
    if (p.kind == Kind::Enum) {
        if (value >= uint32_t(p.hi)) {
            fail(ws, EXI_STATUS_ENUM_OUT_OF_RANGE);
            return true;
        }
        *static_cast<uint32_t*>(dest) = value;
    } else if (p.kind == Kind::Bool) {
        *static_cast<uint8_t*>(dest) = uint8_t(value);
    } else {
        // The offset may reach past the schema's maximum; only a value the field cannot hold is refused.
        const int32_t n = int32_t(value) + p.lo;
        if (n > (p.lo < 0 ? 127 : 255)) {
            fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
            return true;
        }
        if (p.lo < 0)
            *static_cast<int8_t*>(dest) = int8_t(n);
        else
            *static_cast<uint8_t*>(dest) = uint8_t(n);
    }
    takeBits(ws, uint8_t(bits + 2));
    return true;
}

// An item after its start code. A leaf goes to dest (or, held by pointer, to a new record
// whose address goes into record); a child record's address goes to *link.
// How an item's end code is read: as its kind has it (a value's end, or a child's through the
// end-element check), through the end-element check, or as a plain 1-bit 0 without a second level.
enum class ItemEnd : uint8_t { Own, Check, Plain };

__attribute__((always_inline)) inline void readItem(Exi_DecodeWorkspaceType* ws, const Particle& p, void* record, void* dest, void** link, uint8_t sid,
              ItemEnd end = ItemEnd::Own)
{
    const bool plainEnd = end == ItemEnd::Plain;
    switch (p.op) {
    case Op::Refused:
        if (p.kind == Kind::Abstract)
            fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        else
            decodeFail(ws, EXI_STATUS_UNSUPPORTED, sid, EXI_E_INVALID_PARAM);
        return;
    case Op::Attribute:
        readValue(ws, p, record, dest);
        return;
    case Op::Bits:
    case Op::Array:
        if (readSmallLeaf(ws, p, dest))
            return;
        break;
    case Op::Child:
    case Op::List: {
        void* child = nullptr; // an empty element has no record
        if (p.type->size != 0) {
            child = allocate(ws, p.type->size);
            if (child == nullptr)
                return;
            *link = child;
        }
        ws->EERequired = 1;
        decodeContent(ws, *p.type, child, false);
        if (ws->StatusCode != EXI_STATUS_OK)
            return;
        if (!plainEnd) {
            if (ws->EERequired == 0)
                ws->EERequired = 1; // the content read its own end
            else if (!takeZeroBit(ws))
                Exi_VBSDecodeCheckAndDecodeEE(ws, 1, 1, uint8_t(ws->Storage.SchemaSetId));
        }
        else if (ws->EERequired == 0)
            ws->EERequired = 1; // the item read its own end
        else if (readN(ws, 1) != 0)
            fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return;
    }
    case Op::Value:
    case Op::Choice:
    case Op::Substitution:
        break;
    }
    // A string or binary value reads its characters code as its own leaf does, optional or not.
    const bool optionalInline = p.minOccurs == 0 && p.kind != Kind::String && p.kind != Kind::Binary;
    if (p.kind == Kind::Enum) {
        // An enumeration's characters code has no second level.
        if (readN(ws, 1) != 0) {
            fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
            return;
        }
    } else if (!takeZeroBit(ws) && !decodeCharacters(ws, optionalInline)) {
        return;
    }
    readValue(ws, p, record, dest);
    if (ws->StatusCode != EXI_STATUS_OK || takeZeroBit(ws))
        return;
    if (end == ItemEnd::Own) {
        readEnd(ws);
    } else if (end == ItemEnd::Check) {
        ws->EERequired = 1;
        Exi_VBSDecodeCheckAndDecodeEE(ws, 1, 1, uint8_t(ws->Storage.SchemaSetId));
    } else if (readN(ws, 1) != 0) {
        fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
    }
}

} // namespace

// ---- encoding entry points ----

void encodeContent(Exi_EncodeWorkspaceType* ws, const Type& t, const void* record)
{
    if (ws->StatusCode != EXI_STATUS_OK || !precheck(ws, t, record))
        return;
    const uint8_t fc = t.mixed ? firstContent(t) : 0;
    State st;
    for (uint8_t i = 0; i < t.count; ++i) {
        const Particle& p = t.particles[i];
        const void* v = presentValue(p, record);
        if (v == nullptr)
            continue; // an absent particle leaves the state where it is: its productions stay on offer
        switch (p.op) {
        case Op::Refused:
            encodeFail(ws, EXI_STATUS_UNSUPPORTED, t.serviceId, EXI_E_INVALID_PARAM);
            return;
        case Op::Substitution: {
            const int a = memberOf(p, record);
            if (a < 0) { // the abstract head or an id outside the group
                fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
                return;
            }
            const Particle& member = p.type->particles[a];
            const void* mv = member.type->size == 0 ? nullptr : at<const void*>(record, p.field);
            if (member.type->size != 0 && mv == nullptr) {
                encodeFail(ws, EXI_STATUS_INVALID_ARGUMENT, t.serviceId, EXI_E_PARAM_POINTER);
                return;
            }
            Code c;
            if (!codeOf(ws, t, fc, st, i, uint8_t(a), c))
                return;
            writeItem(ws, member, mv, t.serviceId, c);
            break;
        }
        case Op::List:
        case Op::Array:
        case Op::Choice: {
            // Items while there are any: each item's code in the state the last one left.
            for (uint16_t count = 0; v != nullptr;) {
                if (count >= p.limit) {
                    encodeFail(ws, EXI_STATUS_LIST_TOO_LONG, t.serviceId, EXI_E_INVALID_PARAM);
                    return;
                }
                if (p.op == Op::Choice) {
                    const int a = chosen(ws, *p.type, v);
                    if (a < 0)
                        return;
                    const Particle& alt = p.type->particles[a];
                    const void* av = valueOf(alt, v);
                    const bool refused = alt.op == Op::Refused;
                    if (refused || av == nullptr) {
                        encodeFail(ws, refused ? EXI_STATUS_UNSUPPORTED : EXI_STATUS_INVALID_ARGUMENT,
                                   p.type->serviceId, refused ? EXI_E_INVALID_PARAM : EXI_E_PARAM_POINTER);
                        return;
                    }
                    Code c;
                    if (!checkLeaf(ws, alt, av, p.type->serviceId) || !codeOf(ws, t, fc, st, i, uint8_t(a), c))
                        return;
                    writeItem(ws, alt, av, p.type->serviceId, c);
                } else {
                    Code c;
                    if (!codeOf(ws, t, fc, st, i, 0, c))
                        return;
                    writeItem(ws, p, v, t.serviceId, c);
                }
                if (ws->StatusCode != EXI_STATUS_OK)
                    return;
                ++count;
                advance(st, i, p, count, true);
                if (p.op == Op::Array)
                    v = count < at<uint8_t>(record, p.aux) ? static_cast<const uint32_t*>(v) + 1 : nullptr;
                else
                    v = repeats(p) ? at<const void*>(v, p.type->next) : nullptr;
            }
            continue;
        }
        case Op::Bits:
        case Op::Value:
        case Op::Attribute:
        case Op::Child: {
            Code c;
            if (!codeOf(ws, t, fc, st, i, 0, c))
                return;
            writeItem(ws, p, v, t.serviceId, c);
            break;
        }
        }
        if (ws->StatusCode != EXI_STATUS_OK)
            return;
        advance(st, i, p, 1, p.op != Op::Attribute);
    }
    const Offer o = offerOf(t, fc, st);
    if (!o.ends || o.n == 1)
        return; // only the end element remains: the caller writes 0 in 1 bit
    writeBits(ws, o.items, codeWidth(o.n));
    ws->EERequired = 0;
}

void encodeElement(Exi_EncodeWorkspaceType* ws, const Type& t, const void* record)
{
    if (ws == nullptr) {
        Det_ReportError(EXI_MODULE_ID, EXI_INSTANCE_ENCODER, t.serviceId, EXI_E_PARAM_POINTER);
        return;
    }
    if (ws->StatusCode != EXI_STATUS_OK)
        return;
    if (record == nullptr) {
        encodeFail(ws, EXI_STATUS_INVALID_ARGUMENT, t.serviceId, EXI_E_PARAM_POINTER);
        return;
    }
    encodeContent(ws, t, record);
}

void encodeRooted(Exi_EncodeWorkspaceType* ws, const Type& t, const void* record, uint32_t code, uint8_t bits)
{
    writeBits(ws, code, bits);
    ws->EERequired = 1;
    encodeElement(ws, t, record);
    if (ws->StatusCode == EXI_STATUS_OK)
        writeEnd(ws);
}

namespace {

void encodeLeaf(Exi_EncodeWorkspaceType* ws, Kind kind, const void* value, int32_t maxLength, uint8_t sid)
{
    if (ws->StatusCode != EXI_STATUS_OK)
        return;
    if (value == nullptr) {
        encodeFail(ws, EXI_STATUS_INVALID_ARGUMENT, sid, EXI_E_PARAM_POINTER);
        return;
    }
    Particle p{};
    p.kind = kind;
    p.hi = maxLength;
    if (checkLeaf(ws, p, value, sid))
        writeValue(ws, p, value, sid);
}

} // namespace

void encodeString(Exi_EncodeWorkspaceType* ws, const Exi_StringType* value, int32_t maxLength, uint8_t sid)
{
    encodeLeaf(ws, Kind::String, value, maxLength, sid);
}

void encodeBinary(Exi_EncodeWorkspaceType* ws, const Exi_BinaryType* value, int32_t maxLength, uint8_t sid)
{
    encodeLeaf(ws, Kind::Binary, value, maxLength, sid);
}

// ---- decoding entry points ----

bool decodeCharacters(Exi_DecodeWorkspaceType* ws, bool optional)
{
    uint32_t code = readN(ws, 1);
    if (code == 1)
        Exi_VBSDecodeSchemaDeviation(ws, &code, 1, 1, 1, optional ? 1 : 0, 1, 0, uint8_t(ws->Storage.SchemaSetId));
    if (ws->StatusCode != EXI_STATUS_OK)
        return false;
    if (code != 0) {
        fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return false;
    }
    return true;
}

Exi_StringType* decodeString(Exi_DecodeWorkspaceType* ws, Exi_StringType* into, int32_t maxLength)
{
    const uint32_t v = readUInt(ws);
    if (ws->StatusCode == EXI_STATUS_VALUE_TOO_LARGE)
        ws->StatusCode = EXI_STATUS_FAILED;
    if (ws->StatusCode != EXI_STATUS_OK)
        return nullptr;
    if (v < 2) {
        fail(ws, v == 0 ? EXI_STATUS_LOCAL_VALUE_HIT : EXI_STATUS_GLOBAL_VALUE_HIT);
        return nullptr;
    }
    if (maxLength > 0 && v - 2u > uint32_t(maxLength)) {
        fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
        return nullptr;
    }
    Exi_DecodeStorageType& s = ws->Storage;
    uint16_t room = s.StorageUsed < s.StorageLength ? uint16_t(s.StorageLength - s.StorageUsed) : 0;
    uint8_t* buffer = s.StoragePtr + s.StorageUsed;
    readCodePoints(ws, buffer, &room, v - 2u);
    if (ws->StatusCode != EXI_STATUS_OK)
        return nullptr;
    into->Length = room;
    into->Buffer = buffer;
    s.StorageUsed = uint16_t(s.StorageUsed + room);
    return into;
}

Exi_BinaryType* decodeBinary(Exi_DecodeWorkspaceType* ws, Exi_BinaryType* into, int32_t maxLength)
{
    Exi_DecodeStorageType& s = ws->Storage;
    uint16_t room = s.StorageUsed < s.StorageLength ? uint16_t(s.StorageLength - s.StorageUsed) : 0;
    uint8_t* buffer = s.StoragePtr + s.StorageUsed;
    // Peek the length to refuse an over-long value before storing it.
    const uint16_t bytePos = ws->BytePos;
    const uint8_t bitPos = ws->BitPos;
    const uint32_t n = readUInt(ws);
    if (ws->StatusCode == EXI_STATUS_OK && maxLength > 0 && n > uint32_t(maxLength)) {
        fail(ws, EXI_STATUS_VALUE_TOO_LARGE);
        return nullptr;
    }
    if (ws->StatusCode == EXI_STATUS_VALUE_TOO_LARGE)
        ws->StatusCode = EXI_STATUS_FAILED;
    if (ws->StatusCode != EXI_STATUS_OK)
        return nullptr;
    ws->BytePos = bytePos;
    ws->BitPos = bitPos;
    Exi_VBSDecodeBytes(ws, buffer, &room);
    if (ws->StatusCode != EXI_STATUS_OK)
        return nullptr;
    into->Length = room;
    into->Buffer = buffer;
    s.StorageUsed = uint16_t(s.StorageUsed + room);
    return into;
}

void decodeContent(Exi_DecodeWorkspaceType* ws, const Type& t, void* record, bool first)
{
    State st;
    void* lastItem = nullptr; // last item of the list being read
    const uint8_t schemaSet = uint8_t(ws->Storage.SchemaSetId);
    while (ws->StatusCode == EXI_STATUS_OK) {
        uint8_t particle = st.i;
        uint8_t choice = 0; // the alternative of a choice or group
        const Step* s = t.steps;
        bool known = false;  // the production is found
        bool read = false;   // its code is read
        uint32_t code = 0;
        if (st.k == 0 && !t.mixed) {
            // The common state: its codes as the table has them.
            const Step& f = s[st.i];
            if (f.total == 1 && f.stop == t.count)
                break; // only the end element remains: the parent reads it
            code = readN(ws, f.width);
            if (ws->StatusCode != EXI_STATUS_OK)
                return;
            read = true;
            if (code < f.total) { // not the escape to the second level
                known = true;
                if (f.stop == t.count && code == f.total - 1u) {
                    ws->EERequired = 0;
                    return;
                }
                const uint32_t c = code + f.offset;
                while (s[particle + 1].offset <= c)
                    ++particle;
                choice = uint8_t(c - s[particle].offset);
            }
        }
        if (!known) {
            const uint8_t fc = firstContent(t);
            const Offer o = offerOf(t, fc, st);
            if (o.n == 1 && o.ends && o.items == 0)
                break; // only the end element remains: the parent reads it
            const uint8_t width = codeWidth(o.n);
            if (!read)
                code = readN(ws, width);
            const bool skippable = s[o.first].stop != o.first || o.ends;
            uint8_t startTag = 1, eeFirst = skippable ? 1 : 0, attributeState = st.content ? 0 : 1;
            const bool atStart = st.i == 0 && st.k == 0 && !st.content;
            if ((atStart && fc > 0) || st.k > 0)
                startTag = 0, eeFirst = 0, attributeState = 0;
            // The second level only for the escape code (what the exported check tests first).
            if (code == o.n && !(atStart && (t.strict & kStrictFirstCode)))
                Exi_VBSDecodeSchemaDeviation(ws, &code, o.n, width, startTag, eeFirst, attributeState, 0, schemaSet);
            if (ws->StatusCode != EXI_STATUS_OK)
                return;
            if (code >= o.n) {
                fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
                return;
            }
            if (code >= o.items) {
                if (o.ends && code == o.items) {
                    ws->EERequired = 0;
                    return;
                }
                skipStringValue(ws); // untyped text
                continue;
            }
            // The particle whose alternatives hold the code.
            choice = uint8_t(code);
            if (code >= o.base) {
                const uint32_t c = code - o.base + s[o.first].offset;
                particle = o.first;
                while (s[particle + 1].offset <= c)
                    ++particle;
                choice = uint8_t(c - s[particle].offset);
            }
        }
        const Particle& p = t.particles[particle];
        const uint16_t count = (particle == st.i && st.k > 0) ? st.k : 0;
        if (count >= p.limit) {
            decodeFail(ws, EXI_STATUS_LIST_TOO_LONG, t.serviceId, EXI_E_INVALID_PARAM);
            return;
        }
        uint8_t* dest = static_cast<uint8_t*>(record) + p.field;
        // Where a child record's address goes: the record's field, or a list's last item's link.
        const auto linkOf = [&] {
            return count > 0 ? &at<void*>(lastItem, p.type->next) : &at<void*>(record, p.field);
        };
        switch (p.op) {
        case Op::Substitution: {
            const Particle& member = p.type->particles[choice];
            at<uint16_t>(record, p.aux) = uint16_t(member.lo);
            readItem(ws, member, record, nullptr, &at<void*>(record, p.field), t.serviceId);
            break;
        }
        case Op::Choice: {
            const Type& itemType = *p.type;
            const Particle& alt = itemType.particles[choice];
            if (alt.op == Op::Refused) {
                decodeFail(ws, EXI_STATUS_UNSUPPORTED, itemType.serviceId, EXI_E_INVALID_PARAM);
                return;
            }
            void* item = allocate(ws, itemType.size);
            if (item == nullptr)
                return;
            *linkOf() = item;
            lastItem = item;
            if (alt.flag != kNoField)
                at<uint8_t>(item, alt.flag) = 1;
            readItem(ws, alt, item, static_cast<uint8_t*>(item) + alt.field,
                     alt.kind == Kind::Complex ? &at<void*>(item, alt.field) : nullptr, itemType.serviceId);
            break;
        }
        case Op::List: {
            void** link = linkOf();
            readItem(ws, p, record, dest, link, t.serviceId,
                     count > 0 && (t.strict & kStrictItemEnds) ? ItemEnd::Plain : ItemEnd::Own);
            lastItem = *link;
            break;
        }
        case Op::Child:
            readItem(ws, p, record, dest, &at<void*>(record, p.field), t.serviceId);
            break;
        case Op::Array:
            at<uint8_t>(record, p.aux) = uint8_t(count + 1);
            // Where later list items end plainly, an array's entries end as list items do.
            readItem(ws, p, record, dest + count * sizeof(uint32_t), nullptr, t.serviceId,
                     !(t.strict & kStrictItemEnds) ? ItemEnd::Own : count > 0 ? ItemEnd::Plain : ItemEnd::Check);
            break;
        case Op::Bits:
        case Op::Value:
        case Op::Attribute:
        case Op::Refused:
            readItem(ws, p, record, dest, nullptr, t.serviceId);
            break;
        }
        if (ws->StatusCode != EXI_STATUS_OK)
            return;
        if (p.flag != kNoField)
            at<uint8_t>(record, p.flag) = 1;
        advance(st, particle, p, uint16_t(count + 1), p.form != Form::Attribute);
    }
    if (first && ws->StatusCode == EXI_STATUS_OK && !takeZeroBit(ws))
        readEnd(ws);
}

bool checkSchemaSet(Exi_DecodeWorkspaceType* ws, uint8_t sid)
{
    if (ws->Storage.SchemaSetId >= EXI_SCHEMA_SET_NONE) {
        decodeFail(ws, EXI_STATUS_INVALID_ARGUMENT, sid, EXI_E_INVALID_PARAM);
        return false;
    }
    return true;
}

void* decodeElement(Exi_DecodeWorkspaceType* ws, const Type& t, void** target, bool checkSet)
{
    if (ws == nullptr) {
        Det_ReportError(EXI_MODULE_ID, EXI_INSTANCE_DECODER, t.serviceId, EXI_E_PARAM_POINTER);
        return nullptr;
    }
    if (ws->StatusCode != EXI_STATUS_OK)
        return nullptr;
    if (target == nullptr) {
        decodeFail(ws, EXI_STATUS_INVALID_ARGUMENT, t.serviceId, EXI_E_PARAM_POINTER);
        return nullptr;
    }
    if (checkSet && !checkSchemaSet(ws, t.serviceId))
        return nullptr;
    void* record = allocate(ws, t.size);
    if (record == nullptr)
        return nullptr;
    *target = record;
    uint8_t first = 0;
    if (t.elementId != EXI_NO_ELEMENT)
        Exi_VBSDecodeCheckForFirstElement(&ws->Storage, &first, t.elementId);
    decodeContent(ws, t, record, first == 1);
    return record;
}

void decodeRoot(Exi_DecodeWorkspaceType* ws, const Type& t, uint16_t rootId)
{
    if (ws->StatusCode != EXI_STATUS_OK) // the dispatch has checked the schema set
        return;
    void* record = allocate(ws, t.size);
    if (record == nullptr)
        return;
    uint8_t first = 0;
    Exi_VBSDecodeCheckForFirstElement(&ws->Storage, &first, rootId);
    decodeContent(ws, t, record, first == 1);
}

} // namespace norrow
