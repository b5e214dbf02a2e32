/*
 * Prints report and variable records as JSON text straight into a byte buffer, without building a
 * tree for the whole record. The writer methods call separate() before a key, value or opening
 * bracket, and it works out from m_afterKey, m_depth and m_filled whether a comma is due. The
 * record functions choose a put() by member type, and required() and optional() join it to a key.
 * A failure clears m_ok and writing goes on, so m_ok has to be looked at before the text is used.
 */
#include "messages/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace ocpp2 {
namespace text {

namespace {

// separate() and open() keep one bit per open level in a 64-bit mask. Level 64 uses the top bit; a
// level 65 would shift by 64, which C++ leaves undefined.
constexpr int kMaxDepth = 64;
// The least growth: short frames take one block.
constexpr int kMinGrowth = 4096;

// The longest escape of one byte: \u00XX.
constexpr int kWorstEscape = 6;

// Escapes as the JSON library's printer does: quote, backslash and control characters, the
// rest as it is.
char* escapeByte(char* out, unsigned char c)
{
    static const char hex[] = "0123456789abcdef";
    switch (c) {
    case '"': *out++ = '\\'; *out++ = '"'; return out;
    case '\\': *out++ = '\\'; *out++ = '\\'; return out;
    case '\b': *out++ = '\\'; *out++ = 'b'; return out;
    case '\f': *out++ = '\\'; *out++ = 'f'; return out;
    case '\n': *out++ = '\\'; *out++ = 'n'; return out;
    case '\r': *out++ = '\\'; *out++ = 'r'; return out;
    case '\t': *out++ = '\\'; *out++ = 't'; return out;
    default: break;
    }
    if (c < 0x20) {
        *out++ = '\\';
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = hex[c >> 4];
        *out++ = hex[c & 0xf];
        return out;
    }
    *out++ = char(c);
    return out;
}

} // namespace

// Grows by at least a quarter so that many small appends cause few reallocations. At 100000 bytes,
// asking for 10 more reserves 125000; at 1000 bytes the floor wins and 5096 are reserved.
void CJsonWriter::ensure(int more)
{
    const int size = m_out.size();
    if (size + more <= m_out.capacity())
        return;
    m_out.reserve(size + std::max(more, std::max(size / 4, kMinGrowth)));
}

// Writes the comma due before the next key or value. In [1,2] the 1 finds the bit of its level
// clear and only sets it; the 2 finds it set and puts the comma first. Right after a key nothing
// is written, because key() has already dealt with the comma for the whole pair.
void CJsonWriter::separate()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_depth == 0)
        return;
    const std::uint64_t bit = std::uint64_t(1) << (m_depth - 1);
    if (m_filled & bit) {
        ensure(1);
        m_out.append(',');
    }
    m_filled |= bit;
}

void CJsonWriter::open(char bracket)
{
    separate();
    if (m_depth >= kMaxDepth) {
        m_ok = false;
        return;
    }
    ensure(1);
    m_out.append(bracket);
    ++m_depth;
    // A closed sibling may have left this bit set: in [[1],[2]] the second inner array would
    // otherwise begin with a comma.
    m_filled &= ~(std::uint64_t(1) << (m_depth - 1));
}

// The bit of the outer level was set when open() called separate(), so the next sibling gets its
// comma without further work here. The bracket is not compared with the one that opened the level;
// callers pair them.
void CJsonWriter::close(char bracket)
{
    if (m_depth == 0) {
        m_ok = false;
        return;
    }
    --m_depth;
    ensure(1);
    m_out.append(bracket);
}

// The name goes out unescaped, so it must hold no quotes, backslashes or control characters. The 3
// extra bytes are two quotes and the colon: id takes 5 in all.
void CJsonWriter::key(const char* name)
{
    separate();
    const int length = int(std::strlen(name));
    ensure(length + 3);
    m_out.append('"');
    m_out.append(name, length);
    m_out.append("\":", 2);
    m_afterKey = true;
}

