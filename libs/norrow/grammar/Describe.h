// Shorthands for writing grammar descriptions as tables.
#pragma once

#include "norrow/ExiGrammar.h"

#include <stddef.h>

namespace norrow::describe {

constexpr Op opOf(const Particle& p)
{
    if (p.form == Form::Wildcard || p.kind == Kind::Unsupported || p.kind == Kind::Abstract)
        return Op::Refused;
    if (p.form == Form::Substitution)
        return Op::Substitution;
    if (p.form == Form::Choice)
        return Op::Choice;
    if (p.form == Form::Attribute || p.form == Form::Text)
        return Op::Attribute;
    if (p.kind == Kind::Complex)
        return p.maxOccurs > 1 ? Op::List : Op::Child;
    if (p.maxOccurs > 1 && p.aux != kNoField)
        return Op::Array;
    // Characters code, value and end code in one write of at most 24 bits.
    const bool small = p.kind == Kind::Bool || ((p.kind == Kind::NBit || p.kind == Kind::Enum) && p.bits <= 22);
    return !p.byPointer && small ? Op::Bits : Op::Value;
}

// Whether the encoder checks the particle before the element's first bit: a required part
// held by pointer, a leaf with bounds or a form to check, a list's count, a group's member.
constexpr bool checkedOf(const Particle& p)
{
    const bool inlineLeaf = p.op == Op::Bits || ((p.op == Op::Value || p.op == Op::Attribute) && !p.byPointer);
    const bool bounded = p.kind == Kind::String || p.kind == Kind::Binary || p.kind == Kind::NBit ||
                         p.kind == Kind::BigInt;
    return p.op == Op::Array || p.op == Op::Substitution || (p.minOccurs > 0 && !inlineLeaf) ||
           (bounded && (p.op == Op::Bits || p.op == Op::Value || p.op == Op::Attribute));
}

constexpr Particle finish(Particle p)
{
    p.op = opOf(p);
    p.checked = checkedOf(p);
    return p;
}

constexpr uint8_t minOf(uint16_t flag)
{
    return flag == kNoField ? 1 : 0;
}

// Attribute with a string value (Id, Algorithm, URI, Name, ...).
constexpr Particle attribute(const char* name, uint16_t field, uint16_t flag, int32_t maxLength = 0)
{
    return finish({name, Form::Attribute, Kind::String, minOf(flag), 0, 1, 1, 0, maxLength, field, flag, 1, nullptr});
}

// The same attribute, refused when its flag is set and its value missing.
constexpr Particle attributeNeedingValue(const char* name, uint16_t field, uint16_t flag)
{
    Particle p = attribute(name, field, flag);
    p.flaggedNeedsValue = true;
    return p;
}

// Child element of complex type held by pointer.
constexpr Particle child(const char* name, const Type* type, uint16_t field, uint16_t flag = kNoField)
{
    return finish({name, Form::Element, Kind::Complex, minOf(flag), 0, 1, 1, 0, 0, field, flag, 1, type});
}

// Repeated child of complex type: a list linked through the items' next pointers.
constexpr Particle list(const char* name, const Type* type, uint16_t field, uint8_t minOccurs, uint16_t maxOccurs,
                        uint16_t limit, uint16_t flag = kNoField)
{
    return finish({name, Form::Element, Kind::Complex, minOccurs, 0, maxOccurs, limit, 0, 0, field, flag, 1, type});
}

// Simple-typed child held inline (integers, booleans).
constexpr Particle value(const char* name, Kind kind, uint16_t field, uint16_t flag = kNoField)
{
    return finish({name, Form::Element, kind, minOf(flag), 0, 1, 1, 0, 0, field, flag, 0, nullptr});
}

// String, binary or big-integer child held by pointer.
constexpr Particle leaf(const char* name, Kind kind, uint16_t field, uint16_t flag = kNoField, int32_t maxLength = 0)
{
    return finish({name, Form::Element, kind, minOf(flag), 0, 1, 1, 0, maxLength, field, flag, 1, nullptr});
}

// Bounded integer in a one-byte field, written as an offset from lo.
constexpr Particle bounded(const char* name, uint16_t field, uint16_t flag, uint8_t bits, int32_t lo, int32_t hi)
{
    return finish({name, Form::Element, Kind::NBit, minOf(flag), bits, 1, 1, lo, hi, field, flag, 0, nullptr});
}

constexpr Particle enumeration(const char* name, uint16_t field, uint16_t flag, uint8_t bits, int32_t count)
{
    return finish({name, Form::Element, Kind::Enum, minOf(flag), bits, 1, 1, 0, count, field, flag, 0, nullptr});
}

// Typed character data of an element with simple content, held in the record itself.
constexpr Particle text(const char* name, Kind kind, uint16_t field, int32_t maxLength = 0)
{
    return finish({name, Form::Text, kind, 1, 0, 1, 1, 0, maxLength, field, kNoField, 0, nullptr});
}

// A choice between the item type's alternatives, repeated as a list of item records.
constexpr Particle choice(const char* name, const Type* item, uint16_t field, uint8_t minOccurs, uint16_t maxOccurs,
                          uint16_t limit, uint16_t flag = kNoField)
{
    return finish({name, Form::Choice, Kind::Complex, minOccurs, 0, maxOccurs, limit, 0, 0, field, flag, 1, item});
}

// Alternative of a choice item: flagged, its value at field.
constexpr Particle alternative(const char* name, Kind kind, uint16_t field, uint16_t flag, const Type* type = nullptr)
{
    return finish({name, Form::Element, kind, 0, 0, 1, 1, 0, 0, field, flag, 1, type});
}

// Wildcard content of the schema (xs:any): recognised, never carried.
constexpr Particle wildcard(const char* name, uint16_t field, uint16_t flag, uint16_t maxOccurs)
{
    return finish({name, Form::Wildcard, Kind::Unsupported, 0, 0, maxOccurs, maxOccurs, 0, 0, field, flag, 1, nullptr});
}

// Element the codec recognises in the grammar but does not carry.
constexpr Particle refused(const char* name, uint16_t field, uint16_t flag, uint16_t maxOccurs = 1)
{
    return finish({name, Form::Element, Kind::Unsupported, minOf(flag), 0, maxOccurs, maxOccurs, 0, 0, field, flag, 1, nullptr});
}

template <size_t N> constexpr uint8_t countOf(const Particle (&)[N])
{
    return uint8_t(N);
}

constexpr uint8_t alternativesOf(const Particle& p)
{
    return (p.form == Form::Choice || p.form == Form::Substitution) ? p.type->count : 1;
}

template <size_t N> struct StepTable
{
    Step at[N + 1];
};

// The states of a content: the productions before each particle, then, from the end, the next
// particle that must come and the state's production count.
template <size_t N> constexpr StepTable<N> stepTable(const Particle (&particles)[N])
{
    StepTable<N> table{};
    unsigned offset = 0;
    for (size_t j = 0; j < N; ++j) {
        table.at[j].offset = uint8_t(offset);
        offset += alternativesOf(particles[j]);
    }
    table.at[N].offset = uint8_t(offset);
    size_t stop = N;
    for (size_t j = N + 1; j-- > 0;) {
        if (j < N && particles[j].minOccurs > 0)
            stop = j;
        table.at[j].stop = uint8_t(stop);
        table.at[j].total = uint8_t((stop < N ? table.at[stop + 1].offset : offset + 1) - table.at[j].offset);
        unsigned width = 1;
        while ((1u << width) <= table.at[j].total)
            ++width;
        table.at[j].width = uint8_t(width);
    }
    return table;
}

template <const auto& particles> inline constexpr auto kStepTable = stepTable(particles);

// The step table of a particle array, for its Type.
template <const auto& particles> constexpr const Step* steps()
{
    return kStepTable<particles>.at;
}

// An element without content: only the end element.
inline constexpr Step kEmptySteps[] = {{0, 0, 1, 1}};

} // namespace norrow::describe

