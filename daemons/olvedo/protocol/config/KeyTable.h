#pragma once
// The process-wide table of the 73 configuration keys in their fixed row order, with each
// key's value kind, change rule and built-in default.

#include "config/ConfigurationTypes.h"

namespace ocpp::config {

enum class Kind { Bool, Int, UInt, Text, Measurands, Sampled, Rotations, Features, IntList, Extension };

// What a text change of the key accepts.
enum class Rule {
    None,       // refused
    Any,        // any value of the kind (lists: their list rules)
    Range,      // an integer within min..max
    OnlyFalse,  // IsOnboarding: onboarding ends, never restarts
    NewText,    // CountryCode: any text but the current one
    EvseId,     // one non-blank id without ","
    CommonName, // 39..255 characters holding the subject pattern
    Length,     // min..max characters
    SocketLock, // 1..2, and nothing while the lock cannot be driven (0)
};

struct KeyRow
{
    ConfigurationKeyInfo info;
    Kind kind;
    Rule rule;
    int min;
    int max;
    bool fileDefault;    // the customer key file may set its default
    bool fractionIsZero; // a JSON number with a fraction sets 0
    const char* defaultText;
};

// Rows in row order; the enabled flags are written only by the customer key file reader.
KeyRow* keyRows();
// The row of an id, or null.
KeyRow* rowOfId(int id);
// The row of a name compared without case, or null.
KeyRow* rowOfName(const QString& name);

} // namespace ocpp::config
