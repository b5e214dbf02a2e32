#pragma once
// The factory data file: "identifier=value" lines, each one EEPROM write. Parsing only; the
// EEPROM controller sends the writes.

#include <QByteArray>
#include <QList>
#include <QString>

struct cImportStep
{
    enum Kind {
        WrongArguments, // not exactly one "="
        UnknownIdentifier,
        Write,          // bytes ready for the item
        HostName,       // clean value through the host-name write
        Flag,           // clean value as a number through the flag write
    };
    Kind kind = WrongArguments;
    QString line;       // the line as read, for the skip warning
    QString identifier;
    int item = 0;
    QString clean;      // value without outer white space, inner runs collapsed
    QByteArray bytes;   // Write: what goes to the item
    bool numeric = false; // the log adds the bytes in hexadecimal
    bool secret = false;  // the log leaves the value out
};

class cFactoryDataImport
{
public:
    // One step per line, in file order.
    static QList<cImportStep> parse(const QByteArray& file);
    static cImportStep parseLine(const QByteArray& line);
    // The warning of a Write step: identifier and value, numbers with their bytes in
    // hexadecimal, secrets without the value. The factory reset's import also shows the board's
    // serial number as its bytes; the start's import does not.
    enum class SerialNumber { AsText, WithBytes };
    static QString logLine(const cImportStep& step, SerialNumber serial);
};
