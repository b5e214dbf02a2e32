// Grammar description of a schema set: one Type per complex type, its attributes and children
// in schema order with optionality and bounds, and where each lives in the record. Every
// state's productions, code widths and escape values follow from these tables (ExiEngine).
#pragma once

#include "norrow/Exi.h"

namespace norrow {

enum class Form : uint8_t {
    Attribute, // AT(name): the value follows the code directly
    Element,   // SE(name): simple content (characters code, value, end) or complex content
    Text,      // typed character data of an element with simple content
    Wildcard,  // SE(*) declared by the schema: never carried
    Choice,    // one of the item type's alternatives per occurrence
    Substitution, // one member of a substitution group: pointer at field, member's element id at aux
};

enum class Kind : uint8_t {
    Complex,
    String, // Exi_StringType, UTF-8; hi = schema maxLength in characters (0: none)
    Binary, // Exi_BinaryType; hi = schema maxLength in bytes (0: none)
    UInt16,
    UInt32,
    UInt64,
    Int16,
    Int32,
    Int64,
    Bool,
    NBit,   // bounded integer in a one-byte field: offset from lo in `bits` bits, lo..hi
    Enum,   // uint32 index below hi, in `bits` bits
    BigInt, // Exi_BigIntType
    Unsupported, // recognised, not carried (status 24)
    Abstract,    // abstract head of a substitution group: never a member (status 22)
};

// What the coders do with a particle, worked out from its form and kind when the tables are built.
enum class Op : uint8_t {
    Bits,         // element leaf of a few bits held inline (boolean, bounded integer, enumeration)
    Value,        // other element leaf: characters code, value, end code
    Attribute,    // attribute or typed text: the value alone
    Child,        // complex child, its record by pointer
    List,         // repeated complex child, the items linked
    Array,        // repeated enumeration in a fixed array with a count
    Choice,       // choice items, each with one alternative flagged
    Substitution, // member of a substitution group named by its element id
    Refused,      // wildcard, unsupported or abstract: recognised, never carried
};

constexpr uint16_t kNoField = 0xFFFF;
constexpr uint16_t kUnbounded = 0xFFFF;

struct Type;

struct Particle
{
    const char* name;
    Form form;
    Kind kind;
    uint8_t minOccurs;
    uint8_t bits;
    uint16_t maxOccurs; // schema bound: shapes the grammar
    uint16_t limit;     // bound of the records: more is refused
    int32_t lo;
    int32_t hi;
    uint16_t field;    // offset of the value, or of the pointer to it, in the record
    uint16_t flag;     // offset of the presence flag (uint8_t) or kNoField
    uint8_t byPointer; // the record holds a pointer to the value
    const Type* type;  // Complex: child type; Choice: item type whose particles are the alternatives;
                       // Substitution: the group, whose particles are the members (lo: element id)
    uint16_t aux = kNoField; // Substitution: element id field; repeated leaf: uint8 count field
    Op op = Op::Value;
    bool checked = false; // the encoder looks at it before writing the element (presence, bounds)
    bool flaggedNeedsValue = false; // a set flag with a null pointer is refused, not taken as absent
};

// A state of an element's content at particle s that is not repeating: its productions are the
// particles from s up to the first that must come (each a choice's or group's alternatives), and
// the end element when none must. Worked out from the particles when the tables are built, so
// that an event costs a look-up, not a walk.
struct Step
{
    uint8_t offset; // productions of the particles before s
    uint8_t stop;   // the first particle from s on that must come, or count
    uint8_t total;  // productions of the state: up to stop, and the end when stop is count
    uint8_t width;  // bits of its codes, the escape included, when the element is not mixed
};

struct Type
{
    const char* name;
    const Particle* particles;
    uint8_t count;
    uint8_t mixed; // mixed content: untyped character data before the first child
    uint16_t size; // record size in bytes; 0: empty content, no record
    uint16_t next; // offset of the list link when items form a list, else kNoField
    uint16_t elementId;
    uint8_t serviceId;
    const Step* steps = nullptr; // count + 1 states of the content; null for a group or choice item
    uint8_t strict = 0; // kStrict* bits: codes without a second level, whose escape is refused
};

enum : uint8_t {
    kStrictFirstCode = 1, // the element's first code
    kStrictItemEnds = 2,  // the end code of a list's second and later items
};

// Record access shared by the coders and the tools.
bool isArray(const Particle& p);                      // a repeated leaf: fixed array with a count
int memberOf(const Particle& p, const void* record);  // substitution member named by the record, or -1
const void* valueOf(const Particle& p, const void* record); // the value, or null when absent

} // namespace norrow
