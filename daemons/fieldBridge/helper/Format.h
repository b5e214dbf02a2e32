#pragma once
// The plain text form of values in log lines and error texts: decimal digits for numbers
// (16.0 prints 16), the message of an error, texts unchanged; lists in brackets.

#include "helper/Error.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace fieldbridge {

std::string numberText(double value);
std::string numberText(float value);

// One value of a log call; a text is joined without blanks to its neighbours.
struct LogValue
{
    std::string text;
    bool isText = false;

    LogValue(const char* s) : text(s ? s : ""), isText(true) {}
    LogValue(std::string s) : text(std::move(s)), isText(true) {}
    LogValue(const QString& s) : text(s.toStdString()), isText(true) {}
    LogValue(const Error& e) : text(e.message()) {}
    LogValue(bool b) : text(b ? "true" : "false") {}
    LogValue(double d) : text(numberText(d)) {}
    LogValue(float f) : text(numberText(f)) {}
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    LogValue(T n) : text(std::to_string(n))
    {
    }
    LogValue(const std::vector<std::uint16_t>& list);
    LogValue(const std::vector<std::uint8_t>& list);
    // A value received from the bus, in the form of its type.
    LogValue(const QVariant& v);
};

// The values one after another; a blank between two neighbours only when neither is a text.
std::string sprint(std::initializer_list<LogValue> values);
// Each "%v" (or "%s", "%d") of the format takes the next value; "%%" is a percent sign.
std::string sprintf(const char* format, std::initializer_list<LogValue> values);

} // namespace fieldbridge
