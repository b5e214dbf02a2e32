#include "messages/EnumClass.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace ocpp2 {
namespace type {

namespace {

bool isAscii(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    }
    return true;
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool asciiEqualIgnoringCase(const char* a, const char* b, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

} // namespace

int enumIndexOf(const EnumTable& table, const QString& text)
{
    for (int i = 0; i < table.count; ++i) {
        if (text.compare(QLatin1String(table.texts[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int enumIndexOf(const EnumTable& table, const char* utf8, std::size_t length)
{
    // The tables are ASCII, and for ASCII input Qt's case folding is plain ASCII folding, so
    // the common case needs no conversion. Other input goes through Qt's full folding, under
    // which a few non-ASCII letters (the Kelvin sign, for one) equal ASCII ones.
    if (!isAscii(utf8, length))
        return enumIndexOf(table, QString::fromUtf8(utf8, static_cast<int>(length)));
    for (int i = 0; i < table.count; ++i) {
        const char* candidate = table.texts[i];
        if (std::strlen(candidate) == length && asciiEqualIgnoringCase(candidate, utf8, length))
            return i;
    }
    return -1;
}

QString enumText(const EnumTable& table, std::int32_t value)
{
    if (value < 0 || value >= table.count)
        return QString();
    return QString::fromLatin1(table.texts[value]);
}

void writeEnum(nlohmann::json& j, const EnumTable& table, std::int32_t value)
{
    if (static_cast<std::uint32_t>(value) >= static_cast<std::uint32_t>(table.count))
        throw nlohmann::json::other_error::create(595, std::string("Missing required value of ") + table.name, &j);
    j = table.texts[value];
}

void readEnum(const nlohmann::json& j, const EnumTable& table, std::int32_t& value)
{
    const std::string& text = j.get_ref<const std::string&>();
    value = enumIndexOf(table, text.data(), text.size());
    if (value < 0) {
        throw nlohmann::json::other_error::create(595, std::string("Invalid enum value of ") + table.name + ": " + text,
                                                  &j);
    }
}

} // namespace type
} // namespace ocpp2
