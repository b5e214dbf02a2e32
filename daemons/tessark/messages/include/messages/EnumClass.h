#pragma once
// The value wrapper of every OCPP 2.0.1 enumeration: the number of an enumerator, -1 when
// unset. Texts live in one table per enumeration (EnumTables.cpp); reading ignores case.

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace ocpp2 {
namespace type {

// One enumeration's texts in enumerator order.
struct EnumTable
{
    const char* name;
    const char* const* texts;
    int count;
};

// The table of an enumeration; specialised for each one where the enumeration is declared.
template <typename E>
const EnumTable& enumTable();

// Number of enumerators, from the declaration.
template <typename E>
struct EnumSize;

// Table lookups shared by all enumerations.
// The number of the text (whole text, case ignored, table order), or -1.
int enumIndexOf(const EnumTable& table, const QString& text);
int enumIndexOf(const EnumTable& table, const char* utf8, std::size_t length);
QString enumText(const EnumTable& table, std::int32_t value);
// Throws other_error 595 for a value outside the table; leaves j as it was then.
void writeEnum(nlohmann::json& j, const EnumTable& table, std::int32_t value);
// Throws type_error 303 for a non-string (value unchanged) and other_error 595 for an
// unknown text (value -1).
void readEnum(const nlohmann::json& j, const EnumTable& table, std::int32_t& value);

template <typename E>
class EnumClass
{
public:
    using Enum = E;

    EnumClass() = default;
    EnumClass(E value) : m_value(static_cast<std::int32_t>(value)) {}

    static EnumClass fromNumber(std::int32_t number)
    {
        EnumClass e;
        e.m_value = number;
        return e;
    }

    std::int32_t number() const { return m_value; }
    void setNumber(std::int32_t number) { m_value = number; }
    // A value of the table (not unset, not out of range).
    bool isSet() const { return m_value >= 0 && m_value < EnumSize<E>::value; }
    E value() const { return static_cast<E>(m_value); }

    // "" for an unset or out-of-range value.
    QString toString() const { return enumText(enumTable<E>(), m_value); }
    // False (value unchanged) when no text matches.
    bool fromString(const QString& text)
    {
        const int index = enumIndexOf(enumTable<E>(), text);
        if (index < 0)
            return false;
        m_value = index;
        return true;
    }

    // The JSON codec (to_json / from_json below).
    void writeJson(nlohmann::json& j) const { writeEnum(j, enumTable<E>(), m_value); }
    void readJson(const nlohmann::json& j) { readEnum(j, enumTable<E>(), m_value); }

    static constexpr int count() { return EnumSize<E>::value; }
    static QString text(int number) { return enumText(enumTable<E>(), number); }
    static const char* name() { return enumTable<E>().name; }

    friend bool operator==(const EnumClass& a, const EnumClass& b) { return a.m_value == b.m_value; }
    friend bool operator!=(const EnumClass& a, const EnumClass& b) { return a.m_value != b.m_value; }
    friend bool operator==(const EnumClass& a, E b) { return a.m_value == static_cast<std::int32_t>(b); }
    friend bool operator!=(const EnumClass& a, E b) { return a.m_value != static_cast<std::int32_t>(b); }

private:
    std::int32_t m_value = -1;
};

template <typename E>
void to_json(nlohmann::json& j, const EnumClass<E>& value)
{
    value.writeJson(j);
}

template <typename E>
void from_json(const nlohmann::json& j, EnumClass<E>& value)
{
    value.readJson(j);
}

} // namespace type
} // namespace ocpp2

// Declares the plain enumeration ocpp2_enum_decl::Name (numbered in the order given), its
// wrapper alias ocpp2::type::Name and its table; the texts are in EnumTables.cpp.
#define OCPP2_NARGS_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21,  \
                     a22, a23, a24, a25, a26, a27, a28, a29, a30, a31, a32, a33, a34, a35, a36, a37, a38, a39, a40, N, \
                     ...)                                                                                              \
    N
#define OCPP2_NARGS(...)                                                                                               \
    OCPP2_NARGS_(__VA_ARGS__, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,  \
                 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define OCPP2_ENUM(Name, ...)                                                                                          \
    namespace ocpp2_enum_decl {                                                                                        \
    enum class Name : std::int32_t { __VA_ARGS__ };                                                                    \
    }                                                                                                                  \
    namespace ocpp2 {                                                                                                  \
    namespace type {                                                                                                   \
    using Name = EnumClass<ocpp2_enum_decl::Name>;                                                                     \
    template <>                                                                                                        \
    struct EnumSize<ocpp2_enum_decl::Name>                                                                             \
    {                                                                                                                  \
        static constexpr int value = OCPP2_NARGS(__VA_ARGS__);                                                         \
    };                                                                                                                 \
    template <>                                                                                                        \
    const EnumTable& enumTable<ocpp2_enum_decl::Name>();                                                               \
    }                                                                                                                  \
    }
