#pragma once
// The machinery behind the SPINE data classes: each class is declared from one list of its
// elements (type, SPINE name, accessor name); the same list gives the members, the getter,
// setter and is-set test per element, and the field table that the one JSON engine walks.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace zez_datagram {

// An element that carries no value: present or not (SPINE's empty tags such as "partial").
struct ElementTag
{
    bool operator==(const ElementTag&) const { return true; }
    bool operator!=(const ElementTag&) const { return false; }
};

namespace detail {

template <typename Owner, typename T>
struct Field
{
    const char* name;
    std::optional<T> Owner::*member;
};

template <typename Owner, typename T>
constexpr Field<Owner, T> field(const char* name, std::optional<T> Owner::*member)
{
    return {name, member};
}

// Closes a field list so that the list macros may end every entry with a comma.
struct FieldsEnd
{
};

template <typename T>
const T& defaultOf()
{
    static const T value{};
    return value;
}

template <typename T, typename = void>
struct IsRecord : std::false_type
{
};
template <typename T>
struct IsRecord<T, std::void_t<decltype(T::fields())>> : std::true_type
{
};

template <typename T>
bool equalRecords(const T& a, const T& b)
{
    bool same = true;
    std::apply(
        [&](const auto&... fields) {
            auto one = [&](const auto& f) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(f)>, FieldsEnd>)
                    same = same && (a.*(f.member) == b.*(f.member));
            };
            (one(fields), ...);
        },
        T::fields());
    return same;
}

} // namespace detail

template <typename T, typename = std::enable_if_t<detail::IsRecord<T>::value>>
bool operator==(const T& a, const T& b)
{
    return detail::equalRecords(a, b);
}
template <typename T, typename = std::enable_if_t<detail::IsRecord<T>::value>>
bool operator!=(const T& a, const T& b)
{
    return !detail::equalRecords(a, b);
}

} // namespace zez_datagram

#define ZEZ_MEMBER(T, name, Name)                                                                  \
public:                                                                                          \
    const T& get##Name() const { return m_##name ? *m_##name : ::zez_datagram::detail::defaultOf<T>(); } \
    void set##Name(const T& value) { m_##name = value; }                                         \
    bool is##Name##Set() const { return m_##name.has_value(); }                                  \
    void unset##Name() { m_##name.reset(); }                                                     \
                                                                                                 \
private:                                                                                         \
    std::optional<T> m_##name;

#define ZEZ_FIELD(T, name, Name) ::zez_datagram::detail::field(#name, &Self::m_##name),

#define ZEZ_RECORD_BODY(Class, LIST)                                                               \
    using Self = Class;                                                                          \
    LIST(ZEZ_MEMBER)                                                                             \
public:                                                                                          \
    static auto fields() { return std::make_tuple(LIST(ZEZ_FIELD)::zez_datagram::detail::FieldsEnd{}); }

// A record used inside others.
#define ZEZ_RECORD(Class, LIST)                                                                    \
    class Class                                                                                  \
    {                                                                                            \
        ZEZ_RECORD_BODY(Class, LIST)                                                             \
    };

// A record that a command carries as its data (one per SPINE function).
#define ZEZ_CMD_DATA(Class, element, LIST)                                                         \
    class Class : public CmdData                                                                 \
    {                                                                                            \
        ZEZ_RECORD_BODY(Class, LIST)                                                             \
        static constexpr CmdData::Type kType = CmdData::Type::element;                           \
        CmdData::Type getType() const override { return kType; }                                \
        std::shared_ptr<CmdData> clone() const override { return std::make_shared<Class>(*this); } \
    };
