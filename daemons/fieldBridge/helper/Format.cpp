/*
 * Each value becomes text once, when its LogValue is built; sprint and sprintf only join these
 * finished texts. The isText flag set at that moment decides where sprint puts blanks, while
 * sprintf ignores it.
 */
#include "helper/Format.h"

#include <QDBusArgument>
#include <QDBusVariant>

#include <charconv>

namespace fieldbridge {

namespace {
// to_chars gives the fewest digits that read back to the same value, independent of the locale.
// Instantiating it for float matters: 0.1f prints 0.1, but widened to double it would print
// 0.10000000149011612. The buffer exceeds the longest such form, so the result needs no error
// check.
template <typename F>
std::string shortest(F value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// to_string promotes a uint8_t to int, so bytes print as numbers: {1, 255} gives "[1 255]", an
// empty list "[]".
template <typename T>
std::string listText(const std::vector<T>& list)
{
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ' ';
        out += std::to_string(list[i]);
    }
    return out + "]";
}
} // namespace

std::string numberText(double value)
{
    return shortest(value);
}

std::string numberText(float value)
{
    return shortest(value);
}

LogValue::LogValue(const std::vector<std::uint16_t>& list) : text(listText(list)) {}
LogValue::LogValue(const std::vector<std::uint8_t>& list) : text(listText(list)) {}

LogValue::LogValue(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::Bool:
        text = v.toBool() ? "true" : "false";
        break;
    case QMetaType::Double:
        text = numberText(v.toDouble());
        break;
    case QMetaType::QString:
        text = v.toString().toStdString();
        isText = true;
        break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
        text = std::to_string(v.toLongLong());
        break;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
        text = std::to_string(v.toULongLong());
        break;
    default:
        // Unwraps by recursion and assigns the whole object, so a wrapped string also brings its
        // isText flag along. Types that merely convert to a string leave the flag false and are
        // spaced like numbers.
        if (v.userType() == qMetaTypeId<QDBusVariant>())
            *this = LogValue(v.value<QDBusVariant>().variant());
        else if (v.canConvert<QString>())
            text = v.toString().toStdString();
        else
            text = v.typeName() ? std::string("<") + v.typeName() + ">" : std::string("<nil>");
    }
}

// For example {"a", 1, 2, "b"} gives "a1 2b": only the pair 1 and 2 has no text on either side.
std::string sprint(std::initializer_list<LogValue> values)
{
    std::string out;
    const LogValue* previous = nullptr;
    for (const LogValue& v : values) {
        if (previous && !previous->isText && !v.isText)
            out += ' ';
        out += v.text;
        previous = &v;
    }
    return out;
}

std::string sprintf(const char* format, std::initializer_list<LogValue> values)
{
    std::string out;
    auto next = values.begin();
    for (const char* p = format; *p; ++p) {
        // A percent sign at the very end has no verb and is printed as it is, which also keeps the
        // read of the verb inside the string.
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        const char verb = *++p;
        if (verb == '%') {
            // The verb letter is not checked against the value. "%v %v" with the single value 5
            // gives "5 %!v(MISSING)"; surplus values are dropped.
            out += '%';
        } else if (next != values.end()) {
            out += next->text;
            ++next;
        } else {
            out += "%!";
            out += verb;
            out += "(MISSING)";
        }
    }
    return out;
}

} // namespace fieldbridge
