/*
 * Converts between parsed JSON trees and typed values through Codec<T>, whose specialisation is
 * picked at compile time from the field's type. Each codec offers the same three operations: read
 * checks and fills a value, has tells a container whether there is anything to write, and write
 * appends text to a string without building a tree. The record and vector codecs call the codecs
 * of their members, so one call walks a whole nested structure. A failed read travels back up as
 * false and may leave the target partly filled.
 */
#pragma once
// The one JSON engine of the SPINE data classes. It walks the field lists the classes are
// declared from and reads and writes the SPINE JSON form: a record is an array of
// one-member objects {"element": value}, a list a JSON array, an empty tag an empty array,
// enumerations and durations texts. Unknown elements are skipped; a known element of the
// wrong JSON type fails the whole read.

#include "zez/zez_datagram.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <type_traits>

namespace zez_datagram::spinejson {

using json = nlohmann::json;

// Declared without a body, so a field type that no specialisation covers fails to compile. The
// second parameter is there for the enable_if conditions below.
template <typename T, typename = void>
struct Codec;

// A JSON string: escaped, invalid UTF-8 replaced by U+FFFD, so that the text always parses.
void writeString(const std::string& text, std::string& out);

template <>
struct Codec<bool>
{
    static bool read(const json& in, bool& out)
    {
        if (!in.is_boolean())
            return false;
        out = in.get<bool>();
        return true;
    }
    static bool has(const bool&) { return true; }
    static void write(const bool& value, std::string& out) { out += value ? "true" : "false"; }
};

// bool counts as an integral type, so it is excluded here to leave it to its own specialisation.
template <typename T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
{
    static bool read(const json& in, T& out)
    {
        // Tested first because is_number_integer is also true for unsigned values, and those above
        // the int64_t range would not survive the signed path. The range check precedes the cast:
        // 300 for a uint8_t exceeds 255 and is refused instead of becoming 44. Floating-point
        // numbers, even 5.0, match neither branch.
        if (in.is_number_unsigned()) {
            const auto value = in.get<uint64_t>();
            if (value > static_cast<uint64_t>(std::numeric_limits<T>::max()))
                return false;
            out = static_cast<T>(value);
            return true;
        }
        if (in.is_number_integer()) {
            const auto value = in.get<int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                // The sign is tested before the cast, since -1 would turn into the largest
                // uint64_t and pass as valid for a 64-bit field.
                if (value < 0 || static_cast<uint64_t>(value) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
                    return false;
            } else {
                if (value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                    value > static_cast<int64_t>(std::numeric_limits<T>::max()))
                    return false;
            }
            out = static_cast<T>(value);
            return true;
        }
        return false;
    }
    static bool has(const T&) { return true; }
    static void write(const T& value, std::string& out) { out += std::to_string(value); }
};

template <>
struct Codec<std::string>
{
    static bool read(const json& in, std::string& out)
    {
        if (!in.is_string())
            return false;
        out = in.get_ref<const std::string&>();
        return true;
    }
    static bool has(const std::string&) { return true; }
    static void write(const std::string& value, std::string& out) { writeString(value, out); }
};

template <typename T>
struct Codec<T, std::enable_if_t<std::is_base_of_v<detail::EnumValue, T>>>
{
    static bool read(const json& in, T& out)
    {
        if (!in.is_string())
            return false;
        // Any string is accepted here whatever its text; just a non-string JSON value fails the
        // read.
        out = T::fromString(in.get_ref<const std::string&>());
        return true;
    }
    // A number without text has nothing to put on the wire: the element is left out.
    static bool has(const T& value) { return !value.toString().empty(); }
    static void write(const T& value, std::string& out) { writeString(value.toString(), out); }
};

template <>
struct Codec<ZezDuration>
{
    // The type test has to come first: get_ref throws when the JSON value is not a string.
    static bool read(const json& in, ZezDuration& out) { return in.is_string() && out.parse(in.get_ref<const std::string&>()); }
    static bool has(const ZezDuration&) { return true; }
    static void write(const ZezDuration& value, std::string& out) { writeString(value.toString(), out); }
};

template <>
struct Codec<ElementTag>
{
    // Being present is all a tag says, so the contents are not looked at, and an object or null is
    // taken as well as the array that write produces.
    static bool read(const json& in, ElementTag&) { return in.is_array() || in.is_object() || in.is_null(); }
    static bool has(const ElementTag&) { return true; }
    static void write(const ElementTag&, std::string& out) { out += "[]"; }
};

template <typename T>
struct Codec<std::vector<T>>
{
    // Earlier contents are dropped first. One bad item fails the whole list, with the items before
    // it left in the output.
    static bool read(const json& in, std::vector<T>& out)
    {
        if (!in.is_array())
            return false;
        out.clear();
        out.reserve(in.size());
        for (const json& item : in) {
            T value{};
            if (!Codec<T>::read(item, value))
                return false;
            out.push_back(std::move(value));
        }
        return true;
    }
    static bool has(const std::vector<T>&) { return true; }
    static void write(const std::vector<T>& values, std::string& out)
    {
        out += '[';
        bool first = true;
        for (const T& value : values) {
            // Skipped items must not leave a stray comma, so "first" follows what was written and
            // not the position: if the first of three values is skipped, the result still starts
            // directly with the second.
            if (!Codec<T>::has(value))
                continue;
            if (!first)
                out += ',';
            first = false;
            Codec<T>::write(value, out);
        }
        out += ']';
    }
};

template <typename T>
struct Codec<T, std::enable_if_t<detail::IsRecord<T>::value>>
{
    // Fields that do not occur in the input keep what they held before, so pass a fresh object to
    // get just the received data. An item with several members is accepted, each being handled in
    // turn.
    static bool read(const json& in, T& out)
    {
        if (!in.is_array())
            return false;
        const auto fields = T::fields();
        for (const json& item : in) {
            if (!item.is_object())
                return false;
            for (auto member = item.begin(); member != item.end(); ++member) {
                bool known = false;
                bool ok = true;
                std::apply(
                    [&](const auto&... f) {
                        auto one = [&](const auto& field) {
                            using F = std::decay_t<decltype(field)>;
                            // The end marker of the field list is filtered out at compile time,
                            // before its name or member would be used.
                            if constexpr (!std::is_same_v<F, detail::FieldsEnd>) {
                                // The fold below visits every field, so "known" turns the
                                // remaining visits into no-ops once a name has matched.
                                if (known || member.key() != field.name)
                                    return;
                                known = true;
                                auto& slot = out.*(field.member);
                                // Replaces any earlier value with a default one before reading. A
                                // repeated element therefore does not merge with its predecessor:
                                // the last one wins.
                                slot.emplace();
                                ok = Codec<std::decay_t<decltype(*slot)>>::read(member.value(), *slot);
                            }
                        };
                        (one(f), ...);
                    },
                    fields);
                if (!ok)
                    return false;
            }
        }
        return true;
    }
    static bool has(const T&) { return true; }
    // Elements come out in the order of the field list. With a first field unset and a second
    // field "b" holding 5, the result is [{"b":5}]; with nothing set it is [].
    static void write(const T& value, std::string& out)
    {
        out += '[';
        bool first = true;
        std::apply(
            [&](const auto&... f) {
                auto one = [&](const auto& field) {
                    using F = std::decay_t<decltype(field)>;
                    if constexpr (!std::is_same_v<F, detail::FieldsEnd>) {
                        const auto& slot = value.*(field.member);
                        using V = std::decay_t<decltype(*slot)>;
                        // The unset test guards the dereference after it. The return leaves the
                        // lambda for this one field, and the fold goes on with the next.
                        if (!slot || !Codec<V>::has(*slot))
                            return;
                        if (!first)
                            out += ',';
                        first = false;
                        out += "{\"";
                        // Written without escaping, so field names must not contain quotes,
                        // backslashes or control characters.
                        out += field.name;
                        out += "\":";
                        Codec<V>::write(*slot, out);
                        out += '}';
                    }
                };
                (one(f), ...);
            },
            value.fields());
        out += ']';
    }
};

// Command data by tag: read into a new object, write an object.
std::shared_ptr<CmdData> readCmdData(const std::string& name, const json& in, bool& ok);
bool writeCmdData(const CmdData& data, std::string& out);

void headerToJson(const Header& header, std::string& out);
bool headerFromJson(const json& in, Header& header);

} // namespace zez_datagram::spinejson
