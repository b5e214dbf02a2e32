#pragma once
// What a card reader's text says: a plain identifier or the reader's JSON record, and the
// kind of token the identifier is.

#include <QString>

namespace chargepoint {

struct TagRead
{
    enum class Outcome { Token, NotJson, Unreadable, NotPresent };
    Outcome outcome = Outcome::Token;
    QString id;
    // A card (ISO14443) or a MAC address; only a card lights "RFIDChecking".
    bool isCard = true;
};

TagRead ReadTagText(const QString& text);

} // namespace chargepoint
