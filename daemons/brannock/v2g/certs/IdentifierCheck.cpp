/*
 * Tests an identifier text against fixed layouts and, for the checked kind, against the check
 * character at its end. checkIdentifier upper-cases the text, matches it as a whole, and then has
 * computeCheckCharacter recompute the last character from those before it. The patterns are
 * compiled on first use and shared by later calls.
 */
#include "v2g/certs/IdentifierCheck.h"

#include <regex>

namespace V2G {

namespace {

// A character's position is its value: digits give 0 to 9, A gives 10 and Z gives 35.
const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Indexed by the remainder modulo 11, so X stands for 10.
const char kCheckDigits[] = "0123456789X";

// Compiled once; a pattern that does not compile leaves its slot empty.
struct Layouts
{
    std::regex pe;
    std::regex checkedA;
    std::regex checkedB;
    bool ok = true;

    Layouts()
    {
        try {
            pe = std::regex("[A-Za-z0-9]{3}-[0-9]{3}([0-9]{2}\\.){2}[0-9]{2}[0-9]{8}", std::regex::ECMAScript);
            checkedA = std::regex("[A-Z0-9]{3}X[A-Z0-9]{6}X[A-Z0-9]{6}([0-9X])", std::regex::ECMAScript);
            checkedB = std::regex("[0-9A-HJ-NPR-Z]{9}[A-HJ-NPR-TV-Y1-9][0-9A-HJ-NPR-Z][0-9A-HJ-NPR-Z]{2}[0-9]{4}([0-9X])",
                                  std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            ok = false;
        }
    }
};

const Layouts& layouts()
{
    static const Layouts instance;
    return instance;
}

} // namespace

char computeCheckCharacter(const std::string& text)
{
    std::uint32_t sum = 0;
    // The bound of 32 keeps the shift below within the width of the 32-bit weight. For "1A" the
    // sum is 1*1 + 10*2 = 21, and 21 % 11 = 10 gives 'X'.
    for (std::size_t i = 0; i < text.size() && i < 32; ++i) {
        const char* found = std::char_traits<char>::find(kAlphabet, 36, text[i]);
        // A character outside the alphabet, lower-case letters included, counts as 0, so callers
        // upper-case first.
        const std::uint32_t value = found ? std::uint32_t(found - kAlphabet) : 0;
        sum += value * (std::uint32_t(1) << i);
    }
    return kCheckDigits[sum % 11u];
}

int checkIdentifier(const std::string& identifier, int kind)
{
    if (kind != PEIdentifier && kind != CheckedIdentifier)
        return IdentifierValid;
    const Layouts& l = layouts();
    if (!l.ok)
        return IdentifierBadRegex;
    std::string text = identifier;
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    if (kind == PEIdentifier)
        return std::regex_match(text, l.pe) ? IdentifierValid : IdentifierBadFormat;
    std::smatch match;
    // Both layouts are 18 characters long and capture the last one as group 1, so the code below
    // works whichever matched.
    if (!std::regex_match(text, match, l.checkedA) && !std::regex_match(text, match, l.checkedB))
        return IdentifierBadFormat;
    const char expected = match.str(1).at(0);
    return computeCheckCharacter(text.substr(0, text.size() - 1)) == expected ? IdentifierValid
                                                                               : IdentifierBadCheckDigit;
}

const QStringList& identifierResultNames()
{
    static const QStringList names{QStringLiteral("Valid"), QStringLiteral("Invalid Check Digit"),
                                   QStringLiteral("Invalid format"), QStringLiteral("Invalid Regex")};
    return names;
}

} // namespace V2G