// Opens a string with room for size bytes at their longest and returns the place after the quote,
// or null with m_ok cleared. Another change to m_out may invalidate the pointer, so the caller
// fills the room and passes the end to endQuoted() first. For the text ab the buffer grows by 14
// bytes and endQuoted() cuts that back to 4.
char* CJsonWriter::quoted(int size)
{
    // A text beyond what a frame can hold is refused rather than overflowing the count.
    const int at = m_out.size();
    // With an empty buffer the limit is (2147483647 - 2) / 6 = 357913940 bytes. Dividing here
    // keeps the products below within int.
    if (size > (std::numeric_limits<int>::max() - at - 2) / kWorstEscape) {
        m_ok = false;
        return nullptr;
    }
    ensure(2 + kWorstEscape * size);
    m_out.resize(at + 2 + kWorstEscape * size);
    char* out = m_out.data() + at;
    *out++ = '"';
    return out;
}

void CJsonWriter::endQuoted(char* end)
{
    *end++ = '"';
    m_out.resize(int(end - m_out.constData()));
}

void CJsonWriter::appendEscaped(const char* utf8, int size)
{
    char* out = quoted(size);
    if (!out)
        return;
    for (int i = 0; i < size; ++i)
        out = escapeByte(out, static_cast<unsigned char>(utf8[i]));
    endQuoted(out);
}

// Pure ASCII is escaped straight from the UTF-16 units without a temporary. The scan finishes
// before any of the text is written, so switching to UTF-8 at a late character cannot leave half a
// string behind.
void CJsonWriter::string(const QString& value)
{
    separate();
    const int size = value.size();
    const QChar* chars = value.constData();
    for (int i = 0; i < size; ++i) {
        if (chars[i].unicode() >= 0x80) {
            // The codec's own conversion, so that odd texts (lone surrogates) come out alike.
            const QByteArray utf8 = value.toUtf8();
            appendEscaped(utf8.constData(), utf8.size());
            return;
        }
    }
    char* out = quoted(size);
    if (!out)
        return;
    for (int i = 0; i < size; ++i)
        out = escapeByte(out, static_cast<unsigned char>(chars[i].unicode()));
    endQuoted(out);
}

void CJsonWriter::string(const char* ascii)
{
    separate();
    appendEscaped(ascii, int(std::strlen(ascii)));
}

void CJsonWriter::number(std::int32_t value)
{
    separate();
    // The longest value, -2147483648, takes 11 characters. to_chars adds no terminator, so the
    // length comes from the end pointer.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    ensure(int(end - digits));
    m_out.append(digits, int(end - digits));
}

// A whole value keeps its fraction, 32 printing as 32.0, and NaN or infinity come out as null,
// which is how the library prints numbers JSON cannot hold.
void CJsonWriter::number(double value)
{
    separate();
    // Rare (limits of a few variables): the library's own shortest form.
    const std::string printed = nlohmann::json(value).dump();
    ensure(int(printed.size()));
    m_out.append(printed.data(), int(printed.size()));
}

void CJsonWriter::boolean(bool value)
{
    separate();
    ensure(5);
    if (value)
        m_out.append("true", 4);
    else
        m_out.append("false", 5);
}

// ---- records, keys in the codec's printed order ------------------------------------------

namespace {

// One value by its kind, as the codec writes it.
void put(CJsonWriter& w, const QString& value)
{
    w.string(value);
}
void put(CJsonWriter& w, const type::IdentifierString& value)
{
    w.string(value);
}
void put(CJsonWriter& w, std::int32_t value)
{
    w.number(value);
}
void put(CJsonWriter& w, double value)
{
    w.number(value);
}
void put(CJsonWriter& w, bool value)
{
    w.boolean(value);
}
template <typename E>
void put(CJsonWriter& w, const type::EnumClass<E>& value)
{
    w.enumeration(value);
}
// Takes any type without an overload of its own, which then needs a write(). The enum and vector
// templates are more specialised and win over this one.
template <typename T>
void put(CJsonWriter& w, const T& record)
{
    write(w, record);
}
template <typename T>
void put(CJsonWriter& w, const std::vector<T>& values)
{
    w.beginArray();
    for (const T& value : values)
        put(w, value);
    w.endArray();
}

template <typename T>
void required(CJsonWriter& w, const char* key, const T& member)
{
    w.key(key);
    put(w, member);
}
// Texts only when not empty, optionals only when set.
void optional(CJsonWriter& w, const char* key, const QString& member)
{
    if (!member.isEmpty())
        required(w, key, member);
}
// Tests whether a value is present, not what it is: a set false or 0 is still written.
template <typename T>
void optional(CJsonWriter& w, const char* key, const std::optional<T>& member)
{
    if (member)
        required(w, key, *member);
}

} // namespace

