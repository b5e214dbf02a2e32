#pragma once
// Small pieces of the trouble-code log lines.

#include <QString>

namespace dtclog {

inline const char* boolText(bool b)
{
    return b ? "true" : "false";
}

// Lower-case hexadecimal without prefix.
inline QString hex(qint64 value)
{
    return QString::number(value, 16);
}

} // namespace dtclog
