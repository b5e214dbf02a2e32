#pragma once
// Byte vectors written as hex in the tests; blanks and other non-hex characters are skipped.

#include <QByteArray>

inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}