// connectorId comes before id because nlohmann::json keeps its keys sorted and nothing here sorts
// them. A new member goes in at its alphabetical place, in this record and in those below.
void write(CJsonWriter& w, const type::EVSE& value)
{
    w.beginObject();
    optional(w, "connectorId", value.connectorId);
    required(w, "id", value.id);
    w.endObject();
}

void write(CJsonWriter& w, const type::StatusInfo& value)
{
    w.beginObject();
    optional(w, "additionalInfo", value.additionalInfo);
    required(w, "reasonCode", value.reasonCode);
    w.endObject();
}

void write(CJsonWriter& w, const type::Component& value)
{
    w.beginObject();
    optional(w, "evse", value.evse);
    optional(w, "instance", value.instance);
    required(w, "name", value.name);
    w.endObject();
}

void write(CJsonWriter& w, const type::Variable& value)
{
    w.beginObject();
    optional(w, "instance", value.instance);
    required(w, "name", value.name);
    w.endObject();
}

void write(CJsonWriter& w, const type::VariableAttribute& value)
{
    w.beginObject();
    optional(w, "constant", value.constant);
    optional(w, "mutability", value.mutability);
    optional(w, "persistent", value.persistent);
    optional(w, "type", value.type);
    optional(w, "value", value.value);
    w.endObject();
}

void write(CJsonWriter& w, const type::VariableCharacteristics& value)
{
    w.beginObject();
    required(w, "dataType", value.dataType);
    optional(w, "maxLimit", value.maxLimit);
    optional(w, "minLimit", value.minLimit);
    required(w, "supportsMonitoring", value.supportsMonitoring);
    optional(w, "unit", value.unit);
    optional(w, "valuesList", value.valuesList);
    w.endObject();
}

void write(CJsonWriter& w, const type::ReportData& value)
{
    w.beginObject();
    required(w, "component", value.component);
    required(w, "variable", value.variable);
    required(w, "variableAttribute", value.variableAttribute);
    optional(w, "variableCharacteristics", value.variableCharacteristics);
    w.endObject();
}

void write(CJsonWriter& w, const type::GetVariableResult& value)
{
    w.beginObject();
    required(w, "attributeStatus", value.attributeStatus);
    optional(w, "attributeStatusInfo", value.attributeStatusInfo);
    optional(w, "attributeType", value.attributeType);
    optional(w, "attributeValue", value.attributeValue);
    required(w, "component", value.component);
    required(w, "variable", value.variable);
    w.endObject();
}

void write(CJsonWriter& w, const message::GetVariablesResponse& value)
{
    w.beginObject();
    required(w, "getVariableResult", value.getVariableResult);
    w.endObject();
}

// Pulls entries one at a time through next, so a long report need not be in memory as a whole. One
// entry object serves all calls and is not reset in between, so next must set every member. Two
// entries mean three calls, and after the first false next is not called again.
void writeNotifyReport(CJsonWriter& w, const ocpp::type::DateTime& generatedAt, std::int32_t requestId,
                       std::int32_t seqNo, std::optional<bool> tbc, const ReportEntries& next)
{
    w.beginObject();
    required(w, "generatedAt", generatedAt.toString());
    type::ReportData entry;
    // The first entry is fetched before the key is written: with no entries, reportData is left
    // out instead of becoming an empty array.
    if (next(entry)) {
        w.key("reportData");
        w.beginArray();
        do
            write(w, entry);
        while (next(entry));
        w.endArray();
    }
    required(w, "requestId", requestId);
    required(w, "seqNo", seqNo);
    optional(w, "tbc", tbc);
    w.endObject();
}

void write(CJsonWriter& w, const message::NotifyReportRequest& value)
{
    std::size_t at = 0;
    writeNotifyReport(w, value.generatedAt, value.requestId, value.seqNo, value.tbc, [&](type::ReportData& entry) {
        if (at == value.reportData.size())
            return false;
        entry = value.reportData[at++];
        return true;
    });
}

} // namespace text
} // namespace ocpp2
