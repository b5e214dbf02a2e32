// The tables: every enumeration and every command data type, built from their lists.

#include "SpineJson.h"

#include <unordered_map>

namespace zez_datagram {

namespace detail {

// A linear scan in which the first match wins; nullptr means the number has no entry.
const EnumEntry* EnumTable::byNumber(int number) const
{
    for (int i = 0; i < count; ++i) {
        if (entries[i].number == number)
            return &entries[i];
    }
    return nullptr;
}

const EnumEntry* EnumTable::byText(const std::string& text) const
{
    for (int i = 0; i < count; ++i) {
        if (text == entries[i].text)
            return &entries[i];
    }
    return nullptr;
}

// Text missing from the table is kept verbatim under the number -1, so render can give back a
// value this table does not know. Known text is stored as its number alone.
void EnumValue::assign(const EnumTable& table, const std::string& text)
{
    if (const EnumEntry* entry = table.byText(text)) {
        m_number = entry->number;
        m_text.clear();
    } else {
        m_number = -1;
        m_text = text;
    }
}

std::string EnumValue::render(const EnumTable& table) const
{
    if (const EnumEntry* entry = table.byNumber(m_number))
        return entry->text;
    // A number that is neither in the table nor -1 renders as an empty string, which the
    // enumeration codec takes as a sign to leave the element out.
    return m_number == -1 ? m_text : std::string();
}

} // namespace detail

#define ZEZ_ENUM_ENTRY(id, text, number) {number, text},
// Expands to one table() definition per enumeration. The statics inside are built on the first
// call and shared afterwards, and the count is computed from the array, so a new list entry needs
// no change here.
#define ZEZ_ENUM_TABLE(Name, LIST)                                                                 \
    const detail::EnumTable& Name::table()                                                       \
    {                                                                                            \
        static const detail::EnumEntry entries[] = {LIST(ZEZ_ENUM_ENTRY)};                       \
        static const detail::EnumTable table{#Name, entries, int(sizeof(entries) / sizeof(entries[0]))}; \
        return table;                                                                            \
    }
ZEZ_ALL_ENUMS(ZEZ_ENUM_TABLE)

namespace spinejson {
namespace {

// One row per command data type. The plain function pointers hide the concrete class, so the
// lookups below can work with CmdData alone.
struct CmdDataType
{
    CmdData::Type type;
    const char* name;
    std::shared_ptr<CmdData> (*create)();
    bool (*read)(const json&, CmdData&);
    void (*write)(const CmdData&, std::string&);
};

template <typename T>
std::shared_ptr<CmdData> createData()
{
    return std::make_shared<T>();
}
template <typename T>
bool readData(const json& in, CmdData& out)
{
    // The downcast is unchecked: it holds because readCmdData passes an object made by create from
    // the same row. writeData likewise relies on getType matching the object's real class.
    return Codec<T>::read(in, static_cast<T&>(out));
}
template <typename T>
void writeData(const CmdData& data, std::string& out)
{
    Codec<T>::write(static_cast<const T&>(data), out);
}

// The same token becomes both the enumerator and, stringised, the JSON element name, so renaming
// one changes the wire format.
#define ZEZ_CMD_DATA_ENTRY(Class, element, number)                                                 \
    {CmdData::element, #element, &createData<Class>, &readData<Class>, &writeData<Class>},
const CmdDataType kCmdDataTypes[] = {ZEZ_CMD_DATA_TYPES(ZEZ_CMD_DATA_ENTRY)};

const CmdDataType* byType(CmdData::Type type)
{
    for (const CmdDataType& entry : kCmdDataTypes) {
        if (entry.type == type)
            return &entry;
    }
    return nullptr;
}

const CmdDataType* byName(const std::string& name)
{
    // Built once on first use and constant afterwards, so lookups need no lock. The pointers stay
    // valid because the table is a static array, and emplace keeps the first row if a name occurs
    // twice.
    static const auto index = [] {
        std::unordered_map<std::string, const CmdDataType*> map;
        for (const CmdDataType& entry : kCmdDataTypes)
            map.emplace(entry.name, &entry);
        return map;
    }();
    const auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

} // namespace

// Callers have to look at both results. An unknown name returns nullptr and leaves ok as it was; a
// known name returns an object even when reading failed, with ok false and possibly some fields
// filled.
std::shared_ptr<CmdData> readCmdData(const std::string& name, const json& in, bool& ok)
{
    const CmdDataType* entry = byName(name);
    if (!entry)
        return nullptr;
    std::shared_ptr<CmdData> data = entry->create();
    ok = entry->read(in, *data);
    return data;
}

bool writeCmdData(const CmdData& data, std::string& out)
{
    // Looked up before anything is appended, so a type without a row leaves the output unchanged.
    const CmdDataType* entry = byType(data.getType());
    if (!entry)
        return false;
    out += "{\"";
    out += entry->name;
    out += "\":";
    entry->write(data, out);
    out += '}';
    return true;
}

void headerToJson(const Header& header, std::string& out)
{
    Codec<Header>::write(header, out);
}

void writeString(const std::string& text, std::string& out)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
            ++i;
            continue;
        }
        // The length of a well-formed sequence starting here, 0 when it is not one.
        std::size_t length = 0;
        // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong forms, and
        // anything above 0xF4 lies past U+10FFFF, so none of these may start a sequence.
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4;
        // The size test comes first, so a sequence cut off by the end of the text is refused
        // before the loop reads past it.
        bool valid = length != 0 && i + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (bytes[i + k] & 0xC0) == 0x80;
        // The second byte decides the remaining cases: after 0xE0 or 0xF0 a low one means an
        // overlong form, after 0xED a high one means a surrogate, and after 0xF4 a high one
        // exceeds U+10FFFF.
        if (valid && length == 3) {
            const unsigned second = bytes[i + 1];
            valid = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second > 0x9F);
        } else if (valid && length == 4) {
            const unsigned second = bytes[i + 1];
            valid = !(c == 0xF0 && second < 0x90) && !(c == 0xF4 && second > 0x8F);
        }
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            // Moving on by a single byte lets the scan pick up again at the next good character.
            // The bytes E2 82 41 give two replacement characters and then "A".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += '"';
}

bool headerFromJson(const json& in, Header& header)
{
    return Codec<Header>::read(in, header);
}

} // namespace spinejson

// Returns nullptr for a type without a row; otherwise the text is a literal from the table that
// the caller must not free.
const char* CmdData::typeName(Type type)
{
    const auto* entry = spinejson::byType(type);
    return entry ? entry->name : nullptr;
}

// The new object is default-constructed; a type without a row gives nullptr, so check before use.
std::shared_ptr<CmdData> CmdData::create(Type type)
{
    const auto* entry = spinejson::byType(type);
    return entry ? entry->create() : nullptr;
}

} // namespace zez_datagram
