#pragma once
// Entry identifiers of the trust store: SHIP identifier, ".", SKI in lower case.

#include <QString>

class iConversionFunctions
{
public:
    virtual ~iConversionFunctions() = default;
    virtual QString createTruststoreEntryId(const QString& shipId, const QString& ski) = 0;
    virtual QString getShipIdFromEntryId(const QString& entryId) = 0;
    virtual QString getSkiFromEntryId(const QString& entryId) = 0;
};

class cZezConversionFunctions : public iConversionFunctions
{
public:
    QString createTruststoreEntryId(const QString& shipId, const QString& ski) override;
    // Both empty unless the identifier splits at "." into exactly two non-empty parts.
    QString getShipIdFromEntryId(const QString& entryId) override;
    QString getSkiFromEntryId(const QString& entryId) override;
};
