#pragma once
// The vehicle's LED state: the SECC daemon keeps the word the vehicle sent, its readers use
// the number. Header-only, so that the SECC's own records use the same words without linking.

#include <QLatin1String>
#include <QString>

namespace scc::data {

// The word's place in on, off, blink, pulse, flash; -1 for anything else.
inline int ledStateNumber(const QString& word)
{
    static const char* const words[] = {"on", "off", "blink", "pulse", "flash"};
    for (int i = 0; i < 5; ++i) {
        if (word == QLatin1String(words[i]))
            return i;
    }
    return -1;
}

} // namespace scc::data