namespace norrow::describe {

// Alternative of a choice held inline in the choice record (integers, booleans).
constexpr Particle inlineAlternative(const char* name, Kind kind, uint16_t field, uint16_t flag, uint8_t bits = 0,
                                     int32_t lo = 0, int32_t hi = 0)
{
    return finish({name, Form::Element, kind, 0, bits, 1, 1, lo, hi, field, flag, 0, nullptr});
}

// Repeated enumeration held as a fixed array of uint32 indices with a uint8 count.
constexpr Particle enumArray(const char* name, uint16_t field, uint16_t countField, uint16_t maxOccurs, uint8_t bits,
                             int32_t count)
{
    Particle p{name, Form::Element, Kind::Enum, 1, bits, maxOccurs, maxOccurs, 0, count, field, kNoField, 0, nullptr};
    p.aux = countField;
    return finish(p);
}

// Head of a substitution group: the record holds the member's pointer and its element id.
constexpr Particle substitution(const char* name, const Type* group, uint16_t field, uint16_t idField,
                                uint16_t flag = kNoField)
{
    Particle p{name, Form::Substitution, Kind::Complex, minOf(flag), 0, 1, 1, 0, 0, field, flag, 1, group};
    p.aux = idField;
    return finish(p);
}

// Member of a substitution group (the group's particles, sorted by name).
constexpr Particle member(const char* name, const Type* type, uint16_t elementId)
{
    return finish({name, Form::Element, Kind::Complex, 0, 0, 1, 1, elementId, 0, 0, kNoField, 1, type});
}

// The abstract head itself, in its place among the members.
constexpr Particle abstractHead(const char* name, uint16_t elementId)
{
    return finish({name, Form::Element, Kind::Abstract, 0, 0, 1, 1, elementId, 0, 0, kNoField, 1, nullptr});
}

} // namespace norrow::describe
