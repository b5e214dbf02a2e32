#pragma once
// The data identifiers the UDS application knows by table: EEPROM items, LED identifiers and
// the signing-request types. The tables are data in UdsIdentifiers.cpp.

#include <QString>

#include <cstdint>

// The EEPROM item behind an identifier, or 0 when the identifier is not an EEPROM one.
int udsEepromItem(uint16_t identifier);
// Every identifier with its item, for tests and the fuzz target.
int udsEepromTableSize();
uint16_t udsEepromIdentifierAt(int index);

struct UdsLedIdentifier
{
    uint16_t identifier;
    const char* name;
    // LED index of a read; the IO control's mask is 255 for index -1, else 1 << index.
    int group;
};
// The LED identifier, or null.
const UdsLedIdentifier* udsLedIdentifier(uint16_t identifier);

// The type of a signing request read by identifier ("backend-", "v2g-", "ocpp-"), or empty.
QString udsCsrType(uint16_t identifier);
