#pragma once
// Format and check-character test of identifier texts (the SECC's PE identifier and the
// 18-character identifiers that end in a check character).

#include <QStringList>

#include <string>

namespace V2G {

enum IdentifierKind { PEIdentifier = 0, CheckedIdentifier = 1 };
enum IdentifierResult { IdentifierValid = 0, IdentifierBadCheckDigit = 1, IdentifierBadFormat = 2, IdentifierBadRegex = 3 };

// The whole text, upper-cased, against the layout of the kind; any other kind passes.
int checkIdentifier(const std::string& identifier, int kind);
// Weighted sum of the characters' values (weights 2^i) modulo 11, as "0123456789X".
char computeCheckCharacter(const std::string& text);
// "Valid", "Invalid Check Digit", "Invalid format", "Invalid Regex", indexed by result.
const QStringList& identifierResultNames();

} // namespace V2G
